// What changed between two nodelists. Both lists are read side by side, line
// by line; while their lines are the same (and so are the places they are
// in), nothing is kept. Where they differ, the lines read ahead on each side
// find where they meet again; the lines in between are kept, with their
// addresses, and paired by address once both lists are read. Memory follows
// the changes, not the lists: a line longer than `inline` bytes is kept by
// its place in its file, its length and a hash, and read again when it is
// compared or told.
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

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <tuple>

namespace tarnolex {

namespace {

// How far each side reads ahead to find where the lists meet again, and how
// many lines in a row must agree there.
constexpr std::size_t reach = 48;
constexpr std::size_t agree = 3;
// The longest line kept as a copy; a longer one is kept by its place.
constexpr std::size_t inlined = 1024;
// The longest pair of lines whose fields are all taken apart at once.
constexpr std::size_t wholeat = 64 * 1024;

// A node line taken out of the walk: its address, its line, its text (or,
// for a long line, where it is in its file and a hash of its bytes).
struct kept {
    int zone = 0, net = 0, number = 0;
    std::int64_t line = 0;
    std::string text;          // a line of at most `inlined` bytes
    std::int64_t offset = -1;  // where a longer one begins in its file
    std::size_t size = 0;      // its length, line end removed
    std::size_t hash = 0;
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
// Once the walk is done its reader goes (and its buffer, which holds the
// longest line) and the long lines kept are read through `fd`.
struct side {
    side() = default;
    ~side()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    side(const side&) = delete;
    side& operator=(const side&) = delete;
    std::string path;
    std::optional<linereader> in;
    int fd = -1;              // a descriptor of its own, once the reader is gone
    std::int64_t offset = 0;  // of the byte after the last line given
    std::int64_t lineat = 0;  // of the last line given
    nodeplace at;
    std::int64_t lineno = 0;
    bool ended = false, bad = false;
    bool seekable = true;  // false for a pipe: its long lines are copied like the others
    std::deque<kept> ahead;
    int reading() const { return in ? in->fd() : fd; }
};

// Reads n bytes of a list from `offset`; false (said once) on a failure.
bool readat(side& s, char* p, std::size_t n, std::int64_t offset)
{
    if (!s.bad && preadall(s.reading(), p, n, offset) != static_cast<std::int64_t>(n)) {
        s.bad = true;
        umsg(texts::cantread, s.path);
    }
    return !s.bad;
}

// The text of a kept line: its copy, or its bytes read again.
std::string textof(side& s, const kept& k)
{
    if (k.offset < 0) {
        return k.text;
    }
    std::string t(k.size, '\0');
    if (!readat(s, t.data(), t.size(), k.offset)) {
        t.clear();
    }
    return t;
}

// A node line into what is kept of it: a copy, or its place for a long one.
void setkept(const side& s, std::string_view line, kept& k)
{
    if (line.size() <= inlined || !s.seekable) {
        k.text = line;
        return;
    }
    k.offset = s.lineat;
    k.size = line.size();
    k.hash = std::hash<std::string_view>()(line);
}

// Whether two kept lines (x of a, y of b) hold the same bytes.
bool sametext(side& a, const kept& x, side& b, const kept& y)
{
    if (x.offset < 0 || y.offset < 0) {
        return x.offset < 0 && y.offset < 0 && x.text == y.text;
    }
    if (x.size != y.size || x.hash != y.hash) {
        return false;
    }
    std::vector<char> p(std::min<std::size_t>(x.size, 64 * 1024)), q(p.size());
    for (std::size_t done = 0; done < x.size; done += p.size()) {
        std::size_t n = std::min(p.size(), x.size - done);
        auto at = static_cast<std::int64_t>(done);
        if (!readat(a, p.data(), n, x.offset + at) || !readat(b, q.data(), n, y.offset + at) ||
            std::memcmp(p.data(), q.data(), n) != 0) {
            return false;
        }
    }
    return true;
}

// The next node line of a list (comments and blank lines pass by), its line
// end removed; false at the list's end or its end mark.
bool nextline(side& s, std::string_view& line)
{
    while (!s.ended && s.in->next(line)) {
        ++s.lineno;
        s.lineat = s.offset;
        s.offset += static_cast<std::int64_t>(line.size());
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
            setkept(s, line, k);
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
        if (addrorder(x, y) != 0 || !sametext(a, x, b, y)) {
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
    b.at = a.at;  // both stood at the same place: the same line moves both alike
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
    std::int64_t lines = 0;  // counted here, in a register, and added once
    for (std::size_t base = 0; base < span.size(); base += 64) {
        std::uint64_t m = bytemask(p + base, std::min<std::size_t>(64, span.size() - base), '\n');
        for (; m != 0; m &= m - 1) {
            std::size_t nl = base + static_cast<std::size_t>(__builtin_ctzll(m));
            if (marks(p[start]) && !shared(a, b, span.substr(start, nl + 1 - start))) {
                base = span.size();
                break;
            }
            ++lines;
            start = nl + 1;
        }
    }
    a.lineno += lines;
    b.lineno += lines;
    return start;
}

// Where both lists stand at the same place, passes over the whole lines
// that their readers hold alike, without taking them one by one.
void bulk(side& a, side& b)
{
    if (a.ended || b.ended || a.at.zone != b.at.zone || a.at.net != b.at.net) {
        return;
    }
    std::string_view x = a.in->ahead(), y = b.in->ahead();
    std::size_t cut = x.substr(0, common(x, y)).rfind('\n');
    if (cut == std::string_view::npos) {
        return;
    }
    std::size_t done = passover(a, b, x.substr(0, cut + 1));
    a.in->skip(done);
    b.in->skip(done);
    a.offset += static_cast<std::int64_t>(done);
    b.offset += static_cast<std::int64_t>(done);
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
                if (x[0] != ',') {  // a heading moves both places alike
                    kept k;
                    place(a, x, k);
                    b.at = a.at;
                }
                continue;
            }
            for (auto [s, line] : {std::pair<side*, std::string_view>{&a, x}, {&b, y}}) {
                kept k;
                if ((s == &a ? hx : hy) && place(*s, line, k)) {
                    setkept(*s, line, k);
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
        if (addrorder(a.ahead.front(), b.ahead.front()) == 0 && sametext(a, a.ahead.front(), b, b.ahead.front())) {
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

// The number of comparable fields of a data line.
constexpr std::size_t ngroups = 7 + 1 + nip + 1;

// The comparable field of a flag after the seven text fields: the other
// flags (7), an IP flag (8 on), the user flags (last; the U that opens them
// kept with them, "U,ENC"), `user` set from U on.
std::size_t flagslot(std::string_view f, bool& user)
{
    std::string_view name = f.substr(0, f.find(':'));
    if (user || sameword(name, "U")) {
        user = true;
        return ngroups - 1;
    }
    auto p = std::find_if(ipflags, ipflags + nip, [name](std::string_view w) { return sameword(name, w); });
    return p == ipflags + nip ? 7 : 8 + static_cast<std::size_t>(p - ipflags);
}

// Every comparable field of a data line in one pass, into g[0] to
// g[ngroups - 1], or (`want` below ngroups) only field `want`: one of the
// seven text fields, the other flags, each IP flag, the user flags; flags of
// one kind joined by ','. One field at a time keeps a long line from being
// copied whole into them.
void collect(std::string_view line, std::size_t want, std::string* g)
{
    std::size_t at = 0, i = 0;
    bool user = false, all = want >= ngroups;
    while (at <= line.size()) {
        std::size_t comma = std::min(line.find(',', at), line.size());
        std::string_view f = line.substr(at, comma - at);
        at = comma + 1;
        if (i < 7) {
            if (all || i == want) {
                g[i] = f;
            }
            if (i++ == want) {
                return;
            }
            continue;
        }
        std::size_t slot = f.empty() ? ngroups : flagslot(f, user);
        if (slot < ngroups && (all || slot == want)) {
            g[slot] += g[slot].empty() ? "" : ",";
            g[slot] += f;
        }
    }
}

// The comparable field `want` of a data line (see collect).
std::string group(std::string_view line, std::size_t want)
{
    std::string g[ngroups];
    collect(line, want, g);
    return std::move(g[want]);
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
void emit(side& a, const kept* o, side& b, const kept* n, const std::function<void(const change&)>& sink,
          changecount& count)
{
    change c;
    c.what = o == nullptr ? change::added : n == nullptr ? change::removed : change::changed;
    c.address = addressof(o != nullptr ? *o : *n);
    c.oldline = o != nullptr ? o->line : 0;
    c.newline = n != nullptr ? n->line : 0;
    c.oldtext = o != nullptr ? textof(a, *o) : "";
    c.newtext = n != nullptr ? textof(b, *n) : "";
    if (a.bad || b.bad) {
        return;
    }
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
void pairup(side& a, std::vector<kept>& gone, side& b, std::vector<kept>& come,
            const std::function<void(const change&)>& sink, changecount& count)
{
    std::sort(gone.begin(), gone.end(), before);
    std::sort(come.begin(), come.end(), before);
    std::size_t i = 0, j = 0;
    while (i < gone.size() || j < come.size()) {
        int ord = i == gone.size() ? 1 : j == come.size() ? -1 : addrorder(gone[i], come[j]);
        const kept* o = ord <= 0 ? &gone[i++] : nullptr;
        const kept* n = ord >= 0 ? &come[j++] : nullptr;
        emit(a, o, b, n, sink, count);
    }
}

// Appends a text to `out` as it is in a JSON string: UTF-8 (`cp437`: read as
// code page 437), '"', '\\' and the control characters escaped.
void escaped(std::string& out, std::string_view s, bool cp437)
{
    std::string text;
    appendtext(text, s, cp437);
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
}

// A text as a JSON string (a text that is not valid UTF-8, as a whole, read
// as code page 437), handed to `put` a few KiB at a time: a long line is
// never held twice. A cut may fall inside a UTF-8 character: its bytes are
// copied as they are, and only ASCII bytes are escaped.
template <class Put> void jstr(std::string_view s, Put put)
{
    constexpr std::size_t step = 16 * 1024;
    bool cp437 = !validutf8(s);
    std::string piece = "\"";
    for (std::size_t at = 0; at < s.size(); at += step) {
        escaped(piece, s.substr(at, step), cp437);
        put(piece);
        piece.clear();
    }
    put(piece + "\"");
}

// A change as one JSON object on one line (see changejson), handed to `put`
// piece by piece.
template <class Put> void jsonpieces(const change& c, Put put)
{
    static const char* const kinds[] = {"added", "removed", "changed"};
    put(std::string("{\"change\":\"") + kinds[c.what] + "\",\"address\":\"" + c.address + "\"");
    if (c.what != change::added) {
        put(",\"old_line\":" + std::to_string(c.oldline) + ",\"old\":");
        jstr(c.oldtext, put);
    }
    if (c.what != change::removed) {
        put(",\"line\":" + std::to_string(c.newline) + ",\"new\":");
        jstr(c.newtext, put);
    }
    if (c.what == change::changed) {
        put(std::string(",\"ip\":") + (c.ip() ? "true" : "false") + ",\"fields\":[");
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            const fieldchange& f = c.fields[i];
            put(std::string(i ? "," : "") + "{\"field\":\"" + f.field + "\",\"ip\":" + (f.ip ? "true" : "false") +
                ",\"old\":");
            jstr(f.old, put);
            put(",\"new\":");
            jstr(f.now, put);
            put("}");
        }
        put("]");
    }
    put("}\n");
}

// A change as text (see changetext), handed to `put` piece by piece: a
// line's text is never copied into a longer one.
template <class Put> void textpieces(const change& c, Put put)
{
    if (c.what != change::changed) {
        put(c.what == change::added ? "ajoute " : "supprime ");
        put(c.address);
        put(": ");
        put(c.what == change::added ? c.newtext : c.oldtext);
        put("\n");
        return;
    }
    for (const fieldchange& f : c.fields) {
        for (std::string_view s : {std::string_view("change "), std::string_view(c.address), std::string_view(" "),
                                   std::string_view(f.field), std::string_view(f.ip ? " (IP): " : ": ")}) {
            put(s);
        }
        std::string_view none = "(rien)";
        put(f.old.empty() ? none : std::string_view(f.old));
        put(" -> ");
        put(f.now.empty() ? none : std::string_view(f.now));
        put("\n");
    }
}

// Writes the changes as JSON lines beside the new list (the writer holds
// them a block at a time); 0 or -1.
int chgjson(const std::string& oldpath, const std::string& newpath, changecount& count)
{
    nnod = newpath + ".changes.json";
    umsg("Generation du fichier des changements", nnod);
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    auto sink = [&out](const change& c) { jsonpieces(c, [&out](std::string_view piece) { out.write(piece); }); };
    if (listchanges(oldpath, newpath, sink, count) != 0) {
        return -1;
    }
    return out.commit();
}

// Writes the changes as text on the console, a block at a time; a piece
// longer than a block (a long line) is written as it is, not copied.
int chgtext(const std::string& oldpath, const std::string& newpath, changecount& count)
{
    std::string text;
    auto put = [&text](std::string_view s) {
        if (text.size() + s.size() > blocksize) {
            conwrite(stdout, text);
            text.clear();
        }
        if (s.size() > blocksize) {
            conwrite(stdout, s);
        } else {
            text += s;
        }
    };
    int r = listchanges(
        oldpath, newpath, [&put](const change& c) { textpieces(c, put); }, count);
    conwrite(stdout, text);
    return r;
}

}  // namespace

bool change::ip() const
{
    return std::any_of(fields.begin(), fields.end(), [](const fieldchange& f) { return f.ip; });
}

std::vector<fieldchange> fielddiff(std::string_view oldline, std::string_view newline)
{
    std::vector<fieldchange> out;
    // Lines of an ordinary length are taken apart once; longer ones a field at a time.
    std::string olds[ngroups], news[ngroups];
    bool whole = oldline.size() + newline.size() <= wholeat;
    if (whole) {
        collect(oldline, ngroups, olds);
        collect(newline, ngroups, news);
    }
    for (std::size_t i = 0; i < ngroups; ++i) {
        std::string a = whole ? std::move(olds[i]) : group(oldline, i);
        std::string b = whole ? std::move(news[i]) : group(newline, i);
        if (a != b) {
            out.push_back({groupname(i), std::move(a), std::move(b), i >= 8 && i < 8 + nip});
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
        if (int e = s->in.emplace().open(*path)) {
            umsg(texts::cantopen, syserr(e));
            return -1;
        }
        s->seekable = ::lseek(s->in->fd(), 0, SEEK_CUR) >= 0;
    }
    std::vector<kept> gone, come;
    walk(a, b, gone, come);
    if (a.in->failed() || b.in->failed() || a.bad || b.bad) {
        return -1;
    }
    for (side* s : {&a, &b}) {  // the readers' buffers go; the long lines are read again
        s->fd = ::dup(s->in->fd());
        if (s->fd >= 0) {
            s->in.reset();
        }
    }
    pairup(a, gone, b, come, sink, count);
    return a.bad || b.bad ? -1 : 0;
}

std::string changetext(const change& c)
{
    std::string out;
    textpieces(c, [&out](std::string_view s) { out += s; });
    return out;
}

std::string changejson(const change& c)
{
    std::string out;
    jsonpieces(c, [&out](std::string_view s) { out += s; });
    return out;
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
        r = chgtext(av[first], av[first + 1], count);
    }
    if (r == 0) {
        umsg("Changements:", changesum(count));
    }
    closelog();
    return r;
}

}  // namespace tarnolex
