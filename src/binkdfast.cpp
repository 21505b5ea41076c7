// The quick way through a nodelist for binkd's node lines.
#include "binkdfast.h"

#include "numbers.h"
#include "textline.h"

#include <charconv>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tarnolex {

namespace {

// binkp's port, written only where a node takes another.
constexpr int binkpport = 24554;
// The longest host name the quick way writes.
constexpr std::size_t maxhost = 255;

#ifndef __SSE2__
// One bit per byte for the 64 bytes from p, set where the byte is the
// lower-case letter c in either case (the byte with 0x20 set is c).
std::uint64_t foldmask(const char* p, char c)
{
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < 64; j += 8) {
        std::uint64_t x = textbytes::load8(p + j) | (textbytes::ones * 0x20);
        mask |= (((textbytes::bytesof(x, c) >> 7) * 0x0102040810204080ULL) >> 56) << j;
    }
    return mask;
}
#endif

// A letter in lower case (ASCII only).
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a flag's name (before any ':') is this lower-case name, in any case.
bool named(std::string_view flag, std::string_view name)
{
    if (flag.size() < name.size() || (flag.size() > name.size() && flag[name.size()] != ':')) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(flag[i]) != name[i]) {
            return false;
        }
    }
    return true;
}

// A host binkd takes as it is: letters, digits, '-', '_' and '.', at most
// maxhost of them (a longer one is left to the node model).
bool plainhost(std::string_view h)
{
    if (h.empty() || h.size() > maxhost) {
        return false;
    }
    for (char c : h) {
        char l = lower(c);
        if (!((l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) {
            return false;
        }
    }
    return true;
}

// What the flags of a line before U say to binkd: its IBN values (what
// follows "IBN:", empty for none), its INA hosts, INO4.
struct ibnflags {
    static constexpr std::size_t most = 4;
    struct text {  // a view left unset until used: a node line makes many
        const char* p;
        std::size_t n;
        operator std::string_view() const { return std::string_view(p, n); }
    };
    text ibn[most], ina[most];
    std::size_t nibn = 0, nina = 0;
    bool ino4 = false;
};

// A node line being made: room for the longest the quick way writes (its
// address, a domain of up to maxdomain bytes, most x most hosts of up to
// maxhost bytes with their ports).
struct nodeline {
    static constexpr std::size_t maxdomain = 128;
    char text[64 + maxdomain + ibnflags::most * ibnflags::most * (maxhost + 8)];
    std::size_t size = 0, hosts = 0;  // hosts: where they begin
    void put(std::string_view s)
    {
        std::memcpy(text + size, s.data(), s.size());
        size += s.size();
    }
    void putnum(int v)
    {
        size = static_cast<std::size_t>(std::to_chars(text + size, text + sizeof text, v).ptr - text);
    }
};

// What follows the ':' after a flag's name of n letters; empty for none.
std::string_view after(std::string_view flag, std::size_t n)
{
    return flag.size() > n ? flag.substr(n + 1) : std::string_view();
}

// Takes one flag into what binkd is told; false for a form left to the node
// model (an INA that is not a plain host, more flags than kept).
bool takeflag(std::string_view f, ibnflags& t)
{
    if (lower(f[0]) != 'i') {
        return true;
    }
    if (named(f, "ibn")) {
        if (t.nibn == ibnflags::most) {
            return false;
        }
        std::string_view v = after(f, 3);
        t.ibn[t.nibn++] = {v.data(), v.size()};
    } else if (named(f, "ina")) {
        std::string_view host = after(f, 3);
        if (t.nina == ibnflags::most || !plainhost(host)) {
            return false;
        }
        t.ina[t.nina++] = {host.data(), host.size()};
    } else if (named(f, "ino4")) {
        t.ino4 = true;
    }
    return true;
}

// Reads the flags before U, a flag at a time (the flags are a few dozen
// bytes: a byte loop beats a mask here); false for a form left to the node
// model.
bool readflags(std::string_view flags, ibnflags& t)
{
    const char* p = flags.data();
    const char* end = p + flags.size();
    for (;;) {
        const char* comma = p;
        while (comma != end && *comma != ',') {
            ++comma;
        }
        std::string_view f(p, static_cast<std::size_t>(comma - p));
        if (f.size() == 1 && f[0] == 'U') {
            return true;
        }
        if (!f.empty() && !takeflag(f, t)) {
            return false;
        }
        if (comma == end) {
            return true;
        }
        p = comma + 1;
    }
}

// Whether a line is of a Down or Hold node, which binkd's file leaves out.
bool nomail(std::string_view line)
{
    char c = line.empty() ? ',' : lower(line[0]);
    if (c != 'd' && c != 'h') {
        return false;
    }
    std::string_view k = line.substr(0, line.find(','));
    auto is = [k](std::string_view word) { return k.size() == word.size() && named(k, word); };
    return !k.empty() && (is("down") || is("hold"));
}

// The flags of a data line (after its seventh comma), and whether its phone
// is written as an IP address (000-...); false when the line has no flags.
bool flagsof(std::string_view line, std::string_view& flags, bool& ipphone)
{
    const char* p = line.data();
    int commas = 0;
    for (std::size_t base = 0; base < line.size(); base += 64) {
        for (std::uint64_t m = bytemask(p + base, line.size() - base, ','); m != 0; m &= m - 1) {
            std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(m));
            if (++commas == 5) {
                ipphone = line.substr(at + 1, 4) == "000-";
            } else if (commas == 7) {
                flags = line.substr(at + 1);
                return true;
            }
        }
    }
    return false;
}

// Whether `h` is already one of the ';'-separated hosts of `list`.
bool listed(std::string_view list, std::string_view h)
{
    while (!list.empty()) {
        std::size_t semi = list.find(';');
        if (list.substr(0, semi) == h) {
            return true;
        }
        list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
    }
    return false;
}

// Adds a host as binkd writes it, unless the line already holds it.
void puthost(nodeline& l, std::string_view host, int port)
{
    char h[maxhost + 8];
    std::memcpy(h, host.data(), host.size());
    char* e = h + host.size();
    if (port != binkpport) {
        *e++ = ':';
        e = std::to_chars(e, h + sizeof h, port).ptr;
    }
    std::string_view one(h, static_cast<std::size_t>(e - h));
    if (l.size == l.hosts) {
        l.put(one);
    } else if (!listed(std::string_view(l.text + l.hosts, l.size - l.hosts), one)) {
        l.put(";");
        l.put(one);
    }
}

// Adds the hosts of one IBN flag: its own, else those of INA, else "*"
// (binkd's DNS lookup); false for a form left to the node model.
bool ibnhosts(nodeline& l, std::string_view value, const ibnflags& t)
{
    int port = binkpport;
    std::string_view host;
    if (!value.empty() && value[0] >= '0' && value[0] <= '9' && plainnumber(value, 1, 65535, port)) {
        // a port alone
    } else if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
        return false;  // digits that are no port
    } else if (!value.empty()) {
        std::size_t colon = value.find(':');
        host = value.substr(0, colon);
        std::string_view rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
        if (!plainhost(host) || (colon != std::string_view::npos && (rest.find(':') != std::string_view::npos ||
                                                                     !plainnumber(rest, 1, 65535, port)))) {
            return false;
        }
    }
    if (!host.empty()) {
        puthost(l, host, port);
    }
    for (std::size_t i = 0; host.empty() && i < t.nina; ++i) {
        puthost(l, t.ina[i], port);
    }
    if (host.empty() && t.nina == 0) {
        puthost(l, "*", port);
    }
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
// ibnmask 32 bytes at a time, for a processor with AVX2 (asked at run time:
// a resolver run while the program is loaded would run before a sanitizer's
// runtime is ready).
__attribute__((target("avx2"))) std::uint64_t ibnmaskavx2(const char* p)
{
    const __m256i low = _mm256_set1_epi8(0x20);
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < 64; j += 32) {
        __m256i x[3];
        for (std::size_t k = 0; k < 3; ++k) {
            x[k] = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + k)), low);
        }
        __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(x[0], _mm256_set1_epi8('i')),
                                       _mm256_cmpeq_epi8(x[1], _mm256_set1_epi8('b')));
        hit = _mm256_and_si256(hit, _mm256_cmpeq_epi8(x[2], _mm256_set1_epi8('n')));
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hit))) << j;
    }
    return mask;
}
#endif

}  // namespace

bool hasibn(std::string_view text)
{
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (lower(text[i + 1]) == 'b' && lower(text[i]) == 'i' && lower(text[i + 2]) == 'n') {
            return true;
        }
    }
    return false;
}

std::uint64_t ibnmask(const char* p)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        return ibnmaskavx2(p);
    }
#endif
#ifdef __SSE2__
    // The three letters compared in each 16 bytes, one byte mask taken.
    const __m128i low = _mm_set1_epi8(0x20), i = _mm_set1_epi8('i'), b = _mm_set1_epi8('b'),
                  n = _mm_set1_epi8('n');
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < 64; j += 16) {
        auto at = [&](std::size_t k) {
            return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + k)), low);
        };
        __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(0), i), _mm_cmpeq_epi8(at(1), b)),
                                    _mm_cmpeq_epi8(at(2), n));
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << j;
    }
    return mask;
#else
    return foldmask(p, 'i') & foldmask(p + 1, 'b') & foldmask(p + 2, 'n');
#endif
}

bool fastbinkd(std::string& out, std::string_view line, int zone, int net, int number, const std::string& domain,
               bool& wrote)
{
    wrote = false;
    std::string_view flags;
    bool ipphone = false;
    ibnflags t;
    if (nomail(line) || !flagsof(line, flags, ipphone)) {
        return true;
    }
    if (!readflags(flags, t) || (ipphone && t.nina == 0) || domain.size() > nodeline::maxdomain) {
        return false;
    }
    if (t.nibn == 0) {
        return true;
    }
    nodeline l;
    l.put("node ");
    l.putnum(zone);
    l.put(":");
    l.putnum(net);
    l.put("/");
    l.putnum(number);
    l.put("@");
    l.put(domain);
    l.put(t.ino4 ? " -6 " : " ");
    l.hosts = l.size;
    for (std::size_t i = 0; i < t.nibn; ++i) {
        if (!ibnhosts(l, t.ibn[i], t)) {
            return false;
        }
    }
    l.put(" -\n");
    out.append(l.text, l.size);
    wrote = true;
    return true;
}

}  // namespace tarnolex
