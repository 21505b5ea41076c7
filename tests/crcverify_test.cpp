// The nodelist CRC checked: -ver end to end, and the CRC taken while a file is
// written, the same value as the CRC of the whole file however the bytes are
// cut into pieces.
#include "crcverify.h"
#include "expected.h"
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
        // The values run from 30 to 229, above both 10 and 26, so line feeds and end marks occur
        // only where a test puts them.
        c = static_cast<char>(rng() % 200 + 30);  // no line feed, no 0x1A
    }
    // Starting 80 bytes past head keeps these line feeds behind the one set below, which therefore
    // stays the first in the string. The gaps are 1 to 160 bytes.
    for (std::size_t i = head + 80; i < n; i += 1 + rng() % 160) {
        s[i] = '\n';
    }
    // The line feed sits at index head, so the first line with its end takes head + 1 bytes. A
    // head of n or more leaves the string without any line feed.
    if (head < n) {
        s[head] = '\n';
    }
    return s;
}

// The CRC of `s` fed in pieces of the given sizes, in turn.
unsigned fed(const std::string& s, const std::vector<std::size_t>& sizes)
{
    tarnolex::crcstream crc;
    // The sizes are used in rotation and the last piece is cut to what remains. The list must not
    // be empty, because of the modulo, and must hold a size above 0, or the loop would never end.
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
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    const std::string plain = bytes(200000, 70, rng);
    std::string marked = plain;
    marked[150000] = '\x1A';  // the end mark, with bytes after it
    std::string lateline = plain;
    // The 71 bytes replaced are the 70 of the first line and its line feed. The new line has
    // 40001, so even a piece of 40000 bytes ends before its line feed.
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
    // Nothing is covered until a line feed has passed, so the value stays 0.
    EXPECT_EQ(fed("no line feed at all", {5}), 0u);
    // Pieces of 4 put the end of the first line inside the third piece, "\r\n12", and the end mark
    // last in the fifth. Neither the first line nor the bytes from the mark on may count.
    EXPECT_EQ(fed(";A first\r\n123456789\x1A\r\n", {4}), 0x31C3u);  // the check value
}

namespace {

using harness::command;
using harness::expectsays;
using harness::logholds;
using harness::msg;
using harness::verification;

}  // namespace

// ---- -ver ---------------------------------------------------------------------

TEST(ver, verdicts)
{
    const std::string rest = "123456789";  // CRC 12739
    // The rows agree with a stated CRC read from the five characters before the line end. In "005
    // : 0" these are "5 : 0", read as 5, while nothing follows the line and the CRC is 0. The
    // number is not cut to 16 bits: 78275 is 65536 + 12739, yet it does not match 12739.
    struct Case {
        const char* name;
        std::string file;
        std::string verdict;
    } cases[] = {
        {"stated CRC, CR LF", ";A Net Nodelist -- Day number 005 : 12739\r\n" + rest, expected::crcok},
        {"stated CRC, LF only", ";A Net Nodelist -- Day number 005 : 12739\n" + rest, expected::crcok},
        {"one byte changed", ";A Net Nodelist -- Day number 005 : 12739\r\n123456780", expected::badcrc},
        {"leading zero", ";A h : 01234\r\n" + std::string("x"), expected::badcrc},
        {"fewer than five digits read from the colon", ";A h : 123\r\nabc", expected::badcrc},
        {"fewer digits pass only a CRC of 0", ";A h : 123\r\n", expected::crcok},
        {"day number and one digit give 5", ";A h 005 : 0\r\n", expected::badcrc},
        {"above 65535 never matches", ";A h : 78275\r\n" + rest, expected::badcrc},
        {"negative never matches", ";A h :-0000\r\n", expected::crcok},
        {"short first line read whole", "0\r\n", expected::crcok},
        {"empty file", "", expected::badcrc},
        {"no line feed", "abc", expected::badcrc},
        {"only 0x1A bytes", "\x1A\x1A\x1A", expected::badcrc},
        {"0x1A ends the covered bytes", ";A h : 12739\r\n" + rest + "\x1Agarbage\r\n", expected::crcok},
        {"long first line", std::string(400, 'h') + " : 12739\r\n" + rest, expected::crcok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        sb.write("nodelist.005", c.file);
        // The extra argument must change nothing. The status is 0 for either verdict, as a bad CRC
        // is a result and not a failure of the run.
        harness::result r = sb.run({"-ver", "nodelist.005", "ignored"});
        EXPECT_EQ(r.status, 0);
        expectsays(r, command("-ver") + verification("nodelist.005", std::string(c.verdict) == expected::crcok));
    }
}

TEST(ver, open_and_read_failures_give_255_and_no_verdict)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    harness::result r = sb.run({"-ver", "missing.005"});
    EXPECT_EQ(r.status, 255);
    expectsays(r, command("-ver") + harness::verifying("missing.005") +
                      msg(expected::cantopen, "No such file or directory"));
    // A directory can be opened but not read, which reaches the second kind of failure. Its
    // message carries the file name, where the open failure carries the system's error text.
    sb.mkdir("dir.005");
    r = sb.run({"-ver", "dir.005"});
    EXPECT_EQ(r.status, 255);
    expectsays(r, command("-ver") + harness::verifying("dir.005") + msg(expected::cantread, "dir.005"));
}

TEST(ver, capitalised_file_is_found)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.write("NODELIST.005", harness::stamped(";A h : ", "Zone,2,Z\r\n\x1A"));
    harness::result r = sb.run({"-ver", "nodelist.005"});
    EXPECT_EQ(r.status, 0);
    // Only the verdict is looked for, so the test leaves open in which spelling the file name is
    // reported.
    EXPECT_NE(r.console.find(harness::msg(expected::crcok).console()), std::string::npos);
}

TEST(ver, real_nodelists_pass_and_altered_copies_fail)
{
    for (const char* kind : {"crc-ok", "crc-bad"}) {
        SCOPED_TRACE(kind);
        const auto entries = harness::manifest(kind);
        // Without this an empty manifest would let the test pass with nothing checked.
        ASSERT_FALSE(entries.empty());
        const bool ok = std::string(kind) == "crc-ok";
        for (const auto& e : entries) {
            SCOPED_TRACE(e.at(0));
            harness::sandbox sb;
            sb.write("tarnolex.cfg", "");
            // The sandbox provides just the configuration. The list is read from where the real
            // data is kept.
            harness::result r = sb.run({"-ver", harness::realdata(e.at(0))});
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(logholds(r, verification(harness::realdata(e.at(0)), ok))) << r.console;
        }
    }
}
