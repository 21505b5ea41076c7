// What changed between two nodelists. Both lists are read side by side, line
// by line; while their lines are the same (and so are the places they are
// in), nothing is kept. Where they differ, the lines read ahead on each side
// find where they meet again; the lines in between are kept, with their
// addresses, and paired by address once both lists are read. Memory follows
// the changes, not the lists.
#include "changes.h"

#include "charset.h"
#include "common.h"
#include "linereader.h"
#include "messages.h"
#include "nodes.h"
#include "numbers.h"
#include "outfile.h"
#include "textline.h"
#include "texts.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <tuple>

namespace tarnolex {

namespace {

// How far each side reads ahead to find where the lists meet again, and how
// many lines in a row must agree there.
constexpr std::size_t reach = 48;
constexpr std::size_t agree = 3;

// A node line taken out of the walk: its address, its line, its text.
struct kept {
    int zone = 0, net = 0, number = 0;
    std::int64_t line = 0;
    std::string text;
};

bool before(const kept& a, const kept& b)
{
    return std::tie(a.zone, a.net, a.number, a.line) < std::tie(b.zone, b.net, b.number, b.line);
}

// The order of two addresses: <0, 0 or >0.
int addrorder(const kept& a, const kept& b)
{
    auto x = std::tie(a.zone, a.net, a.number), y = std::tie(b.zone, b.net, b.number);
    return x < y ? -1 : y < x ? 1 : 0;
}

std::string addressof(const kept& r)
{
    return std::to_string(r.zone) + ":" + std::to_string(r.net) + "/" + std::to_string(r.number);
}

// One list as the walk reads it: its place, and the node lines read ahead.
struct side {
    std::string path;
    linereader in;
    nodeplace at;
    std::int64_t lineno = 0;
    bool ended = false;
    std::deque<kept> ahead;
};

// The next node line of a list (comments and blank lines pass by), its line
// end removed; false at the list's end or its end mark.
bool nextline(side& s, std::string_view& line)
{
    while (!s.ended && s.in.next(line)) {
        ++s.lineno;
        line = chomp(line);
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '\x1A') {
            break;
        }
        return true;
    }
    s.ended = true;
    return false;
}

// ASCII letters compared without regard to case against an upper-case word.
bool sameword(std::string_view s, std::string_view upper)
{
    return s.size() == upper.size() && std::equal(s.begin(), s.end(), upper.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

// A node line placed as the node model places it (a Zone line sets the zone
// and its net, a Region or Host line the net, and is node 0 of it; any
// other line is node `number` of the current net), moving the side's place
// on; always true (every data line is a node).
bool place(side& s, std::string_view line, kept& k)
{
    k.line = s.lineno;
    std::size_t comma = line.find(',');
    std::string_view key = line.substr(0, comma);
    std::string_view rest = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
    int num = readnum(rest.substr(0, rest.find(',')));
    bool zoneline = !key.empty() && sameword(key, "ZONE");
    bool heading = zoneline || (!key.empty() && (sameword(key, "REGION") || sameword(key, "HOST")));
    if (zoneline) {
        s.at.zone = num;
    }
    if (heading) {
        s.at.net = num;
    }
    k.zone = s.at.zone;
    k.net = s.at.net;
    k.number = heading ? 0 : num;
    return true;
}

// Reads one more node line of a side into its lines ahead; false at its end.
bool readahead(side& s)
{
    std::string_view line;
    while (nextline(s, line)) {
        kept k;
        if (place(s, line, k)) {
            k.text = line;
            s.ahead.push_back(std::move(k));
            return true;
        }
    }
    return false;
}

// Whether the side holds at least i + 1 lines ahead (reading more as needed).
bool has(side& s, std::size_t i)
{
    while (s.ahead.size() <= i) {
        if (!readahead(s)) {
            return false;
        }
    }
    return true;
}

// Whether line i of the old side and line j of the new one are the same
// node line, and so are the `agree` - 1 after them (or both lists end).
bool meet(side& a, side& b, std::size_t i, std::size_t j)
{
    for (std::size_t d = 0; d < agree; ++d) {
        bool ha = has(a, i + d), hb = has(b, j + d);
        if (!ha || !hb) {
            return ha == hb && d > 0;
        }
        const kept &x = a.ahead[i + d], &y = b.ahead[j + d];
        if (x.text != y.text || addrorder(x, y) != 0) {
            return false;
        }
    }
    return true;
}

// Moves the first n lines ahead of a side to its kept lines.
void keep(side& s, std::size_t n, std::vector<kept>& out)
{
    for (; n > 0 && !s.ahead.empty(); --n) {
        out.push_back(std::move(s.ahead.front()));
        s.ahead.pop_front();
    }
}

// Where the lists differ: finds the nearest place where they meet again
// (fewest lines passed over on both sides) and keeps the lines before it;
// when they meet nowhere near, keeps what was read ahead on both sides.
void resync(side& a, side& b, std::vector<kept>& gone, std::vector<kept>& come)
{
    for (std::size_t d = 1; d <= 2 * reach; ++d) {
        for (std::size_t i = d > reach ? d - reach : 0; i <= std::min(d, reach); ++i) {
            if (meet(a, b, i, d - i)) {
                keep(a, i, gone);
                keep(b, d - i, come);
                return;
            }
        }
    }
    keep(a, a.ahead.size(), gone);
    keep(b, b.ahead.size(), come);
}

// The length of the bytes two texts share at their start.
std::size_t common(std::string_view x, std::string_view y)
{
    std::size_t n = std::min(x.size(), y.size()), at = 0;
    for (std::size_t step : {4096, 256, 16}) {  // ever finer, up to the first difference
        while (at + step <= n && std::memcmp(x.data() + at, y.data() + at, step) == 0) {
            at += step;
        }
    }
    auto ends = std::mismatch(x.begin() + at, x.begin() + n, y.begin() + at, y.begin() + n);
    return static_cast<std::size_t>(ends.first - x.begin());
}

// What a line both lists share does to the walk: a heading moves both
// places; false for an end mark, which the walk meets line by line.
bool shared(side& a, side& b, std::string_view line)
{
    line = chomp(line);
    if (line.empty() || line[0] == ';') {
        return true;
    }
    if (line[0] == '\x1A') {
        return false;
    }
    kept k;
    place(a, line, k);
    place(b, line, k);
    return true;
}

// Whether a line opening with this byte can move a place or end the list:
// a Zone, Region or Host line, or the end mark.
bool marks(char c)
{
    switch (c) {
    case 'Z':
    case 'z':
    case 'R':
    case 'r':
    case 'H':
    case 'h':
    case '\x1A':
        return true;
    default:
        return false;
    }
}

// Passes over the lines of `span` (whole lines both lists share) as the
// walk would one by one, but looks only at those that can move a place;
// stops before an end mark. The bytes passed over.
std::size_t passover(side& a, side& b, std::string_view span)
{
    const char* p = span.data();
    std::size_t start = 0;
    for (std::size_t base = 0; base < span.size(); base += 64) {
        std::uint64_t m = bytemask(p + base, std::min<std::size_t>(64, span.size() - base), '\n');
        for (; m != 0; m &= m - 1) {
            std::size_t nl = base + static_cast<std::size_t>(__builtin_ctzll(m));
            if (marks(p[start]) && !shared(a, b, span.substr(start, nl + 1 - start))) {
                return start;
            }
            ++a.lineno;
            ++b.lineno;
            start = nl + 1;
        }
    }
    return start;
}

// Where both lists stand at the same place, passes over the whole lines
// that their readers hold alike, without taking them one by one.
void bulk(side& a, side& b)
{
    if (a.ended || b.ended || a.at.zone != b.at.zone || a.at.net != b.at.net) {
        return;
    }
    std::string_view x = a.in.ahead(), y = b.in.ahead();
    std::size_t cut = x.substr(0, common(x, y)).rfind('\n');
    if (cut == std::string_view::npos) {
        return;
    }
    std::size_t done = passover(a, b, x.substr(0, cut + 1));
    a.in.skip(done);
    b.in.skip(done);
}

// Walks both lists side by side, keeping the lines where they differ.
void walk(side& a, side& b, std::vector<kept>& gone, std::vector<kept>& come)
{
    std::string_view x, y;
    for (;;) {
        if (a.ahead.empty() && b.ahead.empty()) {
            bulk(a, b);
            // Then line by line: lines compared where the reader holds them.
            bool hx = nextline(a, x), hy = nextline(b, y);
            if (!hx && !hy) {
                return;
            }
            bool sameplace = a.at.zone == b.at.zone && a.at.net == b.at.net;
            if (hx && hy && x == y && sameplace) {
                if (x[0] != ',') {  // a heading moves both places
                    kept k;
                    place(a, x, k);
                    place(b, y, k);
                }
                continue;
            }
            for (auto [s, line] : {std::pair<side*, std::string_view>{&a, x}, {&b, y}}) {
                kept k;
                if ((s == &a ? hx : hy) && place(*s, line, k)) {
                    k.text = line;
                    s->ahead.push_back(std::move(k));
                }
            }
        }
        bool ha = has(a, 0), hb = has(b, 0);
        if (!ha || !hb) {
            keep(a, a.ahead.size(), gone);
            keep(b, b.ahead.size(), come);
            if (!ha && !hb) {
                return;
            }
            continue;
        }
        if (a.ahead.front().text == b.ahead.front().text && addrorder(a.ahead.front(), b.ahead.front()) == 0) {
            a.ahead.pop_front();
            b.ahead.pop_front();
            continue;
        }
        resync(a, b, gone, come);
    }
}

// The flags that say how to reach a node over IP, each a field of its own.
constexpr std::string_view ipflags[] = {"INA", "IBN", "IFC", "ITN", "IVM", "IFT", "INO4"};
constexpr std::size_t nip = sizeof ipflags / sizeof ipflags[0];

// The fields of a line as the comparison names them, in order.
constexpr std::string_view textfields[] = {"keyword", "number", "name", "location", "sysop", "phone", "baud"};

// A data line's comparable fields: the seven text fields, the other flags,
// each IP flag, the user flags; flags of one kind joined by ','.
std::vector<std::string> groups(std::string_view line)
{
    std::vector<std::string> g(7 + 1 + nip + 1);
    std::size_t at = 0, i = 0;
    bool user = false;
    while (at <= line.size()) {
        std::size_t comma = std::min(line.find(',', at), line.size());
        std::string_view f = line.substr(at, comma - at);
        at = comma + 1;
        std::size_t slot = i < 7 ? i : 7;
        if (i++ < 7) {
            g[slot] = f;
            continue;
        }
        if (f.empty()) {
            continue;
        }
        std::string name(f.substr(0, f.find(':')));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
        if (user || name == "U") {  // the U that opens them kept with them: "U,ENC"
            slot = 7 + 1 + nip;
            user = true;
        } else if (auto p = std::find(ipflags, ipflags + nip, name); p != ipflags + nip) {
            slot = 8 + static_cast<std::size_t>(p - ipflags);
        }
        g[slot] += (g[slot].empty() ? "" : ",") + std::string(f);
    }
    return g;
}

// The name of the comparable field i.
std::string groupname(std::size_t i)
{
    if (i < 7) {
        return std::string(textfields[i]);
    }
    if (i == 7) {
        return "flags";
    }
    return i < 8 + nip ? std::string(ipflags[i - 8]) : "user_flags";
}

// Hands one pair (or one side alone) to the sink.
void emit(const kept* o, const kept* n, const std::function<void(const change&)>& sink, changecount& count)
{
    change c;
    c.what = o == nullptr ? change::added : n == nullptr ? change::removed : change::changed;
    c.address = addressof(o != nullptr ? *o : *n);
    c.oldline = o != nullptr ? o->line : 0;
    c.newline = n != nullptr ? n->line : 0;
    c.oldtext = o != nullptr ? o->text : "";
    c.newtext = n != nullptr ? n->text : "";
    if (c.what == change::changed) {
        c.fields = fielddiff(c.oldtext, c.newtext);
        if (c.fields.empty()) {
            return;  // the same line, met elsewhere in the other list
        }
        ++count.changed;
        count.ip += c.ip() ? 1 : 0;
    } else {
        ++(c.what == change::added ? count.added : count.removed);
    }
    sink(c);
}

// Pairs the kept lines by address, in the order of their lines.
void pairup(std::vector<kept>& gone, std::vector<kept>& come, const std::function<void(const change&)>& sink,
            changecount& count)
{
    std::sort(gone.begin(), gone.end(), before);
    std::sort(come.begin(), come.end(), before);
    std::size_t i = 0, j = 0;
    while (i < gone.size() || j < come.size()) {
        int ord = i == gone.size() ? 1 : j == come.size() ? -1 : addrorder(gone[i], come[j]);
        const kept* o = ord <= 0 ? &gone[i++] : nullptr;
        const kept* n = ord >= 0 ? &come[j++] : nullptr;
        emit(o, n, sink, count);
    }
}

// A text as a JSON string: UTF-8 (a line that is not read as code page
// 437), '"', '\\' and the control characters escaped.
std::string jstr(std::string_view s)
{
    std::string text;
    appendtext(text, s, !validutf8(s));
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes the changes as JSON lines beside the new list; 0 or -1.
int chgjson(const std::string& oldpath, const std::string& newpath, changecount& count)
{
    nnod = newpath + ".changes.json";
    umsg("Generation du fichier des changements", nnod);
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    std::string text;
    auto sink = [&](const change& c) {
        text += changejson(c);
        if (text.size() >= blocksize) {
            out.write(text);
            text.clear();
        }
    };
    if (listchanges(oldpath, newpath, sink, count) != 0) {
        return -1;
    }
    out.write(text);
    return out.commit();
}

}  // namespace

bool change::ip() const
{
    return std::any_of(fields.begin(), fields.end(), [](const fieldchange& f) { return f.ip; });
}

std::vector<fieldchange> fielddiff(std::string_view oldline, std::string_view newline)
{
    std::vector<std::string> a = groups(oldline), b = groups(newline);
    std::vector<fieldchange> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            out.push_back({groupname(i), a[i], b[i], i >= 8 && i < 8 + nip});
        }
    }
    if (out.empty() && oldline != newline) {  // empty flags only (",,"): the lines as they are
        out.push_back({"line", std::string(oldline), std::string(newline), false});
    }
    return out;
}

int listchanges(const std::string& oldpath, const std::string& newpath,
                const std::function<void(const change&)>& sink, changecount& count)
{
    side a, b;
    for (auto [s, path] : {std::pair<side*, const std::string*>{&a, &oldpath}, {&b, &newpath}}) {
        s->path = *path;
        if (int e = s->in.open(*path)) {
            umsg(texts::cantopen, syserr(e));
            return -1;
        }
    }
    std::vector<kept> gone, come;
    walk(a, b, gone, come);
    if (a.in.failed() || b.in.failed()) {
        return -1;
    }
    pairup(gone, come, sink, count);
    return 0;
}

std::string changetext(const change& c)
{
    if (c.what != change::changed) {
        const char* w = c.what == change::added ? "ajoute " : "supprime ";
        return w + c.address + ": " + (c.what == change::added ? c.newtext : c.oldtext) + "\n";
    }
    std::string out;
    for (const fieldchange& f : c.fields) {
        out += "change " + c.address + " " + f.field + (f.ip ? " (IP): " : ": ") +
               (f.old.empty() ? "(rien)" : f.old) + " -> " + (f.now.empty() ? "(rien)" : f.now) + "\n";
    }
    return out;
}

std::string changejson(const change& c)
{
    static const char* const kinds[] = {"added", "removed", "changed"};
    std::string out = std::string("{\"change\":\"") + kinds[c.what] + "\",\"address\":\"" + c.address + "\"";
    if (c.what != change::added) {
        out += ",\"old_line\":" + std::to_string(c.oldline) + ",\"old\":" + jstr(c.oldtext);
    }
    if (c.what != change::removed) {
        out += ",\"line\":" + std::to_string(c.newline) + ",\"new\":" + jstr(c.newtext);
    }
    if (c.what == change::changed) {
        out += std::string(",\"ip\":") + (c.ip() ? "true" : "false") + ",\"fields\":[";
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            const fieldchange& f = c.fields[i];
            out += std::string(i ? "," : "") + "{\"field\":\"" + f.field +
                   "\",\"ip\":" + (f.ip ? "true" : "false") + ",\"old\":" + jstr(f.old) +
                   ",\"new\":" + jstr(f.now) + "}";
        }
        out += "]";
    }
    return out + "}\n";
}

std::string changesum(const changecount& n)
{
    return std::to_string(n.added) + " ajoutes, " + std::to_string(n.removed) + " supprimes, " +
           std::to_string(n.changed) + " changes (" + std::to_string(n.ip) + " en IP)";
}

int chgparse(const args& av)
{
    umsg(texts::command, "-chg");
    bool json = av[2] == "json";
    std::size_t first = json ? 3 : 2;
    int r = 0;
    changecount count;
    if (av.size() < first + 2) {
        umsg("Deux nodelists attendues:", "-chg [json] ANCIENNE NOUVELLE");
        r = -1;
    } else if (json) {
        r = chgjson(av[first], av[first + 1], count);
    } else {
        r = listchanges(
            av[first], av[first + 1], [](const change& c) { conwrite(stdout, changetext(c)); }, count);
    }
    if (r == 0) {
        umsg("Changements:", changesum(count));
    }
    closelog();
    return r;
}

}  // namespace tarnolex
