// The quick pass over whole lines, sixteen bytes at a time.
#include "linescan.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarnolex {

namespace {

// Thirty-two bytes, worked on at once with AVX2, in two halves with SSE2 or
// NEON, else by the compiler one word at a time.
typedef unsigned char v32 __attribute__((vector_size(32)));
constexpr std::size_t width = sizeof(v32);
// The start bytes a pass tests, unused ones 0 (a byte with 0x20 set never is).
constexpr std::size_t nstarts = 4;
// The texts a pass looks for at most.
constexpr std::size_t ntexts = 2;

#define TARNOLEX_INLINE inline __attribute__((always_inline))

// Thirty-two bytes from p, at any address.
TARNOLEX_INLINE void load(v32& v, const char* p)
{
    std::memcpy(&v, p, width);
}

// The byte c in every lane.
void splat(v32& v, unsigned char c)
{
    std::memset(&v, c, width);
}

// One bit per lane, set where the lane is 0xFF (lanes are 0 or 0xFF), the
// first lane the lowest.
TARNOLEX_INLINE std::uint32_t lanes(const v32& m)
{
#ifdef __SSE2__
    __m128i half[2];
    std::memcpy(half, &m, width);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(half[0])) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(half[1])) << 16;
#else
    unsigned char b[width];
    std::memcpy(b, &m, width);
    std::uint32_t r = 0;
    for (std::size_t j = 0; j < width; ++j) {
        r |= static_cast<std::uint32_t>(b[j] & 1u) << j;
    }
    return r;
#endif
}

// Whether a lane is not 0.
TARNOLEX_INLINE bool any(const v32& m)
{
#ifdef __SSE2__
    __m128i half[2];
    std::memcpy(half, &m, width);
    return _mm_movemask_epi8(_mm_or_si128(half[0], half[1])) != 0;
#else
    std::uint64_t w[4];
    std::memcpy(w, &m, width);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
#endif
}

// The sum of the lanes.
TARNOLEX_INLINE std::int64_t lanesum(const v32& m)
{
#ifdef __SSE2__
    __m128i half[2];
    std::memcpy(half, &m, width);
    __m128i sums = _mm_add_epi64(_mm_sad_epu8(half[0], _mm_setzero_si128()),
                                 _mm_sad_epu8(half[1], _mm_setzero_si128()));
    // each half's sum is at most 16 * 255: its low 32 bits, which 32-bit x86 can take too
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#else
    unsigned char b[width];
    std::memcpy(b, &m, width);
    std::int64_t s = 0;
    for (unsigned char c : b) {
        s += c;
    }
    return s;
#endif
}

// How rare a byte is in the names of a list, letters read in lower case:
// the less common a letter is in words, the higher; digits, blanks and
// punctuation lowest (lists are full of them); other bytes highest.
int rarity(unsigned char c)
{
    static constexpr std::string_view letters = "etaoinsrhldcumfpgwybvkxjqz";
    if (c >= 0x80) {
        return 30;
    }
    std::size_t i = letters.find(static_cast<char>(c));
    return i == std::string_view::npos ? 0 : static_cast<int>(i) + 1;
}

// The bits set in v, without the library call that the compiler makes of
// its builtin for processors that may lack the instruction.
int bitcount(std::uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// Where the line that holds byte h begins.
std::size_t linestart(const char* p, std::size_t h)
{
    const void* nl = h > 0 ? ::memrchr(p, '\n', h) : nullptr;
    return nl == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
}

}  // namespace

// Each text's two rarest bytes (the same one twice for a text of one byte).
linescan::linescan(std::string_view startset, const std::vector<std::string>& texts)
{
    for (char c : startset) {
        starts += static_cast<char>(c | 0x20);
    }
    for (const std::string& t : texts) {
        probe pr{t, {0, 0}, {0, 0}, {0, 0}};
        std::vector<std::size_t> order(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return rarity(static_cast<unsigned char>(t[a])) > rarity(static_cast<unsigned char>(t[b]));
        });
        for (int k = 0; k < 2; ++k) {
            pr.at[k] = order[std::min<std::size_t>(k, t.size() - 1)];
            auto c = static_cast<unsigned char>(t[pr.at[k]]);
            pr.fold[k] = c >= 'a' && c <= 'z' ? 0x20 : 0;
            pr.want[k] = c;
        }
        probes.push_back(pr);
        longest = std::max(longest, t.size());
    }
}

// Whether one of the texts begins at p, `room` bytes being there.
bool linescan::holds(const char* p, std::size_t room) const
{
    for (const probe& pr : probes) {
        const std::string& t = pr.text;
        if (t.size() > room) {
            continue;
        }
        std::size_t k = 0;
        while (k < t.size() && (p[k] >= 'A' && p[k] <= 'Z' ? p[k] + 0x20 : p[k]) == t[k]) {
            ++k;
        }
        if (k == t.size()) {
            return true;
        }
    }
    return false;
}

// The bytes a pass compares with, sixteen of each.
struct passbytes {
    v32 nl, low, start[nstarts], fold[ntexts][2], want[ntexts][2];
    std::size_t at[ntexts][2] = {};
};

namespace {

}  // namespace

// One walk: where it is and what it has counted.
class linewalk {
public:
    linewalk(const linescan& s, const char* bytes, std::size_t end, std::int64_t& lines,
             const linescan::visitor& v)
        : count(lines), scan(s), p(bytes), lim(end), visit(v)
    {
    }
    // A line begins at pos: it and the lines after it that begin with a
    // start byte are visited; where the first line not visited begins.
    std::size_t begin(std::size_t pos)
    {
        while (!stopped && pos < lim && scan.startbyte(p[pos])) {
            pos = visitat(pos);
        }
        return pos;
    }
    // Byte by byte from `from` to `to` (32 bytes at most), a text looked
    // for only where its bit in `texts` is set (bit 0 for `from`): where the
    // walk goes on, `to` unless a line was visited.
    std::size_t bytewise(std::size_t from, std::size_t to, std::uint32_t texts);
    // The same for the 32 bytes from `from`, given their bits: line feeds,
    // line feeds followed by a start byte, places where a text may begin.
    std::size_t events(std::size_t from, std::uint32_t nl, std::uint32_t starts, std::uint32_t texts);
    std::int64_t& count;  // the lines walked
    bool stopped = false;

private:
    std::size_t visitat(std::size_t start);
    const linescan& scan;
    const char* p;
    std::size_t lim;
    const linescan::visitor& visit;
};

// Visits the line at `start`; where the next one begins.
std::size_t linewalk::visitat(std::size_t start)
{
    const char* nl = static_cast<const char*>(std::memchr(p + start, '\n', lim - start));
    std::size_t next = static_cast<std::size_t>(nl - p) + 1;
    ++count;
    stopped = visit(std::string_view(p + start, next - start), count);
    return next;
}

std::size_t linewalk::bytewise(std::size_t from, std::size_t to, std::uint32_t texts)
{
    for (std::size_t h = from; h < to; ++h) {
        if ((texts >> (h - from) & 1) != 0 && scan.holds(p + h, lim - h)) {
            return begin(visitat(linestart(p, h)));  // no line feed between the line's start and h
        }
        if (p[h] == '\n') {
            ++count;
            if (std::size_t next = begin(h + 1); next != h + 1 || stopped) {
                return next;
            }
        }
    }
    return to;
}

std::size_t linewalk::events(std::size_t from, std::uint32_t nl, std::uint32_t starts, std::uint32_t texts)
{
    for (std::uint32_t ev = starts | texts; ev != 0; ev &= ev - 1) {
        unsigned j = static_cast<unsigned>(__builtin_ctz(ev));
        std::uint32_t before = j == 0 ? 0 : nl & ((std::uint32_t(1) << j) - 1);
        if ((texts >> j & 1) != 0 && scan.holds(p + from + j, lim - from - j)) {
            count += bitcount(before);
            return begin(visitat(linestart(p, from + j)));
        }
        if ((starts >> j & 1) != 0) {
            count += bitcount(before) + 1;
            return begin(from + j + 1);
        }
    }
    count += bitcount(nl);
    return from + width;
}

namespace {

// Thirty-two bytes at q: their line feeds; the line feeds followed by one
// of S start bytes (2 or 4); where one of P texts may begin (its two probes
// match).
template <std::size_t P, std::size_t S>
TARNOLEX_INLINE void block(const passbytes& pb, const char* q, v32& nl, v32& start, v32& text)
{
    v32 a, b;
    load(a, q);
    load(b, q + 1);
    nl = (v32)(a == pb.nl);
    b |= pb.low;
    v32 hit = (v32)((b == pb.start[0]) | (b == pb.start[1]));
    if (S > 2) {
        hit |= (v32)((b == pb.start[2]) | (b == pb.start[3]));
    }
    start = hit & nl;
    text = v32{};
    for (std::size_t k = 0; k < P; ++k) {
        v32 c0, c1;
        load(c0, q + pb.at[k][0]);
        load(c1, q + pb.at[k][1]);
        text |= (v32)(((c0 | pb.fold[k][0]) == pb.want[k][0]) & ((c1 | pb.fold[k][1]) == pb.want[k][1]));
    }
}

// Sixty-four bytes at q, as two blocks: true, their line feeds added to
// `acc`, when neither holds a start byte after a line feed nor a place
// where a text may begin.
template <std::size_t P, std::size_t S>
TARNOLEX_INLINE bool quietpair(const passbytes& pb, const char* q, v32& acc)
{
    v32 nl0, st0, tx0, nl1, st1, tx1;
    block<P, S>(pb, q, nl0, st0, tx0);
    block<P, S>(pb, q + width, nl1, st1, tx1);
    if (any(st0 | tx0 | st1 | tx1)) {
        return false;
    }
    acc -= nl0 + nl1;  // a line feed's lane is 0xFF: one more in that lane
    return true;
}

// Thirty-two bytes at a time from `at` while `extra` bytes more are there,
// the line feeds counted, until a block where a line may begin with a start
// byte or a text may begin (P texts), which goes by its bits; `at` where the
// blocks end. Quiet blocks go two at a time; the place is kept in a local
// (through the reference it would go to memory and back at every block).
template <std::size_t P, std::size_t S>
TARNOLEX_INLINE void sweep(linewalk& w, const char* p, std::size_t lim, std::size_t extra, const passbytes& pb,
                           std::size_t& at)
{
    const passbytes c = pb;  // a copy that no store to the counts can change: kept in registers
    std::size_t i = at;
    v32 acc = {};
    unsigned inacc = 0;  // blocks in acc: a lane holds at most 255
    while (!w.stopped && i + width + extra <= lim) {
        if (i + 2 * width + extra <= lim && quietpair<P, S>(c, p + i, acc)) {
            i += 2 * width;
            inacc += 2;
        } else {
            v32 nl, st, tx;
            block<P, S>(c, p + i, nl, st, tx);
            if (any(st | tx)) {
                w.count += lanesum(acc);
                acc = v32{};
                inacc = 0;
                i = w.events(i, lanes(nl), lanes(st), P == 0 ? 0 : lanes(tx));
                continue;
            }
            acc -= nl;
            i += width;
            ++inacc;
        }
        if (inacc >= 254) {
            w.count += lanesum(acc);
            acc = v32{};
            inacc = 0;
        }
    }
    w.count += lanesum(acc);
    at = i;
}

// The sweep for P texts: made for AVX2 too on x86-64, taken when the
// processor has it (asked at run time: a resolver run while the program is
// loaded would run before a sanitizer's runtime is ready).
#if defined(__x86_64__) && defined(__GNUC__)
template <std::size_t P, std::size_t S>
__attribute__((target("avx2"))) void sweepavx2(linewalk& w, const char* p, std::size_t lim, std::size_t extra,
                                               const passbytes& pb, std::size_t& i)
{
    sweep<P, S>(w, p, lim, extra, pb, i);
}

template <std::size_t P, std::size_t S>
void sweepfor(linewalk& w, const char* p, std::size_t lim, std::size_t extra, const passbytes& pb, std::size_t& i)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        sweepavx2<P, S>(w, p, lim, extra, pb, i);
    } else {
        sweep<P, S>(w, p, lim, extra, pb, i);
    }
}
#else
template <std::size_t P, std::size_t S>
void sweepfor(linewalk& w, const char* p, std::size_t lim, std::size_t extra, const passbytes& pb, std::size_t& i)
{
    sweep<P, S>(w, p, lim, extra, pb, i);
}
#endif

}  // namespace

// The bytes of the start set and of the probes, sixteen times each; the
// probes not used never match (nothing with 0x20 set is 0).
void linescan::setup(passbytes& pb) const
{
    splat(pb.nl, '\n');
    splat(pb.low, 0x20);
    for (std::size_t k = 0; k < nstarts; ++k) {
        splat(pb.start[k], k < starts.size() ? static_cast<unsigned char>(starts[k]) : 0);
    }
    for (std::size_t k = 0; k < ntexts; ++k) {
        for (int j = 0; j < 2; ++j) {
            bool used = k < probes.size();
            splat(pb.fold[k][j], used ? probes[k].fold[j] : 0x20);
            splat(pb.want[k][j], used ? probes[k].want[j] : 0);
            pb.at[k][j] = used ? probes[k].at[j] : 0;
        }
    }
}

std::size_t linescan::walk(std::string_view bytes, std::int64_t& lines, const visitor& visit) const
{
    const void* last = bytes.empty() ? nullptr : ::memrchr(bytes.data(), '\n', bytes.size());
    if (last == nullptr) {
        return 0;
    }
    const char* p = bytes.data();
    std::size_t lim = static_cast<std::size_t>(static_cast<const char*>(last) - p) + 1;
    linewalk w(*this, p, lim, lines, visit);
    std::size_t i = w.begin(0);
    if (probes.size() <= ntexts && starts.size() <= nstarts) {
        passbytes pb;
        setup(pb);
        std::size_t extra = std::max<std::size_t>(1, longest > 0 ? longest - 1 : 0);
        bool few = starts.size() <= 2;  // the other two start bytes need no test
        if (probes.empty()) {
            few ? sweepfor<0, 2>(w, p, lim, extra, pb, i) : sweepfor<0, 4>(w, p, lim, extra, pb, i);
        } else if (probes.size() == 1) {
            few ? sweepfor<1, 2>(w, p, lim, extra, pb, i) : sweepfor<1, 4>(w, p, lim, extra, pb, i);
        } else {
            few ? sweepfor<2, 2>(w, p, lim, extra, pb, i) : sweepfor<2, 4>(w, p, lim, extra, pb, i);
        }
    }
    while (!w.stopped && i < lim) {
        i = w.bytewise(i, std::min(i + width, lim), probes.empty() ? 0 : ~0u);
    }
    return i;
}

}  // namespace tarnolex
