// tarnolex-weekly's programs of -x, end to end: run with the current list's absolute path
// after the shared locks, again until each has succeeded for the list and products as
// they are, bounded in output and time, ended with their group at -t or when the run is.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using namespace weeklykit;

// The tqwNet list of day 325 and, in the inbound, the zipped nodediff that makes 332.
void hookweek(const harness::sandbox& sb)
{
    week325(sb);
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
}

// Whether a process of this number still lives (a zombie of ours counts as gone).
bool alive(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0 && harness::state(pid) != 'Z';
}

// The numbers a program wrote into a file of the sandbox, one a line.
std::vector<pid_t> pids(const harness::sandbox& sb, const std::string& rel)
{
    std::vector<pid_t> out;
    std::string text = sb.exists(rel) ? sb.read(rel) : "";
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        out.push_back(static_cast<pid_t>(std::stol(text.substr(at, nl - at))));
    }
    return out;
}

TEST(weeklyhooks, each_program_runs_until_it_has_succeeded_for_the_list_and_products_as_they_are)
{
    harness::sandbox sb;
    hookweek(sb);
    harness::executable(sb, "compile",
                        "#!/bin/sh\necho \"$1\" >>compiled\necho compiled \"$1\"\necho warned >&2\n");
    harness::executable(sb, "broken", "#!/bin/sh\necho try >>tried\nexit 3\n");
    const std::string list = sb.path("nodelist/nodelist.332");
    std::vector<std::string> args = {"-i", "inbound",          "-z", "1337",
                                     "-x", sb.path("compile"), "-x", sb.path("broken")};
    harness::result r = weekly(sb, args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(sb.read("compiled"), list + "\n");
    EXPECT_NE(r.console.find(expected::runner + sb.path("compile") + ": compiled " + list + "\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(sb.read("tarnolex.log").find("- " + expected::runner + sb.path("compile") + ": warned\n"),
              std::string::npos);
    EXPECT_EQ(r.errout, expected::runner + expected::progfailed + sb.path("broken") + " (statut 3)\n");
    // nothing new: the one that failed runs again, the other not (-n says so first)
    std::vector<std::string> dry = args;
    dry.push_back("-n");
    r = weekly(sb, dry);
    EXPECT_NE(r.console.find(expected::runner + expected::wouldrun + sb.path("broken") + " "), std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find(expected::wouldrun + sb.path("compile")), std::string::npos) << r.console;
    r = weekly(sb, args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(sb.read("compiled"), list + "\n");
    EXPECT_EQ(sb.read("tried"), "try\ntry\n");
    // mended, it succeeds once, then rests
    harness::executable(sb, "broken", "#!/bin/sh\necho try >>tried\n");
    EXPECT_EQ(weekly(sb, args).status, 0);
    EXPECT_EQ(weekly(sb, args).status, 0);
    EXPECT_EQ(sb.read("tried"), "try\ntry\ntry\n");
    EXPECT_EQ(sb.read("compiled"), list + "\n");
    // a product that changed alone (here one more), and a program new to the set-up: both
    // run for the list
    harness::executable(sb, "added", "#!/bin/sh\necho \"$1\" >newcomer\n");
    args.insert(args.end(), {"-l", "-x", sb.path("added")});
    r = weekly(sb, args);
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(sb.read("compiled"), list + "\n" + list + "\n");
    EXPECT_EQ(sb.read("newcomer"), list + "\n");
}

TEST(weeklyhooks, a_dry_run_names_the_programs_a_real_run_starts_with_every_product)
{
    // the changes of -c are made only with a new list; in the weeks between, the file of the
    // last one stays and counts among the products as before
    harness::sandbox sb;
    hookweek(sb);
    harness::executable(sb, "compile", "#!/bin/sh\necho \"$1\" >>compiled\n");
    std::vector<std::string> args = {"-i", "inbound",         "-z", "1337", "-l", "-a", "-b", "-c", "-j",
                                     "-x", sb.path("compile")};
    harness::result r = weekly(sb, args);
    ASSERT_EQ(r.status, 0) << r.errout;
    ASSERT_TRUE(sb.exists("nodelist/nodelist.changes"));
    // nothing new: -n names no program, and the real run starts none
    std::vector<std::string> dry = args;
    dry.push_back("-n");
    r = weekly(sb, dry);
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.console.find(expected::wouldrun), std::string::npos) << r.console;
    r = weekly(sb, args);
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.console.find("lance: "), std::string::npos) << r.console;
    EXPECT_EQ(sb.read("compiled"), sb.path("nodelist/nodelist.332") + "\n");
}

TEST(weeklyhooks, the_programs_of_a_run_killed_before_them_run_in_the_next_run)
{
    harness::sandbox sb;
    hookweek(sb);
    harness::executable(sb, "killer", "#!/bin/sh\nkill -9 $PPID\n");
    harness::executable(sb, "compile", "#!/bin/sh\necho \"$1\" >>compiled\n");
    EXPECT_EQ(weekly(sb, {"-i", "inbound", "-x", sb.path("killer"), "-x", sb.path("compile")}).status, 137);
    EXPECT_FALSE(sb.exists("compiled"));
    harness::result r = weekly(sb, {"-i", "inbound", "-x", sb.path("compile")});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(sb.exists("compiled") ? sb.read("compiled") : "", sb.path("nodelist/nodelist.332") + "\n");
}

TEST(weeklyhooks, programs_run_after_nodepath_and_diffpath_are_unlocked_and_the_working_directory_is_not)
{
    harness::sandbox sb;
    hookweek(sb);
    harness::executable(sb, "probe",
                        "#!/bin/sh\n"
                        "for d in nodelist nodediff; do flock -n \"$d\" true && echo \"$d free\" >>probed; done\n"
                        "flock -n tarnolex-weekly.lock true || echo 'lock held' >>probed\n");
    harness::result r = weekly(sb, {"-i", "inbound", "-x", sb.path("probe")});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(sb.read("probed"), "nodelist free\nnodediff free\nlock held\n");
}

TEST(weeklyhooks, forty_megabytes_of_output_are_read_and_cut_with_a_word)
{
    harness::sandbox sb;
    hookweek(sb);
    harness::executable(sb, "chatty", "#!/bin/sh\nyes 'a line the program writes' | head -c 40000000\n");
    auto t = std::chrono::steady_clock::now();
    harness::result r = weekly(sb, {"-i", "inbound", "-x", sb.path("chatty")});
    auto took = std::chrono::steady_clock::now() - t;
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_LT(took, std::chrono::seconds(20));  // a bound against a hang, not a speed check
    const std::string me = expected::runner + sb.path("chatty") + ": ";
    EXPECT_NE(r.console.find(me + "sortie coupee apres 65536 octets (39934464 de plus ignores)\n"),
              std::string::npos);
    EXPECT_LT(r.console.size(), std::size_t(200000));
    EXPECT_LT(sb.read("tarnolex.log").size(), std::size_t(300000));
}

TEST(weeklyhooks, control_characters_of_a_programs_output_are_shown_escaped)
{
    harness::sandbox sb;
    hookweek(sb);
    harness::executable(sb, "noisy", "#!/bin/sh\nprintf 'esc\\033[2J nul\\000 cr\\rend\\r\\ntab\\there\\n'\n");
    harness::result r = weekly(sb, {"-i", "inbound", "-x", sb.path("noisy")});
    EXPECT_EQ(r.status, 0) << r.errout;
    const std::string me = expected::runner + sb.path("noisy") + ": ";
    EXPECT_NE(r.console.find(me + "esc\\x1b[2J nul\\x00 cr\\x0dend\n" + me + "tab\there\n"), std::string::npos)
        << r.console;
    EXPECT_EQ(sb.read("tarnolex.log").find('\033'), std::string::npos);
}

// A program that never ends, and what it started: both gone when the run ends, whether
// the time limit or a signal to the run ended it.
TEST(weeklyhooks, a_program_that_never_ends_is_ended_with_its_group_at_the_limit_or_with_the_run)
{
    const std::string forever = "#!/bin/sh\nsleep 1000 &\necho $! >>pids\necho $$ >>pids\nwait\n";
    {
        SCOPED_TRACE("-t 1");
        harness::sandbox sb;
        hookweek(sb);
        harness::executable(sb, "forever", forever);
        harness::result r = weekly(sb, {"-i", "inbound", "-t", "1", "-x", sb.path("forever")});
        EXPECT_EQ(r.status, 4);
        EXPECT_NE(r.errout.find(expected::runner + "programme " + expected::stoppedafter +
                                "1 secondes (-t): " + sb.path("forever") + "\n" + expected::runner +
                                expected::progfailed + sb.path("forever") + " (signal 15)\n"),
                  std::string::npos)
            << r.errout;
        std::vector<pid_t> left = pids(sb, "pids");
        ASSERT_EQ(left.size(), 2u);
        for (pid_t p : left) {
            EXPECT_FALSE(alive(p)) << p;
        }
    }
    {
        SCOPED_TRACE("SIGTERM");
        harness::sandbox sb;
        hookweek(sb);
        harness::executable(sb, "forever", forever);
        pid_t run = spawn(sb, runnerenv(sb), {"-i", "inbound", "-x", sb.path("forever")});
        for (int i = 0; i < 500 && pids(sb, "pids").size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(run, SIGTERM);
        EXPECT_EQ(waitfor(run), 143);
        std::vector<pid_t> left = pids(sb, "pids");
        ASSERT_EQ(left.size(), 2u);
        for (pid_t p : left) {
            for (int i = 0; i < 100 && alive(p); ++i) {  // the group's last one may be reaped late
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_FALSE(alive(p)) << p;
        }
        EXPECT_NE(sb.read("bg.out").find(expected::interrupted + " SIGTERM"), std::string::npos);
    }
}

}  // namespace
