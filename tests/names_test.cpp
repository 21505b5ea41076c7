// Entry names: base and day, day numbers of paths, numbered names, letter case.

#include "names.h"
#include <gtest/gtest.h>

#include <string>

using namespace tarnolex;

// The base is the name up to its first dot, in lower case. The day is the number that the text
// after that dot starts with, so "005.bak" gives 5 and "12a" gives 12. A leading blank or minus
// sign is accepted, and text that starts with no number gives 0.
TEST(splitname, entry_names_give_base_and_day)
{
    struct Case {
        const char* name;
        const char* base;
        int day;
    } cases[] = {
        {"nodelist.123", "nodelist", 123},
        {"nodelist.007", "nodelist", 7},
        {"nodelist.7", "nodelist", 7},
        {"nodelist.z23", "nodelist", 0},
        {"nodelist.12a", "nodelist", 12},
        {"nodelist", "nodelist", 0},
        {".", "", 0},
        {"..", "", 0},
        {"NODELIST.123", "nodelist", 123},
        {"nodelist.005.bak", "nodelist", 5},
        {"nodelist. 42", "nodelist", 42},
        {"nodelist.-3", "nodelist", -3},
        {"nodelist.", "nodelist", 0},
        {"tqwnet.d32", "tqwnet", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base;
        // No case expects -99, so a splitname that left day unset would fail.
        int day = -99;
        splitname(c.name, base, day);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(day, c.day);
    }
}

// "0123" is cut to "012" and gives 12. A path without a day gives false and sets day to 0, which
// the -1 set before each call makes visible.
TEST(pathday, three_characters_after_the_last_dot)
{
    struct Case {
        const char* path;
        bool found;
        int day;
    } cases[] = {
        {"NODEDIFF.012", true, 12}, {"NODEDIFF.7", true, 7},      {"NODEDIFF.0123", true, 12},
        {"NODELIST.0051", true, 5}, {"dir.x/nodediff", false, 0}, {"nodediff", false, 0},
        {"nodediff.d32", false, 0}, {"a.b/n.130", true, 130},     {"nodediff.", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int day = -1;
        EXPECT_EQ(pathday(c.path, day), c.found);
        EXPECT_EQ(day, c.day);
    }
}

TEST(numbered, three_digits_at_least)
{
    EXPECT_EQ(numbered("dir/", "nodelist", 7), "dir/nodelist.007");
    EXPECT_EQ(numbered("", "nodediff", 130), "nodediff.130");
    // Three digits are a minimum width, so 1000 keeps all four.
    EXPECT_EQ(numbered("/n/", "x", 1000), "/n/x.1000");
}

// 0xC9 and 0xDA are capitals in Latin-1, so a strlow that followed such a locale would change
// them.
TEST(helpers, strlow_and_nounder_touch_only_their_bytes)
{
    std::string s = "ABC xyz_Z\x80\xC9\xDA";
    strlow(s);
    EXPECT_EQ(s, "abc xyz_z\x80\xC9\xDA");
    nounder(s);
    EXPECT_EQ(s, "abc xyz z\x80\xC9\xDA");
    std::string plain = "no underscore";
    nounder(plain);
    EXPECT_EQ(plain, "no underscore");
}
