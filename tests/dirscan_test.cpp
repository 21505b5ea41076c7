// The directory scan: every entry, lower-cased; a missing directory; an early close.
#include "dirscan.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace tarnolex;

namespace {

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
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir("/"), ::closedir);
    ASSERT_TRUE(d);
    while (dirent* e = ::readdir(d.get())) {
        want.push_back(e->d_name);
    }
    std::sort(slash.begin(), slash.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(slash, want);
}
