// tarnolex-weekly, end to end on the real data: weeks that used to be lost without a word
// (status 0, nothing on stderr) through the headers and the names of what arrives.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>

namespace {

using namespace weeklykit;

const std::string fsxnet = "othernets/fsxnet_2020/";

void empty(const harness::sandbox& sb, const std::string& nodename)
{
    sb.write("tarnolex.cfg",
             "nodepath nodelist/ nodename " + nodename + " diffpath nodediff/ diffname nodediff\n");
    for (const char* d : {"nodelist", "nodediff", "inbound", "tmp"}) {
        sb.mkdir(d);
    }
}

// A real list under another first line (its date and day), its CRC made right.
std::string redated(const std::string& list, const std::string& date, const std::string& day)
{
    std::size_t nl = list.find('\n');
    std::string first = list.substr(0, nl + 1);
    std::size_t from = first.find("for ") + 4;
    std::string head = first.substr(0, from) + date + " -- Day number " + day + " : ";
    return harness::stamped(head, list.substr(nl + 1));
}

TEST(weeklyreview, a_current_list_dated_years_ahead_is_reported_not_kept_in_silence)
{
    // the hub's year typo in a full list: 2032 for 2020 (a date that exists, of the same day
    // number). Installed, it is newer than every real list that follows, which are dropped as
    // older: the feed stops and no age check ever fires on a list of the future.
    harness::sandbox sb;
    empty(sb, "FSXNET");
    sb.copy(harness::realdata(fsxnet + "FSXNET.143"), "nodelist/FSXNET.143");
    std::string typo = redated(real(fsxnet + "FSXNET.150"), "Friday, May 29, 2032", "150");
    ASSERT_TRUE(harness::crcholds(typo));
    sb.write("inbound/FSXNET.150", typo);
    harness::result r = weekly(sb, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.errout.rfind(expected::runner + expected::future + "nodelist/FSXNET.150 du 2032-05-29, ", 0), 0u)
        << r.errout;
    EXPECT_NE(r.errout.find(" jours d'avance (-s 14)\n" + expected::runner + expected::lastarrival +
                            "inbound/FSXNET.150 du "),
              std::string::npos)
        << r.errout;
    EXPECT_EQ(sb.read("nodelist/FSXNET.150"), typo);
    // the next week's real list is refused as older: said on every run, not only once
    sb.write("inbound/FSXNET.157", redated(real(fsxnet + "FSXNET.150"), "Friday, June 5, 2020", "157"));
    r = weekly(sb, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.errout.find(expected::future + "nodelist/FSXNET.150 du 2032-05-29"), std::string::npos);
    // -s 0 turns the check off, as it does for an old list
    EXPECT_EQ(weekly(sb, {"-i", "inbound", "-s", "0"}).status, 0);
}

TEST(weeklyreview, a_full_list_of_another_network_under_the_same_name_is_not_made_current)
{
    // FidoNet's list of 2024 current; tqwNet's newer list of 2025 arrives named nodelist.353
    // (one inbound for two networks): it is not FidoNet's, whatever its date
    harness::sandbox sb;
    empty(sb, "nodelist");
    sb.copy(harness::realdata("fidonet/2024_gossiped/NODELIST.299"), "nodelist/NODELIST.299");
    sb.copy(harness::realdata(tqwnet + "tqwnet.353"), "inbound/nodelist.353");
    sb.write("inbound/NODELIST.Z53", pack("zip", "NODELIST.353", real(tqwnet + "tqwnet.353")));
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    EXPECT_EQ(own(r.console), (std::vector<std::string>{
                                  "nodelist " + expected::othernet + "inbound/NODELIST.Z53 (NODELIST.353): tqwnet",
                                  "nodelist " + expected::othernet + "inbound/nodelist.353: tqwnet",
                                  expected::current + "nodelist/NODELIST.299",
                              }));
    EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"NODELIST.299"});
    EXPECT_EQ(sb.read("nodelist/NODELIST.299"), real("fidonet/2024_gossiped/NODELIST.299"));
}

TEST(weeklyreview, a_nodediff_that_arrived_empty_or_cut_is_a_problem_under_every_name)
{
    // an interrupted transfer leaves an empty file, or one cut inside its first line; the
    // week's nodediff is lost all the same, whether it came plain, lettered or in a ZIP
    const std::string notadiff = "pas " + expected::adiff;
    struct {
        const char* name;
        bool zip;
        std::size_t keep;  // bytes of the real nodediff left
        std::string why;
    } cases[] = {
        {"nodediff.332", false, 0, notadiff},
        {"nodediff.332", false, 40, notadiff},
        {"NODEDIFF.Z32", true, 0, notadiff},
        {"NODEDIFF.A32", false, 0, "format inconnu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.keep));
        harness::sandbox sb;
        week325(sb);
        std::string bytes = real(tqwnet + "tqwnet.d32").substr(0, c.keep);
        sb.write(std::string("inbound/") + c.name, c.zip ? pack("zip", "NODEDIFF.332", bytes) : bytes);
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 7);
        std::string why = c.zip ? std::string(" (NODEDIFF.332)\n" + expected::runner + "  ") + c.why
                                : std::string("\n" + expected::runner + "  ") + c.why;
        EXPECT_EQ(r.errout,
                  std::string(expected::runner + expected::cantreadarchive + ": inbound/") + c.name + why + "\n");
        EXPECT_EQ(sb.list("nodediff"), std::vector<std::string>{});
    }
}

TEST(weeklyreview, a_full_list_that_arrived_empty_is_a_problem)
{
    // a network that sends only full lists: an interrupted transfer loses the week
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "FSXNET.Z50" : "FSXNET.150");
        harness::sandbox sb;
        empty(sb, "FSXNET");
        sb.copy(harness::realdata(fsxnet + "FSXNET.143"), "nodelist/FSXNET.143");
        sb.write(zip ? "inbound/FSXNET.Z50" : "inbound/FSXNET.150", zip ? pack("zip", "FSXNET.150", "") : "");
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.errout, zip ? expected::runner + expected::cantreadarchive +
                                      ": inbound/FSXNET.Z50 (FSXNET.150)\n" + expected::runner + "  pas " +
                                      expected::alist + "\n"
                                : expected::runner + expected::cantreadarchive + ": inbound/FSXNET.150\n" +
                                      expected::runner + "  pas " + expected::alist + "\n");
        EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"FSXNET.143"});
    }
}

// A real list without the date of its first line, its CRC made right.
std::string dateless(const std::string& list)
{
    std::size_t nl = list.find('\n');
    std::string first = list.substr(0, nl + 1);
    std::size_t from = first.find("for "), to = first.find("-- Day number ");
    return harness::stamped(first.substr(0, from) + first.substr(to, first.rfind(':') + 2 - to),
                            list.substr(nl + 1));
}

TEST(weeklyreview, a_dateless_full_list_of_the_new_year_comes_in)
{
    // a network whose headers state only the day number, sending full lists: 002 follows 360
    harness::sandbox sb;
    empty(sb, "nodelist");
    std::string l360 = dateless(real(tqwnet + "tqwnet.360")), l002 = dateless(real(tqwnet + "tqwnet.002"));
    ASSERT_TRUE(harness::crcholds(l002));
    ASSERT_EQ(l002.rfind(";A tqwnet Nodelist -- Day number 002 : ", 0), 0u);
    // last January's 009 left in the inbound, seen before the current list arrived: not taken
    // for next year's, whatever its file's time
    std::string l009 = harness::stamped(";A tqwnet Nodelist -- Day number 009 : ",
                                        l002.substr(l002.find('\n') + 1));
    sb.write("inbound/NODELIST.009", l009);
    sb.write("inbound/NODELIST.360", l360);
    harness::result r = weekly(sb, {"-i", "inbound"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(sb.read("nodelist/NODELIST.360"), l360);
    ASSERT_TRUE(age(sb, "inbound/NODELIST.009", -86400L));  // a time ahead changes nothing
    sb.write("inbound/NODELIST.Z02", pack("zip", "NODELIST.002", l002));
    r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::installed + "inbound/NODELIST.Z02 (NODELIST.002) -> nodelist/NODELIST.002",
                  expected::current + "nodelist/NODELIST.002",
                  expected::retired + "nodelist/NODELIST.360 -> nodelist/old/",
              }));
    EXPECT_EQ(sb.read("nodelist/NODELIST.002"), l002);
    // the next run keeps it: last January's 009 is not taken for newer than 002 either
    r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(own(r.console), std::vector<std::string>{expected::current + "nodelist/NODELIST.002"});
}

TEST(weeklyreview, a_program_is_waited_for_not_what_it_leaves_running)
{
    // a program of -x that starts a daemon (the mailer, say) which keeps its output open:
    // the run ends with the program, its lock is not held for as long as the daemon lives
    harness::sandbox sb;
    week325(sb);
    harness::executable(sb, "restart",
                        "#!/bin/sh\n"
                        "( i=0; while [ ! -e go ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; : >late ) &\n"
                        "echo restarted\n");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    // its output into files: a test's pipes would be held open by the daemon too
    int status = waitfor(spawn(sb, runnerenv(sb), {"-i", "inbound", "-x", sb.path("restart")}));
    bool waited = sb.exists("late");
    sb.write("go", "");
    EXPECT_EQ(status, 0) << sb.read("bg.err");
    EXPECT_FALSE(waited);
    EXPECT_NE(sb.read("bg.out").find(expected::runner + sb.path("restart") + ": restarted\n"), std::string::npos)
        << sb.read("bg.out");
}

TEST(weeklyreview, a_program_that_leaves_a_chatty_daemon_ends_the_run_all_the_same)
{
    // what it left running writes without end into the output it kept: the run reads a
    // bounded amount after the program's end, then closes it
    harness::sandbox sb;
    week325(sb);
    harness::executable(sb, "restart",
                        "#!/bin/sh\n( yes daemon | head -c 4000000 && : >finished ) &\necho restarted\n");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    int status = waitfor(spawn(sb, runnerenv(sb), {"-i", "inbound", "-x", sb.path("restart")}));
    EXPECT_EQ(status, 0) << sb.read("bg.err");
    EXPECT_FALSE(sb.exists("finished"));
}

TEST(weeklyreview, a_failing_programs_own_words_reach_the_mail)
{
    // with >/dev/null only stderr is mailed: the cause a program gives must be there
    harness::sandbox sb;
    week325(sb);
    harness::executable(sb, "compile",
                        "#!/bin/sh\necho compiling \"$1\"\necho \"no room for the index\" >&2\nexit 3\n");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    harness::result r = weekly(sb, {"-i", "inbound", "-x", sb.path("compile")});
    EXPECT_EQ(r.status, 4);
    const std::string me = expected::runner + sb.path("compile");
    EXPECT_EQ(r.errout, me + ": compiling " + sb.path("nodelist/nodelist.332") + "\n" + me +
                            ": no room for the index\n" + expected::runner + expected::progfailed +
                            sb.path("compile") + " (statut 3)\n");
    EXPECT_EQ(r.console.find(": compiling"), std::string::npos);
}

TEST(weeklyreview, a_full_list_contradicting_last_runs_nodediff_result_is_reported_and_the_chains_kept)
{
    // d32 applied by one run; the next brings a full 332 of the same day with other bytes
    // (its CRC right, one node renamed): the chain's list stays, the contradiction is said
    harness::sandbox sb;
    week325(sb);
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    ASSERT_EQ(weekly(sb, {"-i", "inbound"}).status, 0);
    std::string list = real(tqwnet + "tqwnet.332");
    std::size_t nl = list.find('\n'), at = list.find(",127,");
    std::string first = list.substr(0, nl + 1);
    std::string other = harness::stamped(first.substr(0, first.rfind(':') + 2),
                                         list.substr(nl + 1, at - nl - 1) + ",127,Other_Name" +
                                             list.substr(list.find(',', at + 5)));
    ASSERT_TRUE(harness::crcholds(other));
    sb.write("inbound/NODELIST.Z32", pack("zip", "NODELIST.332", other));
    ASSERT_TRUE(age(sb, "inbound/NODELIST.Z32", -3600));  // it arrived after the run
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.errout, expected::runner + expected::differentfull +
                            "inbound/NODELIST.Z32 "
                            "(NODELIST.332)\n" +
                            expected::runner + expected::kept + "nodelist/nodelist.332\n");
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), list);
    EXPECT_FALSE(sb.exists("nodelist/old/nodelist.332"));
}

TEST(weeklyreview, a_good_full_list_mends_what_a_nodediff_made_with_a_bad_crc)
{
    // a nodediff whose added comment was changed on the way: the list it makes fails its
    // CRC and is rejected; the network's full list of that day, arrived in the same run or
    // after the failure, mends the week (before, every run ended at the nodediff with 2)
    std::string bad = real(tqwnet + "tqwnet.d32");
    bad.replace(bad.find("143rd node"), 10, "144th node");
    for (bool together : {true, false}) {
        SCOPED_TRACE(together ? "in the same run" : "in the next run");
        harness::sandbox sb;
        week325(sb);
        sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", bad));
        if (!together) {
            EXPECT_EQ(weekly(sb, {"-i", "inbound"}).status, 2);
        }
        sb.write("inbound/NODELIST.Z32", pack("zip", "NODELIST.332", real(tqwnet + "tqwnet.332")));
        ASSERT_TRUE(age(sb, "inbound/NODELIST.Z32", -3600));
        // the nodediff's failure is said (2), the rest of the week is done from the full list
        harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337"});
        EXPECT_EQ(r.status, 2) << r.errout;
        EXPECT_NE(r.errout.find(expected::runner +
                                expected::failed("-diff", "nodediff/nodediff.332 nodelist/nodelist.325") + "\n"),
                  std::string::npos)
            << r.errout;
        ASSERT_TRUE(sb.exists("nodelist/NODELIST.332"));  // under its member's name
        EXPECT_EQ(sb.read("nodelist/NODELIST.332"), real(tqwnet + "tqwnet.332"));
        EXPECT_TRUE(harness::crcholds(sb.read("nodelist/zone_1337.332")));
        // and said once: the next run has nothing to report
        r = weekly(sb, {"-i", "inbound", "-z", "1337"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
    }
}

TEST(weeklyreview, without_autocheck_a_good_full_list_replaces_a_nodediffs_list_with_a_bad_crc)
{
    // the program keeps what the nodediff made when the configuration does not check it:
    // the run that made it fails at the check (3); the full list of that day, whose CRC
    // verifies, is kept over it, in the same run or in the next
    std::string bad = real(tqwnet + "tqwnet.d32");
    bad.replace(bad.find("143rd node"), 10, "144th node");
    for (bool together : {true, false}) {
        SCOPED_TRACE(together ? "in the same run" : "in the next run");
        harness::sandbox sb;
        week325(sb);
        std::string cfg = sb.read("tarnolex.cfg");
        sb.write("tarnolex.cfg", cfg.replace(cfg.find("\nautocheck"), 10, "\n#autocheck"));
        sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", bad));
        if (!together) {
            EXPECT_EQ(weekly(sb, {"-i", "inbound"}).status, 3);
        }
        sb.write("inbound/NODELIST.Z32", pack("zip", "NODELIST.332", real(tqwnet + "tqwnet.332")));
        ASSERT_TRUE(age(sb, "inbound/NODELIST.Z32", -3600));
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
        // by one rename over the name the bad list had, its bytes kept in old/
        EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist.332", "old"}));
        EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
        EXPECT_FALSE(harness::crcholds(sb.read("nodelist/old/nodelist.332")));
    }
}

}  // namespace

TEST(weeklyreview, a_full_list_over_the_limit_is_too_big_for_a_nodelist)
{
    harness::sandbox sb;
    empty(sb, "FSXNET");
    sb.copy(harness::realdata(fsxnet + "FSXNET.143"), "nodelist/FSXNET.143");
    sb.copy(harness::realdata(fsxnet + "FSXNET.150"), "inbound/FSXNET.150");
    ASSERT_EQ(::truncate(sb.path("inbound/FSXNET.150").c_str(), (64L << 20) + 1), 0);  // a sparse tail
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.errout, expected::runner + expected::toobig + expected::alist + ": inbound/FSXNET.150\n" +
                            expected::runner + "  67108865 octets ; " +
                            expected::atmost(expected::alist, 67108864) + "\n");
    EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"FSXNET.143"});
}

TEST(weeklyreview, an_archive_without_the_member_it_is_named_for_is_a_problem_while_it_matters)
{
    // a hub's archive of the week that holds something else: the week is lost unless said
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full list's archive" : "a nodediff's archive");
        harness::sandbox sb;
        week325(sb);
        std::string name = full ? "NODELIST.Z32" : "NODEDIFF.Z32";
        sb.write("inbound/" + name, pack("zip", "README.TXT", "nothing of the week\r\n"));
        const std::string base = full ? "nodelist" : "nodediff";
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.errout, expected::runner + expected::nomember(base) + ": inbound/" + name + "\n");
        EXPECT_EQ(sb.list("nodediff"), std::vector<std::string>{});
        // seen before the current list arrived: it no longer matters, said on the console only
        sb.copy(harness::realdata(tqwnet + "tqwnet.d32"), "inbound/nodediff.d32");
        ASSERT_EQ(weekly(sb, {"-i", "inbound"}).status, 7);
        r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
        EXPECT_NE(r.console.find(expected::runner + expected::nomember(base) + ", sans objet: inbound/" + name +
                                 "\n"),
                  std::string::npos)
            << r.console;
    }
}

TEST(weeklyreview, a_list_of_an_earlier_year_that_cannot_go_to_old_is_not_written_over)
{
    // nodelist/old is a file: last year's nodelist.003 cannot be moved aside, by a full
    // list of 003 as by the nodediff that makes 003
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full list" : "a nodediff");
        harness::sandbox sb;
        empty(sb, "nodelist");
        sb.copy(harness::realdata(fidonet + "nodelist.362"), "nodelist/nodelist.362");
        std::string lastyear = redated(real(fidonet + "nodelist.362"), "Wednesday, January 3, 1996", "003");
        sb.write("nodelist/nodelist.003", lastyear);
        sb.write("nodelist/old", "not a directory\n");
        if (full) {
            sb.write("inbound/NODELIST.Z03", pack("zip", "NODELIST.003", real(fidonet + "nodelist.003")));
        } else {
            sb.copy(harness::realdata(fidonet + "nodediff.003"), "inbound/nodediff.003");
        }
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 1);
        // the run ends there, the one problem said: the nodediff is not reported as unapplied
        const std::string said = expected::runner +
                                 "impossible de ranger nodelist/nodelist.003 dans nodelist/old/: ";
        EXPECT_EQ(r.errout.rfind(said, 0), 0u) << r.errout;
        EXPECT_EQ(std::count(r.errout.begin(), r.errout.end(), '\n'), 1) << r.errout;
        EXPECT_EQ(sb.read("nodelist/nodelist.003"), lastyear);
        EXPECT_EQ(sb.read("nodelist/old"), "not a directory\n");
        EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist.003", "nodelist.362", "old"}));
    }
}
