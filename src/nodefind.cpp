// The lookup of nodes and the layout in which they are shown.
#include "nodefind.h"

#include "charset.h"
#include "linereader.h"
#include "linescan.h"
#include "listwork.h"
#include "messages.h"
#include "nodes.h"
#include "nodework.h"
#include "numbers.h"
#include "textline.h"
#include "texts.h"

#include <algorithm>

namespace tarnolex {

namespace {

char lowerc(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where `word` (lower case, not empty) first begins in `s`, regardless of
// case, or npos. The places of its first letter are found 64 bytes at a time.
std::size_t ifind(std::string_view s, std::string_view word)
{
    if (word.size() > s.size()) {
        return std::string_view::npos;
    }
    char lo = word[0], up = lo >= 'a' && lo <= 'z' ? static_cast<char>(lo - 'a' + 'A') : lo;
    std::size_t last = s.size() - word.size();  // the last place the word can begin
    for (std::size_t base = 0; base <= last; base += 64) {
        std::size_t n = s.size() - base;
        std::uint64_t m = bytemask(s.data() + base, n, lo);
        if (up != lo) {
            m |= bytemask(s.data() + base, n, up);
        }
        for (; m != 0; m &= m - 1) {
            std::size_t i = base + static_cast<std::size_t>(__builtin_ctzll(m));
            std::size_t k = 1;
            while (i <= last && k < word.size() && lowerc(s[i + k]) == word[k]) {
                ++k;
            }
            if (i <= last && k == word.size()) {
                return i;
            }
        }
    }
    return std::string_view::npos;
}

bool icontains(std::string_view s, std::string_view word)
{
    return ifind(s, word) != std::string_view::npos;
}

bool iequal(std::string_view s, std::string_view lower)
{
    return s.size() == lower.size() && icontains(s, lower);
}

// One part of an address pattern: digits (1-32767 or 0 for a node) or '*'.
bool addrpart(std::string_view s, int& v)
{
    if (s == "*") {
        v = -1;
        return true;
    }
    if (s.empty() || s.size() > 5 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    v = readnum(s);
    return v <= 32767;
}

// "Z:N/F", "Z:N/*", "Z:N", "Z:*" (each part digits or '*').
bool addressquery(std::string_view w, nodequery& q)
{
    std::size_t colon = w.find(':');
    if (colon == std::string_view::npos || w.find(':', colon + 1) != std::string_view::npos) {
        return false;
    }
    std::string_view rest = w.substr(colon + 1);
    std::size_t slash = rest.find('/');
    std::string_view net = rest.substr(0, slash);
    std::string_view node = slash == std::string_view::npos ? "*" : rest.substr(slash + 1);
    if (!addrpart(w.substr(0, colon), q.zone) || !addrpart(net, q.net) || !addrpart(node, q.number)) {
        return false;
    }
    q.what = nodequery::kind::address;
    return true;
}

// The node's hosts: its INA hosts, those of its endpoints, its phone's.
bool hashost(const node& n, std::string_view host)
{
    if (std::any_of(n.ina.begin(), n.ina.end(), [&](std::string_view h) { return iequal(h, host); })) {
        return true;
    }
    for (const auto& v : n.ip) {
        for (const endpoint& e : v) {
            if (e.from != source::dns && iequal(e.host, host)) {
                return true;
            }
        }
    }
    return !n.phonehost.empty() && n.phonehost == host;
}

// The kind of a node in words.
std::string kindtext(std::string_view keyword)
{
    if (keyword.empty()) {
        return "noeud";
    }
    std::string k(keyword);
    if (k == "Down" || k == "Hold") {
        k += " (ne prend pas de courrier)";
    }
    return k;
}

// One labelled line of the layout: "  Label       : value". A value is
// shown by its first thousand bytes (a real line has at most a few hundred).
void labelled(std::string& out, const char* label, std::string_view value, bool cp437)
{
    std::string l = "  ";
    l += label;
    l.resize(14, ' ');
    out += l + ": ";
    std::string_view shown = cp437 ? value.substr(0, 1000) : textprefix(value, 1000);
    appendtext(out, shown, cp437);
    out += shown.size() < value.size() ? "...\n" : "\n";
}

// The texts joined by `sep`.
std::string joined(const std::vector<std::string_view>& v, const char* sep)
{
    std::string s;
    for (std::string_view x : v) {
        s += (s.empty() ? "" : sep) + std::string(x);
    }
    return s;
}

// The ways to reach the node over IP, a line per protocol.
void reach(std::string& out, const node& n, bool cp437)
{
    static const char* const from[] = {"drapeau", "INA", "telephone", "DNS"};
    bool any = false;
    for (std::size_t p = 0; p < nprotos; ++p) {
        std::string line;
        for (const endpoint& e : n.ip[p]) {
            line += (line.empty() ? "" : ", ") + hostport(e) + " (" + from[static_cast<int>(e.from)] + ")";
        }
        if (!line.empty()) {
            labelled(out, std::string(protoname(static_cast<proto>(p))).c_str(), line, cp437);
            any = true;
        }
    }
    if (!any) {
        labelled(out, "Internet", "aucun acces", false);
    }
}

}  // namespace

bool parsequery(std::string_view what, nodequery& q)
{
    q = nodequery();
    if (addressquery(what, q)) {
        return true;
    }
    bool v6 = std::count(what.begin(), what.end(), ':') >= 2 &&
              what.find_first_not_of("0123456789abcdefABCDEF:.[]") == std::string_view::npos;
    if ((what.find('.') != std::string_view::npos && what.find_first_of(" _") == std::string_view::npos) || v6) {
        q.what = nodequery::kind::host;
        for (char c : what) {
            if (c != '[' && c != ']') {
                q.host += lowerc(c);
            }
        }
        return !q.host.empty();
    }
    std::string word;
    for (std::size_t i = 0; i <= what.size(); ++i) {
        if (i == what.size() || what[i] == ' ' || what[i] == '_' || what[i] == '\t') {
            if (!word.empty()) {
                q.words.push_back(word);
            }
            word.clear();
        } else {
            word += lowerc(what[i]);
        }
    }
    return !q.words.empty();
}

bool maybematch(const nodequery& q, std::string_view line)
{
    switch (q.what) {
    case nodequery::kind::address:
        return true;
    case nodequery::kind::host:
        return icontains(line, q.host) || line.find("000-") != std::string_view::npos;
    default:
        return std::all_of(q.words.begin(), q.words.end(),
                           [&](const std::string& w) { return icontains(line, w); });
    }
}

bool nodematches(const nodequery& q, const node& n)
{
    switch (q.what) {
    case nodequery::kind::address:
        return (q.zone < 0 || q.zone == n.zone) && (q.net < 0 || q.net == n.net) &&
               (q.number < 0 || q.number == n.number);
    case nodequery::kind::host:
        return hashost(n, q.host);
    default:
        return std::all_of(q.words.begin(), q.words.end(), [&](const std::string& w) {
            return icontains(n.name, w) || icontains(n.location, w) || icontains(n.sysop, w);
        });
    }
}

void findrow(std::string& out, const node& n)
{
    bool cp437 = !validutf8(n.raw);
    out += n.address() + "  ";
    appendtext(out, blanks(n.name), cp437);
    out += '\n';
    labelled(out, "Type", kindtext(n.keyword), cp437);
    labelled(out, "Lieu", blanks(n.location), cp437);
    labelled(out, "Sysop", blanks(n.sysop), cp437);
    labelled(out, "Telephone", n.phone, cp437);
    labelled(out, "Vitesse", n.baud, cp437);
    labelled(out, "Region", n.region > 0 ? std::to_string(n.region) : "aucune", false);
    labelled(out, "Hub", n.hub >= 0 ? n.hubaddress() : "aucun", false);
    labelled(out, "Ligne", std::to_string(n.line), false);
    labelled(out, "Drapeaux", joined(n.flags, ","), cp437);
    if (!n.userflags.empty()) {
        labelled(out, "Utilisateur", joined(n.userflags, ","), cp437);
    }
    std::string mail = std::string(n.cm ? " CM" : "") + (n.icm ? " ICM" : "") + (n.mo ? " MO" : "") +
                       (n.lo ? " LO" : "");
    for (std::string_view h : n.hours) {
        mail += " " + std::string(h);
    }
    if (!mail.empty()) {
        labelled(out, "Horaires", mail.substr(1), cp437);
    }
    for (const mailflag& m : n.email) {
        labelled(out, "Courriel",
                 std::string(m.flag) + " " + (m.address.empty() ? "(sans adresse)" : std::string(m.address)),
                 cp437);
    }
    if (n.ino4) {
        labelled(out, "IPv4", "pas d'appel entrant en IPv4 (INO4): par IPv6", false);
    }
    reach(out, n, cp437);
    for (const finding& f : n.findings) {
        std::string_view t = textprefix(f.text, 100);  // a thousand bytes are shown by their first hundred
        labelled(out, isdefect(f.what) ? "Defaut" : "Note",
                 std::string(rulename(f.what)) + ": " + std::string(t) + (t.size() < f.text.size() ? "..." : ""),
                 cp437);
    }
}

namespace {

// Whether a line may hold a match, read no further than it needs: for an
// address its place alone, else the words or host anywhere in it.
bool candidate(const nodequery& q, std::string_view line, const nodeplace& at, int number)
{
    if (q.what != nodequery::kind::address) {
        return maybematch(q, line);
    }
    return (q.zone < 0 || q.zone == at.zone) && (q.net < 0 || q.net == at.net) &&
           (q.number < 0 || q.number == number);
}

// The passes over the lines that cannot hold a match, by what is looked
// for. Only Zone, Region, Host and Hub lines move the place, and the end
// mark ends the list: a pass stops at every line that begins with one of
// their first bytes, and, for words or a host, at every line that holds the
// longest word, or the host or a phone number's mark (a match holds it).
class passes {
public:
    explicit passes(const nodequery& q);
    // The pass for lines at place `at`; nullptr when each line is to be read.
    const linescan* at(const nodeplace& where) const;

private:
    const nodequery& q;
    linescan zones, places, texts;
};

// The texts of which a line that matches holds one.
std::vector<std::string> needles(const nodequery& q)
{
    if (q.what == nodequery::kind::host) {
        return {q.host, "000-"};
    }
    if (q.what == nodequery::kind::words) {
        return {*std::max_element(q.words.begin(), q.words.end(),
                                  [](const std::string& a, const std::string& b) { return a.size() < b.size(); })};
    }
    return {};
}

passes::passes(const nodequery& wanted)
    : q(wanted), zones("z:", {}), places("zrh:", {}), texts("zrh:", needles(wanted))
{
}

// In another zone only a Zone line can lead to a match; in the zone, in
// another net, a Region, Host or Zone line.
const linescan* passes::at(const nodeplace& where) const
{
    if (q.what != nodequery::kind::address) {
        return &texts;
    }
    if (q.zone >= 0 && q.zone != where.zone) {
        return &zones;
    }
    return q.net >= 0 && q.net != where.net ? &places : nullptr;
}

// A lookup along the list: the place, what was found.
struct search {
    explicit search(const nodequery& query) : q(query) {}
    // One line: the place moved on; the node shown when it matches (`maybe`:
    // false when its text alone shows that it cannot).
    void take(std::string_view raw, std::int64_t number, bool maybe);
    const nodequery& q;
    nodeplace at;
    node n;
    long long found = 0;
    bool ended = false;
    std::string out;
    rowblock* sink = nullptr;  // where the nodes found go; the console when none
};

void search::take(std::string_view raw, std::int64_t number, bool maybe)
{
    std::string_view line = chomp(raw);
    nodeplace before = at;
    int num = 0;
    linekind k = placeline(line, at, num);
    ended = k == linekind::end;
    if (k != linekind::node || !maybe || !candidate(q, line, at, num)) {
        return;
    }
    parseline(line, number, before, n);  // only the lines that may match are read whole
    if (nodematches(q, n)) {
        findrow(out, n);
        ++found;
        if (sink != nullptr) {
            sink->add(out);
        } else {
            conwrite(stdout, out);
        }
        out.clear();
    }
}

// Looks through the list in order from line `lineno` on, the lines that
// cannot hold a match only counted (for an address, whole zones and nets).
void walkfind(linereader& in, search& s, std::int64_t lineno)
{
    passes skipping(s.q);
    std::string_view raw;
    while (!s.ended) {
        if (const linescan* pass = skipping.at(s.at)) {
            in.skip(pass->walk(in.ahead(), lineno, [&](std::string_view l, std::int64_t number) {
                s.take(l, number, true);
                return s.ended || skipping.at(s.at) != pass;  // until the pass changes
            }));
            if (s.ended) {
                break;
            }
        }
        if (!in.next(raw)) {
            break;
        }
        s.take(raw, ++lineno, true);
    }
}

// The nodes that a piece's lines show, for words or a host.
void findpiece(piece& p, const nodequery& q, const linescan& texts)
{
    search s(q);
    s.at = p.at;
    s.sink = &p.out;
    std::int64_t lineno = p.first - 1;
    texts.walk(p.view, lineno, [&](std::string_view l, std::int64_t number) {
        s.take(l, number, true);
        return s.ended;
    });
    if (!s.ended && lineno < p.first - 1 + p.count) {  // the file's last line, without a line feed
        std::string_view all(p.view);
        s.take(all.substr(all.rfind('\n') + 1), ++lineno, true);
    }
    p.counts[0] = s.found;
}

// Looks for words or a host by several processors at once where the file
// allows, then on from where it does not.
void piecefind(linereader& in, search& s)
{
    passes skipping(s.q);
    std::int64_t lines = 0;
    listleft left = listwork(
        in, lines, s.at, [&](piece& p) { findpiece(p, s.q, *skipping.at(p.at)); },
        [&](piece& p) {
            conwrite(stdout, p.out.text());
            s.found += p.counts[0];
        },
        8);
    if (left == listleft::rest) {
        walkfind(in, s, lines);
    }
}

}  // namespace

int findnodes(const std::string& path, const std::string& what)
{
    nodequery q;
    if (!parsequery(what, q)) {
        umsg("Rien a chercher:", what);
        return -1;
    }
    linereader in;
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    umsg("Recherche dans la nodelist:", path);
    search s(q);
    if (q.what == nodequery::kind::address) {
        walkfind(in, s, 0);
    } else {
        piecefind(in, s);
    }
    if (in.failed()) {
        return -1;
    }
    if (s.found == 0) {
        umsg("Aucun noeud ne correspond a:", what);
        return -1;
    }
    umsg("Noeuds trouves:", std::to_string(s.found));
    return 0;
}

}  // namespace tarnolex
