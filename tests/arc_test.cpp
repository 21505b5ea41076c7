// The archiver call: two plain arguments, no shell, the archive-name rule.
#include "arc.h"
#include "common.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

using namespace tarnolex;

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
    zip_cmd = harness::recorder(sb);
    const char* const names[] = {"plain.130",          "with blank.130", "semi;colon.130",
                                 "$(touch pwned).130", "quote'\"s.130",  "caf\xC3\xA9.130"};
    std::vector<std::vector<std::string>> calls;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        std::string file = sb.path(n);
        zip_cmp(archname(file), file);
        calls.push_back({archname(file), file});
        EXPECT_EQ(harness::calls(sb), calls);
    }
    EXPECT_FALSE(sb.exists("pwned"));
    zip_cmd.clear();
}

// No archiver, one that cannot be started and one that fails: the call comes
// back to this process, with nothing left to reap, no file made and the file
// untouched.
TEST(zip_cmp, empty_missing_or_failing_archiver_is_ignored)
{
    harness::sandbox sb;
    sb.write("a.001", "the file");
    const pid_t self = ::getpid();
    for (const std::string& cmd :
         {std::string(), sb.path("no-such-archiver"), std::string("no-such-archiver"), std::string("false")}) {
        SCOPED_TRACE("zippack '" + cmd + "'");
        zip_cmd = cmd;
        zip_cmp(sb.path("a.z01"), sb.path("a.001"));
        ASSERT_EQ(::getpid(), self);
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        EXPECT_EQ(sb.list(), std::vector<std::string>{"a.001"});
        EXPECT_EQ(sb.read("a.001"), "the file");
    }
    zip_cmd.clear();
}
