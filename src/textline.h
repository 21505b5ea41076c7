// Tarnolex: one reading of a nodelist line (its line end, its comma fields,
// its blanks), the byte search beneath it, and the cut of a name after its
// last '.'.
#ifndef TARNOLEX_TEXTLINE_H
#define TARNOLEX_TEXTLINE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarnolex {

// White space as the C locale's isspace: blank, tab, LF, VT, FF, CR.
bool isblankc(char c);
// A path up to and including its last '.' (of the whole path); empty when it
// holds none.
std::string dotstem(const std::string& path);

// ---- inline: they run once per line or per 64 bytes -------------------------

namespace textbytes {

// Eight bytes, the first one in the low bits whatever the byte order.
inline std::uint64_t load8(const char* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

// The bytes of [p, p + n), n below 8, as load8 gives them, zeros after.
inline std::uint64_t loadpart(const char* p, std::size_t n)
{
    char b[8] = {};
    if (n > 0) {
        std::memcpy(b, p, n);
    }
    return load8(b);
}

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;

// 0x80 in each byte of x that equals c, 0 in the others.
inline std::uint64_t bytesof(std::uint64_t x, char c)
{
    const std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    std::uint64_t t = x ^ (ones * static_cast<unsigned char>(c));
    return ~(((t & low7) + low7) | t | low7);
}

}  // namespace textbytes

// The line without its line end: a final LF, and one CR before it.
inline std::string_view chomp(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

// The line without all the CR and LF bytes at its end, however many.
inline std::string_view chompall(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// One bit per byte for the 64 bytes from p, bit i set where p[i] is c; only
// the first n of them are read (all 64 when n is 64 or more). SSE2 takes
// sixteen bytes at a time where it is there, else a word takes eight.
inline std::uint64_t bytemask(const char* p, std::size_t n, char c)
{
#ifdef __SSE2__
    if (n >= 64) {
        const __m128i want = _mm_set1_epi8(c);
        std::uint64_t mask = 0;
        for (std::size_t j = 0; j < 64; j += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
            mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, want))))
                    << j;
        }
        return mask;
    }
#endif
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < 64 && j < n; j += 8) {
        std::uint64_t x = n - j >= 8 ? textbytes::load8(p + j) : textbytes::loadpart(p + j, n - j);
        // Gathers the eight 0x80 flags into the top byte, the first byte's lowest.
        mask |= (((textbytes::bytesof(x, c) >> 7) * 0x0102040810204080ULL) >> 56) << j;
    }
    return mask;
}

// The first `most` comma-separated fields of a line, empty ones dropped (two
// commas in a row, or one at the start, give no field), into `out`; returns
// how many were found. One pass, 64 bytes at a time, up to the last wanted.
// A field is given as Field{start, size}: a string_view, or a plain pair that
// an array can hold without being cleared first.
template <class Field> std::size_t fields(std::string_view line, Field* out, std::size_t most)
{
    const char* p = line.data();
    std::size_t n = 0, start = 0;
    for (std::size_t base = 0; base < line.size() && n < most; base += 64) {
        for (std::uint64_t m = bytemask(p + base, line.size() - base, ','); m != 0; m &= m - 1) {
            std::size_t comma = base + static_cast<std::size_t>(__builtin_ctzll(m));
            if (comma > start) {
                out[n++] = Field{p + start, comma - start};
                if (n == most) {
                    return n;
                }
            }
            start = comma + 1;
        }
    }
    if (n < most && line.size() > start) {
        out[n++] = Field{p + start, line.size() - start};
    }
    return n;
}

}  // namespace tarnolex

#endif
