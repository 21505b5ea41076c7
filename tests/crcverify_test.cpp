// The nodelist CRC taken while a file is written: the same value as the CRC of
// the whole file, however the bytes are cut into pieces.
#include "common.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Random bytes without 0x1A, a first line of `head` bytes, and line feeds inside.
std::string bytes(std::size_t n, std::size_t head, std::mt19937& rng)
{
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() % 200 + 30);  // no line feed, no 0x1A
    }
    for (std::size_t i = head + 80; i < n; i += 1 + rng() % 160) {
        s[i] = '\n';
    }
    if (head < n) {
        s[head] = '\n';
    }
    return s;
}

// The CRC of `s` fed in pieces of the given sizes, in turn.
unsigned fed(const std::string& s, const std::vector<std::size_t>& sizes)
{
    tarnolex::crcstream crc;
    for (std::size_t at = 0, k = 0; at < s.size(); ++k) {
        std::size_t n = std::min(sizes[k % sizes.size()], s.size() - at);
        crc.feed(std::string_view(s).substr(at, n));
        at += n;
    }
    return crc.value();
}

}  // namespace

TEST(crcstream, any_cut_into_pieces_gives_the_crc_of_the_whole)
{
    std::mt19937 rng(11);
    const std::string plain = bytes(200000, 70, rng);
    std::string marked = plain;
    marked[150000] = '\x1A';  // the end mark, with bytes after it
    std::string lateline = plain;
    lateline.replace(0, 71, std::string(40000, 'h') + "\n");  // a first line longer than a piece
    const std::vector<std::vector<std::size_t>> cuts = {
        {1}, {7}, {85}, {16384}, {16385}, {32768}, {40000}, {200000}, {3, 30000, 1, 5000, 20000},
    };
    for (const std::string* s : std::vector<const std::string*>{&plain, &marked, &lateline}) {
        for (const auto& sizes : cuts) {
            SCOPED_TRACE(sizes[0]);
            EXPECT_EQ(fed(*s, sizes), harness::nodelistcrc(*s));
        }
    }
    EXPECT_EQ(fed("no line feed at all", {5}), 0u);
    EXPECT_EQ(fed(";A first\r\n123456789\x1A\r\n", {4}), 0x31C3u);  // the check value
}
