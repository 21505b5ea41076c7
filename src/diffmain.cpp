// Start-up and dispatch, CRC verification, nodediff application and the command handlers.
#include "common.h"
#include "fileio.h"
#include "textline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace tarnolex {

int erreur = 0;
std::uint16_t fcrc = 0;
int zone = 0;
int region = 0;
std::string nnod;
std::FILE* logf = nullptr;

void resetglobals()
{
    closelog();
    lookfor(nullptr, nullptr);
    apath.clear();
    zip_cmd.clear();
    diffp.clear();
    diffn.clear();
    nlpath.clear();
    nlname.clear();
    tolist.clear();
    pckflag = pcknflag = verflag = 0;
    indicflag = 1;
    erreur = 0;
    fcrc = 0;
    zone = region = 0;
    nnod.clear();
}

namespace {

// ---- start-up ---------------------------------------------------------------

// The start directory and '/'; an unknown one leaves names relative to it.
std::string startdir()
{
    std::vector<char> buf(256);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) {
            return "";
        }
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data()) + "/";
}

void banner()
{
    std::fputs("Tarnolex v1.3 Release 1\n"
               "Maintenance des nodelists FidoNet : nodediffs, CRC, listes et reductions\n"
               "\n"
               "Dedie aux sysops qui veillent sur leur BBS la nuit\n"
               "Merci aux coordinateurs qui publient chaque semaine nodelists et nodediffs\n"
               "---\n"
               "\n",
               stdout);
}

void howto()
{
    umsg("Mauvais format des parametres !", "(voir TARNOLEX.DOC)");
}

int verparse(const args& av)
{
    umsg("Commande", "-ver");
    int r = crcheck(av[2]);
    closelog();
    return r;
}

struct command {
    const char* option;
    bool needsarg;  // taken only when entry 2 is present
    int (*handler)(const args&);
};

const command commands[] = {
    {"-diff", false, diffparse}, {"-ver", true, verparse}, {"-lis", false, lisparse},
    {"-ans", false, ansparse},   {"-red", true, redparse},
};

// ---- nodediff application ---------------------------------------------------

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
int newname(const std::string& diffpath, const std::string& listpath, const linereader& nd,
            const linereader& old)
{
    int day;
    if (!pathday(diffpath, day)) {
        umsg("Numero de jour absent du nom:", diffpath);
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

// The CRC that a first line states: "%d" of its last five characters once its
// line end is cut; false for a line without a line feed (no nodelist).
bool stated(std::string_view first, int& crc)
{
    if (first.empty() || first.back() != '\n') {
        return false;
    }
    first = chompall(first);
    crc = readnum(first.substr(first.size() < 5 ? 0 : first.size() - 5));
    return true;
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
        umsg("Verification du fichier", nnod);
        umsg("Mauvais CRC", "");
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
        umsg("Verification du fichier", nnod);
        umsg("Test CRC Ok", "");
        erreur = 0;
    }
    return 0;
}

// ---- scans of the nodelist directory ----------------------------------------

// The highest day number among the entries of nlpath with base name `want`.
int newest(const std::string& want)
{
    int best = 0;
    std::string name, base;
    int day;
    for (lookfor(&nlpath, &name); !name.empty(); lookfor(nullptr, &name)) {
        splitname(name, base, day);
        if (base == want && day > best) {
            best = day;
        }
    }
    return best;
}

// Whether the nodediff after an entry of nlpath is due: the entry is a
// nodelist of base nlname, its successor is missing and the nodediff, not yet
// applied in this run, is there. Leaves the nodediff's path in `nd`.
bool due(const std::string& entry, const std::set<std::string>& applied, std::string& nd)
{
    std::string base;
    int n;
    splitname(entry, base, n);
    // A name with a second '.' would be renamed to something the next scan does
    // not take for its successor; above 992 the successor has no 3-digit name.
    if (base != nlname || n <= 0 || n > 999 - 7 ||
        std::count(entry.begin(), entry.end(), '.') != 1) {
        return false;
    }
    if (canopen(numbered(nlpath, nlname, n + 7))) {
        return false;
    }
    nd = numbered(diffp, diffn, n + 7);
    return canopen(nd) && applied.count(nd) == 0;
}

// The automatic form: every due weekly nodediff, the scan restarted after each.
int autodiff()
{
    int result = 0;
    std::set<std::string> applied;
    std::string name, nd;
    lookfor(&nlpath, &name);
    while (!name.empty()) {
        if (!due(name, applied, nd)) {
            lookfor(nullptr, &name);
            continue;
        }
        applied.insert(nd);
        result = diff(nd, nlpath + name);
        if (result != 0) {
            break;
        }
        lookfor(&nlpath, &name);  // the new nodelist is the next candidate
    }
    lookfor(nullptr, nullptr);
    return result;
}

// -lis and -ans: the named nodelist, or the newest of base tolist in nlpath.
int listparse(const args& av, const char* option, int (*writer)(const std::string&),
              const char* none)
{
    umsg("Commande", option);
    int r = 0;
    if (av.size() > 2) {
        r = writer(av[2]);
    } else if (int best = newest(tolist); best == 0) {
        umsg(none, "");
    } else {
        r = writer(numbered(nlpath, tolist, best));
    }
    closelog();
    return r;
}

int reduce(const std::string& path)
{
    int r = reduct(path);
    closelog();
    return r;
}

}  // namespace

int tarnolex_main(const args& av)
{
    stdopen();
    catchsignals();
    apath = startdir();
    erreur = readconf();
    if (erreur != 0) {
        return -1;
    }
    banner();
    openlog();
    if (av.size() <= 1) {
        howto();
        closelog();
        return -1;
    }
    int status = 0;
    for (const command& c : commands) {
        if (av[1] == c.option && (!c.needsarg || av.size() > 2)) {
            status = c.handler(av);
            break;
        }
    }
    closelog();  // the paths on which a handler returns with the log open
    return status;
}

namespace {

// Whether the input can be opened and read again for its CRC: a regular file,
// not a pipe or a device that the first line has already drained.
bool rereadable(const linereader& in)
{
    struct stat st;
    return ::fstat(in.fd(), &st) == 0 && S_ISREG(st.st_mode);
}

// The CRC into fcrc from the reading already begun: the first line, then the
// rest of the input; 0, or -1 after a reported read failure.
int crcofrest(linereader& in, std::string_view first)
{
    crcstream crc;
    crc.feed(first);
    std::string_view line;
    while (in.next(line)) {
        crc.feed(line);
    }
    if (in.failed()) {
        return -1;
    }
    fcrc = crc.value();
    return 0;
}

}  // namespace

// Reads the stated CRC from the last five characters of the first line and
// compares it with the computed one.
int crcheck(const std::string& path)
{
    umsg("Verification du fichier", path);
    linereader in;
    if (int e = in.open(path)) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    std::string_view first;
    bool got = in.next(first);
    if (in.failed()) {
        return -1;
    }
    int want;
    if (!got || !stated(first, want)) {  // no first line: no nodelist
        umsg("Mauvais CRC", "");
        return 0;
    }
    if (rereadable(in) ? crc16file(path) != 0 : crcofrest(in, first) != 0) {
        return -1;
    }
    umsg(want == fcrc ? "Test CRC Ok" : "Mauvais CRC", "");
    return 0;
}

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
    std::fputs("Veuillez patienter...\n", stdout);
    if (!whole(head)) {
        return broken(nd, diffpath);
    }
    if (applydiff(nd, old, nl, diffpath) != 0) {
        return -1;
    }
    nl.write("\x1A");
    return install(nl);
}

int diffparse(const args& av)
{
    umsg("Commande", "-diff");
    int r = av.size() > 3 ? diff(av[2], av[3]) : autodiff();
    closelog();
    return r;
}

int lisparse(const args& av)
{
    return listparse(av, "-lis", mklis, "Aucune nodelist a convertir en ASCII n'a ete trouvee");
}

int ansparse(const args& av)
{
    return listparse(av, "-ans", mkans, "Aucune nodelist a convertir en ANSI n'a ete trouvee");
}

// -red -z <zone> [-r <region>] [file]; the scan runs before entries 4 to 6 are read.
int redparse(const args& av)
{
    umsg("Commande", "-red");
    auto has = [&](std::size_t i) { return i < av.size(); };
    if (av[2] == "-z" && has(3)) {
        zone = readnum(av[3]);
    }
    int best = newest(nlname);
    if (best == 0) {
        umsg("Aucune nodelist a reduire n'a ete trouvee", "");
        closelog();
        return 0;
    }
    std::string latest = numbered(nlpath, nlname, best);
    if (zone > 0) {
        if (!has(4)) {
            return reduce(latest);
        }
        if (av[4] == "-r" && has(5)) {
            region = readnum(av[5]);
        } else if (av[4][0] != '-') {
            return reduce(av[4]);
        }
    }
    if (region <= 0) {
        return -1;
    }
    if (!has(6)) {
        return reduce(latest);
    }
    return av[6][0] == '-' ? -1 : reduce(av[6]);
}

}  // namespace tarnolex
