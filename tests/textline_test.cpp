// One reading of a nodelist line: line ends, comma fields, the byte search,
// blanks and the last-dot cut.
#include "textline.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

using namespace tarnolex;

// A CR goes with chomp only when an LF follows it: "a,b\r" comes back whole, and "a,b\r\r\n" keeps
// its first CR. A CR inside the line stays under both functions.
TEST(textline, line_ends_one_or_all)
{
    // chomp cuts one LF and one CR before it (the listings' line); chompall
    // cuts every CR and LF at the end (a keyword's field, a stated CRC).
    struct Case {
        std::string line, one, all;
    } cases[] = {
        {"a,b\r\n", "a,b", "a,b"},
        {"a,b\n", "a,b", "a,b"},
        {"a,b", "a,b", "a,b"},
        {"a,b\r\r\n", "a,b\r", "a,b"},
        {"a,b\n\n", "a,b\n", "a,b"},
        {"a,b\r", "a,b\r", "a,b"},
        {"a\rb\n", "a\rb", "a\rb"},
        {"\r\n", "", ""},
        {"\n", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(chomp(c.line), c.one);
        EXPECT_EQ(chompall(c.line), c.all);
    }
}

TEST(textline, fields_drop_the_empty_ones)
{
    // Longname puts commas at bytes 73, 146 and 217, each in a different 64-byte window. The two
    // last cases test the edges: 'a' at byte 63 ends the first window and 'b' at 128 begins the
    // third, then 'a' at 64 follows a window of commas alone.
    const std::string longname(70, 'n');  // the fields around it cross 64-byte windows
    struct Case {
        std::string line;
        std::size_t most;
        std::vector<std::string> want;
    } cases[] = {
        {"Hub,100,North_Board,Paris,First_Sysop,33-1-234-567-890,300,XA",
         9,
         {"Hub", "100", "North_Board", "Paris", "First_Sysop", "33-1-234-567-890", "300", "XA"}},
        {",5,South_Board,Lyon", 9, {"5", "South_Board", "Lyon"}},
        {"Pvt,7,East_Board,,Third_Sysop", 9, {"Pvt", "7", "East_Board", "Third_Sysop"}},
        {"Hub,100,North_Board,Paris", 2, {"Hub", "100"}},
        {",,,Zone,,,2,,", 9, {"Zone", "2"}},
        {"no comma at all", 3, {"no comma at all"}},
        {",,,", 3, {}},
        {"", 3, {}},
        {"a,b", 0, {}},
        {",1," + longname + ",x," + longname + "," + longname + ",y",
         9,
         {"1", longname, "x", longname, longname, "y"}},
        {std::string(63, ',') + "a" + std::string(64, ',') + "b,", 9, {"a", "b"}},
        {std::string(64, ',') + "a", 9, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " most " + std::to_string(c.most));
        // Nine slots match the largest `most` above; a case with a larger one needs a larger
        // array.
        std::string_view got[9];
        std::size_t n = fields(c.line, got, c.most);
        EXPECT_EQ(std::vector<std::string>(got, got + n), c.want);
    }
}

TEST(textline, bytemask_marks_the_bytes_read_and_no_others)
{
    // The fixed seed gives the same bytes on every run, so a failing `at` and `n` can be tried
    // again.
    std::mt19937 gen(12);
    std::string bytes(200, '\0');
    for (char& b : bytes) {
        b = "\n,a\x8A\xAC"[gen() % 5];  // with bytes that differ from ',' and LF by the top bit
    }
    for (char c : {'\n', ','}) {
        // Sixteen starting offsets cover unaligned reads.
        for (std::size_t at = 0; at < 16; ++at) {
            // Lengths past 64 must give the same mask as 64.
            for (std::size_t n = 0; n <= 80; ++n) {
                std::uint64_t want = 0;
                for (std::size_t i = 0; i < n && i < 64; ++i) {
                    // Bit i stands for byte i. The cast comes before the shift, since a bool would
                    // shift as an int, too narrow for i up to 63.
                    want |= static_cast<std::uint64_t>(bytes[at + i] == c) << i;
                }
                ASSERT_EQ(bytemask(bytes.data() + at, n, c), want) << "at " << at << " n " << n;
            }
        }
    }
}

TEST(textline, blanks_and_the_last_dot)
{
    // isspace takes the int 0 to 255, as a negative char would be outside its domain.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(isblankc(static_cast<char>(c)), std::isspace(c) != 0) << c;
    }
    // The stem keeps its dot, and a name without one gives an empty stem. The directory is not set
    // aside: in "nl.d/nodelist" the cut falls at the directory's dot.
    struct Case {
        std::string path, stem;
    } cases[] = {
        {"C:\\NL\\NODELIST.005", "C:\\NL\\NODELIST."},
        {"nl.d/nodelist", "nl."},
        {"nodelist.005.bak", "nodelist.005."},
        {"nodelist", ""},
        {"nodelist.", "nodelist."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dotstem(c.path), c.stem) << c.path;
    }
}
