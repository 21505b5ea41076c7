// The node model: one data line into a node, and the reader that streams a
// nodelist into nodes.
#include "nodes.h"

#include "common.h"
#include "textline.h"

#include <algorithm>
#include <cstring>

namespace tarnolex {

namespace {

struct protoinfo {
    std::string_view flag, name;
    int port;
};

constexpr protoinfo protos[nprotos] = {
    {"IBN", "binkp", 24554}, {"IFC", "ifcico", 60179}, {"ITN", "telnet", 23},
    {"IVM", "vmodem", 3141}, {"IFT", "ftp", 21},
};

constexpr std::string_view rulenames[] = {
    "champs",   "numero",   "mot-cle",         "double",
    "port",     "ina-port", "ina-colle",       "ina-vide",
    "crc",      "longueur", "drapeau-inconnu", "drapeau-utilisateur",
    "dns-seul",
};

// The flags of the format that say nothing the model keeps, upper case.
constexpr std::string_view plainflags[] = {
    "CSP", "EMA",  "EVY",   "GUUCP", "H14",   "H16",   "H96",   "HST",  "ISDN", "MAX",  "MN",  "MNP",
    "PEP", "PING", "TRACE", "V110H", "V110L", "V120H", "V120L", "V21",  "V22",  "V22B", "V23", "V29",
    "V32", "V32B", "V32T",  "V33",   "V34",   "V42",   "V42B",  "V90C", "V90S", "VFC",  "X2C", "X2S",
    "X75", "XA",   "XB",    "XC",    "XP",    "XR",    "XW",    "XX",   "Z19",  "ZYX",
};

// User flags that lists also carry outside the U section, upper case.
constexpr std::string_view knownuser[] = {"CDP", "DO4", "ENC", "NC",  "NEC", "NPK",
                                          "REC", "RPK", "SDS", "SMH", "ZEC"};

constexpr std::string_view mailflags[] = {"IEM", "IMI", "ISE", "ITX", "IUC"};

// ASCII letters compared without regard to case against an upper-case word.
bool sameword(std::string_view s, std::string_view upper)
{
    if (s.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

template <std::size_t N> bool among(std::string_view s, const std::string_view (&set)[N])
{
    return std::any_of(set, set + N, [&](std::string_view w) { return sameword(s, w); });
}

bool isdigit(char c)
{
    return c >= '0' && c <= '9';
}

bool alldigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isdigit);
}

// A number of digits only within [lo, hi]; false for anything else.
bool number(std::string_view s, int lo, int hi, int& value)
{
    if (!alldigits(s) || s.size() > 9) {
        return false;
    }
    value = 0;
    for (char c : s) {
        value = value * 10 + (c - '0');
    }
    return value >= lo && value <= hi;
}

// The protocol a flag name stands for; -1 for none.
int protoof(std::string_view name)
{
    for (std::size_t i = 0; i < nprotos; ++i) {
        if (sameword(name, protos[i].flag)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// #nn or !nn (also several glued: #02#09), the zone mail hours.
bool mailhour(std::string_view f)
{
    if (f.size() < 3 || f.size() % 3 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < f.size(); i += 3) {
        if ((f[i] != '#' && f[i] != '!') || !isdigit(f[i + 1]) || !isdigit(f[i + 2])) {
            return false;
        }
    }
    return true;
}

// Txy: online from x to y, each a letter A-X or a-x.
bool onlinetimes(std::string_view f)
{
    auto hour = [](char c) { return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x'); };
    return f.size() == 3 && f[0] == 'T' && hour(f[1]) && hour(f[2]);
}

// The keyword of a line, as the format knows them; false for another.
bool knownkeyword(std::string_view k)
{
    static constexpr std::string_view words[] = {"ZONE", "REGION", "HOST", "HUB", "PVT", "HOLD", "DOWN"};
    return k.empty() || among(k, words);
}

// A host and what follows it, as a flag writes them after its first ':':
// "host", "host:rest", "[v6]", "[v6]:rest"; an IPv6 address without brackets
// is a host of its own.
void splithost(std::string_view v, std::string_view& host, std::string_view& rest, bool& hasrest)
{
    hasrest = false;
    rest = {};
    if (!v.empty() && v[0] == '[') {
        std::size_t close = v.find(']');
        host = v.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && close + 1 < v.size()) {
            hasrest = true;
            rest = v.substr(close + (v[close + 1] == ':' ? 2 : 1));
        }
        return;
    }
    std::size_t colon = v.find(':');
    bool v6 = colon != std::string_view::npos && v.find(':', colon + 1) != std::string_view::npos &&
              v.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    if (colon == std::string_view::npos || v6) {
        host = v;
        return;
    }
    host = v.substr(0, colon);
    rest = v.substr(colon + 1);
    hasrest = true;
}

// "000-a-b-c-d", an IP address written as a phone number, as "a.b.c.d".
bool phoneaddress(std::string_view phone, std::string& host)
{
    if (phone.substr(0, 4) != "000-") {
        return false;
    }
    std::string out;
    std::string_view rest = phone.substr(4);
    for (int part = 0; part < 4; ++part) {
        std::size_t dash = rest.find('-');
        std::string_view piece = rest.substr(0, dash);
        int v = 0;
        if ((part < 3) != (dash != std::string_view::npos) || !number(piece, 0, 255, v)) {
            return false;
        }
        out += (part ? "." : "") + std::to_string(v);
        rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
    }
    if (out == "0.0.0.0") {
        return false;  // no address: the form of an unpublished one
    }
    host = out;
    return true;
}

// The node emptied for its next line; the vectors keep their room.
void clear(node& n)
{
    n.keyword = n.name = n.location = n.sysop = n.phone = n.baud = {};
    n.number = 0;
    n.hub = -1;
    n.flags.clear();
    n.userflags.clear();
    n.ina.clear();
    n.ino4 = n.cm = n.icm = n.mo = n.lo = false;
    for (auto& v : n.ip) {
        v.clear();
    }
    n.email.clear();
    n.hours.clear();
    n.findings.clear();
    n.phonehost.clear();
}

// What the INA flags of a line say besides their hosts.
struct inafacts {
    int port = 0;          // the port glued into an INA, 0 for none
    unsigned glued = 0;    // bit p: a protocol p glued into an INA
    unsigned written = 0;  // bit p: the line carries a flag of protocol p
};

// An INA flag: its host into the node, what is glued to it into the facts.
void inaflag(node& n, std::string_view f, std::string_view value, inafacts& facts)
{
    std::string_view host, rest;
    bool hasrest;
    splithost(value, host, rest, hasrest);
    if (host.empty()) {
        n.findings.push_back({rule::inaempty, f});
        return;
    }
    n.ina.push_back(host);
    if (!hasrest) {
        return;
    }
    int port = 0;
    if (number(rest, 1, 65535, port)) {
        n.findings.push_back({rule::inaport, f});
        if (facts.port == 0) {
            facts.port = port;
        }
        return;
    }
    n.findings.push_back({rule::inaglued, f});
    int p = protoof(rest.substr(0, rest.find(':')));
    if (p >= 0) {
        facts.glued |= 1u << p;
    }
}

// Sorts the flags before the U section: what each says goes into the node.
void flagmeaning(node& n, std::string_view f, inafacts& facts)
{
    std::size_t colon = f.find(':');
    std::string_view name = f.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : f.substr(colon + 1);
    if (int p = protoof(name); p >= 0) {
        facts.written |= 1u << p;
    } else if (sameword(name, "INA")) {
        inaflag(n, f, value, facts);
    } else if (sameword(name, "INO4")) {
        n.ino4 = true;
    } else if (sameword(name, "CM") || sameword(name, "ICM") || sameword(name, "MO") || sameword(name, "LO")) {
        bool& b = sameword(name, "CM") ? n.cm : sameword(name, "ICM") ? n.icm : sameword(name, "MO") ? n.mo : n.lo;
        b = true;
    } else if (among(name, mailflags)) {
        n.email.push_back({name, value});
    } else if (mailhour(f) || onlinetimes(f)) {
        n.hours.push_back(f);
    } else if (among(name, knownuser)) {
        n.userflags.push_back(f);
        n.findings.push_back({rule::userflag, f});
    } else if (!name.empty() && (name[0] == 'U' || name[0] == 'u') && f.size() > 1) {
        n.userflags.push_back(f.substr(1));  // the older form glues U to each user flag
    } else if (!among(name, plainflags)) {
        n.findings.push_back({rule::unknownflag, f});
    }
}

// Adds the endpoints of protocol p whose own host is missing: INA's, else the
// phone's, else none but DNS.
void borrowed(node& n, int p, int port, bool ownport, std::string_view f, const inafacts& facts)
{
    std::vector<endpoint>& out = n.ip[static_cast<std::size_t>(p)];
    int inaport = ownport || facts.port == 0 ? port : facts.port;
    for (std::string_view h : n.ina) {
        out.push_back({h, inaport, source::ina, ownport});
    }
    if (!n.ina.empty()) {
        return;
    }
    if (!n.phonehost.empty()) {
        out.push_back({n.phonehost, port, source::phone, ownport});
        return;
    }
    out.push_back({{}, port, source::dns, ownport});
    n.findings.push_back({rule::dnsonly, f});
}

// A protocol flag's endpoints: "IBN", "IBN:port", "IBN:host", "IBN:host:port".
void protoflagends(node& n, int p, std::string_view f, std::string_view value, const inafacts& facts)
{
    int port = protos[p].port;
    std::string_view host, rest;
    bool hasrest = false;
    if (alldigits(value)) {
        rest = value;
        hasrest = true;
    } else {
        splithost(value, host, rest, hasrest);
    }
    bool ownport = false;
    if (hasrest) {
        int given = 0;
        ownport = number(rest, 1, 65535, given);
        if (ownport) {
            port = given;
        } else {
            n.findings.push_back({rule::port, f});
        }
    }
    if (host.empty()) {
        borrowed(n, p, port, ownport, f, facts);
    } else {
        n.ip[static_cast<std::size_t>(p)].push_back({host, port, source::flag, ownport});
    }
}

// The endpoints of the line, in the order of its flags; a protocol glued into
// an INA counts as a flag of its own where the line has none.
void endpoints(node& n, std::size_t upto, const inafacts& facts)
{
    for (std::size_t i = 0; i < upto; ++i) {
        std::string_view f = n.flags[i];
        std::size_t colon = f.find(':');
        std::string_view name = f.substr(0, colon);
        if (int p = protoof(name); p >= 0) {
            protoflagends(n, p, f, colon == std::string_view::npos ? std::string_view() : f.substr(colon + 1),
                          facts);
        } else if (sameword(name, "INA") && facts.glued != 0 && colon != std::string_view::npos) {
            std::string_view host, rest;
            bool hasrest;
            splithost(f.substr(colon + 1), host, rest, hasrest);
            int p2 = hasrest ? protoof(rest.substr(0, rest.find(':'))) : -1;
            if (p2 >= 0 && (facts.written & (1u << p2)) == 0 && !host.empty()) {
                n.ip[static_cast<std::size_t>(p2)].push_back({host, protos[p2].port, source::ina, false});
            }
        }
    }
}

// The flags: kept raw in order, the user flags after U, the meaning of the others.
void readflags(node& n, std::string_view rest)
{
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view f = rest.substr(0, comma);
        if (!f.empty()) {
            n.flags.push_back(f);
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    std::size_t ucut = n.flags.size();
    inafacts facts;
    for (std::size_t i = 0; i < n.flags.size(); ++i) {
        if (i > ucut) {
            n.userflags.push_back(n.flags[i]);
        } else if (n.flags[i] == "U") {
            ucut = i;
        } else {
            flagmeaning(n, n.flags[i], facts);
        }
    }
    endpoints(n, ucut, facts);
}

// The seven fields of a data line and the rest (its flags); how many fields there are.
std::size_t splitfields(std::string_view line, std::string_view (&f)[7], std::string_view& rest)
{
    std::size_t n = 0;
    rest = {};
    while (n < 7) {
        std::size_t comma = line.find(',');
        f[n++] = line.substr(0, comma);
        if (comma == std::string_view::npos) {
            return n;
        }
        line.remove_prefix(comma + 1);
    }
    rest = line;
    return n;
}

// Places the node by its keyword and number, and moves the place on.
void placenode(node& n, int num, nodeplace& at)
{
    std::string_view k = n.keyword;
    bool heading = sameword(k, "ZONE") || sameword(k, "REGION") || sameword(k, "HOST");
    if (sameword(k, "ZONE")) {
        at.zone = num;
        at.region = 0;
    } else if (sameword(k, "REGION")) {
        at.region = num;
    }
    if (heading) {
        at.net = num;
        at.hub = -1;
    }
    n.zone = at.zone;
    n.net = at.net;
    n.region = at.region;
    n.number = heading ? 0 : num;
    n.hub = heading || sameword(k, "HUB") ? -1 : at.hub;
    if (sameword(k, "HUB")) {
        at.hub = num;
    }
}

}  // namespace

std::string_view protoflag(proto p)
{
    return protos[static_cast<std::size_t>(p)].flag;
}

std::string_view protoname(proto p)
{
    return protos[static_cast<std::size_t>(p)].name;
}

int protoport(proto p)
{
    return protos[static_cast<std::size_t>(p)].port;
}

std::string_view sourcename(source s)
{
    static constexpr std::string_view names[] = {"flag", "ina", "phone", "dns"};
    return names[static_cast<std::size_t>(s)];
}

std::string hostport(const endpoint& e)
{
    std::string out;
    if (e.from == source::dns) {
        out = "*";
    } else if (e.host.find(':') != std::string_view::npos) {
        out = "[" + std::string(e.host) + "]";
    } else {
        out = e.host;
    }
    return out + ":" + std::to_string(e.port);
}

bool isdefect(rule r)
{
    return r <= rule::crc;
}

std::string_view rulename(rule r)
{
    return rulenames[static_cast<std::size_t>(r)];
}

std::string node::address() const
{
    return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(number);
}

std::string node::hubaddress() const
{
    return hub < 0 ? "" : std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(hub);
}

std::string blanks(std::string_view field)
{
    std::string s(field);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

linekind parseline(std::string_view line, std::int64_t lineno, nodeplace& at, node& n)
{
    if (line.empty()) {
        return linekind::blank;
    }
    if (line[0] == ';' || line[0] == '\x1A') {
        return line[0] == ';' ? linekind::comment : linekind::end;
    }
    clear(n);
    n.line = lineno;
    n.raw = line;
    std::string_view f[7], rest;
    std::size_t nf = splitfields(line, f, rest);
    n.keyword = f[0];
    n.name = f[2];
    n.location = f[3];
    n.sysop = f[4];
    n.phone = f[5];
    n.baud = f[6];
    if (nf < 7) {
        n.findings.push_back({rule::fields, line});
    }
    if (!knownkeyword(n.keyword)) {
        n.findings.push_back({rule::keyword, n.keyword});
    }
    int num = 0;
    if (!number(f[1], 1, 32767, num)) {
        n.findings.push_back({rule::number, f[1]});
        num = readnum(f[1]);
    }
    if (line.size() > 157) {
        n.findings.push_back({rule::longline, line.substr(157)});
    }
    placenode(n, num, at);
    phoneaddress(n.phone, n.phonehost);
    readflags(n, rest);
    return linekind::node;
}

int nodereader::open(const std::string& path)
{
    at = nodeplace();
    head.clear();
    count = 0;
    done = false;
    return in.open(path);
}

bool nodereader::next(node& n)
{
    std::string_view line;
    while (!done && in.next(line)) {
        line = chomp(line);
        if (++count == 1) {
            head = line;
        }
        switch (parseline(line, count, at, n)) {
        case linekind::node:
            return true;
        case linekind::end:
            done = true;
            break;
        default:
            break;
        }
    }
    return false;
}

}  // namespace tarnolex
