// What changed between two nodelists. Each list is read once into one small
// record per node (its address, where its line is, a hash of the line); both
// are sorted by address and walked side by side. Only the lines of nodes
// whose hashes differ are read again, to tell which fields changed.
#include "changes.h"

#include "charset.h"
#include "linereader.h"
#include "nodes.h"
#include "outfile.h"
#include "textline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <tuple>

namespace tarnolex {

namespace {

// A node of a list as the comparison keeps it: 40 bytes.
struct rec {
    int zone, net, number;
    std::uint32_t len;  // its line's bytes, line end removed
    std::int64_t line;  // its line number
    std::int64_t off;   // where its line begins in the file
    std::uint64_t hash;
};

bool before(const rec& a, const rec& b)
{
    return std::tie(a.zone, a.net, a.number, a.line) < std::tie(b.zone, b.net, b.number, b.line);
}

// The order of two records' addresses: <0, 0 or >0.
int addrorder(const rec& a, const rec& b)
{
    auto x = std::tie(a.zone, a.net, a.number), y = std::tie(b.zone, b.net, b.number);
    return x < y ? -1 : y < x ? 1 : 0;
}

// The number field of a plain node line (it begins with ','), as the node
// model reads it.
int plainnumber(std::string_view line)
{
    std::string_view f = line.substr(1);
    return readnum(f.substr(0, f.find(',')));
}

// A list's nodes, sorted by address and line; 0, or -1 after the message.
int readlist(const std::string& path, linereader& in, std::vector<rec>& out)
{
    if (int e = in.open(path)) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    nodeplace at;
    node n;
    std::string_view line;
    std::int64_t lineno = 0, off = 0;
    while (in.next(line)) {
        rec r{0, 0, 0, 0, ++lineno, off, 0};
        off += static_cast<std::int64_t>(line.size());
        std::string_view body = chomp(line);
        if (body.empty() || body[0] == ';') {
            continue;
        }
        if (body[0] == ',') {  // a plain node moves no place: no need to parse it
            r.zone = at.zone;
            r.net = at.net;
            r.number = plainnumber(body);
        } else if (linekind k = parseline(body, lineno, at, n); k == linekind::node) {
            r.zone = n.zone;
            r.net = n.net;
            r.number = n.number;
        } else if (k == linekind::end) {
            break;
        } else {
            continue;
        }
        r.len = static_cast<std::uint32_t>(body.size());
        r.hash = std::hash<std::string_view>{}(body);
        out.push_back(r);
    }
    if (in.failed()) {
        return -1;
    }
    std::sort(out.begin(), out.end(), before);
    return 0;
}

// The line of a record, read again from its list; false after the message.
bool lineof(int fd, const std::string& path, const rec& r, std::string& text)
{
    text.resize(r.len);
    std::size_t got = 0;
    while (got < r.len) {
        ssize_t n = ::pread(fd, &text[got], r.len - got, r.off + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            umsg("Erreur de lecture du fichier:", path);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::string addressof(const rec& r)
{
    return std::to_string(r.zone) + ":" + std::to_string(r.net) + "/" + std::to_string(r.number);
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
        if (user || name == "U") {
            slot = 7 + 1 + nip;
            user = true;
            if (name == "U" && f.size() == 1) {
                continue;
            }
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

// The two lists, their records and the reading back of their lines.
struct sides {
    std::string oldpath, newpath;
    linereader oldin, newin;
    std::vector<rec> oldrecs, newrecs;
};

// Hands one pair (or one side alone) to the sink; false after a read error.
bool emit(sides& s, const rec* o, const rec* n, const std::function<void(const change&)>& sink, changecount& count)
{
    change c;
    c.what = o == nullptr ? change::added : n == nullptr ? change::removed : change::changed;
    c.address = addressof(o != nullptr ? *o : *n);
    if ((o != nullptr && !lineof(s.oldin.fd(), s.oldpath, *o, c.oldtext)) ||
        (n != nullptr && !lineof(s.newin.fd(), s.newpath, *n, c.newtext))) {
        return false;
    }
    c.oldline = o != nullptr ? o->line : 0;
    c.newline = n != nullptr ? n->line : 0;
    if (c.what == change::changed) {
        c.fields = fielddiff(c.oldtext, c.newtext);
        if (c.fields.empty()) {
            return true;  // the same line after all (a hash collision)
        }
        ++count.changed;
        count.ip += c.ip() ? 1 : 0;
    } else {
        ++(c.what == change::added ? count.added : count.removed);
    }
    sink(c);
    return true;
}

// Walks both sorted lists side by side; false after a read error.
bool walk(sides& s, const std::function<void(const change&)>& sink, changecount& count)
{
    std::size_t i = 0, j = 0;
    const auto& a = s.oldrecs;
    const auto& b = s.newrecs;
    while (i < a.size() || j < b.size()) {
        int ord = i == a.size() ? 1 : j == b.size() ? -1 : addrorder(a[i], b[j]);
        const rec* o = ord <= 0 ? &a[i] : nullptr;
        const rec* n = ord >= 0 ? &b[j] : nullptr;
        i += ord <= 0 ? 1 : 0;
        j += ord >= 0 ? 1 : 0;
        bool same = o != nullptr && n != nullptr && o->hash == n->hash && o->len == n->len;
        if (!same && !emit(s, o, n, sink, count)) {
            return false;
        }
    }
    return true;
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
    return out;
}

int listchanges(const std::string& oldpath, const std::string& newpath,
                const std::function<void(const change&)>& sink, changecount& count)
{
    sides s;
    s.oldpath = oldpath;
    s.newpath = newpath;
    if (readlist(oldpath, s.oldin, s.oldrecs) != 0 || readlist(newpath, s.newin, s.newrecs) != 0) {
        return -1;
    }
    return walk(s, sink, count) ? 0 : -1;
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
    umsg("Commande", "-chg");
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
