// The node model: one data line into a node, and the reader that streams a
// nodelist into nodes.
#include "nodes.h"

#include "numbers.h"
#include "textline.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// What a flag name stands for.
enum class flagkind : unsigned char { unknown, proto, ina, ino4, cm, icm, mo, lo, mail, plain, user };

struct flagentry {
    const char* name;  // upper case
    flagkind kind;
    int proto;  // for flagkind::proto
};

// Every flag name the model knows. The plain ones say nothing it keeps; the
// user ones are user flags that lists also carry outside the U section.
constexpr flagentry flagnames[] = {
    {"IBN", flagkind::proto, 0},   {"IFC", flagkind::proto, 1},   {"ITN", flagkind::proto, 2},
    {"IVM", flagkind::proto, 3},   {"IFT", flagkind::proto, 4},   {"INA", flagkind::ina, 0},
    {"INO4", flagkind::ino4, 0},   {"CM", flagkind::cm, 0},       {"ICM", flagkind::icm, 0},
    {"MO", flagkind::mo, 0},       {"LO", flagkind::lo, 0},       {"IEM", flagkind::mail, 0},
    {"IMI", flagkind::mail, 0},    {"ISE", flagkind::mail, 0},    {"ITX", flagkind::mail, 0},
    {"IUC", flagkind::mail, 0},    {"CDP", flagkind::user, 0},    {"DO4", flagkind::user, 0},
    {"ENC", flagkind::user, 0},    {"NC", flagkind::user, 0},     {"NEC", flagkind::user, 0},
    {"NPK", flagkind::user, 0},    {"REC", flagkind::user, 0},    {"RPK", flagkind::user, 0},
    {"SDS", flagkind::user, 0},    {"SMH", flagkind::user, 0},    {"ZEC", flagkind::user, 0},
    {"CSP", flagkind::plain, 0},   {"EMA", flagkind::plain, 0},   {"EVY", flagkind::plain, 0},
    {"GUUCP", flagkind::plain, 0}, {"H14", flagkind::plain, 0},   {"H16", flagkind::plain, 0},
    {"H96", flagkind::plain, 0},   {"HST", flagkind::plain, 0},   {"ISDN", flagkind::plain, 0},
    {"MAX", flagkind::plain, 0},   {"MN", flagkind::plain, 0},    {"MNP", flagkind::plain, 0},
    {"PEP", flagkind::plain, 0},   {"PING", flagkind::plain, 0},  {"TRACE", flagkind::plain, 0},
    {"V110H", flagkind::plain, 0}, {"V110L", flagkind::plain, 0}, {"V120H", flagkind::plain, 0},
    {"V120L", flagkind::plain, 0}, {"V21", flagkind::plain, 0},   {"V22", flagkind::plain, 0},
    {"V22B", flagkind::plain, 0},  {"V23", flagkind::plain, 0},   {"V29", flagkind::plain, 0},
    {"V32", flagkind::plain, 0},   {"V32B", flagkind::plain, 0},  {"V32T", flagkind::plain, 0},
    {"V33", flagkind::plain, 0},   {"V34", flagkind::plain, 0},   {"V42", flagkind::plain, 0},
    {"V42B", flagkind::plain, 0},  {"V90C", flagkind::plain, 0},  {"V90S", flagkind::plain, 0},
    {"VFC", flagkind::plain, 0},   {"X2C", flagkind::plain, 0},   {"X2S", flagkind::plain, 0},
    {"X75", flagkind::plain, 0},   {"XA", flagkind::plain, 0},    {"XB", flagkind::plain, 0},
    {"XC", flagkind::plain, 0},    {"XP", flagkind::plain, 0},    {"XR", flagkind::plain, 0},
    {"XW", flagkind::plain, 0},    {"XX", flagkind::plain, 0},    {"Z19", flagkind::plain, 0},
    {"ZYX", flagkind::plain, 0},
};

}  // namespace

std::uint64_t flagkey(std::string_view name)
{
    if (name.empty() || name.size() > 7) {
        return 0;
    }
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        auto u = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        k |= std::uint64_t(u) << (8 * i);
    }
    return k | std::uint64_t(name.size()) << 56;
}

namespace {

// The known flag names in an open hash table by key, made once.
struct flagtable {
    static constexpr std::size_t size = 256;  // a power of two, well above the names
    std::uint64_t keys[size] = {};
    const flagentry* entries[size] = {};
    static std::size_t slot(std::uint64_t k)
    {
        return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ULL) >> 56);
    }
    flagtable()
    {
        for (const flagentry& f : flagnames) {
            std::uint64_t k = flagkey(f.name);
            std::size_t i = slot(k);
            while (keys[i] != 0) {
                i = (i + 1) % size;
            }
            keys[i] = k;
            entries[i] = &f;
        }
    }
};

const flagtable& flagindex()
{
    static const flagtable table;
    return table;
}

// The entry of a flag name by its flagkey; nullptr for an unknown one.
const flagentry* flagbykey(std::uint64_t k)
{
    if (k == 0) {
        return nullptr;
    }
    const flagtable& t = flagindex();
    for (std::size_t i = flagtable::slot(k);; i = (i + 1) % flagtable::size) {
        if (t.keys[i] == k || t.keys[i] == 0) {
            return t.keys[i] == k ? t.entries[i] : nullptr;
        }
    }
}

// The entry of a flag name, regardless of case; nullptr for an unknown one.
const flagentry* flagof(std::string_view name)
{
    return flagbykey(flagkey(name));
}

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

bool isdigit(char c)
{
    return c >= '0' && c <= '9';
}

bool alldigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isdigit);
}

// The protocol a flag name stands for; -1 for none.
int protoof(std::string_view name)
{
    const flagentry* e = flagof(name);
    return e != nullptr && e->kind == flagkind::proto ? e->proto : -1;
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
        if ((part < 3) != (dash != std::string_view::npos) || !plainnumber(piece, 0, 255, v)) {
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
    for (std::string_view* v : {&n.keyword, &n.name, &n.location, &n.sysop, &n.phone, &n.baud}) {
        *v = {};  // one by one: a chain of assignments reads back what it just stored
    }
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
    if (plainnumber(rest, 1, 65535, port)) {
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

// What a flag whose name the model does not know can still be.
enum class loose { hours, glued, unknown };

// A flag of a name not in the known set: mail hours, a user flag with U
// glued to it, or unknown.
loose looseflag(std::string_view f)
{
    if (mailhour(f) || onlinetimes(f)) {
        return loose::hours;
    }
    if ((f[0] == 'U' || f[0] == 'u') && f.size() > 1) {
        return loose::glued;
    }
    return loose::unknown;
}

// Sorts the flags before the U section: what each says goes into the node.
void flagmeaning(node& n, std::string_view f, inafacts& facts)
{
    std::size_t colon = f.find(':');
    std::string_view name = f.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : f.substr(colon + 1);
    const flagentry* e = flagof(name);
    switch (e != nullptr ? e->kind : flagkind::unknown) {
    case flagkind::proto:
        facts.written |= 1u << e->proto;
        return;
    case flagkind::ina:
        inaflag(n, f, value, facts);
        return;
    case flagkind::ino4:
        n.ino4 = true;
        return;
    case flagkind::cm:
        n.cm = true;
        return;
    case flagkind::icm:
        n.icm = true;
        return;
    case flagkind::mo:
        n.mo = true;
        return;
    case flagkind::lo:
        n.lo = true;
        return;
    case flagkind::mail:
        n.email.push_back({name, value});
        return;
    case flagkind::user:
        n.userflags.push_back(f);
        n.findings.push_back({rule::userflag, f});
        return;
    case flagkind::plain:
        return;
    default:
        break;
    }
    switch (looseflag(f)) {
    case loose::hours:
        n.hours.push_back(f);
        return;
    case loose::glued:
        n.userflags.push_back(f.substr(1));  // the older form glues U to each user flag
        return;
    default:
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
        ownport = plainnumber(rest, 1, 65535, given);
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
        if ((f[0] | 0x20) != 'i') {
            continue;  // every IP flag and INA begins with I
        }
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

// The flags (already in n.flags): the user flags after U, the meaning of the others.
void readflags(node& n)
{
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

// The seven fields of a data line into f, how many there are; the flags
// after them (empty ones dropped) into `flags`. One pass over the commas,
// 64 bytes at a time.
std::size_t splitfields(std::string_view line, std::string_view (&f)[7], std::vector<std::string_view>& flags)
{
    const char* p = line.data();
    std::size_t nf = 0, start = 0;
    auto field = [&](std::size_t end) {
        std::string_view v(p + start, end - start);
        if (nf < 7) {
            f[nf++] = v;
        } else if (!v.empty()) {
            flags.push_back(v);
        }
        start = end + 1;
    };
    for (std::size_t base = 0; base < line.size(); base += 64) {
        for (std::uint64_t m = bytemask(p + base, line.size() - base, ','); m != 0; m &= m - 1) {
            field(base + static_cast<std::size_t>(__builtin_ctzll(m)));
        }
    }
    field(line.size());
    return nf;
}

// Moves the place on for a line of this keyword and number: sets the line's
// node number (0 for a heading) and hub (-1 for none).
void advance(std::string_view k, int num, nodeplace& at, int& number, int& hub)
{
    number = num;
    hub = at.hub;
    if (k.empty()) {
        return;  // a plain node, most lines
    }
    bool zone = sameword(k, "ZONE"), region = !zone && sameword(k, "REGION");
    if (zone || region || sameword(k, "HOST")) {
        at.zone = zone ? num : at.zone;
        at.region = zone ? 0 : region ? num : at.region;
        at.net = num;
        at.hub = -1;
        number = 0;
        hub = -1;
    } else if (sameword(k, "HUB")) {
        at.hub = num;
        hub = -1;
    }
}

// The number of a data line's second field: 1-32767 as digits, else what
// "%d" reads (and the caller's finding).
bool nodenumber(std::string_view f, int& num)
{
    if (plainnumber(f, 1, 32767, num)) {
        return true;
    }
    num = readnum(f);
    return false;
}

// Places the node by its keyword and number, and moves the place on.
void placenode(node& n, int num, nodeplace& at)
{
    advance(n.keyword, num, at, n.number, n.hub);
    n.zone = at.zone;
    n.net = at.net;
    n.region = at.region;
}

}  // namespace

bool knownkeyword(std::string_view k)
{
    static constexpr std::string_view words[] = {"ZONE", "REGION", "HOST", "HUB", "PVT", "HOLD", "DOWN"};
    return k.empty() ||
           std::any_of(std::begin(words), std::end(words), [&](std::string_view w) { return sameword(k, w); });
}

int moveplace(std::string_view keyword, int num, nodeplace& at)
{
    int number = 0, hub = 0;
    advance(keyword, num, at, number, hub);
    return number;
}

std::vector<std::string_view> knownflags()
{
    std::vector<std::string_view> names;
    for (const flagentry& f : flagnames) {
        names.push_back(f.name);
    }
    return names;
}

flagrole roleof(std::string_view flag, std::uint64_t key, int& p)
{
    const flagentry* e = flagbykey(key);
    switch (e != nullptr ? e->kind : flagkind::unknown) {
    case flagkind::proto:
        p = e->proto;
        return flagrole::proto;
    case flagkind::ina:
        return flagrole::ina;
    case flagkind::user:
        return flagrole::user;
    case flagkind::unknown:
        return looseflag(flag) == loose::unknown ? flagrole::unknown : flagrole::quiet;
    default:
        return flagrole::quiet;
    }
}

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

std::string hostof(const endpoint& e)
{
    if (e.from == source::dns) {
        return "*";
    }
    if (e.host.find(':') != std::string_view::npos) {
        return "[" + std::string(e.host) + "]";
    }
    return std::string(e.host);
}

std::string hostport(const endpoint& e)
{
    return hostof(e) + ":" + std::to_string(e.port);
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
    std::string_view f[7];
    std::size_t nf = splitfields(line, f, n.flags);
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
    if (!nodenumber(f[1], num)) {
        n.findings.push_back({rule::number, f[1]});
    }
    if (line.size() > 157) {
        n.findings.push_back({rule::longline, line.substr(157)});
    }
    placenode(n, num, at);
    phoneaddress(n.phone, n.phonehost);
    readflags(n);
    return linekind::node;
}

linekind placeline(std::string_view line, nodeplace& at, int& num)
{
    if (line.empty()) {
        return linekind::blank;
    }
    if (line[0] == ';' || line[0] == '\x1A') {
        return line[0] == ';' ? linekind::comment : linekind::end;
    }
    std::size_t c1 = line.find(',');
    std::string_view k = line.substr(0, c1), f;
    if (c1 != std::string_view::npos) {
        f = line.substr(c1 + 1);
        f = f.substr(0, f.find(','));
    }
    int given = 0, hub = 0;
    nodenumber(f, given);
    advance(k, given, at, num, hub);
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
