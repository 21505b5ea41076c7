// UTF-8 validation and code page 437 to UTF-8.
#include "charset.h"

#include <cstdint>
#include <cstring>

namespace tarnolex {

namespace {

// The characters of code page 437 from 0x80 to 0xFF.
constexpr std::uint16_t cp437high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Whether the eight bytes from p are all below 0x80.
bool ascii8(const char* p)
{
    std::uint64_t x;
    // The copy lets p have any alignment; all eight bytes must be readable, which validutf8 checks
    // before calling.
    std::memcpy(&x, p, 8);
    return (x & 0x8080808080808080ULL) == 0;
}

// The length of the UTF-8 sequence at s[i], 0 when it is not a valid one.
std::size_t sequence(std::string_view s, std::size_t i)
{
    // Reading past the end yields 0, which fails every continuation test, so a sequence cut off by
    // the end of the text gives 0 without a separate length check.
    auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned c = at(i);
    auto cont = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(i + 1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned d = at(i + 1);
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would be a surrogate: ED A0 80 would give U+D800.
        bool ok = c == 0xE0 ? d >= 0xA0 && d <= 0xBF : c == 0xED ? d >= 0x80 && d <= 0x9F : cont(i + 1);
        return ok && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned d = at(i + 1);
        // The same narrowing at both ends of the range: F0 90 80 80 is U+10000, the first to need
        // four bytes, and F4 8F BF BF is U+10FFFF, the last allowed.
        bool ok = c == 0xF0 ? d >= 0x90 && d <= 0xBF : c == 0xF4 ? d >= 0x80 && d <= 0x8F : cont(i + 1);
        return ok && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// Appends the UTF-8 of a character below U+10000.
void putchar16(std::string& out, unsigned c)
{
    // There is no one-byte form here, so c must be at least 0x80; the table's lowest entry is
    // 0xA0. U+00E9 becomes C3 A9, U+2591 becomes E2 96 91.
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

std::string_view textprefix(std::string_view s, std::size_t most)
{
    if (s.size() <= most) {
        return s;
    }
    std::size_t n = most;
    // s[n] is the first byte dropped, and exists since the text is longer than `most`. With C3 A9
    // 41 and most = 1, s[1] is A9, so n falls to 0 and the result is empty.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
        --n;  // s[n] continues a sequence: the cut goes before its first byte
    }
    return s.substr(0, n);
}

char* putcp437(char* p, unsigned char c)
{
    // A byte below 0x80 would index before the table, so the caller must handle ASCII itself.
    unsigned u = cp437high[c - 0x80];
    if (u < 0x800) {
        *p++ = static_cast<char>(0xC0 | (u >> 6));
    } else {
        *p++ = static_cast<char>(0xE0 | (u >> 12));
        *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (u & 0x3F));
    return p;
}

bool validutf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        // A block holding any high byte falls through to the single steps below, and the block
        // test is tried again at each new position.
        if (i + 8 <= s.size() && ascii8(s.data() + i)) {
            i += 8;
        } else if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else if (std::size_t n = sequence(s, i)) {
            i += n;
        } else {
            return false;
        }
    }
    return true;
}

void appendtext(std::string& out, std::string_view s, bool cp437)
{
    if (!cp437) {
        out += s;
        return;
    }
    for (char ch : s) {
        // Plain char may be signed, so the comparison and the table index need the unsigned value.
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            putchar16(out, cp437high[c - 0x80]);
        }
    }
}

}  // namespace tarnolex
