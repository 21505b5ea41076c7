// The node export, JSON lines or CSV, written by the atomic writer.
#include "nodeexp.h"

#include "charset.h"
#include "common.h"
#include "fileio.h"

#include <cstring>

namespace tarnolex {

namespace {

// The columns of the CSV form, which are also the JSON keys, in order.
constexpr const char* columns[] = {
    "address",   "zone",          "net",        "node",  "keyword",  "name",   "location", "sysop",
    "name_text", "location_text", "sysop_text", "phone", "baud",     "region", "hub",      "line",
    "flags",     "user_flags",    "ina",        "ino4",  "binkp",    "ifcico", "telnet",   "vmodem",
    "ftp",       "email",         "mail",       "hours", "findings",
};

// How a row is being written: its form, and whether its text is read as CP437.
struct rowctx {
    std::string& out;
    expformat form;
    bool cp437;
    bool first = true;  // no field of the row written yet
};

void putnum(std::string& out, long long v)
{
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%lld", v);
    out.append(buf, static_cast<std::size_t>(n));
}

// A JSON string: the text with '"', '\\' and the control characters escaped.
void jsonstring(rowctx& c, std::string_view s, bool under = false)
{
    std::string& out = c.out;
    out += '"';
    std::size_t from = out.size();
    appendtext(out, s, c.cp437);
    if (under) {
        for (std::size_t i = from; i < out.size(); ++i) {
            out[i] = out[i] == '_' ? ' ' : out[i];
        }
    }
    std::size_t bad = from;
    while (bad < out.size() && static_cast<unsigned char>(out[bad]) >= 0x20 && out[bad] != '"' &&
           out[bad] != '\\') {
        ++bad;
    }
    if (bad < out.size()) {  // rare: escape what follows the first character that needs it
        std::string tail = out.substr(bad);
        out.resize(bad);
        for (char ch : tail) {
            auto u = static_cast<unsigned char>(ch);
            if (ch == '"' || ch == '\\') {
                out += '\\';
                out += ch;
            } else if (u < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", u);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// A CSV field's text: quoted when it holds a comma, a quote, CR or LF.
void csvtext(std::string& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char ch : text) {
        if (ch == '"') {
            out += '"';
        }
        out += ch;
    }
    out += '"';
}

// Starts the next field: the separator, and in JSON its key.
void field(rowctx& c, std::size_t col)
{
    if (c.form == expformat::json) {
        c.out += c.first ? "{\"" : ",\"";
        c.out += columns[col];
        c.out += "\":";
    } else if (!c.first) {
        c.out += ',';
    }
    c.first = false;
}

// A text field (with `under`, each '_' a blank).
void text(rowctx& c, std::size_t col, std::string_view s, bool under = false)
{
    field(c, col);
    if (c.form == expformat::json) {
        jsonstring(c, s, under);
        return;
    }
    std::string t;
    appendtext(t, s, c.cp437);
    if (under) {
        for (char& ch : t) {
            ch = ch == '_' ? ' ' : ch;
        }
    }
    csvtext(c.out, t);
}

// A number; in JSON null when `none`, in CSV empty.
void num(rowctx& c, std::size_t col, long long v, bool none = false)
{
    field(c, col);
    if (!none) {
        putnum(c.out, v);
    } else if (c.form == expformat::json) {
        c.out += "null";
    }
}

void boolean(rowctx& c, std::size_t col, bool b)
{
    field(c, col);
    c.out += b ? "true" : "false";
}

// A list of texts: a JSON array, or in CSV the texts joined by `sep`.
void textlist(rowctx& c, std::size_t col, const std::vector<std::string_view>& v, char sep = ';')
{
    field(c, col);
    if (c.form == expformat::json) {
        c.out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) {
                c.out += ',';
            }
            jsonstring(c, v[i]);
        }
        c.out += ']';
        return;
    }
    std::string t;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            t += sep;
        }
        appendtext(t, v[i], c.cp437);
    }
    csvtext(c.out, t);
}

// The endpoints of a protocol: [{host, port, source}], or host:port;host:port.
void endpoints(rowctx& c, std::size_t col, const std::vector<endpoint>& v)
{
    field(c, col);
    std::string t;
    if (c.form == expformat::json) {
        c.out += '[';
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        const endpoint& e = v[i];
        if (c.form == expformat::csv) {
            t += (i > 0 ? ";" : "") + hostport(e);
            continue;
        }
        c.out += i > 0 ? ",{\"host\":" : "{\"host\":";
        if (e.from == source::dns) {
            c.out += "null";
        } else {
            jsonstring(c, e.host);
        }
        c.out += ",\"port\":";
        putnum(c.out, e.port);
        c.out += ",\"source\":\"";
        c.out += sourcename(e.from);
        c.out += "\"}";
    }
    if (c.form == expformat::json) {
        c.out += ']';
    } else {
        std::string u;
        appendtext(u, t, c.cp437);
        csvtext(c.out, u);
    }
}

// The mail-address flags: [{flag, address}], or FLAG:address;...
void emails(rowctx& c, std::size_t col, const std::vector<mailflag>& v)
{
    field(c, col);
    std::string t;
    if (c.form == expformat::json) {
        c.out += '[';
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (c.form == expformat::csv) {
            t += (i > 0 ? ";" : "") + std::string(v[i].flag) + ":" + std::string(v[i].address);
            continue;
        }
        c.out += i > 0 ? ",{\"flag\":" : "{\"flag\":";
        jsonstring(c, v[i].flag);
        c.out += ",\"address\":";
        jsonstring(c, v[i].address);
        c.out += '}';
    }
    if (c.form == expformat::json) {
        c.out += ']';
    } else {
        std::string u;
        appendtext(u, t, c.cp437);
        csvtext(c.out, u);
    }
}

// The mail-hour flags: {"CM":true,...}, or the names of those set joined by ';'.
void mailhours(rowctx& c, std::size_t col, const node& n)
{
    field(c, col);
    const std::pair<const char*, bool> set[] = {{"CM", n.cm}, {"ICM", n.icm}, {"MO", n.mo}, {"LO", n.lo}};
    std::string t;
    for (const auto& [name, on] : set) {
        if (c.form == expformat::json) {
            t += (t.empty() ? "{\"" : ",\"") + std::string(name) + "\":" + (on ? "true" : "false");
        } else if (on) {
            t += (t.empty() ? "" : ";") + std::string(name);
        }
    }
    c.out += c.form == expformat::json ? t + "}" : t;
}

// The findings: [{rule, defect, text}], or the rules joined by ';'.
void findings(rowctx& c, std::size_t col, const std::vector<finding>& v)
{
    field(c, col);
    if (c.form == expformat::csv) {
        std::string t;
        for (const finding& f : v) {
            t += (t.empty() ? "" : ";") + std::string(rulename(f.what));
        }
        c.out += t;
        return;
    }
    c.out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        c.out += i > 0 ? ",{\"rule\":\"" : "{\"rule\":\"";
        c.out += rulename(v[i].what);
        c.out += isdefect(v[i].what) ? "\",\"defect\":true,\"text\":" : "\",\"defect\":false,\"text\":";
        jsonstring(c, v[i].text);
        c.out += '}';
    }
    c.out += ']';
}

}  // namespace

std::string csvheader()
{
    std::string h;
    for (const char* col : columns) {
        h += (h.empty() ? "" : ",") + std::string(col);
    }
    return h + "\r\n";
}

void exprow(std::string& out, expformat f, const node& n)
{
    rowctx c{out, f, !validutf8(n.raw)};
    std::size_t i = 0;
    text(c, i++, n.address());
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
    std::string hub = n.hubaddress();
    if (hub.empty() && f == expformat::json) {
        field(c, i++);
        out += "null";
    } else {
        text(c, i++, hub);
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
    out += f == expformat::json ? "}\n" : "\r\n";
}

int mkexp(const std::string& path, expformat f)
{
    nodereader in;
    if (int e = in.open(path)) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    std::string found = findname(path);
    nnod = (found.empty() ? path : found) + (f == expformat::json ? ".json" : ".csv");
    umsg(f == expformat::json ? "Generation de l'export JSON" : "Generation de l'export CSV", nnod);
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    std::string rows = f == expformat::csv ? csvheader() : "";
    rows.reserve(blocksize + 4096);
    node n;
    long long count = 0;
    while (in.next(n)) {
        exprow(rows, f, n);
        ++count;
        if (rows.size() >= blocksize) {
            out.write(rows);
            rows.clear();
        }
    }
    if (in.failed()) {
        return -1;
    }
    out.write(rows);
    if (out.commit() != 0) {
        return -1;
    }
    umsg("Noeuds exportes:", std::to_string(count));
    return 0;
}

}  // namespace tarnolex
