// Tarnolex: the CRC-16 of nodelists: crcupdate over bytes, crc16file over a
// file, the ways crcupdate computes and their folding constants. The rest of
// the program calls crcupdate and never chooses a way; the tests and the
// benchmark do, to hold every way against the others.
#ifndef TARNOLEX_CRC16_H
#define TARNOLEX_CRC16_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnolex {

// MSB-first table of the CRC-16/XMODEM polynomial 0x1021.
extern const std::uint16_t crctab[256];
// Folds bytes into a CRC-16/XMODEM register and returns the new register.
std::uint16_t crcupdate(std::uint16_t reg, const unsigned char* p, std::size_t n);
// The register after bytes B from register `reg`, given only crcupdate(0, B)
// and the length of B: how bytes folded apart, in any order, are joined.
std::uint16_t crcjoin(std::uint16_t reg, std::uint16_t bcrc, std::uint64_t blen);
// Nodelist CRC of a file (after the first line, up to the first 0x1A) into fcrc; 0 or -1.
int crc16file(const std::string& path);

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
