// The check of a nodelist's entries, line by line.
#include "nodechk.h"

#include "charset.h"
#include "crcverify.h"
#include "linereader.h"
#include "linescan.h"
#include "listwork.h"
#include "messages.h"
#include "nodequick.h"
#include "nodes.h"
#include "nodework.h"
#include "numbers.h"
#include "textline.h"
#include "texts.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace tarnolex {

namespace {

constexpr std::size_t bitwords = 32768 / 64;

// Sets bit v; whether it was set before.
bool testset(std::vector<std::uint64_t>& bits, int v)
{
    if (bits.empty()) {
        bits.assign(bitwords, 0);
    }
    std::uint64_t& w = bits[static_cast<std::size_t>(v) / 64];
    std::uint64_t b = std::uint64_t(1) << (v % 64);
    bool was = (w & b) != 0;
    w |= b;
    return was;
}

// Appends a number in decimal.
void decimal(std::string& out, std::int64_t v)
{
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

// What each rule's finding says before what it is about.
constexpr std::string_view said[] = {
    "moins de sept champs",
    "numero hors de 1-32767: ",
    "mot-cle inconnu: ",
    "",
    "port hors de 1-65535: ",
    "port colle a INA: ",
    "protocole ou texte colle a INA: ",
    "INA sans nom d'hote: ",
    "",
    "",
    "drapeau inconnu: ",
    "drapeau utilisateur hors de la section U: ",
    "hote a trouver par le DNS seul: ",
};

// Appends what a line's finding says, in words, and what it is about: as
// much of it as a person reads (a flag of a thousand bytes by its first
// hundred).
void describe(std::string& out, const finding& f, const node& n)
{
    if (f.what == rule::longline) {
        out += texts::longline(n.raw.size());
        return;
    }
    out += said[static_cast<std::size_t>(f.what)];
    if (f.what != rule::fields) {
        std::string_view cut = textprefix(f.text, 100);
        out += cut;
        if (cut.size() < f.text.size()) {
            out += "...";
        }
    }
}

// Appends a node's finding as the check shows it, from "ligne" to its line feed.
void showfinding(std::string& out, std::int64_t line, const node& n, const finding& f)
{
    using namespace std::string_view_literals;
    out += "ligne "sv;
    decimal(out, line);
    out += " ("sv;
    decimal(out, n.zone);
    out += ':';
    decimal(out, n.net);
    out += '/';
    decimal(out, n.number);
    out += isdefect(f.what) ? "): defaut "sv : "): note "sv;
    out += rulename(f.what);
    out += ": "sv;
    describe(out, f, n);
    out += '\n';
}

}  // namespace

void nodecheck::found(rule r, const std::string& address, const std::string& text)
{
    (isdefect(r) ? defects : notes) += 1;
    say({lineno, r, address, text});
}

void linefindings(std::string_view line, std::int64_t lineno, nodeplace& at, node& n,
                  const std::function<void(const chkfinding&)>& say, std::int64_t counts[2])
{
    auto found = [&](rule r, const std::string& address, const std::string& text) {
        ++counts[isdefect(r) ? 0 : 1];
        say({lineno, r, address, text});
    };
    linekind k = parseline(line, lineno, at, n);
    if (k != linekind::node) {
        if (k != linekind::end && line.size() > 157) {
            found(rule::longline, "", texts::longline(line.size()));
        }
        return;
    }
    if (!n.findings.empty()) {
        std::string address = n.address(), text;
        for (const finding& f : n.findings) {
            text.clear();
            describe(text, f, n);
            found(f.what, address, text);
        }
    }
}

bool dupcheck::heading(int zone, int net)
{
    numbers.assign(bitwords, 0);
    return net >= 0 && net <= 32767 && testset(nets[zone], net);
}

bool dupcheck::node(int number)
{
    return number >= 1 && number <= 32767 && testset(numbers, number);
}

chkfinding dupfinding(std::int64_t line, int zone, int net, int number, bool heading)
{
    std::string address = std::to_string(zone) + ":" + std::to_string(net);
    if (heading) {
        return {line, rule::duplicate, address + "/0", "reseau deja vu: " + address};
    }
    address += "/" + std::to_string(number);
    return {line, rule::duplicate, address, texts::seenaddress + address};
}

namespace {

// Whether a keyword heads a net: Zone, Region, Host in any case.
bool headingword(std::string_view keyword)
{
    auto is = [&](std::string_view word) {  // word in lower case
        if (keyword.size() != word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            if ((keyword[i] | 0x20) != word[i]) {
                return false;
            }
        }
        return true;
    };
    return is("zone") || is("region") || is("host");
}

}  // namespace

// The same address twice: a net heading of a net already seen, or a node
// number already seen in the current net.
void nodecheck::place(std::string_view line, int number)
{
    bool heading = headingword(line.substr(0, line.find(',')));
    if (heading ? dups.heading(placed.zone, placed.net) : dups.node(number)) {
        chkfinding f = dupfinding(lineno, placed.zone, placed.net, number, heading);
        found(f.what, f.address, f.text);
    }
}

bool nodecheck::ordered(std::string_view raw)
{
    if (ended) {
        return false;
    }
    ++lineno;
    if (lineno == 1) {
        first = raw;
    }
    crc.feed(raw);
    std::string_view line = chomp(raw);
    int number = 0;
    linekind k = placeline(line, placed, number);
    if (k == linekind::end) {
        ended = true;
        return false;
    }
    if (k == linekind::node) {
        ++nodes;
        place(line, number);
    }
    return true;
}

void nodecheck::whole(std::string_view bytes, std::int64_t lines)
{
    if (lineno == 0) {
        std::size_t nl = bytes.find('\n');
        first = nl == std::string_view::npos ? bytes : bytes.substr(0, nl + 1);
    }
    lineno += lines;
    crc.feed(bytes);
}

void nodecheck::whole(std::string_view bytes, std::int64_t lines, const crcpart& part)
{
    if (lineno == 0) {
        std::size_t nl = bytes.find('\n');
        first = nl == std::string_view::npos ? bytes : bytes.substr(0, nl + 1);
    }
    lineno += lines;
    crc.join(part);
}

bool nodecheck::feed(std::string_view raw)
{
    if (ended) {
        return false;
    }
    std::int64_t counts[2] = {0, 0};
    linefindings(chomp(raw), lineno + 1, at, n, say, counts);
    defects += counts[0];
    notes += counts[1];
    return ordered(raw);
}

namespace {

// The CRC that a header states: its five last digits after ": "; false for none.
bool headercrc(std::string_view first, int& crc)
{
    std::string_view l = chomp(first);
    if (l.size() < 7 || l.substr(l.size() - 7, 2) != ": ") {
        return false;
    }
    std::string_view digits = l.substr(l.size() - 5);
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    crc = readnum(digits);
    return true;
}

}  // namespace

void nodecheck::finish()
{
    lineno = 1;
    int want = 0;
    if (!headercrc(first, want)) {
        found(rule::crc, "", "pas de CRC sur la premiere ligne");
    } else if (std::uint16_t got = crc.value(); got != want) {
        char text[64];
        std::snprintf(text, sizeof text, "CRC indique %05d, calcule %05u", want, static_cast<unsigned>(got));
        found(rule::crc, "", text);
    }
}

std::string chkline(const chkfinding& f)
{
    std::string s = "ligne " + std::to_string(f.line);
    if (!f.address.empty()) {
        s += " (" + f.address + ")";
    }
    s += isdefect(f.what) ? ": defaut " : ": note ";
    return s + std::string(rulename(f.what)) + ": " + f.text + "\n";
}

namespace {

// Adds a finding's line to what a piece gives, read as CP437 when it is not UTF-8.
void addshown(rowblock& out, const std::string& line)
{
    if (validutf8(line)) {
        out.add(line);
    } else {
        std::string u;
        appendtext(u, line, true);
        out.add(u);
    }
}

// The longest head of a finding's line, "ligne N (zone:net/number): ", and
// the longest of what follows it up to what the finding is about.
constexpr std::size_t headroom = 80, tailroom = 80;

// What each rule's finding of a node line shows after the line's head
// ("ligne 7 (1:100/1): "), up to what it is about: "note dns-seul: hote a
// trouver par le DNS seul: ".
struct findingtails {
    struct tail {
        char text[tailroom];
        std::size_t size;
    };
    tail tails[std::size(said)] = {};
    findingtails()
    {
        for (std::size_t r = 0; r < std::size(said); ++r) {
            auto what = static_cast<rule>(r);
            std::string t = std::string(isdefect(what) ? "defaut " : "note ") + std::string(rulename(what)) +
                            ": " + std::string(said[r]);
            // every text is well under tailroom; the cut only keeps a longer one in bounds
            tails[r].size = std::min(t.size(), tailroom);
            std::memcpy(tails[r].text, t.data(), tails[r].size);
        }
    }
};

// Writes "ligne N (zone:net/number): " at p (headroom bytes); the end of what it wrote.
char* linehead(char* p, std::int64_t line, int zone, int net, int number)
{
    auto num = [&](std::int64_t v) { p = std::to_chars(p, p + 20, v).ptr; };
    std::memcpy(p, "ligne ", 6);
    p += 6;
    num(line);
    *p++ = ' ';
    *p++ = '(';
    num(zone);
    *p++ = ':';
    num(net);
    *p++ = '/';
    num(number);
    std::memcpy(p, "): ", 3);
    return p + 3;
}

// Adds the findings of a node line that the quick reading gave, as the
// console shows them; their texts are plain ASCII of at most 100 bytes.
// The head and what follows it are copied whole, past what they hold,
// into room kept for it.
void showquick(piece& p, std::int64_t lineno, const nodeplace& at, const quickline& q)
{
    if (q.nfound == 0) {
        return;
    }
    static const findingtails tails;
    char head[headroom];
    std::size_t headsize = static_cast<std::size_t>(linehead(head, lineno, at.zone, at.net, q.number) - head);
    for (std::size_t i = 0; i < q.nfound; ++i) {
        const finding& f = q.found[i];
        const findingtails::tail& t = tails.tails[static_cast<std::size_t>(f.what)];
        char* out = p.out.room(headroom + tailroom + f.text.size() + 1);
        std::memcpy(out, head, headroom);
        std::memcpy(out + headsize, t.text, tailroom);
        out += headsize + t.size;
        std::memcpy(out, f.text.data(), f.text.size());
        out[f.text.size()] = '\n';
        p.out.wrote(out + f.text.size() + 1);
        ++p.counts[isdefect(f.what) ? 0 : 1];
    }
}

// Adds the findings of a line that the node model reads in full, as the
// console shows them; false for a line that is no node.
bool fullcheck(piece& p, std::string_view line, std::int64_t lineno, nodeplace& at, node& n)
{
    linekind k = parseline(line, lineno, at, n);
    if (k != linekind::node) {
        if (k != linekind::end && line.size() > 157) {
            addshown(p.out, chkline({lineno, rule::longline, "", texts::longline(line.size())}));
            ++p.counts[1];
        }
        return false;
    }
    std::string shown;
    for (const finding& f : n.findings) {
        shown.clear();
        showfinding(shown, lineno, n, f);
        addshown(p.out, shown);
        ++p.counts[isdefect(f.what) ? 0 : 1];
    }
    return true;
}

// The size of the line at the start of `rest` up to its line feed (all of
// `rest` when it has none), and whether `commas` are scanline's for it.
std::size_t nextline(std::string_view rest, commabits& commas, bool& scanned)
{
    scanned = false;
    if (rest.size() >= quickroom) {
        std::size_t feed = scanline(rest.data(), commas);
        if (feed < quickroom) {
            scanned = true;
            return feed;
        }
    }
    return std::min(rest.find('\n'), rest.size());
}

// The findings of a piece's lines as the console shows them, each node
// line noted for the pass in the list's order (the same address twice).
// The lines of the usual form are read quickly, the others in full.
void checkpiece(piece& p)
{
    node n;
    quickline q;
    commabits commas;
    nodeplace at = p.at;
    std::int64_t lineno = p.first;
    std::string_view all(p.view);
    p.nodes.clear();
    for (std::size_t pos = 0; pos < all.size(); ++lineno) {
        bool scanned = false;
        std::size_t size = nextline(all.substr(pos), commas, scanned);
        std::string_view line = chomp(all.substr(pos, size + 1));
        pos += size + 1;
        bool data = !line.empty() && line[0] != ';' && line[0] != '\x1A';
        if (data && (scanned ? quickfindings(line, commas, at, q) : quickfindings(line, at, q))) {
            showquick(p, lineno, at, q);
            p.nodes.push_back({lineno, at.zone, at.net, q.number, q.heading, p.out.size()});
        } else if (fullcheck(p, line, lineno, at, n)) {
            p.nodes.push_back({lineno, n.zone, n.net, n.number, headingword(n.keyword), p.out.size()});
        } else {
            continue;
        }
        ++p.counts[2];
    }
}

// Shows what a piece gives, with the same addresses twice that its node
// lines make, in the list's order, after each line's own findings; the
// number of those.
std::int64_t givepiece(const piece& p, dupcheck& dups)
{
    std::string_view text = p.out.text();
    std::size_t from = 0;
    std::int64_t found = 0;
    for (const piece::nodeat& r : p.nodes) {
        if (r.heading ? dups.heading(r.zone, r.net) : dups.node(r.number)) {
            conwrite(stdout, text.substr(from, r.outend - from));
            from = r.outend;
            conwrite(stdout, chkline(dupfinding(r.line, r.zone, r.net, r.number, r.heading)));
            ++found;
        }
    }
    if (from < text.size()) {
        conwrite(stdout, text.substr(from));
    }
    return found;
}

// The bytes of whole lines that the reader hands on at once at most.
constexpr std::size_t walkbytes = 32 * 1024;

// Hands the lines of the list to the workers, in blocks of whole lines, up
// to the end mark: the reader only follows the place (Zone, Region, Host
// and Hub lines) and feeds the CRC.
void handout(linereader& in, piecework& pieces, nodecheck& chk, std::int64_t lineno, nodeplace placed)
{
    linescan places("zrh:", {});
    bool ended = false;
    auto moved = [&](std::string_view raw, std::int64_t) {
        int number = 0;
        ended = placeline(chomp(raw), placed, number) == linekind::end;
        return ended;
    };
    while (!ended) {
        nodeplace at = placed;
        std::int64_t before = lineno;
        std::string_view ahead = in.ahead(), block;
        if (std::size_t n = places.walk(ahead.substr(0, std::min(ahead.size(), walkbytes)), lineno, moved)) {
            block = ahead.substr(0, n);
            in.skip(n);
        } else if (in.next(block)) {
            moved(block, ++lineno);
        } else {
            break;
        }
        pieces.add(block, at, before + 1);
        chk.whole(block, lineno - before);
    }
}

}  // namespace

int chknodes(const std::string& path)
{
    linereader in;
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    umsg("Controle de la nodelist:", path);
    std::string out;
    nodecheck chk([&](const chkfinding& f) {
        std::string l = chkline(f);
        appendtext(out, l, !validutf8(l));
    });
    dupcheck dups;
    std::int64_t defects = 0, notes = 0, nodes = 0;
    auto give = [&](piece& p) {
        defects += p.counts[0] + givepiece(p, dups);
        notes += p.counts[1];
        nodes += p.counts[2];
    };
    std::int64_t lines = 0;
    nodeplace at;
    listleft left = listwork(
        in, lines, at,
        [](piece& p) {
            checkpiece(p);
            p.crc = crcof(p.view, p.first == 1);
        },
        [&](piece& p) {
            chk.whole(p.view, p.count, p.crc);
            give(p);
        },
        14);  // every line read, and findings written for most: more workers than the others
    if (left == listleft::rest) {
        piecework pieces(checkpiece, give, 8);
        handout(in, pieces, chk, lines, at);
        pieces.finish();
    }
    if (in.failed()) {
        return -1;
    }
    chk.finish();
    if (!out.empty()) {
        conwrite(stdout, out);
    }
    defects += chk.defects;
    notes += chk.notes;
    umsg("Controle termine:", std::to_string(nodes) + " noeuds, " + std::to_string(defects) + " defauts, " +
                                  std::to_string(notes) + " notes");
    return defects == 0 ? 0 : -1;
}

}  // namespace tarnolex
