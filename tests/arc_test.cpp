// The archiver call: two plain arguments, no shell, the archive-name rule.
#include "common.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnolex;

namespace {

// A recording archiver: one line per argument in args.txt of its directory.
std::string recorder(const harness::sandbox& sb)
{
    sb.write("rec.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/args.txt\"; done\n");
    chmod(sb.path("rec.sh").c_str(), 0755);
    return sb.path("rec.sh");
}

}  // namespace

TEST(archname, third_character_from_the_end_becomes_z)
{
    EXPECT_EQ(archname("dir/nodelist.130"), "dir/nodelist.z30");
    EXPECT_EQ(archname("zone_2.123"), "zone_2.z23");
    EXPECT_EQ(archname("reg_24.005"), "reg_24.z05");
    EXPECT_EQ(archname("ab"), "ab");
}

TEST(zip_cmp, two_plain_arguments_in_order)
{
    harness::sandbox sb;
    zip_cmd = recorder(sb);
    const char* const names[] = {"plain.130", "with blank.130", "semi;colon.130", "$(touch pwned).130",
                                 "quote'\"s.130", "caf\xC3\xA9.130"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        std::remove(sb.path("args.txt").c_str());
        std::string file = sb.path(n);
        zip_cmp(archname(file), file);
        EXPECT_EQ(sb.read("args.txt"), archname(file) + "\n" + file + "\n");
    }
    EXPECT_FALSE(sb.exists("pwned"));
    zip_cmd.clear();
}

TEST(zip_cmp, empty_or_missing_archiver_starts_nothing)
{
    harness::sandbox sb;
    zip_cmd.clear();
    zip_cmp("a.z01", "a.001");  // nothing to start
    zip_cmd = sb.path("no-such-archiver");
    zip_cmp("a.z01", "a.001");  // fails to start: ignored
    zip_cmd.clear();
    SUCCEED();
}
