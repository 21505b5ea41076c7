// Tarnolex: the ways crcupdate computes the CRC-16, and its folding constants.
// The rest of the program calls crcupdate (common.h) and never chooses; the
// tests and the benchmark do, to hold every way against the others.
#ifndef TARNOLEX_CRC16_H
#define TARNOLEX_CRC16_H

#include <cstddef>
#include <cstdint>

namespace tarnolex {

// The sliced table (every CPU); carry-less multiplication on 128-bit lanes
// (PCLMULQDQ with SSE4.1); the same on 256-bit lanes (VPCLMULQDQ with AVX2).
enum class crcway { table, clmul128, clmul256 };

// Whether this CPU, and this build, can compute the CRC that way.
bool crccan(crcway w);
// Has crcupdate compute that way from now on; false, nothing changed, when it cannot.
bool crcuse(crcway w);
// The way crcupdate computes now: the fastest the CPU has, unless crcuse chose.
// Whatever the way, runs of fewer than 128 bytes go by table.
crcway crcnow();

// Folding constants, P being x^16 + x^12 + x^5 + 1: a lane that moves on by
// 128 * (j + 1) bits is folded with crcfold[j], hi = x^(128 * (j + 1) + 64)
// mod P for its upper 64 bits and lo = x^(128 * (j + 1)) mod P for its lower.
struct crcfoldkey {
    std::uint16_t hi, lo;
};
extern const crcfoldkey crcfold[8];
// The final reduction: x^80 mod P, x^64 mod P and the Barrett factor floor(x^64 / P).
extern const std::uint16_t crcx80, crcx64;
extern const std::uint64_t crcmu;

}  // namespace tarnolex

#endif
