// The update: a nodediff applied to its nodelist, line by line, into the new
// nodelist, which takes its name once complete (and checked with autocheck).
#include "arc.h"
#include "common.h"
#include "crcverify.h"
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "names.h"
#include "numbers.h"
#include "outfile.h"
#include "textline.h"
#include "texts.h"
#include "update.h"

namespace tarnolex {

namespace {

// The day number with at least three digits: "%03d".
std::string daytext(int day)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", day);
    return digits;
}

// Names the new nodelist in nnod: the old name up to its last '.', dot kept
// (nothing without a dot), and the nodediff's day number; refuses a name that
// is the old nodelist's own or the nodediff's.
int newname(const std::string& diffpath, const std::string& listpath, const linereader& nd, const linereader& old)
{
    int day;
    if (!pathday(diffpath, day)) {
        umsg(texts::nodaynumber, diffpath);
        return -1;
    }
    nnod = dotstem(listpath) + daytext(day);
    if (nnod == listpath || samefile(nnod, old.fd())) {
        umsg("Nodediff et Nodelist ont le meme numero:", listpath);
        return -1;
    }
    if (nnod == diffpath || samefile(nnod, nd.fd())) {
        umsg("Resultat et nodediff sont le meme fichier:", diffpath);
        return -1;
    }
    return 0;
}

// A command that runs out of lines: the nodediff is damaged or not for this list.
int broken(const linereader& in, const std::string& diffpath)
{
    if (!in.failed()) {
        umsg("Nodediff incomplete ou incorrecte:", diffpath);
    }
    return -1;
}

// Whether a nodediff line arrived whole. Only the last line can lack its line
// feed; published nodediffs end every line with one, so such a line was cut
// in transfer, unless it holds nothing but 0x1A marks.
bool whole(std::string_view line)
{
    return line.back() == '\n' || line.find_first_not_of('\x1A') == std::string_view::npos;
}

// The new nodelist on its way to its final name. With autocheck its first
// line and its CRC are taken from the bytes as they are written.
struct newlist {
    outfile out;
    crcstream crc;
    std::string head;  // the first line, up to its line feed
    bool headdone = false;

    void write(std::string_view bytes);
};

// Writes bytes of the new nodelist; with autocheck also takes their CRC and
// the first line.
void newlist::write(std::string_view bytes)
{
    out.write(bytes);
    if (verflag != 1) {
        return;
    }
    crc.feed(bytes);
    if (!headdone) {
        std::size_t nl = bytes.find('\n');
        headdone = nl != std::string_view::npos;
        head.append(bytes.substr(0, headdone ? nl + 1 : bytes.size()));
    }
}

// A n: the next n nodediff lines go to the new nodelist as they stand.
int add(linereader& nd, newlist& out, int n, const std::string& diffpath)
{
    std::string_view l;
    for (int i = 0; i < n; ++i) {
        if (!nd.next(l) || !whole(l)) {
            return broken(nd, diffpath);
        }
        out.write(l);
    }
    return 0;
}

// C n copies and D n drops (no output) the next n lines of the old nodelist,
// which ends at its first line that begins with the 0x1A mark. The lines that
// follow each other in the reader's buffer are written as one span.
int take(linereader& old, newlist* out, int n, const std::string& diffpath)
{
    std::string_view l;
    for (int i = 0; i < n;) {
        if (!old.next(l) || l[0] == '\x1A') {
            return broken(old, diffpath);
        }
        std::string_view span = l;
        for (++i; i < n && old.buffered(l); ++i) {
            if (l[0] == '\x1A') {
                return broken(old, diffpath);
            }
            span = std::string_view(span.data(), span.size() + l.size());
        }
        if (out != nullptr) {
            out->write(span);
        }
    }
    return 0;
}

// The edit loop: one command per nodediff line, any other line ignored.
int applydiff(linereader& nd, linereader& old, newlist& out, const std::string& diffpath)
{
    std::string_view line;
    int r = 0;
    while (r == 0 && nd.next(line)) {
        if (!whole(line)) {
            return broken(nd, diffpath);
        }
        switch (line[0]) {
        case 'A':
            r = add(nd, out, readnum(line.substr(1)), diffpath);
            break;
        case 'C':
            r = take(old, &out, readnum(line.substr(1)), diffpath);
            break;
        case 'D':
            r = take(old, nullptr, readnum(line.substr(1)), diffpath);
            break;
        default:  // lower-case letters, blanks, the 0x1A line: no command
            break;
        }
    }
    if (r != 0 || nd.failed()) {
        return -1;
    }
    // Every nodediff accounts for its whole old nodelist: lines left over mean
    // the nodediff lost its last commands, cut between two lines.
    std::string_view rest;
    if (old.next(rest) && rest[0] != '\x1A') {
        return broken(old, diffpath);
    }
    return old.failed() ? -1 : 0;
}

// Checks that both first lines are equal byte for byte (the nodediff's is
// left in `head`) and sets the old nodelist back to its start, so that the
// commands see its first line again; 0 or -1.
int matchheads(linereader& nd, linereader& old, std::string& head)
{
    std::string_view a, b;
    bool match = nd.next(a);
    if (match) {
        head = a;
        match = old.next(b) && b == head;
    }
    if (nd.failed() || old.failed()) {
        return -1;
    }
    if (!match) {
        umsg("Nodediff et Nodelist ne se correspondent pas", "");
        return -1;
    }
    return old.rewind() ? 0 : -1;
}

// Whether the new nodelist states the CRC of the bytes written to it.
bool crcok(newlist& nl)
{
    fcrc = nl.crc.value();
    int want;
    return stated(nl.head, want) && want == fcrc;
}

// Puts the complete new nodelist under its name, packs it, and gives the
// verdict; with autocheck a bad CRC rejects it before it takes its name.
int install(newlist& nl)
{
    if (verflag == 1 && !crcok(nl)) {
        umsg(texts::verifying, nnod);
        umsg(texts::badcrc, "");
        umsg("Nodelist rejetee:", nnod);
        erreur = -1;
        return -1;  // the temporary goes with nl
    }
    if (nl.out.commit() != 0) {
        return -1;
    }
    umsg("Nouvelle Nodelist generee avec succes", "");
    if (pcknflag == 1) {
        packfile(nnod);
    }
    if (verflag == 1) {
        umsg(texts::verifying, nnod);
        umsg(texts::crcok, "");
        erreur = 0;
    }
    return 0;
}

}  // namespace

int diff(const std::string& diffpath, const std::string& listpath)
{
    linereader nd, old;
    if (int e = nd.open(diffpath)) {
        umsg("Erreur a l'ouverture de la nodediff:", syserr(e));
        return -1;
    }
    if (int e = old.open(listpath)) {
        umsg("Erreur a l'ouverture de la nodelist :", syserr(e));
        return -1;
    }
    newlist nl;
    if (newname(diffpath, listpath, nd, old) != 0 || nl.out.create(nnod) != 0) {
        return -1;
    }
    nnod = nl.out.finalname();
    std::string head;
    if (matchheads(nd, old, head) != 0) {
        return -1;
    }
    umsg("Generation de la nodelist:", nnod);
    conwrite(stdout, "Veuillez patienter...\n");
    if (!whole(head)) {
        return broken(nd, diffpath);
    }
    if (applydiff(nd, old, nl, diffpath) != 0) {
        return -1;
    }
    nl.write("\x1A");
    return install(nl);
}

}  // namespace tarnolex
