// The archiver call: two plain arguments, no shell, the archive-name rule.
#include "arc.h"
#include "common.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

// runprog: the output kept to the limit and the rest counted, a program that cannot
// be started, one still running at the limit ended with what it started, the
// directory it starts in.
TEST(runprog, output_bounded_time_bounded_and_its_directory)
{
    harness::sandbox sb;
    sb.mkdir("sub");
    proglimits lim;
    lim.most = 10;
    progrun p = runprog({"sh", "-c", "printf 0123456789abcdef; exit 3"}, lim);
    EXPECT_EQ(p.output, "0123456789");
    EXPECT_EQ(p.cut, 6);
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 3);
    EXPECT_FALSE(p.timedout);

    p = runprog({sb.path("no-such-program")}, lim);
#ifndef TARNOLEX_EMULATOR  // under qemu-user the program starts and ends with 127
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.err, ENOENT);
#endif

    lim.most = 4096;
    lim.seconds = 1;
    lim.dir = sb.path("sub");
    p = runprog({"sh", "-c", "pwd; sleep 1000 & echo $! >child; wait"}, lim);
    EXPECT_TRUE(p.timedout);
    EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == SIGTERM);
    EXPECT_EQ(p.output.substr(p.output.rfind('/') + 1), "sub\n");
    pid_t child = static_cast<pid_t>(std::stol(sb.read("sub/child")));
    for (int i = 0; i < 100 && ::kill(child, 0) == 0 && harness::state(child) != 'Z'; ++i) {
        ::usleep(10000);
    }
    EXPECT_TRUE(::kill(child, 0) != 0 || harness::state(child) == 'Z');
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to reap
    EXPECT_EQ(errno, ECHILD);
}
