// tarnolex-weekly's own files in the working directory, end to end: the lock and the log
// are regular files opened without following a link or waiting, the log is taken under
// the lock (one run's record is never cut by another's), ends with the run's status and
// starts anew past 1 MiB.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace weeklykit;

// Waits for a process for at most 10 seconds; its status, or -1 (killed) when it ran longer.
int within(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

TEST(weeklywork, a_lock_or_log_that_is_no_regular_file_is_status_1_and_said_never_followed_or_waited_on)
{
    struct Case {
        const char* name;
        const char* file;
        bool fifo;  // else a symlink to a file outside
        std::string said;
    };
    const Case cases[] = {
        {"a fifo lock", "tarnolex-weekly.lock", true,
         expected::nolock + ": DIR/tarnolex-weekly.lock: " + expected::notregular},
        {"a symlinked lock", "tarnolex-weekly.lock", false,
         expected::nolock + ": DIR/tarnolex-weekly.lock: " + expected::symlinked},
        {"a fifo log", "tarnolex.log", true, expected::nolog + ": DIR/tarnolex.log: " + expected::notregular},
        {"a symlinked log", "tarnolex.log", false, expected::nolog + ": DIR/tarnolex.log: " + expected::symlinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        week325(sb);
        sb.write("elsewhere.log", "another program's log\n");
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(sb.path(c.file).c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::symlink("elsewhere.log", sb.path(c.file).c_str()), 0);
        }
        pid_t pid = spawn(sb, runnerenv(sb), {"-z", "1337"});
        EXPECT_EQ(within(pid), 1);
        std::string said = c.said;
        said.replace(said.find("DIR"), 3, sb.dir());
        EXPECT_NE(sb.read("bg.err").find(expected::runner + said + "\n"), std::string::npos) << sb.read("bg.err");
        EXPECT_EQ(sb.read("elsewhere.log"), "another program's log\n");
        EXPECT_FALSE(sb.exists("nodelist/zone_1337.325"));
    }
}

TEST(weeklywork, a_second_run_writes_nothing_into_the_first_runs_record)
{
    harness::sandbox sb;
    week325(sb);
    ASSERT_EQ(weekly(sb, {"-z", "1337"}).status, 0);
    const std::string before = sb.read("tarnolex.log");
    // the first run still going: it holds the working directory's lock
    int fd = ::open(sb.path("tarnolex-weekly.lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    harness::result r = weekly(sb, {"-z", "1337"});
    ::close(fd);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.errout.find("deja en cours"), std::string::npos) << r.errout;
    EXPECT_EQ(sb.read("tarnolex.log"), before);
    std::string stamped = harness::stamps(before);
    EXPECT_EQ(stamped.substr(stamped.size() - 41), "hh:mm:ss- " + expected::runner + expected::endstatus + "0\n");
}

TEST(weeklywork, the_log_past_one_mebibyte_starts_anew_and_the_old_one_is_kept)
{
    harness::sandbox sb;
    week325(sb);
    const std::string old(std::size_t(1) << 20, 'o');
    sb.write("tarnolex.log", old + "\n");
    sb.write("tarnolex.log.1", "the generation before\n");
    ASSERT_EQ(weekly(sb, {"-z", "1337"}).status, 0);
    EXPECT_EQ(sb.read("tarnolex.log.1"), old + "\n");
    std::string log = harness::stamps(sb.read("tarnolex.log"));
    EXPECT_EQ(log.rfind(harness::header, 0), 0u) << log.substr(0, 100);
    EXPECT_LT(log.size(), std::size_t(4096));
    // at the limit itself it is kept
    sb.write("tarnolex.log", old);
    ASSERT_EQ(weekly(sb, {"-z", "1337"}).status, 0);
    EXPECT_EQ(sb.read("tarnolex.log").compare(0, old.size(), old), 0);
    EXPECT_EQ(sb.read("tarnolex.log.1"), old + "\n");
}

}  // namespace
