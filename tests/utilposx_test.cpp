// Text helpers, the number reader, entry names, numbered names and the scan.
#include "common.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <memory>

using namespace tarnolex;

// The split is at the first dot, so "nodelist.005.bak" gives 5 and ignores the "bak". The day is
// the number the extension begins with: "12a" gives 12, " 42" gives 42 and "z23" gives 0. A day of
// 0 therefore also stands for a name without a day.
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
        // No case expects -99, so a splitname that left day unset would fail even where 0 is
        // wanted.
        int day = -99;
        splitname(c.name, base, day);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(day, c.day);
    }
}

// Blanks may stand before the sign but not after it, a leading zero does not mean octal, and a
// number too large for an int stops at the nearest limit. The result says whether there were
// digits, since a text without them also sets the value to 0.
TEST(readnum, reads_as_percent_d_without_overflow)
{
    struct Case {
        const char* text;
        int value;
        bool digits;
    } cases[] = {
        {"123", 123, true},
        {"  42x", 42, true},
        {"+7", 7, true},
        {"-12", -12, true},
        {"\t\n 9", 9, true},
        {"", 0, false},
        {"abc", 0, false},
        {"-", 0, false},
        {"- 5", 0, false},
        {"01234", 1234, true},
        {"99999999999999999999", 2147483647, true},
        {"-99999999999999999999", -2147483647 - 1, true},
        {"12 34", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int v = -1;
        EXPECT_EQ(readnum(c.text, v), c.digits);
        EXPECT_EQ(v, c.value);
        // The form without an output argument must give the same value, 0 when there are no
        // digits.
        EXPECT_EQ(readnum(c.text), c.value);
    }
}

// "NODEDIFF.0123" gives 12 because reading ends after "012". The dot in "dir.x/nodediff" belongs
// to the directory and does not count. Without a day the result is false and day becomes 0, which
// the start value of -1 makes visible.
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

// The directory is put in front as it stands, so it brings its own separator. Three digits are a
// minimum width: 7 is padded to 007, while 1000 keeps its four digits.
TEST(numbered, three_digits_at_least)
{
    EXPECT_EQ(numbered("dir/", "nodelist", 7), "dir/nodelist.007");
    EXPECT_EQ(numbered("", "nodediff", 130), "nodediff.130");
    EXPECT_EQ(numbered("/n/", "x", 1000), "/n/x.1000");
}

TEST(helpers, strlow_and_nounder_touch_only_their_bytes)
{
    // In Latin-1 the bytes \xC9 and \xDA are capital letters. They must come through unchanged, so
    // lower-casing may not follow such a character set.
    std::string s = "ABC xyz_Z\x80\xC9\xDA";
    strlow(s);
    EXPECT_EQ(s, "abc xyz_z\x80\xC9\xDA");
    nounder(s);
    EXPECT_EQ(s, "abc xyz z\x80\xC9\xDA");
    std::string plain = "no underscore";
    nounder(plain);
    EXPECT_EQ(plain, "no underscore");
}

namespace {

// Shows the calling order of lookfor: a directory starts the scan, a null directory asks for the
// next entry, and an empty name marks the end. The names are sorted because a directory has no
// fixed order.
std::vector<std::string> scanall(const std::string& dir)
{
    std::vector<std::string> names;
    std::string name;
    for (lookfor(&dir, &name); !name.empty(); lookfor(nullptr, &name)) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(lookfor, delivers_every_entry_lower_cased)
{
    harness::sandbox sb;
    sb.write("NODELIST.123", "x");
    sb.write("nodediff.130", "x");
    sb.mkdir("nodelist.200");
    std::vector<std::string> want = {".", "..", "nodediff.130", "nodelist.123", "nodelist.200"};
    EXPECT_EQ(scanall(sb.dir()), want);
    EXPECT_EQ(scanall(sb.dir() + "///"), want);  // trailing separators are ignored
}

TEST(lookfor, missing_directory_and_early_close)
{
    // The old text must be cleared on failure, because loops like the one in scanall end on an
    // empty name.
    std::string name = "junk";
    std::string missing = "/nonexistent-tarnolex-dir/";
    lookfor(&missing, &name);
    EXPECT_EQ(name, "");
    harness::sandbox sb;
    sb.write("a", "");
    std::string dir = sb.dir();
    lookfor(&dir, &name);
    EXPECT_FALSE(name.empty());
    lookfor(nullptr, nullptr);  // closing early
    lookfor(nullptr, nullptr);  // and again, with nothing open
    lookfor(nullptr, &name);
    EXPECT_EQ(name, "");
}

TEST(lookfor, empty_text_is_the_current_directory_and_slash_the_root)
{
    // "//" loses its trailing separators but must not shrink to the empty text, which means the
    // current directory.
    std::string empty, root = "//", name;
    std::vector<std::string> here;
    for (lookfor(&empty, &name); !name.empty(); lookfor(nullptr, &name)) {
        here.push_back(name);
    }
    EXPECT_NE(std::find(here.begin(), here.end(), "."), here.end());
    // the root's entries as this process reads them (under an emulator with a
    // target root of its own, that root's)
    std::vector<std::string> slash, want;
    for (lookfor(&root, &name); !name.empty(); lookfor(nullptr, &name)) {
        slash.push_back(name);
    }
    // The holder closes the directory on each way out, and does nothing when opendir gave null.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir("/"), ::closedir);
    ASSERT_TRUE(d);
    while (dirent* e = ::readdir(d.get())) {
        want.push_back(e->d_name);
    }
    std::sort(slash.begin(), slash.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(slash, want);
}
