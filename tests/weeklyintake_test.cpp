// tarnolex-weekly end to end: what arrived told by its bytes, one rule for the next list,
// the current list never missing, every network's names; on the real data.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace weeklykit;

using harness::crcholds;
using harness::inpath;

const std::string head = "othernets/tqwnet_2026-08-21_head/";
// Joined directly to a file name by its users, so the trailing slash has to stay.
const std::string z2014 = "fidonet/2014_node-fidonet-nodelist/";

// The text with its first `from` replaced by `to`.
std::string with(std::string text, const std::string& from, const std::string& to)
{
    // When `from` does not occur, the text comes back unchanged and nothing says so. A caller that
    // depends on the replacement must check for the pattern itself, as the test that falsifies the
    // record's " 380\n" does before calling.
    std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A file's first line, without its line end.
std::string firstof(const std::string& bytes)
{
    // Without a line feed, find gives npos and substr takes the whole text as the line. A single
    // carriage return at its end is dropped, so the header of a CR LF list can be compared with a
    // line of the console.
    std::string line = bytes.substr(0, bytes.find('\n'));
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// A real list whose first line states another header text, its CRC made right.
std::string reheaded(const std::string& list, const std::string& first)
{
    // `first` takes the place of everything up to and including the first line feed. The headers
    // passed in end in "Day number NNN : ", the text before the CRC. If the list had no line feed,
    // npos + 1 would wrap to 0 and the whole text would be kept as the body.
    return harness::stamped(first, list.substr(list.find('\n') + 1));
}

// A real list without the date of its first line, its CRC made right.
std::string dateless(const std::string& list)
{
    // Two pieces of the old first line are joined: what precedes "for ", then "-- Day number NNN :
    // " up to the blank after the last colon. ";A FidoNet Nodelist for <date> -- Day number 003 :
    // <crc>" thus becomes ";A FidoNet Nodelist -- Day number 003 : ". The old CRC has to go
    // because it covered other bytes. A header without "-- Day number " makes substr throw.
    std::string first = list.substr(0, list.find('\n') + 1);
    std::size_t from = first.find("for "), to = first.find("-- Day number ");
    return reheaded(list, first.substr(0, from) + first.substr(to, first.rfind(':') + 2 - to));
}

// The sample configuration with these directories and names.
void config(const harness::sandbox& sb, const std::string& dir, const std::string& names)
{
    // `dir` is a plain prefix: empty for the sandbox itself, or with its slash as in "one/".
    // `names` must end in a line feed, or "autocheck" would run on into its last line.
    sb.write(dir + "tarnolex.cfg", names + "autocheck\n");
}

// The sandbox of a tqwNet week: the sample configuration, `list` of the real chain as the
// current nodelist/nodelist.DAY, an empty inbound.
void tqwweek(const harness::sandbox& sb, const std::string& list)
{
    // This configuration names the lists nodelist and the nodediffs nodediff, whatever the
    // network, so the FidoNet tests use the same set-up.
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    for (const char* d : {"nodelist", "nodediff", "inbound"}) {
        sb.mkdir(d);
    }
    // The last three characters of `list` must be its day: "tqwnet.360" becomes
    // nodelist/nodelist.360. The file takes the configured base name and keeps the real bytes.
    sb.copy(harness::realdata(list), "nodelist/nodelist." + list.substr(list.size() - 3));
}

// ---- a re-issued list: its name always holds the old or the new one ------------------------

// Runs the runner under strace, which sends `sig` at the `n`-th call of `call`; its status.
int killedat(const harness::sandbox& sb, const std::vector<std::string>& args, const std::string& call, int n,
             const char* sig)
{
    // The trace goes to /dev/null and -qq silences strace's own messages, so what remains is the
    // runner's output. For the third rename and KILL the last option reads
    // "inject=rename:signal=KILL:when=3". If the run makes fewer such calls, nothing is injected
    // and it ends by itself.
    std::vector<std::string> argv = {"strace", "-qq",
                                     "-o",     "/dev/null",
                                     "-e",     "trace=" + call,
                                     "-e",     "inject=" + call + ":signal=" + sig + ":when=" + std::to_string(n)};
    // The runner's command has to follow the options, since strace takes the first word that is
    // not an option as the program to start.
    for (const std::string& a : runner(args)) {
        argv.push_back(a);
    }
    // strace ends the way the program it traced ended, so a killed run is seen here as 128 plus
    // the signal's number.
    return tool(sb, argv, runnerenv(sb)).status;
}

// For each signal and each system call, n counts up from 1. Every n gets a fresh sandbox, a run
// ended at that call, a look at what is left under the list's name, and then an undisturbed run
// that must finish the work. The first n beyond the run's last such call closes the series.
TEST(weeklyintake, a_reissued_list_killed_at_every_step_leaves_the_old_or_the_new_one_under_its_name)
{
    // the first compile of 360 is current; the final compile and the real d02 made on it arrive
    harness::sandbox probe;
    // Finding strace in the path is not enough, since a system may forbid tracing. Tracing `true`
    // once settles it, and without tracing the test returns early and passes.
    if (!inpath("strace") || tool(probe, {"strace", "-qq", "-o", "/dev/null", "true"}).status != 0) {
        std::cout << "strace cannot trace here: the kills at every step are not tried\n";
        return;
    }
#if defined(TARNOLEX_EMULATOR) || defined(TARNOLEX_SANITIZED)
    // an emulator is what strace would trace; a sanitizer's leak check fails under a tracer
    std::cout << "the runner runs under an emulator or a sanitizer: the kills at every step are not tried\n";
    return;
#endif
    // Both compiles carry day 360 but differ in their bytes, so the contents, not the name, tell
    // which one is installed.
    const std::string first = real(firstcompile + "tqwnet.360"), final = real(tqwnet + "tqwnet.360");
    // Called once for each kill: a sandbox that already had a run in it would make other calls,
    // and the n-th call would no longer be the next step of the same sequence.
    auto fresh = [&](const harness::sandbox& sb) {
        tqwweek(sb, firstcompile + "tqwnet.360");
        sb.write("inbound/NODELIST.Z60", pack("zip", "NODELIST.360", final));
        sb.write("inbound/NODEDIFF.Z02", pack("zip", "NODEDIFF.002", real(tqwnet + "tqwnet.d02")));
    };
    const std::vector<std::string> args = {"-i", "inbound"};
    int kills = 0;
    for (const char* sig : {"KILL", "TERM"}) {
        // each call that changes a name, and the syncs before the renames; a SIGTERM is caught,
        // so its points are those where the run's clean-up meets the names
        std::vector<std::string> calls = {"rename", "link", "unlink"};
        // KILL is tried at five calls, TERM at three.
        if (std::string(sig) == "KILL") {
            calls.insert(calls.end(), {"mkdir", "fsync"});
        }
        for (const std::string& call : calls) {
            // The 200 is only a stop for a loop that would not end. With seven renames in a run, n
            // from 1 to 7 kills it, at 8 nothing is injected, the status is 0 and the loop breaks.
            for (int n = 1; n < 200; ++n) {
                SCOPED_TRACE(std::string(sig) + " at " + call + " " + std::to_string(n));
                harness::sandbox sb;
                fresh(sb);
                int status = killedat(sb, args, call, n, sig);
                // 137 and 143 are the two statuses of a run that was ended. Any other status means
                // the run reached its end, and then it must be 0.
                if (status != 128 + SIGKILL && status != 128 + SIGTERM) {
                    EXPECT_EQ(status, 0);
                    break;  // the run has fewer such calls: it went to its end
                }
                ++kills;
                // Once nodelist.002 exists the chain has passed 360, which may already have left
                // the directory, so the contents of 360 are compared only while 002 is absent. One
                // of the two names must be there at every point.
                bool made = sb.exists("nodelist/nodelist.002");
                ASSERT_TRUE(made || sb.exists("nodelist/nodelist.360")) << call << " " << n;
                if (!made) {
                    // Either compile is accepted, but only whole: a list written in part would
                    // equal neither.
                    std::string there = sb.read("nodelist/nodelist.360");
                    EXPECT_TRUE(there == first || there == final);
                }
                // The same command on whatever the ended run left behind must reach the list that
                // an undisturbed run makes.
                harness::result r = weekly(sb, args);
                EXPECT_EQ(r.status, 0) << r.errout;
                EXPECT_EQ(sb.read("nodelist/nodelist.002"), real(tqwnet + "tqwnet.002"));
            }
        }
    }
    // Guards against a test that tries nothing: if the signals were never delivered, each series
    // would break at n = 1 with status 0 and every other check would hold.
    EXPECT_GT(kills, 10);
    std::cout << kills << " runs killed\n";
}

// ---- two compiles of one week's nodediff -------------------------------------------------

TEST(weeklyintake, two_compiles_of_a_nodediff_reach_the_list_the_next_nodediff_continues_from)
{
    // the real first compile of d60 and the final one, from 353: d02 continues from the final
    const std::string early = real(firstcompile + "tqwnet.d60"), late = real(tqwnet + "tqwnet.d60");
    // Made only once, since the same arrival serves all six combinations of names and order.
    const std::string d02 = pack("zip", "NODEDIFF.002", real(tqwnet + "tqwnet.d02"));
    for (bool swapped : {false, true}) {           // which compile comes under which name
        for (int order = 0; order < 3; ++order) {  // together; early first; late first
            SCOPED_TRACE(std::string(swapped ? "swapped names, " : "") + "order " + std::to_string(order));
            harness::sandbox sb;
            tqwweek(sb, tqwnet + "tqwnet.353");
            // The comparison with `swapped` picks the name. Unswapped, the early compile is the
            // plain nodediff.d60 and the late one the zip; swapped, it is the other way round.
            // Neither the name nor the packing can therefore be what selects the right compile.
            auto arrive = [&](const std::string& bytes) {
                bool plain = (bytes == early) != swapped;
                sb.write(plain ? "inbound/nodediff.d60" : "inbound/NODEDIFF.Z60",
                         plain ? bytes : pack("zip", "NODEDIFF.360", bytes));
            };
            // Order 0 also starts with the early compile, but the late one joins it before any
            // run.
            arrive(order == 2 ? late : early);
            if (order == 0) {
                arrive(late);
            } else {
                // A run between the two arrivals lets the first compile be applied alone. In order
                // 1 the list made from the early compile is then current when the late one comes.
                EXPECT_EQ(weekly(sb, {"-i", "inbound"}).status, 0);
                arrive(order == 2 ? early : late);
            }
            // d02 always comes with the last arrival, so the final run must both settle on the
            // late compile and continue from it.
            sb.write("inbound/NODEDIFF.Z02", d02);
            harness::result r = weekly(sb, {"-i", "inbound"});
            EXPECT_EQ(r.status, 0) << r.errout;
            EXPECT_EQ(r.errout, "");
            EXPECT_EQ(sb.read("nodelist/nodelist.002"), real(tqwnet + "tqwnet.002"));
            // The inbound still holds all the arrivals. A second run must find nothing left to do
            // and say only which list is current.
            r = weekly(sb, {"-i", "inbound"});
            EXPECT_EQ(r.status, 0) << r.errout;
            EXPECT_EQ(own(r.console), std::vector<std::string>{expected::current + "nodelist/nodelist.002"});
        }
    }
}

TEST(weeklyintake, a_chain_from_old_that_fails_leaves_the_newest_list_current)
{
    // the first compile of 360 current; the final d60, its result's CRC broken, and d02 arrive:
    // 353 is brought back from old/, the nodediff fails, and the first compile stays current
    harness::sandbox sb;
    // Current is the first compile of 360, which the final d02 does not continue from. Going on
    // would need the final 360, and the only way to that is from 353 through d60.
    tqwweek(sb, firstcompile + "tqwnet.360");
    sb.mkdir("nodelist/old");
    sb.copy(harness::realdata(tqwnet + "tqwnet.353"), "nodelist/old/nodelist.353");
    std::string bad = real(tqwnet + "tqwnet.d60");
    // Five letters replace five, so the line counts and the commands still fit and only the CRC of
    // the resulting list is wrong. If the data lost that word, replace would throw instead of
    // leaving the nodediff intact.
    bad.replace(bad.find("Ryder"), 5, "Rydex");  // a line it adds: the CRC its first line states fails
    sb.write("inbound/NODEDIFF.Z60", pack("zip", "NODEDIFF.360", bad));
    sb.write("inbound/NODEDIFF.Z02", pack("zip", "NODEDIFF.002", real(tqwnet + "tqwnet.d02")));
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 2) << r.errout;
    EXPECT_NE(r.console.find(expected::runner + expected::current + "nodelist/nodelist.360\n"), std::string::npos)
        << r.console;
    // The bytes are compared because the final compile would have the same name.
    EXPECT_EQ(sb.read("nodelist/nodelist.360"), real(firstcompile + "tqwnet.360"));
    // 353, brought back for the attempt, must not remain beside the current list, nor may a 002
    // appear.
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist.360", "old"}));
}

// ---- a copy that does not verify beside one that does ---------------------------------------

TEST(weeklyintake, a_bad_plain_copy_never_displaces_the_good_archive_in_either_order)
{
    const std::string d32 = real(tqwnet + "tqwnet.d32");
    std::string stripped;
    // Only the carriage returns go: the lines and their number are the same, while the bytes are
    // not those the CRC was made over.
    for (char c : d32) {
        if (c != '\r') {
            stripped += c;
        }
    }
    // The search runs backwards from four bytes before the end, and everything from the C it finds
    // is dropped. What is left still consists of whole commands, so its form alone does not show
    // that the end is missing.
    const std::string cut = d32.substr(0, d32.rfind("C", d32.size() - 4));  // its last command lost
    const struct {
        const char* what;
        std::string bad;
    } copies[] = {{"line ends stripped", stripped}, {"cut between two commands", cut}};
    // Two kinds of damage in two orders of arrival give four cases.
    for (const auto& c : copies) {
        for (bool badfirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (badfirst ? ", the bad copy first" : ", the good one first"));
            harness::sandbox sb;
            tqwweek(sb, tqwnet + "tqwnet.325");
            // The two copies have different names, so the second to arrive lies beside the first
            // instead of overwriting it.
            auto bad = [&] { sb.write("inbound/nodediff.d32", c.bad); };
            auto good = [&] { sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", d32)); };
            badfirst ? bad() : good();
            harness::result r = weekly(sb, {"-i", "inbound"});
            // Only while the bad copy is alone must the run name it. With the good one first, the
            // first run's result is judged by the runs after it.
            if (badfirst) {
                EXPECT_NE(r.errout.find("inbound/nodediff.d32"), std::string::npos) << r.errout;  // named
            }
            badfirst ? good() : bad();
            // Both copies are now in the inbound. The first pass has to end with the list made
            // from the good one, and the second shows that the bad copy still lying there neither
            // brings a message nor disturbs that list.
            for (int week = 0; week < 2; ++week) {
                r = weekly(sb, {"-i", "inbound"});
                EXPECT_EQ(r.status, 0) << r.errout;
                EXPECT_EQ(r.errout, "");
                EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
            }
            // The list alone would not show which copy was kept. The nodediff put away must be the
            // archive's bytes, not those of the plain copy.
            EXPECT_EQ(sb.read("nodediff/old/nodediff.332"), d32);
        }
    }
}

// ---- nodediffs in a cycle, and headers of dates that do not exist ---------------------------

TEST(weeklyintake, nodediffs_in_a_cycle_end_with_a_message_and_never_bring_an_older_list_back)
{
    // 325 -> 332 -> 339, and a third nodediff from 339 that makes 325 again
    const std::string l325 = real(tqwnet + "tqwnet.325"), l339 = real(tqwnet + "tqwnet.339");
    // The arrival's A command counts lines ended by a line feed, and the 0x1A at the end of the
    // list is not one of them.
    std::string body = l325.substr(0, l325.size() - 1);  // its lines, without the 0x1A the program adds
    long lines339 = 0, lines325 = 0;
    for (char ch : l339) {
        lines339 += ch == '\n';
    }
    for (char ch : body) {
        lines325 += ch == '\n';
    }
    // A nodediff opens with the first line of the list it applies to. D then deletes that many
    // lines and A adds the lines that follow it. If 339 had 400 lines and 325 had 380, this would
    // be "D400", "A380" and the 380 lines: a well-formed nodediff whose result is the real 325.
    std::string back = l339.substr(0, l339.find('\n') + 1) + "D" + std::to_string(lines339) + "\r\nA" +
                       std::to_string(lines325) + "\r\n" + body;
    harness::sandbox sb;
    tqwweek(sb, tqwnet + "tqwnet.325");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    sb.write("inbound/NODEDIFF.Z39", pack("zip", "NODEDIFF.339", real(tqwnet + "tqwnet.d39")));
    // The name inside the archive agrees with the list it makes, so the refusal has to come from
    // that list having been passed already.
    sb.write("inbound/NODEDIFF.Z46", pack("zip", "NODEDIFF.325", back));
    // Each start appends a line, so the file counts how often the program ran.
    sb.write("hook", "#!/bin/sh\necho ran >> ran\n");
    ::chmod(sb.path("hook").c_str(), 0755);
    // The first run applies d32 and d39 and refuses the third. The five after it find the same
    // inbound with nothing new, and must refuse again with the same status and message.
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        harness::result r = weekly(sb, {"-i", "inbound", "-x", sb.path("hook")});
        EXPECT_EQ(r.status, 8) << r.errout;
        EXPECT_NE(r.errout.find("nodediff refusee, elle ramene une nodelist deja passee ou plus ancienne: "
                                "inbound/NODEDIFF.Z46 (NODEDIFF.325)\n"),
                  std::string::npos)
            << r.errout;
        // 325 and 332 have been put away in old, so a 325 here would mean that the cycle had been
        // followed.
        EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist.339", "old"}));
        EXPECT_EQ(sb.read("nodelist/nodelist.339"), l339);
    }
    EXPECT_EQ(sb.read("ran"), "ran\n");  // the programs ran once, for the one new list
}

// Each header gets a correct CRC over a real body, which leaves its date as the only thing to
// refuse.
TEST(weeklyintake, a_header_of_a_date_that_does_not_exist_is_never_installed)
{
    const std::string l150 = real("othernets/fsxnet_2020/FSXNET.150");
    // The first day is far outside any month. The second date does not exist, though its number
    // agrees with a naive count: 31 + 30 = 61. The third exists but has the wrong number: in the
    // leap year 2020, May 29 is day 31 + 29 + 31 + 30 + 29 = 150, not 151.
    const struct {
        const char* date;
        std::string why;
    } cases[] = {
        {"Friday, January 999999999, 2020 -- Day number 150 : ", expected::badday + "January 999999999, 2020"},
        {"Friday, February 30, 2020 -- Day number 061 : ", expected::badday + "February 30, 2020"},
        {"Friday, May 29, 2020 -- Day number 151 : ", "Day number 151 pour le May 29, 2020 (jour 150)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        harness::sandbox sb;
        sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
        // The lists here are called FSXNET, so the configured name must change. The pattern has to
        // match the sample's spacing exactly, because `with` leaves the text as it was otherwise.
        sb.write("tarnolex.cfg", with(sb.read("tarnolex.cfg"), "nodename    nodelist", "nodename fsxnet"));
        sb.mkdir("nodelist");
        sb.mkdir("nodediff");
        sb.mkdir("inbound");
        sb.copy(harness::realdata("othernets/fsxnet_2020/FSXNET.143"), "nodelist/FSXNET.143");
        std::string bad = reheaded(l150, std::string(";A fsxNet Nodelist for ") + c.date);
        // Without this check a wrong CRC could be what gets the list refused, and the date would
        // go untested.
        ASSERT_TRUE(crcholds(bad));
        sb.write("inbound/FSXNET.150", bad);
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.errout,
                  std::string(expected::runner + "en-tete impossible: inbound/FSXNET.150: ") + c.why + "\n");
        // The refused list must not be installed, and the current one must not have been put away
        // for it.
        EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"FSXNET.143"});
    }
}

// ---- working directories that share diffpath and the inbound --------------------------------

TEST(weeklyintake, two_working_directories_sharing_diffpath_each_reach_the_newest_list_in_one_run)
{
    // In the order in which they apply: d02 belongs to the next year and comes last although its
    // number is the smallest.
    const char* days[] = {"d32", "d39", "d46", "d53", "d60", "d02"};
    std::vector<std::string> zips;
    for (const char* d : days) {
        // The hundreds digit missing from the short name is put back: "d32" gives NODEDIFF.332,
        // while "d02" starts with a zero and gives NODEDIFF.002.
        zips.push_back(pack("zip", std::string("NODEDIFF.") + (d[1] == '0' ? "0" : "3") + (d + 1),
                            real(tqwnet + "tqwnet." + d)));
    }
    // How the two processes interleave is up to the scheduler, so one round proves little; twenty
    // give them more chances to meet in the shared directories.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        harness::sandbox sb;
        sb.mkdir("diff");
        sb.mkdir("inbound");
        sb.mkdir("tmp");
        for (std::size_t i = 0; i < zips.size(); ++i) {
            sb.write(std::string("inbound/NODEDIFF.Z") + (days[i] + 1), zips[i]);
        }
        std::vector<pid_t> pids;
        for (const char* w : {"one", "two"}) {
            sb.mkdir(w);
            sb.mkdir(std::string(w) + "/nl");
            // nodepath is inside each working directory, while ../diff/ leads both to the same
            // place. They share the nodediffs and the inbound but not their lists.
            config(sb, std::string(w) + "/",
                   "nodepath nl/\nnodename nodelist\ndiffpath ../diff/\ndiffname nodediff\n");
            sb.copy(harness::realdata(tqwnet + "tqwnet.325"), std::string(w) + "/nl/nodelist.325");
            pid_t pid = ::fork();
            if (pid == 0) {
                // Each child writes to a file of its own, so that the two outputs stay apart and
                // can be shown when a status is wrong. A failed step leaves by _exit with 126,
                // which the parent sees as a failure without the child running any of the test
                // program's exit handlers.
                int fd = ::open(sb.path(std::string(w) + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(sb.path(w).c_str()) != 0) {
                    ::_exit(126);
                }
                ::setenv("TMPDIR", sb.path("tmp").c_str(), 1);
                harness::exec(runner({"-i", sb.path("inbound")}));
            }
            pids.push_back(pid);
        }
        // Waiting starts only after both children have been started; waiting inside the loop above
        // would run them one after the other.
        for (pid_t pid : pids) {
            EXPECT_EQ(waitfor(pid), 0) << sb.read("one.out") << sb.read("two.out");
        }
        for (const char* w : {"one", "two"}) {
            EXPECT_EQ(sb.read(std::string(w) + "/nl/nodelist.002"), real(tqwnet + "tqwnet.002")) << w;
        }
    }
}

// ---- lists without dates, whatever their files' times ---------------------------------------

TEST(weeklyintake, dateless_lists_cross_the_year_end_whatever_the_files_times)
{
    const std::string l362 = dateless(real(fidonet + "nodelist.362")),
                      l003 = dateless(real(fidonet + "nodelist.003"));
    // rfind with position 0 is a test of the prefix. It confirms that `dateless` really removed
    // the date, without which the run would not have to decide from the day numbers.
    ASSERT_EQ(l003.rfind(";A FidoNet Nodelist -- Day number 003 : ", 0), 0u);
    // Both cases make the current list look 30 days (2592000 seconds) newer than the arrival:
    // first its own time is moved ahead, then the arrival's is moved back. Going by the files'
    // times, 003 would be the older list, yet it follows 362 across the year end.
    for (long ahead : {86400L * 30, -86400L * 30}) {  // the current list's time ahead, the arrival's behind
        SCOPED_TRACE(ahead);
        harness::sandbox sb;
        sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
        sb.mkdir("nodelist");
        sb.mkdir("nodediff");
        sb.mkdir("inbound");
        sb.write("nodelist/nodelist.362", l362);
        sb.write("inbound/NODELIST.003", l003);
        ASSERT_TRUE(
            age(sb, ahead > 0 ? "nodelist/nodelist.362" : "inbound/NODELIST.003", ahead > 0 ? -ahead : -ahead));
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
        EXPECT_EQ(sb.read("nodelist/NODELIST.003"), l003);
    }
}

// ---- another network's files, and every network's names ------------------------------------

TEST(weeklyintake, another_networks_nodediff_is_said_each_run_and_never_copied)
{
    harness::sandbox sb;
    tqwweek(sb, fidonet + "nodelist.362");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    // The second run shows that the message is repeated while the file stays, and that it is
    // neither an error nor a change of status.
    for (int run = 0; run < 2; ++run) {
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
        EXPECT_EQ(own(r.console), (std::vector<std::string>{"nodediff " + expected::othernet +
                                                                "inbound/NODEDIFF.Z32 (NODEDIFF.332): tqwnet",
                                                            expected::current + "nodelist/nodelist.362"}));
        // Checked after each run, so a copy made by the first would not go unnoticed.
        EXPECT_EQ(sb.list("nodediff"), std::vector<std::string>{});
    }
}

TEST(weeklyintake, tqwnet_from_a_first_install_with_its_own_names)
{
    // tqwnet.NNN lists and tqwnet.dNN nodediffs, as the network publishes them
    harness::sandbox sb;
    // Lists and nodediffs share the base name tqwnet, so the name alone cannot tell one kind from
    // the other.
    config(sb, "", "nodepath nodelist/\nnodename tqwnet\ndiffpath nodediff/\ndiffname tqwnet\n");
    sb.mkdir("nodelist");
    sb.mkdir("nodediff");
    sb.mkdir("inbound");
    for (const char* f :
         {"tqwnet.325", "tqwnet.d32", "tqwnet.d39", "tqwnet.d46", "tqwnet.d53", "tqwnet.d60", "tqwnet.d02"}) {
        sb.copy(harness::realdata(tqwnet + f), std::string("inbound/") + f);
    }
    // one base name for both: three directories, else said and refused
    harness::result r = weekly(sb, {});
    // Run without -i, the set-up is refused. The same sandbox with -i inbound has three distinct
    // directories and must then work.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errout, expected::runner +
                            "tarnolex.cfg: nodelists et nodediffs du meme nom: nodepath, diffpath et "
                            "le repertoire d'arrivee doivent etre trois repertoires\n");
    r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    // A single run installs 325 and applies six nodediffs to it, as far as the list of the next
    // year.
    EXPECT_EQ(sb.read("nodelist/tqwnet.002"), real(tqwnet + "tqwnet.002"));
    // zone_1337.002 comes from -z 1337 and bears the day of the current list. The lists in between
    // are in old.
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"old", "tqwnet.002", "zone_1337.002"}));
    r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(own(r.console), std::vector<std::string>{expected::current + "nodelist/tqwnet.002"});
}

TEST(weeklyintake, fidonets_nodelist_zip_and_fsxnets_list_as_first_installs)
{
    const std::string fsxnet = "othernets/fsxnet_2020/";
    // `from` is how the console names an arrival: the archive, then its member in parentheses.
    // `to` keeps the member's spelling, so a configured "fsxnet" still gives nodelist/FSXNET.150.
    // The first archive has no day in its own name, and 122 can only come from what it holds.
    const struct {
        const char* names;
        std::string arrival, bytes, installed, from, to;
    } cases[] = {
        {"nodename nodelist\ndiffname nodediff\n", "nodelist.zip", real(z2014 + "nodelist.zip"),
         real(z2014 + "NODELIST.122"), "inbound/nodelist.zip (NODELIST.122)", "nodelist/NODELIST.122"},
        {"nodename fsxnet\ndiffname nodediff\n", "FSXNET.Z50",
         pack("zip", "FSXNET.150", real(fsxnet + "FSXNET.150")), real(fsxnet + "FSXNET.150"),
         "inbound/FSXNET.Z50 (FSXNET.150)", "nodelist/FSXNET.150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrival);
        harness::sandbox sb;
        config(sb, "", std::string("nodepath nodelist/\ndiffpath nodediff/\n") + c.names);
        sb.mkdir("nodelist");
        sb.mkdir("nodediff");
        sb.mkdir("inbound");
        sb.write("inbound/" + c.arrival, c.bytes);
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 0) << r.errout;
        // Exactly two lines, in this order: the installation, then the list that is current.
        EXPECT_EQ(own(r.console), (std::vector<std::string>{expected::installed + c.from + " -> " + c.to,
                                                            expected::current + c.to}));
        EXPECT_EQ(sb.read(c.to), c.installed);
    }
}

// The losing network's archive is no error: it is reported as another network's file, and the
// status stays 0.
TEST(weeklyintake, a_first_install_takes_the_network_of_the_newest_verified_full_list)
{
    // one inbound for two networks whose lists share a name: the newest verified one decides
    harness::sandbox sb;
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    for (const char* d : {"nodelist", "nodediff", "inbound"}) {
        sb.mkdir(d);
    }
    sb.copy(harness::realdata(z2014 + "nodelist.zip"), "inbound/nodelist.zip");
    // Renamed so that both lists answer to the configured nodelist. The inbound then holds a
    // FidoNet list of 2014 and a tqwNet one of 2025, and the later one decides the network.
    sb.copy(harness::realdata(tqwnet + "tqwnet.325"), "inbound/NODELIST.325");
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{"nodelist " + expected::othernet +
                                            "inbound/nodelist.zip (NODELIST.122): FidoNet",
                                        expected::installed + "inbound/NODELIST.325 -> nodelist/NODELIST.325",
                                        expected::current + "nodelist/NODELIST.325"}));
}

// ---- the current list deleted by hand --------------------------------------------------------

TEST(weeklyintake, a_deleted_current_list_is_rebuilt_from_old_and_the_arrivals)
{
    harness::sandbox sb;
    tqwweek(sb, fidonet + "nodelist.362");
    sb.mkdir("nodelist/old");
    // The list is moved and also renamed to capitals. The only base for the nodediff is then in
    // old, under another spelling than before.
    ASSERT_EQ(::rename(sb.path("nodelist/nodelist.362").c_str(), sb.path("nodelist/old/NODELIST.362").c_str()), 0);
    sb.write("inbound/NODEDIFF.Z03", pack("zip", "NODEDIFF.003", real(fidonet + "nodediff.003")));
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    // The rebuilt list takes the capitals of the name it was made from.
    EXPECT_EQ(sb.read("nodelist/NODELIST.003"), real(fidonet + "nodelist.003"));
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"NODELIST.003", "old"}));
    // The copy in old has to survive being used as the base.
    EXPECT_EQ(sb.read("nodelist/old/NODELIST.362"), real(fidonet + "nodelist.362"));
}

// The record is lost but the list is not: the status stays 0, and the message on stderr is the
// only sign.
TEST(weeklyintake, a_record_that_cannot_be_written_is_said_and_costs_only_the_order_of_arrivals)
{
    harness::sandbox sb;
    tqwweek(sb, tqwnet + "tqwnet.325");
    // A directory stands in the way even for root, which a file without write permission would
    // not.
    sb.mkdir("tarnolex-weekly.seen");  // no file can take its name
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_NE(r.errout.find(expected::runner + "registre des arrivees non ecrit: "), std::string::npos)
        << r.errout;
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
}

TEST(weeklyintake, a_record_that_is_not_a_small_regular_file_is_said_and_never_read_nor_followed)
{
    // A FIFO would hold the run in open() and /dev/zero feed it for good; a link is
    // never followed; a damaged record of megabytes without a line end is not read.
    for (std::string kind : {"fifo", "zero", "link", "huge"}) {
        harness::sandbox sb;
        tqwweek(sb, tqwnet + "tqwnet.325");
        std::string rec = sb.path("tarnolex-weekly.seen");
        // The target of the "link" case, with contents that a run following the link would
        // overwrite.
        sb.write("elsewhere", "kept");
        if (kind == "fifo") {
            ASSERT_EQ(::mkfifo(rec.c_str(), 0644), 0);
        } else if (kind == "huge") {
            // 3 MiB of 0x01 bytes: a regular file, so its size is what has to get it refused.
            sb.write("tarnolex-weekly.seen", std::string(std::size_t(3) << 20, '\x01'));
        } else {
            // The relative target "elsewhere" is resolved from the link's own directory, the
            // sandbox.
            ASSERT_EQ(::symlink(kind == "zero" ? "/dev/zero" : "elsewhere", rec.c_str()), 0);
        }
        sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
        std::vector<std::string> argv = runner({"-i", "inbound"});
        argv[0] = harness::startable(argv[0]);  // timeout starts it: under an emulator, through it
        // timeout ends a run that hangs on the FIFO or on /dev/zero after 20 seconds with status
        // 124, so the test fails instead of hanging with it.
        argv.insert(argv.begin(), {"timeout", "20"});
        harness::result r = tool(sb, argv, runnerenv(sb));
        EXPECT_EQ(r.status, 0) << kind << r.errout;
        EXPECT_NE(r.errout.find(expected::runner + "registre des arrivees ignore (" + expected::notregular +
                                ", ou trop "
                                "grand): "),
                  std::string::npos)
            << kind << r.errout;
        EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332")) << kind;
        EXPECT_EQ(sb.read("elsewhere"), "kept") << kind;
        struct stat st {};
        // lstat rather than stat: stat would follow a link left in place, find the small regular
        // file behind it and let the check pass. The bound of 4096 bytes tells a new record from
        // the 3 MiB one.
        ASSERT_EQ(::lstat(rec.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_size < 4096) << kind;  // this run's record took its name
    }
}

// The count in the record is changed behind the runner's back while the list stays intact, so the
// list itself has to be believed.
TEST(weeklyintake, a_record_with_wrong_lines_for_the_current_list_never_refuses_its_nodediff)
{
    harness::sandbox sb;
    tqwweek(sb, tqwnet + "tqwnet.325");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    // This run writes the record that is falsified below.
    ASSERT_EQ(weekly(sb, {"-i", "inbound"}).status, 0);
    std::string rec = sb.read("tarnolex-weekly.seen");
    ASSERT_NE(rec.find(" 380\n"), std::string::npos) << rec;  // nodelist.332's lines
    // The pattern was asserted just above, so the replacement is certain to happen. One line more
    // than the list has would make the current list look cut short to a run that believed the
    // record.
    sb.write("tarnolex-weekly.seen", with(rec, " 380\n", " 381\n"));
    sb.write("inbound/NODEDIFF.Z39", pack("zip", "NODEDIFF.339", real(tqwnet + "tqwnet.d39")));
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.console.find("incomplete"), std::string::npos) << r.console;
    EXPECT_EQ(sb.read("nodelist/nodelist.339"), real(tqwnet + "tqwnet.339"));
}

TEST(weeklyintake, a_record_dated_ahead_of_the_clock_keeps_a_dead_feed_alive_no_longer_than_its_days)
{
    harness::sandbox sb;
    tqwweek(sb, tqwnet + "tqwnet.325");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    ASSERT_EQ(weekly(sb, {"-i", "inbound"}).status, 0);
    backdate(sb, -3650);  // damaged: ten years ahead, and an order at the end of its range
    // 9223372036854775807 is the largest signed 64-bit number. An arrival noted after it cannot
    // simply get the next higher one, because adding one would overflow.
    sb.write("tarnolex-weekly.seen",
             sb.read("tarnolex-weekly.seen") + "F00000000000000000000000000000000 9223372036854775807 0\n");
    sb.write("inbound/NODEDIFF.Z39", pack("zip", "NODEDIFF.339", real(tqwnet + "tqwnet.d39")));
    harness::result r = weekly(sb, {"-i", "inbound", "-s", "14"});  // a new arrival noted after it
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(sb.read("nodelist/nodelist.339"), real(tqwnet + "tqwnet.339"));
    backdate(sb, 30);  // and nothing since
    r = weekly(sb, {"-i", "inbound", "-s", "14"});
    // 30 days of silence exceed the 14 of -s. Had the date ten years ahead been kept as the last
    // arrival, the feed would have seemed alive until long after.
    EXPECT_EQ(r.status, 9) << r.errout;
    EXPECT_NE(r.errout.find(", 30 jours (-s 14)\n"), std::string::npos) << r.errout;
}

// ---- -n: what the run would do, nothing changed ---------------------------------------------

TEST(weeklyintake, a_dry_run_says_what_each_file_is_and_what_would_be_done_and_changes_nothing)
{
    harness::sandbox sb;
    config(sb, "", "nodepath nodelist/\nnodename tqwnet\ndiffpath nodediff/\ndiffname tqwnet\n");
    // tmp is made before the first snapshot so that the directory itself does not count as a
    // change.
    for (const char* d : {"nodelist", "nodediff", "inbound", "tmp"}) {
        sb.mkdir(d);
    }
    const char* names[] = {"tqwnet.325", "tqwnet.d32", "tqwnet.d39", "tqwnet.d46",
                           "tqwnet.d53", "tqwnet.d60", "tqwnet.d02"};
    for (const char* f : names) {
        sb.copy(harness::realdata(tqwnet + f), std::string("inbound/") + f);
    }
    // Its base name is that of the lists and nodediffs, but it has no header, so only its contents
    // can rule it out.
    sb.write("inbound/tqwnet.txt", "a note from the hub\r\n");
    // Taken after the last file is written and compared after the run; a file the dry run made,
    // moved or changed in the sandbox would show.
    auto before = snapshot(sb, ".");
    harness::result r = weekly(sb, {"-n", "-i", "inbound", "-z", "1337", "-x", "/bin/true"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    EXPECT_EQ(snapshot(sb, "."), before);
    std::vector<std::string> lines = own(r.console);
    // An assertion, because the lines are indexed below. Thirty are one for the note, seven for
    // the arrivals and 22 for the steps of the run.
    ASSERT_EQ(lines.size(), 30u) << r.console;
    EXPECT_EQ(lines[0], expected::neither + "inbound/tqwnet.txt (" + expected::noheader + ")");
    EXPECT_EQ(lines[1], expected::arrival + "inbound/tqwnet.325: nodelist complete, " +
                            firstof(real(tqwnet + "tqwnet.325")));
    // In name order d02 comes before d32, which puts d32 at index 3.
    EXPECT_EQ(lines[3], expected::arrival + "inbound/tqwnet.d32: nodediff de " +
                            firstof(real(tqwnet + "tqwnet.325")) + " a " + firstof(real(tqwnet + "tqwnet.332")));
    // After the eight lines on the files come the steps. The nodediffs are in the order of the
    // chain, not of their names, so d02 is last. Every list but the final one would be put away,
    // whereas all six nodediffs would, 002 included.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
              (std::vector<std::string>{
                  "installerait: inbound/tqwnet.325 -> nodelist/tqwnet.325",
                  expected::wouldapply + "inbound/tqwnet.d32 -> nodelist/tqwnet.332",
                  expected::wouldapply + "inbound/tqwnet.d39 -> nodelist/tqwnet.339",
                  expected::wouldapply + "inbound/tqwnet.d46 -> nodelist/tqwnet.346",
                  expected::wouldapply + "inbound/tqwnet.d53 -> nodelist/tqwnet.353",
                  expected::wouldapply + "inbound/tqwnet.d60 -> nodelist/tqwnet.360",
                  expected::wouldapply + "inbound/tqwnet.d02 -> nodelist/tqwnet.002",
                  "serait courante: nodelist/tqwnet.002",
                  expected::wouldmake + "nodelist/zone_1337.002",
                  expected::wouldretire + "nodelist/tqwnet.325 -> nodelist/old/",
                  expected::wouldretire + "nodediff/tqwnet.332 -> nodediff/old/",
                  expected::wouldretire + "nodelist/tqwnet.332 -> nodelist/old/",
                  expected::wouldretire + "nodediff/tqwnet.339 -> nodediff/old/",
                  expected::wouldretire + "nodelist/tqwnet.339 -> nodelist/old/",
                  expected::wouldretire + "nodediff/tqwnet.346 -> nodediff/old/",
                  expected::wouldretire + "nodelist/tqwnet.346 -> nodelist/old/",
                  expected::wouldretire + "nodediff/tqwnet.353 -> nodediff/old/",
                  expected::wouldretire + "nodelist/tqwnet.353 -> nodelist/old/",
                  expected::wouldretire + "nodediff/tqwnet.360 -> nodediff/old/",
                  expected::wouldretire + "nodelist/tqwnet.360 -> nodelist/old/",
                  expected::wouldretire + "nodediff/tqwnet.002 -> nodediff/old/",
                  expected::wouldrun + "/bin/true nodelist/tqwnet.002",
              }));
}

// ---- memory flat ------------------------------------------------------------------------------

TEST(weeklyintake, many_arrivals_of_a_large_list_fit_under_a_small_memory_limit)
{
#if defined(TARNOLEX_SANITIZED) || defined(TARNOLEX_EMULATOR)
    // Sanitizers reserve far more address space than the limit allows, so the run could not even
    // start under it.
    std::cout << "a sanitizer's or an emulator's address space: the memory limit is not tried\n";
    return;
#endif
    // 24 zips, each holding the same 4 MB list dated after the current one: nothing of an
    // arrival is held whole, so the run fits in 64 MiB of address space, libraries and all
    const std::string l332 = real(tqwnet + "tqwnet.332");
    // The header is dropped because a new one is stamped on below; left in, it would be repeated
    // in the middle of the list with each copy of the body.
    std::string body = l332.substr(l332.find('\n') + 1);
    body.pop_back();  // its 0x1A, put back once at the end
    std::string rest;
    // Whole bodies are appended until 4194304 bytes are reached, so no line is cut and the excess
    // is less than one body.
    while (rest.size() < (std::size_t(4) << 20)) {
        rest += body;
    }
    std::string big = harness::stamped(";A tqwnet Nodelist for Friday, November 28, 2025 -- Day number 332 : ",
                                       rest + "\x1A");
    std::string zip = pack("zip", "NODELIST.332", big);
    harness::sandbox sb;
    tqwweek(sb, tqwnet + "tqwnet.325");
    sb.mkdir("tmp");
    // Z10 to Z33 make 24 names for the same bytes. Unpacked together they would take about 96 MiB,
    // more than the whole limit.
    for (int i = 10; i < 34; ++i) {
        sb.write("inbound/NODELIST.Z" + std::to_string(i), zip);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(sb.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 64 << 20 is 67108864 bytes, set as both soft and hard limit. It is set in the child and
        // passes through exec to the runner, while the test program keeps its own.
        struct rlimit lim = {std::size_t(64) << 20, std::size_t(64) << 20};
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(sb.dir().c_str()) != 0 ||
            ::setrlimit(RLIMIT_AS, &lim) != 0) {
            ::_exit(126);
        }
        ::setenv("TMPDIR", sb.path("tmp").c_str(), 1);
        harness::exec(runner({"-i", "inbound"}));
    }
    EXPECT_EQ(waitfor(pid), 0) << sb.read("out");
    // Compared byte for byte, so a list cut short under the limit would not pass for an installed
    // one.
    EXPECT_EQ(sb.read("nodelist/NODELIST.332"), big);
}

}  // namespace
