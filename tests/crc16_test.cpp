// The nodelist CRC-16: table, folding constants, every way against the
// definition, check value, chunk boundaries and coverage.
#include "common.h"
#include "crc16.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <thread>
#include <vector>

using namespace tarnolex;

// Rebuilds each entry from its definition: the index goes into the high byte and is shifted left
// eight times, with 0x1021 XORed in whenever the top bit falls out. For index 1, 0x0100 reaches
// 0x8000 after seven shifts and the eighth gives 0x1021; index 2 gets there one shift earlier and
// ends as 0x2042.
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

namespace {

// The register after the bytes, one bit at a time: the definition itself.
std::uint16_t bitwise(unsigned reg, const unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // The byte enters at the top of the register, so the result for one piece can be passed in
        // as the register for the next. With n of 0 the register comes back unchanged.
        reg ^= static_cast<unsigned>(p[i]) << 8;
        for (int b = 0; b < 8; ++b) {
            reg = (reg & 0x8000) ? ((reg << 1) ^ 0x1021) & 0xFFFF : (reg << 1) & 0xFFFF;
        }
    }
    return static_cast<std::uint16_t>(reg);
}

// x^e mod P, P = x^16 + x^12 + x^5 + 1, one multiplication by x at a time.
std::uint16_t xpow(unsigned e)
{
    // Starts from x^0. Fifteen steps give 0x8000, and the sixteenth overflows and is reduced to
    // 0x1021, the value of x^16 mod P.
    unsigned r = 1;
    for (unsigned i = 0; i < e; ++i) {
        r = (r & 0x8000) ? ((r << 1) ^ 0x1021) & 0xFFFF : (r << 1) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(r);
}

// Runs the test body under each way crcupdate has; a way this CPU lacks is
// skipped, and the way in use before is put back afterwards.
class crcways : public ::testing::TestWithParam<crcway> {
protected:
    void SetUp() override
    {
        // Has to be read before crcuse changes the way. TearDown runs after a skip too, and would
        // otherwise set the initial value of the field instead of the way that was in use.
        before = crcnow();
        if (!crcuse(GetParam())) {
            GTEST_SKIP() << "this CPU or build cannot compute the CRC this way";
        }
    }
    void TearDown() override { crcuse(before); }
    crcway before = crcway::table;
};

std::vector<unsigned char> noise(std::size_t n, unsigned seed)
{
    // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a failure
    // comes back with the same bytes.
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (unsigned char& c : v) {
        c = static_cast<unsigned char>(rng());
    }
    return v;
}

}  // namespace

TEST(crc16, folding_constants_are_powers_of_x_mod_the_polynomial)
{
    for (unsigned j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        // Entry j carries a 128-bit block forward over j + 1 blocks; its high half stands 64
        // powers of x above its low half. Entry 0 therefore needs x^192 and x^128, entry 7 x^1088
        // and x^1024.
        EXPECT_EQ(crcfold[j].hi, xpow(128 * (j + 1) + 64));
        EXPECT_EQ(crcfold[j].lo, xpow(128 * (j + 1)));
    }
    EXPECT_EQ(crcx80, xpow(80));
    EXPECT_EQ(crcx64, xpow(64));
    // floor(x^64 / P) by long division: the quotient bits from x^48 down.
    std::bitset<80> rest;
    rest.set(64);
    std::uint64_t mu = 0;
    // The quotient has degree 64 - 16 = 48. If the remainder still has bit i + 16, quotient bit i
    // is 1 and P shifted by i is subtracted, which is XOR here. 0x11021 is P with its x^16 term
    // written out, so the flip also clears the bit just tested.
    for (int i = 48; i >= 0; --i) {
        if (rest[static_cast<std::size_t>(i + 16)]) {
            for (int b = 0; b <= 16; ++b) {
                if ((0x11021u >> b) & 1) {
                    rest.flip(static_cast<std::size_t>(i + b));
                }
            }
            mu |= std::uint64_t{1} << i;
        }
    }
    EXPECT_EQ(crcmu, mu);
}

// Bytes folded apart and joined give the CRC of the bytes folded in one run,
// for runs of any length (none, one byte, across the 128-byte lanes, long).
TEST(crc16, bytes_folded_apart_and_joined_give_the_crc_of_the_whole)
{
    std::mt19937 rnd(5);
    const std::size_t sizes[] = {0, 1, 2, 15, 16, 127, 128, 129, 1000, 65536, 100003};
    for (std::size_t na : sizes) {
        for (std::size_t nb : sizes) {
            std::vector<unsigned char> v(na + nb);
            for (unsigned char& c : v) {
                c = static_cast<unsigned char>(rnd());
            }
            std::uint16_t whole = crcupdate(0x1D0F, v.data(), v.size());
            std::uint16_t a = crcupdate(0x1D0F, v.data(), na), b = crcupdate(0, v.data() + na, nb);
            EXPECT_EQ(crcjoin(a, b, nb), whole) << na << " + " << nb;
        }
    }
}

// Whatever way is in use, by default or chosen, the same bytes give the
// table's CRC; a way the CPU lacks cannot be chosen and changes nothing.
TEST(crc16, every_way_gives_the_tables_crc_on_the_same_bytes)
{
    const crcway start = crcnow();
    EXPECT_TRUE(crccan(start));
    const std::vector<unsigned char> data = noise(100003, 3);
    const std::size_t sizes[] = {0, 1, 15, 127, 128, 129, 256, 4099, 100003};
    ASSERT_TRUE(crcuse(crcway::table));
    std::vector<std::uint16_t> want;
    for (std::size_t n : sizes) {
        want.push_back(crcupdate(0x1D0F, data.data(), n));
    }
    // Ties the table's result to the definition. Without this, a fault shared by every way would
    // go unnoticed, since the loop below compares them only with the table.
    EXPECT_EQ(want.back(), bitwise(0x1D0F, data.data(), data.size()));
    for (crcway w : {start, crcway::table, crcway::clmul128, crcway::clmul256}) {
        SCOPED_TRACE(static_cast<int>(w));
        const crcway before = crcnow();
        if (!crccan(w)) {
            EXPECT_FALSE(crcuse(w));
            EXPECT_EQ(crcnow(), before);
            continue;
        }
        ASSERT_TRUE(crcuse(w));
        EXPECT_EQ(crcnow(), w);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(crcupdate(0x1D0F, data.data(), sizes[i]), want[i]) << sizes[i] << " bytes";
        }
    }
    EXPECT_TRUE(crcuse(start));
}

// The first calls, made by several threads at once as -chk's workers fold
// their pieces, pick the way between them and each gives the table's CRC.
TEST(crc16, first_calls_from_several_threads_at_once_give_the_tables_crc)
{
    const std::vector<unsigned char> data = noise(4099, 5);
    const std::uint16_t want = bitwise(0x1D0F, data.data(), data.size());
    std::vector<std::uint16_t> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&, i] { got[i] = crcupdate(0x1D0F, data.data(), data.size()); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(got, std::vector<std::uint16_t>(got.size(), want));
}

TEST_P(crcways, every_length_at_every_misalignment_from_any_register)
{
    const std::vector<unsigned char> data = noise(3200, 7);
    for (std::size_t at = 0; at < 64; ++at) {
        const unsigned char* p = data.data() + at;
        unsigned reg = (at * 0x9E37u) & 0xFFFF;
        std::uint16_t want = static_cast<std::uint16_t>(reg);
        for (std::size_t n = 0; at + n <= 3136; ++n) {
            ASSERT_EQ(crcupdate(static_cast<std::uint16_t>(reg), p, n), want)
                << "at " << at << ", " << n << " bytes";
            // Extends the expected value by one byte, ready for length n + 1, so the bytes are not
            // gone over again for each length. It must follow the comparison. The byte read lies
            // at index 3136 at most, inside the 3200.
            want = bitwise(want, p + n, 1);
        }
    }
    const auto* check = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(crcupdate(0, check, 9), 0x31C3);
}

TEST_P(crcways, chained_pieces_give_the_one_piece_value)
{
    const std::vector<unsigned char> data = noise(3 << 20, 11);
    const unsigned char* p = data.data();
    const std::size_t n = data.size() - 5;
    const std::uint16_t whole = bitwise(0, p, n);
    EXPECT_EQ(crcupdate(0, p, n), whole);
    for (std::size_t cut : {1u, 15u, 16u, 17u, 127u, 128u, 129u, 255u, 256u, 4099u, 131072u, 1000001u}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(crcupdate(crcupdate(0, p, cut), p + cut, n - cut), whole);
    }
    std::uint16_t reg = 0;
    std::size_t done = 0;
    // The lengths run 1, 4, 13, 40 and so on, then wrap: 88573 becomes 18573. The minimum keeps
    // the last piece inside the data.
    for (std::size_t piece = 1; done < n; piece = piece * 3 + 1) {
        std::size_t k = std::min(piece % 70000, n - done);
        reg = crcupdate(reg, p + done, k);
        done += k;
    }
    EXPECT_EQ(reg, whole);
}

TEST_P(crcways, real_nodelists_have_their_stated_crc)
{
    const auto lists = harness::manifest("crc-ok");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(lists.empty());
    for (const auto& entry : lists) {
        SCOPED_TRACE(entry.at(0));
        const std::string rel = harness::realdata(entry.at(0));
        // fcrc is shared by all calls; cleared here, it cannot pass with the value left by the
        // list before.
        fcrc = 0;
        ASSERT_EQ(crc16file(rel), 0);
        EXPECT_EQ(static_cast<long>(fcrc), harness::statedcrc(harness::slurp(rel)));
    }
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

// Gives n printable bytes that repeat after 73, from '0' (48) to 'x' (120). They hold no line feed
// and no 0x1A, so those stand only where a caller puts them. As 73 shares no factor with a power
// of two, a block of such a size taken from the wrong place shows different bytes.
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

TEST_P(crcways, coverage_of_the_nodelist_crc)
{
    std::string big = pattern(70000);
    // The covered bytes begin after the first line feed and stop before the first 0x1A. The
    // register starts at 0, so a file with nothing covered gives 0, and one without a line feed is
    // all first line. 0x31C3 is 12739 in decimal.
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

TEST_P(crcways, chunk_boundaries_give_the_one_piece_value)
{
    for (std::size_t rest : {29999u, 30000u, 30001u, 60000u, 262143u, 262144u, 262145u, 600000u}) {
        // The two heads, 2 and 302 bytes long, shift the covered bytes, so the same count ends at
        // different places in the file.
        for (std::string head : {std::string("h\n"), std::string(300, 'H') + "\r\n"}) {
            std::string file = head + pattern(rest);
            SCOPED_TRACE(std::to_string(rest) + " after a head of " + std::to_string(head.size()));
            EXPECT_EQ(filecrc(file), static_cast<long>(harness::nodelistcrc(file)));
        }
    }
    std::string midmark = "h\n" + pattern(100) + "\x1A" + pattern(300000);
    EXPECT_EQ(filecrc(midmark), static_cast<long>(harness::nodelistcrc(midmark)));
}

TEST_P(crcways, the_first_end_mark_stops_it_wherever_it_falls)
{
    // Before and after it, bytes of every count up to a few blocks of lanes:
    // the mark among the lanes, in the blocks after them, in the last bytes,
    // in a short file; then around the end of a read.
    std::vector<std::pair<std::size_t, std::size_t>> cases;  // bytes before and after the mark
    for (std::size_t before = 0; before < 260; ++before) {
        for (std::size_t after : {0u, 15u, 16u, 127u, 300u}) {
            cases.emplace_back(before, after);
        }
    }
    // The head takes 6 bytes, so 131065 puts the mark at offset 131071, the last byte of the first
    // 128 KiB, and 131066 puts it on the first byte after them. In the same way 262138 gives
    // offset 262144, just past 256 KiB.
    for (std::size_t before : {131065u, 131066u, 131067u, 131068u, 262138u, 262139u}) {
        cases.emplace_back(before, 200);
    }
    const std::string body = pattern(263000);
    harness::sandbox sb;
    for (const auto& c : cases) {
        std::string file = "head\r\n" + body.substr(0, c.first) + "\x1A" + body.substr(0, c.second);
        sb.write("n", file);
        fcrc = 0;
        ASSERT_EQ(crc16file(sb.path("n")), 0);
        ASSERT_EQ(fcrc, harness::nodelistcrc(file)) << c.first << " bytes, the mark, " << c.second;
    }
}

TEST(crc16file, missing_file_keeps_fcrc)
{
    // A value other than 0 shows that a failed call leaves fcrc alone. Callers have to look at the
    // return value, as fcrc still holds the earlier CRC.
    fcrc = 4321;
    EXPECT_EQ(crc16file("/nonexistent-tarnolex/nodelist.123"), -1);
    EXPECT_EQ(fcrc, 4321);
}

// A new way needs its value here and its own name below: any value not listed is named clmul256,
// and test names must differ.
INSTANTIATE_TEST_SUITE_P(all, crcways, ::testing::Values(crcway::table, crcway::clmul128, crcway::clmul256),
                         [](const ::testing::TestParamInfo<crcway>& i) {
                             return std::string(i.param == crcway::table      ? "table"
                                                : i.param == crcway::clmul128 ? "clmul128"
                                                                              : "clmul256");
                         });
