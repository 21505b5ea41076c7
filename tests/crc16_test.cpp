// The nodelist CRC-16: table, check value, chunk boundaries and coverage.
#include "common.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnolex;

TEST(crc16, table_is_the_msb_first_table_of_0x1021)
{
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i << 8;
        for (int b = 0; b < 8; ++b) {
            reg = (reg & 0x8000) ? ((reg << 1) ^ 0x1021) & 0xFFFF : (reg << 1) & 0xFFFF;
        }
        ASSERT_EQ(crctab[i], reg) << i;
    }
    EXPECT_EQ(crctab[1], 0x1021);
    EXPECT_EQ(crctab[2], 0x2042);
    EXPECT_EQ(crctab[255], 0x1EF0);
}

TEST(crc16, update_agrees_with_a_bytewise_fold_at_every_length)
{
    std::mt19937 rng(7);
    std::string data(1000, '\0');
    for (char& c : data) {
        c = static_cast<char>(rng() % 26 + 'A');  // no 0x1A, which would end the bytewise fold
    }
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t n = 0; n < 40; ++n) {
        ASSERT_EQ(crcupdate(0, p, n), harness::nodelistcrc("\n" + data.substr(0, n))) << n;
    }
    EXPECT_EQ(crcupdate(crcupdate(0, p, 13), p + 13, 987), harness::nodelistcrc("\n" + data));
    const auto* check = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(crcupdate(0, check, 9), 0x31C3);
}

namespace {

// crc16file of a file made of `bytes` in a fresh directory, or -1.
long filecrc(const std::string& bytes)
{
    harness::sandbox sb;
    sb.write("n", bytes);
    fcrc = 0;
    if (crc16file(sb.path("n")) != 0) {
        return -1;
    }
    return fcrc;
}

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        char c = static_cast<char>('0' + i % 73);
        s[i] = c == '\x1A' ? 'x' : c;
    }
    return s;
}

}  // namespace

TEST(crc16file, coverage_of_the_nodelist_crc)
{
    std::string big = pattern(70000);
    struct Case {
        const char* name;
        std::string bytes;
        long crc;
    } cases[] = {
        {"check value", ";A head : 12739\r\n123456789", 0x31C3},
        {"only a first line", "head\r\n", 0},
        {"first line then 0x1A", "head\r\n\x1A", 0},
        {"no line feed at all", "no line feed", 0},
        {"empty file", "", 0},
        {"first line not covered", "other head\n123456789", 0x31C3},
        {"stops at 0x1A", "h\n123456789\x1A" + big, 0x31C3},
        {"line ends are covered", "h\n1\r\n", static_cast<long>(harness::nodelistcrc("h\n1\r\n"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filecrc(c.bytes), c.crc);
    }
}

TEST(crc16file, chunk_boundaries_give_the_one_piece_value)
{
    for (std::size_t rest : {29999u, 30000u, 30001u, 60000u, 262143u, 262144u, 262145u, 600000u}) {
        for (std::string head : {std::string("h\n"), std::string(300, 'H') + "\r\n"}) {
            std::string file = head + pattern(rest);
            SCOPED_TRACE(std::to_string(rest) + " after a head of " + std::to_string(head.size()));
            EXPECT_EQ(filecrc(file), static_cast<long>(harness::nodelistcrc(file)));
        }
    }
    std::string midmark = "h\n" + pattern(100) + "\x1A" + pattern(300000);
    EXPECT_EQ(filecrc(midmark), static_cast<long>(harness::nodelistcrc(midmark)));
}

TEST(crc16file, missing_file_keeps_fcrc)
{
    fcrc = 4321;
    EXPECT_EQ(crc16file("/nonexistent-tarnolex/nodelist.123"), -1);
    EXPECT_EQ(fcrc, 4321);
}
