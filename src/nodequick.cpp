// The quick reading of a data line of the usual form for what it breaks.
#include "nodequick.h"

#include "nodes.h"
#include "numbers.h"
#include "textline.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarnolex {

namespace {

// The longest line the quick reading takes: a longer one has a finding of
// its own among the others, which the full reading places.
constexpr std::size_t longest = 157;
// The longest text of a finding shown whole.
constexpr std::size_t showable = 100;

// Whether a text is of plain digits only (and not empty).
bool digits(std::string_view s)
{
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !s.empty();
}

// The flagkey of a flag's name, read from the eight bytes at the flag's
// start (all readable); `namesize` set to the name's size when it is under
// eight bytes.
std::uint64_t quickkey(std::string_view flag, std::size_t& namesize)
{
    using namespace textbytes;
    std::uint64_t x = load8(flag.data());
    std::uint64_t colons = bytesof(x, ':');
    std::size_t n = colons != 0 ? static_cast<std::size_t>(__builtin_ctzll(colons)) / 8 : 8;
    n = n < flag.size() ? n : flag.size();
    namesize = n;
    if (n == 0 || n > 7) {
        return 0;
    }
    // a-z to A-Z: the bytes at or above 'a' and not above 'z', none of 0x80 or more
    const std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL, high = ~low7;
    std::uint64_t h = x & low7;
    std::uint64_t lower = ((h + ones * (0x80 - 'a')) ^ (h + ones * (0x80 - 'z' - 1))) & ~x & high;
    x ^= lower >> 2;
    return (x & ((std::uint64_t(1) << (8 * n)) - 1)) | std::uint64_t(n) << 56;
}

// The bytes [from, to) of a line, whose bounds are known to hold.
std::string_view span(std::string_view line, std::size_t from, std::size_t to)
{
    return std::string_view(line.data() + from, to - from);
}

// Whether every byte of a text is below 0x80.
bool ascii(std::string_view s)
{
    unsigned char any = 0;
    for (char c : s) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

// The roles of the known flag names by flagkey, in an open hash table made
// once from the node model's own: a name not in it is read by the model.
struct roletable {
    static constexpr std::size_t size = 256;  // a power of two, well above the names
    std::uint64_t keys[size] = {};
    flagrole roles[size] = {};
    unsigned char protos[size] = {};
    static std::size_t slot(std::uint64_t k)
    {
        return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ULL) >> 56);
    }
    roletable()
    {
        for (std::string_view name : knownflags()) {
            std::uint64_t k = flagkey(name);
            std::size_t i = slot(k);
            while (keys[i] != 0) {
                i = (i + 1) % size;
            }
            int p = 0;
            keys[i] = k;
            roles[i] = roleof(name, k, p);
            protos[i] = static_cast<unsigned char>(p);
        }
    }
    // The role of a flag by its name's key.
    flagrole role(std::string_view flag, std::uint64_t k, int& p) const
    {
        for (std::size_t i = slot(k); k != 0; i = (i + 1) % size) {
            if (keys[i] == k) {
                p = protos[i];
                return roles[i];
            }
            if (keys[i] == 0) {
                break;
            }
        }
        return roleof(flag, k, p);
    }
};

// A protocol flag of the line, whose findings follow those of every flag.
// Plain members, set before use: a line makes room for many and uses few.
struct protoat {
    const char* flag;
    std::size_t size;
    bool badport;  // a port written that is not 1-65535
    bool borrows;  // no host of its own: INA's, else DNS alone
};

// What the flags before U give, read one at a time.
struct flagpass {
    static constexpr std::size_t most = 16;
    protoat protos[most];
    std::size_t nprotos = 0;
    bool ina = false;  // an INA with a host
};

// Adds a finding; false when the quick reading cannot show it (no room,
// a text too long or not plain ASCII).
bool add(quickline& q, rule r, std::string_view text)
{
    if (q.nfound == quickline::most || text.size() > showable || !ascii(text)) {
        return false;
    }
    q.found[q.nfound++] = {r, text};
    return true;
}

// A protocol flag's value: none ("IBN", "IBN:"), a port ("IBN:24555") or a
// host ("IBN:host"); false for the other forms (host and port, [v6]).
bool protovalue(std::string_view value, protoat& at)
{
    at.badport = false;
    at.borrows = value.empty() || digits(value);
    if (at.borrows) {
        int port = 0;
        at.badport = !value.empty() && !plainnumber(value, 1, 65535, port);
        return true;
    }
    return value[0] != '[' && value.find(':') == std::string_view::npos;
}

// Takes one flag before U (eight bytes readable from its start); false for
// a form left to the full reading.
bool takeflag(std::string_view f, flagpass& fp, quickline& q)
{
    static const roletable table;
    std::size_t n = 0;
    std::uint64_t key = quickkey(f, n);
    int p = 0;
    flagrole role = table.role(f, key, p);
    if (role == flagrole::quiet) {
        return true;
    }
    // the value is read only for a protocol flag or INA, whose names are short
    std::string_view value = n < f.size() ? span(f, n + 1, f.size()) : std::string_view();
    switch (role) {
    case flagrole::proto:
        if (fp.nprotos == flagpass::most) {
            return false;
        }
        fp.protos[fp.nprotos].flag = f.data();
        fp.protos[fp.nprotos].size = f.size();
        return protovalue(value, fp.protos[fp.nprotos++]);
    case flagrole::ina:
        if (value.empty()) {
            return add(q, rule::inaempty, f);
        }
        fp.ina = true;
        return value[0] != '[' && value.find(':') == std::string_view::npos;
    case flagrole::user:
        return add(q, rule::userflag, f);
    default:
        return add(q, rule::unknownflag, f);
    }
}

// The findings of the protocol flags, once every INA is known: a port out
// of range, a host to be found by DNS alone.
bool protofindings(const flagpass& fp, quickline& q)
{
    for (std::size_t i = 0; i < fp.nprotos; ++i) {
        const protoat& a = fp.protos[i];
        std::string_view flag(a.flag, a.size);
        if (a.badport && !add(q, rule::port, flag)) {
            return false;
        }
        if (a.borrows && !fp.ina && !add(q, rule::dnsonly, flag)) {
            return false;
        }
    }
    return true;
}

// The commas of a line of at most quickroom bytes, one after the other.
struct commawalk {
    std::uint64_t bits[quickroom / 64];
    std::size_t word = 0;
    // The words past the line's end are not read: scanline leaves them unset.
    commawalk(const commabits& commas, std::size_t size)
    {
        for (std::size_t w = 0; w < quickroom / 64; ++w) {
            std::size_t from = 64 * w;
            if (size >= from + 64) {
                bits[w] = commas[w];
            } else {
                bits[w] = size > from ? commas[w] & ((std::uint64_t(1) << (size - from)) - 1) : 0;
            }
        }
    }
    // The place of the next comma; false after the last.
    bool next(std::size_t& at)
    {
        while (bits[word] == 0) {
            if (++word == quickroom / 64) {
                return false;
            }
        }
        at = 64 * word + static_cast<std::size_t>(__builtin_ctzll(bits[word]));
        bits[word] &= bits[word] - 1;
        return true;
    }
};

// The flags before U, the first after the seventh field; false for a
// line left to the full reading.
bool readflags(std::string_view line, commawalk& w, flagpass& fp, quickline& q)
{
    std::size_t start = 0;
    if (!w.next(start)) {
        return true;  // no flags
    }
    for (bool last = false; !last;) {
        std::size_t end = 0;
        ++start;
        last = !w.next(end);
        end = last ? line.size() : end;
        std::string_view f = span(line, start, end);
        start = end;
        if (f.size() == 1 && f[0] == 'U') {
            return true;  // the flags after U break nothing
        }
        if (!f.empty() && !takeflag(f, fp, q)) {
            return false;
        }
    }
    return true;
}

// Whether a phone is written as an IP address (000-...), which can be the
// host of a protocol flag.
bool ipphone(std::string_view phone)
{
    return phone.size() >= 4 && phone[0] == '0' && phone[1] == '0' && phone[2] == '0' && phone[3] == '-';
}

}  // namespace

#ifdef __SSE2__
// Sixteen bytes at a time, up to the sixteen that hold the line feed.
std::size_t scanline(const char* p, commabits& commas)
{
    const __m128i comma = _mm_set1_epi8(','), feed = _mm_set1_epi8('\n');
    auto bits = [](__m128i x, __m128i want) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, want)));
    };
    for (std::size_t w = 0; w < quickroom / 64; ++w) {
        std::uint64_t word = 0;
        for (std::size_t j = 0; j < 64; j += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * w + j));
            word |= static_cast<std::uint64_t>(bits(x, comma)) << j;
            if (unsigned feeds = bits(x, feed)) {
                commas[w] = word;
                return 64 * w + j + static_cast<std::size_t>(__builtin_ctz(feeds));
            }
        }
        commas[w] = word;
    }
    return quickroom;
}
#else
// A word of eight bytes at a time, 64 bytes between the tests for the line feed.
std::size_t scanline(const char* p, commabits& commas)
{
    for (std::size_t w = 0; w < quickroom / 64; ++w) {
        commas[w] = bytemask(p + 64 * w, 64, ',');
        if (std::uint64_t feeds = bytemask(p + 64 * w, 64, '\n')) {
            return 64 * w + static_cast<std::size_t>(__builtin_ctzll(feeds));
        }
    }
    return quickroom;
}
#endif

bool quickfindings(std::string_view line, const commabits& commas, nodeplace& at, quickline& q)
{
    q.nfound = 0;
    if (line.size() > longest) {
        return false;
    }
    commawalk w(commas, line.size());
    std::size_t c[6];  // the commas after the first six fields
    for (std::size_t& comma : c) {
        if (!w.next(comma)) {
            return false;  // fewer than seven fields
        }
    }
    std::string_view keyword = span(line, 0, c[0]), number = span(line, c[0] + 1, c[1]);
    flagpass fp;
    int num = 0;
    if ((!keyword.empty() && !knownkeyword(keyword)) || !plainnumber(number, 1, 32767, num) ||
        ipphone(span(line, c[4] + 1, c[5])) || !readflags(line, w, fp, q) || !protofindings(fp, q)) {
        return false;
    }
    q.number = keyword.empty() ? num : moveplace(keyword, num, at);  // a plain node does not move the place
    q.heading = q.number == 0;
    return true;
}

bool quickfindings(std::string_view line, nodeplace& at, quickline& q)
{
    if (line.size() > longest) {
        q.nfound = 0;
        return false;
    }
    char copy[quickroom] = {};
    std::memcpy(copy, line.data(), line.size());
    commabits commas;
    for (std::size_t w = 0; w < quickroom / 64; ++w) {
        commas[w] = bytemask(copy + 64 * w, 64, ',');
    }
    if (!quickfindings(std::string_view(copy, line.size()), commas, at, q)) {
        return false;
    }
    for (std::size_t i = 0; i < q.nfound; ++i) {
        q.found[i].text = line.substr(static_cast<std::size_t>(q.found[i].text.data() - copy),
                                      q.found[i].text.size());
    }
    return true;
}

}  // namespace tarnolex
