// The nodelist CRC-16 (CRC-16/XMODEM): its ways, and the CRC of a file.
#include "common.h"
#include "crc16.h"
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace tarnolex {

// MSB-first table of polynomial 0x1021 (x^16 + x^12 + x^5 + 1): entry i is the
// register after shifting i, placed in the upper byte, left eight times.
// clang-format off
const std::uint16_t crctab[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
    0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE,
    0x2462, 0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4, 0x5485,
    0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4,
    0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC,
    0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B,
    0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12,
    0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41,
    0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, 0x8D68, 0x9D49,
    0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78,
    0x9188, 0x81A9, 0xB1CA, 0xA1EB, 0xD10C, 0xC12D, 0xF14E, 0xE16F,
    0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E,
    0x02B1, 0x1290, 0x22F3, 0x32D2, 0x4235, 0x5214, 0x6277, 0x7256,
    0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405,
    0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E, 0xC71D, 0xD73C,
    0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB,
    0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3,
    0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92,
    0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9,
    0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8,
    0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,};

// x^(128 * j + 64) mod P and x^(128 * j) mod P for j = 1 to 8.
const crcfoldkey crcfold[8] = {
    {0x650B, 0xAEFC}, {0x26AA, 0x8E29}, {0x2535, 0xCDE2}, {0x8832, 0x13FC},
    {0x87B3, 0xDA35}, {0x0447, 0x106F}, {0xD24C, 0xCBC5}, {0x71C4, 0x36C4},
};
// clang-format on
const std::uint16_t crcx80 = 0xEB23, crcx64 = 0xB861;
const std::uint64_t crcmu = 0x111303471A041;

namespace {

// slices[k][b]: the register contribution of byte b followed by k zero bytes,
// derived from crctab so that sixteen bytes fold with sixteen look-ups.
struct slicetables {
    std::uint16_t t[16][256];
    slicetables()
    {
        for (int b = 0; b < 256; ++b) {
            t[0][b] = crctab[b];
        }
        for (int k = 1; k < 16; ++k) {
            for (int b = 0; b < 256; ++b) {
                std::uint16_t v = t[k - 1][b];
                t[k][b] = static_cast<std::uint16_t>((v << 8) ^ crctab[v >> 8]);
            }
        }
    }
};

const slicetables slices;

// The sliced table: sixteen bytes per step, then byte by byte.
std::uint16_t tablecrc(std::uint16_t reg, const unsigned char* p, std::size_t n)
{
    const auto& t = slices.t;
    while (n >= 16) {
        reg = t[15][(reg >> 8) ^ p[0]] ^ t[14][(reg & 0xFF) ^ p[1]] ^ t[13][p[2]] ^ t[12][p[3]] ^ t[11][p[4]] ^
              t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^
              t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        p += 16;
        n -= 16;
    }
    while (n-- > 0) {
        reg = static_cast<std::uint16_t>((reg << 8) ^ crctab[((reg >> 8) ^ *p++) & 0xFF]);
    }
    return reg;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNOLEX_CLMUL 1

// Carry-less folding, for the non-reflected CRC: sixteen bytes, byte-swapped,
// are a polynomial of degree below 128 whose first bit is its x^127 term. A
// lane A = H * x^64 + L that moves on by d bits becomes H * (x^(d + 64) mod P)
// + L * (x^d mod P), two products below 80 bits that are congruent to A * x^d,
// and is added to the bytes it reaches. The register enters as the top 16 bits
// of the first block; the last lane times x^16, reduced mod P, is the register.

#define TARNOLEX_V128 __attribute__((target("pclmul,sse4.1")))
#define TARNOLEX_V256 __attribute__((target("avx2,pclmul,vpclmulqdq")))

// Sixteen bytes as a polynomial: the first byte in the top bits.
TARNOLEX_V128 inline __m128i block(const unsigned char* p)
{
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// The constants of a move by 128 * (j + 1) bits, upper half's in the upper lane.
TARNOLEX_V128 inline __m128i keys(std::size_t j)
{
    return _mm_set_epi64x(crcfold[j].hi, crcfold[j].lo);
}

// The lane moved on by the jump of `k`, added to `next`.
TARNOLEX_V128 inline __m128i fold(__m128i lane, __m128i k, __m128i next)
{
    __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The register of the last lane: lane * x^16 mod P, by two folds and a Barrett step.
TARNOLEX_V128 inline std::uint16_t reduce(__m128i lane)
{
    const __m128i k = _mm_set_epi64x(crcx64, crcx80);
    const __m128i b = _mm_set_epi64x(0x1021, static_cast<long long>(crcmu));
    // H * x^80 + L * x^16, below 80 bits; then its top 16 bits times x^64, below 64.
    __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x01), _mm_slli_si128(_mm_move_epi64(lane), 2));
    __m128i w = _mm_move_epi64(_mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x11), v));
    // The quotient w / P is floor(floor(w / x^16) * mu / x^48); w - q * P is the rest.
    __m128i q = _mm_srli_si128(_mm_clmulepi64_si128(_mm_srli_epi64(w, 16), b, 0x00), 6);
    __m128i r = _mm_xor_si128(w, _mm_clmulepi64_si128(q, b, 0x10));
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(r));
}

// Eight lanes that end where the bytes at p begin, made one; then every further
// whole block folded in, the register formed, and the last bytes taken by table.
TARNOLEX_V128 inline std::uint16_t finish(const __m128i (&lane)[8], const unsigned char* p, std::size_t n)
{
    __m128i acc = lane[7];
    for (std::size_t i = 0; i < 7; ++i) {
        acc = fold(lane[i], keys(6 - i), acc);
    }
    const __m128i k = keys(0);
    for (; n >= 16; p += 16, n -= 16) {
        acc = fold(acc, k, block(p));
    }
    return tablecrc(reduce(acc), p, n);
}

// Whether any byte of the bytes left over after the lanes is 0x1A.
inline bool markin(const unsigned char* p, std::size_t n)
{
    return std::memchr(p, 0x1A, n) != nullptr;
}

// PCLMULQDQ: eight lanes of 16 bytes, 128 bytes a step; at least 128 bytes.
TARNOLEX_V128 std::uint16_t clmul128(std::uint16_t reg, const unsigned char* p, std::size_t n, bool* mark)
{
    const __m128i eof = _mm_set1_epi8(0x1A);
    __m128i lane[8], seen = _mm_setzero_si128();
    for (std::size_t i = 0; i < 8; ++i) {
        lane[i] = block(p + 16 * i);
        seen = _mm_or_si128(seen, _mm_cmpeq_epi8(lane[i], eof));
    }
    lane[0] = _mm_xor_si128(lane[0], _mm_set_epi64x(static_cast<long long>(reg) << 48, 0));
    const __m128i k = keys(7);
    for (p += 128, n -= 128; n >= 128; p += 128, n -= 128) {
        for (std::size_t i = 0; i < 8; ++i) {
            __m128i next = block(p + 16 * i);
            seen = _mm_or_si128(seen, _mm_cmpeq_epi8(next, eof));
            lane[i] = fold(lane[i], k, next);
        }
    }
    if (mark != nullptr) {
        *mark = !_mm_testz_si128(seen, seen) || markin(p, n);
    }
    return finish(lane, p, n);
}

// Thirty-two bytes as two polynomials, the first sixteen in the lower lane.
TARNOLEX_V256 inline __m256i block2(const unsigned char* p)
{
    const __m256i swap = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                          10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), swap);
}

// VPCLMULQDQ: the eight lanes in four registers of two; at least 128 bytes.
TARNOLEX_V256 std::uint16_t clmul256(std::uint16_t reg, const unsigned char* p, std::size_t n, bool* mark)
{
    const __m256i eof = _mm256_set1_epi8(0x1A);
    __m256i v[4], seen = _mm256_setzero_si256();
    for (std::size_t i = 0; i < 4; ++i) {
        v[i] = block2(p + 32 * i);
        seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(v[i], eof));
    }
    v[0] = _mm256_xor_si256(v[0], _mm256_set_epi64x(0, 0, static_cast<long long>(reg) << 48, 0));
    const __m256i k = _mm256_broadcastsi128_si256(keys(7));
    for (p += 128, n -= 128; n >= 128; p += 128, n -= 128) {
        for (std::size_t i = 0; i < 4; ++i) {
            __m256i next = block2(p + 32 * i);
            seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(next, eof));
            __m256i hi = _mm256_clmulepi64_epi128(v[i], k, 0x11);
            __m256i lo = _mm256_clmulepi64_epi128(v[i], k, 0x00);
            v[i] = _mm256_xor_si256(_mm256_xor_si256(hi, lo), next);
        }
    }
    if (mark != nullptr) {
        *mark = !_mm256_testz_si256(seen, seen) || markin(p, n);
    }
    __m128i lane[8];
    for (std::size_t i = 0; i < 4; ++i) {
        lane[2 * i] = _mm256_castsi256_si128(v[i]);
        lane[2 * i + 1] = _mm256_extracti128_si256(v[i], 1);
    }
    return finish(lane, p, n);
}

#endif

// An engine folds n bytes into the register (the carry-less ones at least 128)
// and, when `mark` is not null, tells there whether one of them is 0x1A.
using crcfn = std::uint16_t (*)(std::uint16_t reg, const unsigned char* p, std::size_t n, bool* mark);

// The sliced table as an engine.
std::uint16_t tableway(std::uint16_t reg, const unsigned char* p, std::size_t n, bool* mark)
{
    if (mark != nullptr) {
        *mark = std::memchr(p, 0x1A, n) != nullptr;
    }
    return tablecrc(reg, p, n);
}

// The function of a way, or nullptr when this build has none.
crcfn wayfn(crcway w)
{
    switch (w) {
    case crcway::table:
        return tableway;
#ifdef TARNOLEX_CLMUL
    case crcway::clmul128:
        return clmul128;
    case crcway::clmul256:
        return clmul256;
#endif
    default:
        return nullptr;
    }
}

// Whether the CPU has what a way needs (the build aside).
bool cpuhas(crcway w)
{
#ifdef TARNOLEX_CLMUL
    __builtin_cpu_init();
    bool v128 = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (w == crcway::clmul128) {
        return v128;
    }
    if (w == crcway::clmul256) {
        return v128 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    }
#endif
    return w == crcway::table;
}

std::uint16_t firstcall(std::uint16_t reg, const unsigned char* p, std::size_t n, bool* mark);

// The way in use and its function; the first call picks the fastest. Atomic:
// the workers of a list fold their pieces at once, and their first calls pick together.
std::atomic<crcway> current{crcway::table};
std::atomic<crcfn> engine{firstcall};

// Has crcupdate use the fastest way the CPU has.
void pick()
{
    for (crcway w : {crcway::clmul256, crcway::clmul128, crcway::table}) {
        if (crcuse(w)) {
            return;
        }
    }
}

// The engine until the first call: picks the way, then folds with it.
std::uint16_t firstcall(std::uint16_t reg, const unsigned char* p, std::size_t n, bool* mark)
{
    pick();
    return engine.load(std::memory_order_relaxed)(reg, p, n, mark);
}

// The engine for a run of n bytes: the carry-less ways pay a fixed reduction
// per call, so that short runs go faster by table.
crcfn enginefor(std::size_t n)
{
    return n < 128 ? tableway : engine.load(std::memory_order_relaxed);
}

// Folds the bytes of [p, p + n) before its first 0x1A; true when there is one.
bool crcupto(std::uint16_t& reg, const unsigned char* p, std::size_t n)
{
    bool mark = false;
    std::uint16_t next = enginefor(n)(reg, p, n, &mark);
    const void* at = mark ? std::memchr(p, 0x1A, n) : nullptr;
    if (at == nullptr) {
        reg = next;
        return false;
    }
    reg = crcupdate(reg, p, static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p));
    return true;
}

constexpr std::size_t chunk = 128 * 1024;

// Reads up to n bytes; the count, 0 at the end, -1 on a failure.
ssize_t readsome(int fd, unsigned char* p, std::size_t n)
{
    for (;;) {
        ssize_t k = ::read(fd, p, n);
        if (k >= 0 || errno != EINTR) {
            return k;
        }
    }
}

// Closes a descriptor when it goes out of scope.
struct fdguard {
    int fd;
    ~fdguard() { ::close(fd); }
};

}  // namespace

// The bytes folded by the way in use.
std::uint16_t crcupdate(std::uint16_t reg, const unsigned char* p, std::size_t n)
{
    return enginefor(n)(reg, p, n, nullptr);
}

namespace {

// a * b mod P, P = x^16 + x^12 + x^5 + 1.
std::uint16_t mulmod(std::uint16_t a, std::uint16_t b)
{
    std::uint32_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r <<= 1;
        r ^= (r & 0x10000u) != 0 ? 0x11021u : 0u;
        r ^= ((b >> i) & 1u) != 0 ? a : 0u;
    }
    return static_cast<std::uint16_t>(r);
}

}  // namespace

// Bytes B from a register: the register times x^(8 |B|), plus B's own CRC.
std::uint16_t crcjoin(std::uint16_t reg, std::uint16_t bcrc, std::uint64_t blen)
{
    std::uint16_t shift = 1, square = 0x0100;  // x^0, x^8
    for (; blen != 0; blen >>= 1) {
        shift = (blen & 1) != 0 ? mulmod(shift, square) : shift;
        square = mulmod(square, square);
    }
    return static_cast<std::uint16_t>(mulmod(reg, shift) ^ bcrc);
}

// A way this build has and this CPU can run.
bool crccan(crcway w)
{
    return wayfn(w) != nullptr && cpuhas(w);
}

// Makes a way the one in use when it can run.
bool crcuse(crcway w)
{
    if (!crccan(w)) {
        return false;
    }
    current.store(w, std::memory_order_relaxed);
    engine.store(wayfn(w), std::memory_order_relaxed);
    return true;
}

// The way in use, picked first when no call has picked it yet.
crcway crcnow()
{
    if (engine.load(std::memory_order_relaxed) == firstcall) {
        pick();
    }
    return current.load(std::memory_order_relaxed);
}

// The CRC of every byte after the first line feed up to the first 0x1A; a file
// without a line feed has an empty rest and the value 0.
int crc16file(const std::string& path)
{
    int fd = openfound(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ermsg("Erreur a l'ouverture du fichier:", syserr(errno));
        return -1;
    }
    fdguard guard{fd};
    pagebuf block;
    try {
        block.resize(chunk);
    } catch (const std::bad_alloc&) {
        ermsg(texts::nomemory, "");
        return -1;
    }
    auto* buf = reinterpret_cast<unsigned char*>(block.data());
    bool firstline = true;
    std::uint16_t reg = 0;
    for (;;) {
        ssize_t k = readsome(fd, buf, chunk);
        if (k < 0) {
            ermsg(texts::cantread, path);
            return -1;
        }
        if (k == 0) {
            break;
        }
        const unsigned char* p = buf;
        std::size_t n = static_cast<std::size_t>(k);
        if (firstline) {
            const void* nl = std::memchr(p, '\n', n);
            if (nl == nullptr) {
                continue;
            }
            firstline = false;
            n -= static_cast<const unsigned char*>(nl) + 1 - p;
            p = static_cast<const unsigned char*>(nl) + 1;
        }
        if (crcupto(reg, p, n)) {
            break;
        }
    }
    fcrc = reg;
    return 0;
}

}  // namespace tarnolex
