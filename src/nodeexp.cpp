// The node export, JSON lines or CSV, written by the atomic writer. A row is
// written through a cursor into room made for its largest possible size.
#include "nodeexp.h"

#include "charset.h"
#include "common.h"
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "nodes.h"
#include "nodework.h"
#include "outfile.h"
#include "textline.h"
#include "texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>

namespace tarnolex {

namespace {

// The columns of the CSV form, which are also the JSON keys, in order.
constexpr std::string_view columns[] = {
    "address",   "zone",          "net",        "node",  "keyword",  "name",   "location", "sysop",
    "name_text", "location_text", "sysop_text", "phone", "baud",     "region", "hub",      "line",
    "flags",     "user_flags",    "ina",        "ino4",  "binkp",    "ifcico", "telnet",   "vmodem",
    "ftp",       "email",         "mail",       "hours", "findings",
};

// The bytes of a text that a row does not copy as they are: 0 copied, 1 a
// JSON escape, 2 a quote (escaped in JSON, doubled in CSV), 3 from 0x80 on.
constexpr std::array<unsigned char, 256> classes = [] {
    std::array<unsigned char, 256> c{};
    for (int i = 0; i < 0x20; ++i) {
        c[i] = 1;
    }
    c['\\'] = 1;
    c['"'] = 2;
    for (int i = 0x80; i < 0x100; ++i) {
        c[i] = 3;
    }
    return c;
}();

// Writes a row from p on; the room was made before.
struct cursor {
    char* p;
    expformat form;
    bool cp437;         // the line is not valid UTF-8: read it as code page 437
    bool first = true;  // no field of the row written yet

    void put(std::string_view s)
    {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void put(char c) { *p++ = c; }
    void num(long long v) { p = std::to_chars(p, p + 24, v).ptr; }
    bool json() const { return form == expformat::json; }
};

// Whether one of eight bytes (a word as memcpy reads them, any byte order)
// is c.
bool hasbyte(std::uint64_t x, unsigned char c)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::uint64_t v = x ^ (ones * c);
    return ((v - ones) & ~v & highs) != 0;
}

// Whether one of eight bytes is not copied as it is: below 0x20, from 0x80
// on, a quote, a backslash, a '_' with `under`.
bool special8(std::uint64_t x, bool under)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    return ((x | ((x - ones * 0x20) & ~x)) & highs) != 0 || hasbyte(x, '"') || hasbyte(x, '\\') ||
           (under && hasbyte(x, '_'));
}

// A text's bytes: UTF-8, '_' as a blank with `under`, escaped for JSON or
// with its quotes doubled for CSV. Eight at a time while they are only copied.
void bytes(cursor& c, std::string_view s, bool under = false)
{
    char* p = c.p;  // kept here: a write through c.p would have it read again
    for (std::uint64_t x; s.size() >= 8 && (std::memcpy(&x, s.data(), 8), !special8(x, under));) {
        std::memcpy(p, s.data(), 8);
        p += 8;
        s.remove_prefix(8);
    }
    bool json = c.json();
    for (char ch : s) {
        auto u = static_cast<unsigned char>(ch);
        switch (classes[u]) {
        case 0:
            *p++ = under && ch == '_' ? ' ' : ch;
            break;
        case 3:
            p = c.cp437 ? putcp437(p, u) : (*p = ch, p + 1);
            break;
        case 2:
            *p++ = json ? '\\' : '"';
            *p++ = '"';
            break;
        default:
            if (!json) {
                *p++ = ch;
            } else if (ch == '\\') {
                *p++ = '\\';
                *p++ = '\\';
            } else {
                static const char hex[] = "0123456789abcdef";
                std::memcpy(p, "\\u00", 4);
                p[4] = hex[u >> 4];
                p[5] = hex[u & 15];
                p += 6;
            }
        }
    }
    c.p = p;
}

// Whether CSV must quote a field that holds this text: a comma, a quote or
// a line end in it (looked up in a table, byte by byte).
bool mustquote(std::string_view s)
{
    static constexpr std::array<bool, 256> special = [] {
        std::array<bool, 256> t{};
        t[','] = t['"'] = t['\r'] = t['\n'] = true;
        return t;
    }();
    for (std::uint64_t x; s.size() >= 8; s.remove_prefix(8)) {
        std::memcpy(&x, s.data(), 8);
        if (hasbyte(x, ',') || hasbyte(x, '"') || hasbyte(x, '\r') || hasbyte(x, '\n')) {
            break;  // which one, byte by byte
        }
    }
    return std::any_of(s.begin(), s.end(), [](char ch) { return special[static_cast<unsigned char>(ch)]; });
}

// Starts the next field: the separator, and in JSON its key.
void field(cursor& c, std::size_t col)
{
    if (c.json()) {
        c.put(c.first ? "{\"" : ",\"");
        c.put(columns[col]);
        c.put("\":");
    } else if (!c.first) {
        c.put(',');
    }
    c.first = false;
}

// A JSON string, or a CSV text quoted when it must be.
void quoted(cursor& c, std::string_view s, bool under = false)
{
    bool q = c.json() || mustquote(s);
    if (q) {
        c.put('"');
    }
    bytes(c, s, under);
    if (q) {
        c.put('"');
    }
}

void text(cursor& c, std::size_t col, std::string_view s, bool under = false)
{
    field(c, col);
    quoted(c, s, under);
}

// A number; in JSON null when `none`, in CSV empty.
void num(cursor& c, std::size_t col, long long v, bool none = false)
{
    field(c, col);
    if (!none) {
        c.num(v);
    } else if (c.json()) {
        c.put("null");
    }
}

void boolean(cursor& c, std::size_t col, bool b)
{
    field(c, col);
    c.put(b ? "true" : "false");
}

// A list of texts: a JSON array, or in CSV the texts joined by `sep`.
void textlist(cursor& c, std::size_t col, const std::vector<std::string_view>& v, char sep = ';')
{
    field(c, col);
    if (c.json()) {
        c.put('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) {
                c.put(',');
            }
            quoted(c, v[i]);
        }
        c.put(']');
        return;
    }
    bool q = sep == ',' && v.size() > 1;
    for (std::string_view x : v) {
        q = q || mustquote(x);
    }
    if (q) {
        c.put('"');
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            c.put(sep);
        }
        bytes(c, v[i]);
    }
    if (q) {
        c.put('"');
    }
}

// An endpoint's host and port as CSV gives it: host:port, [v6]:port, *:port.
void hostport(cursor& c, const endpoint& e)
{
    bool v6 = e.host.find(':') != std::string_view::npos;
    if (e.from == source::dns) {
        c.put('*');
    } else {
        c.put(v6 ? "[" : "");
        bytes(c, e.host);
        c.put(v6 ? "]" : "");
    }
    c.put(':');
    c.num(e.port);
}

// The endpoints of a protocol: [{host, port, source}], or host:port;host:port.
void endpoints(cursor& c, std::size_t col, const std::vector<endpoint>& v)
{
    field(c, col);
    if (!c.json()) {
        bool q = false;
        for (const endpoint& e : v) {
            q = q || mustquote(e.host);
        }
        c.put(q ? "\"" : "");
        for (std::size_t i = 0; i < v.size(); ++i) {
            c.put(i > 0 ? ";" : "");
            hostport(c, v[i]);
        }
        c.put(q ? "\"" : "");
        return;
    }
    c.put('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        c.put(i > 0 ? ",{\"host\":" : "{\"host\":");
        if (v[i].from == source::dns) {
            c.put("null");
        } else {
            quoted(c, v[i].host);
        }
        c.put(",\"port\":");
        c.num(v[i].port);
        c.put(",\"source\":\"");
        c.put(sourcename(v[i].from));
        c.put("\"}");
    }
    c.put(']');
}

// The mail-address flags: [{flag, address}], or FLAG:address;...
void emails(cursor& c, std::size_t col, const std::vector<mailflag>& v)
{
    field(c, col);
    if (!c.json()) {
        bool q = false;
        for (const mailflag& m : v) {
            q = q || mustquote(m.flag) || mustquote(m.address);
        }
        c.put(q ? "\"" : "");
        for (std::size_t i = 0; i < v.size(); ++i) {
            c.put(i > 0 ? ";" : "");
            bytes(c, v[i].flag);
            c.put(':');
            bytes(c, v[i].address);
        }
        c.put(q ? "\"" : "");
        return;
    }
    c.put('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        c.put(i > 0 ? ",{\"flag\":" : "{\"flag\":");
        quoted(c, v[i].flag);
        c.put(",\"address\":");
        quoted(c, v[i].address);
        c.put('}');
    }
    c.put(']');
}

// The mail-hour flags: {"CM":true,...}, or the names of those set joined by ';'.
void mailhours(cursor& c, std::size_t col, const node& n)
{
    field(c, col);
    const std::pair<std::string_view, bool> set[] = {{"CM", n.cm}, {"ICM", n.icm}, {"MO", n.mo}, {"LO", n.lo}};
    bool any = false;
    for (const auto& [name, on] : set) {
        if (c.json()) {
            c.put(any ? ",\"" : "{\"");
            c.put(name);
            c.put(on ? "\":true" : "\":false");
            any = true;
        } else if (on) {
            c.put(any ? ";" : "");
            c.put(name);
            any = true;
        }
    }
    c.put(c.json() ? "}" : "");
}

// The findings: [{rule, defect, text}], or the rules joined by ';'.
void findings(cursor& c, std::size_t col, const std::vector<finding>& v)
{
    field(c, col);
    for (std::size_t i = 0; !c.json() && i < v.size(); ++i) {
        c.put(i > 0 ? ";" : "");
        c.put(rulename(v[i].what));
    }
    if (!c.json()) {
        return;
    }
    c.put('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        c.put(i > 0 ? ",{\"rule\":\"" : "{\"rule\":\"");
        c.put(rulename(v[i].what));
        c.put(isdefect(v[i].what) ? "\",\"defect\":true,\"text\":\"" : "\",\"defect\":false,\"text\":\"");
        // what it is about, by its first hundred bytes: the line's own text is in the other fields
        std::string_view cut = textprefix(v[i].text, 100);
        bytes(c, cut);
        c.put(cut.size() < v[i].text.size() ? "...\"}" : "\"}");
    }
    c.put(']');
}

// The most bytes a node's row can take: each byte of its texts at most six
// (a JSON escape), and room for the keys and numbers of every item.
std::size_t rowbound(const node& n)
{
    std::size_t text = 2 * n.raw.size() + n.phonehost.size(), items = 0;
    for (const auto* list : {&n.flags, &n.userflags, &n.ina, &n.hours}) {
        for (std::string_view v : *list) {
            text += v.size();
        }
        items += list->size();
    }
    for (const auto& v : n.ip) {
        for (const endpoint& e : v) {
            text += e.host.size();
        }
        items += v.size();
    }
    for (const mailflag& m : n.email) {
        text += m.flag.size() + m.address.size();
    }
    for (const finding& f : n.findings) {
        text += f.text.size();
    }
    items += n.email.size() + n.findings.size();
    return 6 * text + 80 * items + 1024;
}

// Writes a node's row at p (room for rowbound(n) bytes); returns its end.
char* putrow(char* p, expformat f, const node& n)
{
    cursor c{p, f, !validutf8(n.raw)};
    std::size_t i = 0;
    field(c, i++);
    c.put(c.json() ? "\"" : "");  // an address needs no quotes in CSV
    c.num(n.zone);
    c.put(':');
    c.num(n.net);
    c.put('/');
    c.num(n.number);
    c.put(c.json() ? "\"" : "");
    num(c, i++, n.zone);
    num(c, i++, n.net);
    num(c, i++, n.number);
    text(c, i++, n.keyword);
    for (std::string_view s : {n.name, n.location, n.sysop}) {
        text(c, i++, s);
    }
    for (std::string_view s : {n.name, n.location, n.sysop}) {
        text(c, i++, s, true);
    }
    text(c, i++, n.phone);
    text(c, i++, n.baud);
    num(c, i++, n.region, n.region == 0);
    if (n.hub < 0 && c.json()) {
        field(c, i++);
        c.put("null");
    } else {
        text(c, i++, n.hubaddress());
    }
    num(c, i++, n.line);
    textlist(c, i++, n.flags, ',');
    textlist(c, i++, n.userflags);
    textlist(c, i++, n.ina);
    boolean(c, i++, n.ino4);
    for (const auto& v : n.ip) {
        endpoints(c, i++, v);
    }
    emails(c, i++, n.email);
    mailhours(c, i++, n);
    textlist(c, i++, n.hours);
    findings(c, i++, n.findings);
    c.put(c.json() ? "}\n" : "\r\n");
    return c.p;
}

// The rows of a piece's lines.
void makerows(piece& p, expformat f)
{
    node n;
    nodeplace at = p.at;
    std::int64_t lineno = p.first;
    for (std::size_t pos = 0; pos < p.view.size(); ++lineno) {
        std::size_t nl = p.view.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? p.view.size() : nl + 1;
        std::string_view line = chomp(p.view.substr(pos, end - pos));
        pos = end;
        if (parseline(line, lineno, at, n) == linekind::node) {
            p.out.wrote(putrow(p.out.room(rowbound(n)), f, n));
            ++p.counts[0];
        }
    }
}

}  // namespace

std::string csvheader()
{
    std::string h;
    for (std::string_view col : columns) {
        h += (h.empty() ? "" : ",") + std::string(col);
    }
    return h + "\r\n";
}

void exprow(std::string& out, expformat f, const node& n)
{
    rowblock b;
    b.wrote(putrow(b.room(rowbound(n)), f, n));
    out += b.text();
}

int mkexp(const std::string& path, expformat f, const std::string& to)
{
    linereader in;
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    std::string found = findname(path);
    nnod = !to.empty() ? to : (found.empty() ? path : found) + (f == expformat::json ? ".json" : ".csv");
    umsg(f == expformat::json ? "Generation de l'export JSON" : "Generation de l'export CSV", nnod);
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    if (f == expformat::csv) {
        out.write(csvheader());
    }
    long long count = 0;
    {
        piecework rows([f](piece& p) { makerows(p, f); },
                       [&](piece& p) {
                           out.write(p.out.text());
                           count += p.counts[0];
                       });
        nodeplace at;
        std::int64_t lineno = 0;
        std::string_view raw;
        for (int number = 0; in.next(raw);) {
            nodeplace before = at;
            if (placeline(chomp(raw), at, number) == linekind::end) {
                break;
            }
            rows.add(raw, before, ++lineno);
        }
        rows.finish();
    }
    if (in.failed() || out.commit() != 0) {
        return -1;
    }
    umsg("Noeuds exportes:", std::to_string(count));
    return 0;
}

}  // namespace tarnolex
