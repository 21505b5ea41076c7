// tarnolex-weekly beyond nodediffs, end to end on the real data: full nodelists from the
// inbound, a missed week mended, a first install, refused and contradicting full lists, a
// stale feed, products that survive each other or do not change.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace {

using namespace weeklykit;
using harness::crcholds;

const std::string fsxnet = "othernets/fsxnet_2020/";

// A sandbox with its configuration for the nodelist `nodename` and empty directories.
void empty(const harness::sandbox& sb, const std::string& nodename = "nodelist")
{
    // The paths are relative to the sandbox, where the runner works. The directories are named
    // nodelist/ and nodediff/ whatever `nodename` is, so FSXNET lists lie in nodelist/ too.
    sb.write("tarnolex.cfg",
             "nodepath nodelist/ nodename " + nodename + " diffpath nodediff/ diffname nodediff\n");
    for (const char* d : {"nodelist", "nodediff", "inbound", "tmp"}) {
        sb.mkdir(d);
    }
}

long mtime(const harness::sandbox& sb, const std::string& rel)
{
    struct stat st;
    // Whole seconds, so a file written twice within one second looks untouched: age a file before
    // relying on this. A file that is not there gives -1.
    return ::stat(sb.path(rel).c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

TEST(weeklyfull, fsxnet_sends_full_lists_only)
{
    harness::sandbox sb;
    empty(sb, "FSXNET");
    sb.copy(harness::realdata(fsxnet + "FSXNET.143"), "nodelist/FSXNET.143");
    sb.write("inbound/FSXNET.Z50", pack("zip", "FSXNET.150", real(fsxnet + "FSXNET.150")));
    // The same list as in the archive above, but unpacked. The console below shows one install,
    // from this plain copy, and nothing about the archive.
    sb.copy(harness::realdata(fsxnet + "FSXNET.150"), "inbound/FSXNET.150");
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "21"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    // The lists are compared whole and in order: the new list is in place and current before the
    // old one is retired.
    EXPECT_EQ(own(r.console), (std::vector<std::string>{
                                  expected::installed + "inbound/FSXNET.150 -> nodelist/FSXNET.150",
                                  expected::current + "nodelist/FSXNET.150",
                                  expected::retired + "nodelist/FSXNET.143 -> nodelist/old/",
                              }));
    EXPECT_NE(r.console.find(expected::verifying + " nodelist/FSXNET.150\n" + expected::crcok), std::string::npos);
    EXPECT_EQ(sb.read("nodelist/FSXNET.150"), real(fsxnet + "FSXNET.150"));
    EXPECT_TRUE(crcholds(sb.read("nodelist/zone_21.150")));
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"FSXNET.150", "old", "zone_21.150"}));
    EXPECT_EQ(sb.list("nodelist/old"), std::vector<std::string>{"FSXNET.143"});
    // the next week, nothing new: nothing is installed again
    r = weekly(sb, {"-i", "inbound", "-z", "21"});
    EXPECT_EQ(r.status, 0) << r.errout;
    // Both copies of list 150 are still in the inbound, yet the only line is the one that names
    // the current list.
    EXPECT_EQ(own(r.console), std::vector<std::string>{expected::current + "nodelist/FSXNET.150"});
}

TEST(weeklyfull, a_missed_week_is_mended_by_a_full_list_and_the_chain_resumes)
{
    // 332 current; d39 never arrives; the full 346 and d53 do
    harness::sandbox sb;
    week325(sb);
    ::unlink(sb.path("nodelist/nodelist.325").c_str());
    sb.copy(harness::realdata(tqwnet + "tqwnet.332"), "nodelist/nodelist.332");
    // The nodediff for 339 is absent, so the chain cannot leave 332 by nodediffs. List 346 jumps
    // over the gap, and the nodediff of 353 is made on 346, so it applies again.
    sb.write("inbound/NODELIST.Z46", pack("zip", "NODELIST.346", real(tqwnet + "tqwnet.346")));
    sb.write("inbound/NODEDIFF.Z53", pack("zip", "NODEDIFF.353", real(tqwnet + "tqwnet.d53")));
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    // The installed list keeps the upper case of its archive member, and the list made from it
    // takes the name over: NODELIST.353, not nodelist.353. The 332 it replaces without a nodediff
    // is retired as well.
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::installed + "inbound/NODELIST.Z46 (NODELIST.346) -> nodelist/NODELIST.346",
                  expected::extracted + "inbound/NODEDIFF.Z53 (NODEDIFF.353) -> nodediff/nodediff.353",
                  expected::applied + "nodediff/nodediff.353 -> nodelist/NODELIST.353",
                  expected::current + "nodelist/NODELIST.353",
                  expected::retired + "nodelist/NODELIST.346 -> nodelist/old/",
                  expected::retired + "nodelist/nodelist.332 -> nodelist/old/",
                  expected::retired + "nodediff/nodediff.353 -> nodediff/old/",
              }));
    EXPECT_EQ(sb.read("nodelist/NODELIST.353"), real(tqwnet + "tqwnet.353"));
    EXPECT_EQ(sb.read("nodelist/old/NODELIST.346"), real(tqwnet + "tqwnet.346"));
}

TEST(weeklyfull, a_list_renamed_weekly_is_installed_by_its_header_and_its_nodediff_follows)
{
    // the next year: 002 current, then the network's list of July arrives under the name of
    // day 226 with the header of day 198, and the nodediff of 21 August made on it
    const std::string head = "othernets/tqwnet_2026-08-21_head/";
    harness::sandbox sb;
    week325(sb);
    ::unlink(sb.path("nodelist/nodelist.325").c_str());
    sb.copy(harness::realdata(tqwnet + "tqwnet.002"), "nodelist/nodelist.002");
    // The name says 226 but the header is of 17 July 2026, day 181 + 17 = 198. Both are later in
    // the year than 002, and the nodediff of 233 applies to these bytes.
    sb.copy(harness::realdata(head + "tqwnet.226"), "inbound/nodelist.226");
    sb.write("inbound/NODEDIFF.Z33", pack("zip", "NODEDIFF.233", real(head + "tqwnet.d33")));
    harness::result r = weekly(sb, {"-i", "inbound"});
    ASSERT_EQ(r.status, 0) << r.errout;
    // Two lists are retired, the one of January and the one installed in this same run, which the
    // nodediff has already replaced.
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::installed + "inbound/nodelist.226 -> nodelist/nodelist.226",
                  expected::extracted + "inbound/NODEDIFF.Z33 (NODEDIFF.233) -> nodediff/nodediff.233",
                  expected::applied + "nodediff/nodediff.233 -> nodelist/nodelist.233",
                  expected::current + "nodelist/nodelist.233",
                  expected::retired + "nodelist/nodelist.002 -> nodelist/old/",
                  expected::retired + "nodelist/nodelist.226 -> nodelist/old/",
                  expected::retired + "nodediff/nodediff.233 -> nodediff/old/",
              }));
    EXPECT_EQ(sb.read("nodelist/nodelist.233"), real(head + "tqwnet.233"));
}

TEST(weeklyfull, a_first_install_from_a_full_list)
{
    const struct {
        const char* name;
        const char* archive;  // the real archive, as it arrives
        const char* list;     // its member, as it is installed
    } cases[] = {
        {"NODELIST.Z22", "fidonet/2014_node-fidonet-nodelist/nodelist.zip", "NODELIST.122"},
        {"nodelist.z99", "fidonet/2024_gossiped/nodelist.z99", "NODELIST.299"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        empty(sb);
        sb.copy(harness::realdata(c.archive), std::string("inbound/") + c.name);
        harness::result r = weekly(sb, {"-i", "inbound", "-z", "2"});
        ASSERT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
        // The first line is the install, which names the archive as it arrived and its member,
        // while later lines are left to other tests. An empty result stops the test before it is
        // indexed.
        std::vector<std::string> lines = own(r.console);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string(expected::installed + "inbound/") + c.name + " (" + c.list +
                                ") -> nodelist/" + c.list);
        // Cuts the path after its last slash: the unpacked list used for comparison lies beside
        // the archive in the real data.
        std::string dir = std::string(c.archive).substr(0, std::string(c.archive).rfind('/') + 1);
        EXPECT_EQ(sb.read(std::string("nodelist/") + c.list), real(dir + c.list));
        // "NODELIST." is nine characters long, so c.list + 9 points at the day: "NODELIST.122"
        // gives zone_2.122.
        EXPECT_TRUE(crcholds(sb.read(std::string("nodelist/zone_2.") + (c.list + 9))));
    }
    // neither a nodelist nor a full list: 5
    harness::sandbox none;
    empty(none);
    harness::result r = weekly(none, {"-i", "inbound"});
    EXPECT_EQ(r.status, 5);
    // The whole of stderr: with an empty inbound there is one message and nothing else.
    EXPECT_EQ(r.errout, expected::runner + expected::nolist + "nodelist dans nodelist/\n");
}

TEST(weeklyfull, a_full_list_whose_crc_fails_is_refused_with_3)
{
    harness::sandbox sb;
    empty(sb, "FSXNET");
    sb.copy(harness::realdata(fsxnet + "FSXNET.143"), "nodelist/FSXNET.143");
    // the copy whose CR were lost
    sb.copy(harness::realdata("altered/lf-only_FSXNET.150_as-stored/FSXNET.150"), "inbound/FSXNET.150");
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 3);
    // Kept in a variable because the first install below must say the same line again, before its
    // own.
    const std::string refused =
        expected::runner + "nodelist complete refusee, mauvais CRC (fins de ligne: LF seul): inbound/FSXNET.150\n";
    EXPECT_EQ(r.errout, refused);
    // The refused list is not copied in, and the current one is neither replaced nor retired.
    EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"FSXNET.143"});

    // The same copy as a first install: the run says why it has no list.
    ::unlink(sb.path("nodelist/FSXNET.143").c_str());
    // Now there is no list to fall back on, so the status changes from 3 to 5, while the refusal
    // still comes first as the cause.
    r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.errout, refused + expected::runner + expected::nolist + "FSXNET dans nodelist/\n");
}

TEST(weeklyfull, a_full_list_that_contradicts_the_nodediffs_result_is_reported_and_the_chains_kept)
{
    harness::sandbox sb;
    week325(sb);
    // a 332 of its own, its CRC right, one node renamed
    std::string list = real(tqwnet + "tqwnet.332");
    std::size_t nl = list.find('\n');
    std::string first = list.substr(0, nl + 1);
    // Keeps the header up to the colon and its space, without the old CRC, and has a new one made
    // for the changed text. In the body the name after ",127," is replaced up to the next comma;
    // the 5 is the length of ",127,".
    std::string other = harness::stamped(first.substr(0, first.rfind(':') + 2),
                                         list.substr(nl + 1, list.find(",127,") - nl - 1) + ",127,Other_Name" +
                                             list.substr(list.find(',', list.find(",127,") + 5)));
    // Fatal, because with a wrong CRC the run would refuse the list for that, and the
    // contradiction would not be tried.
    ASSERT_TRUE(crcholds(other));
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    sb.write("inbound/NODELIST.Z32", pack("zip", "NODELIST.332", other));
    harness::result r = weekly(sb, {"-i", "inbound"});
    // Both ways to 332 are right by their own CRC but disagree. The run reports it with 8 and
    // keeps the list that the nodediff made from 325.
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.errout, expected::runner + expected::differentfull +
                            "inbound/NODELIST.Z32 "
                            "(NODELIST.332)\n" +
                            expected::runner + expected::kept + "nodelist/nodelist.332\n");
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), list);
}

TEST(weeklyfull, a_stale_feed_is_reported_with_9)
{
    // the FidoNet list of January 1997, the week done
    harness::sandbox sb;
    empty(sb);
    sb.copy(harness::realdata(fidonet + "nodelist.362"), "nodelist/nodelist.362");
    sb.copy(harness::realdata(fidonet + "nodediff.003"), "inbound/NODEDIFF.003");
    // 30 days of 86400 seconds, more than twice the 14 days allowed below. The file's old time
    // alone must not make the feed stale, as the first run shows.
    ASSERT_TRUE(age(sb, "inbound/NODEDIFF.003", 86400L * 30));
    // judged by when its nodediff arrived, not by its header: alive today
    harness::result r = weekly(sb, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    backdate(sb, 30);  // and nothing since, for 30 days
    r = weekly(sb, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(
        r.errout.rfind(expected::runner + expected::stale + "nodelist/nodelist.003 du 1997-01-03, arrivee le ", 0),
        0u)
        << r.errout;
    // 30 days since the arrival is more than 14. The count starts at the arrival, since from the
    // header's date in 1997 it would be thousands of days.
    EXPECT_NE(r.errout.find(", 30 jours (-s 14)\n"), std::string::npos) << r.errout;
    EXPECT_NE(r.errout.find(" jours (-s 14)\n" + expected::runner + expected::lastarrival +
                            "inbound/NODEDIFF.003 du "),
              std::string::npos)
        << r.errout;
    EXPECT_EQ(sb.read("nodelist/nodelist.003"), real(fidonet + "nodelist.003"));  // the week is done all the same
    // The state is still the one that gave 9 just before, so 0 days switches the check off rather
    // than allowing none.
    r = weekly(sb, {"-i", "inbound", "-s", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errout, "");
    // a list whose header states no date is judged by its file's time
    harness::sandbox dateless;
    empty(dateless);
    std::string list = real(tqwnet + "tqwnet.325");
    // "for Friday, November 21, 2025 " with its last space is 30 characters, so exactly the date
    // goes and the rest of the first line stays.
    dateless.write("nodelist/nodelist.325", list.replace(list.find("for Friday, November 21, 2025 "), 30, ""));
    EXPECT_EQ(weekly(dateless, {"-i", "inbound", "-s", "14"}).status, 0);
    ASSERT_TRUE(age(dateless, "nodelist/nodelist.325", 86400L * 20));
    // 20 days against 14 allowed, where the same list gave 0 just before. Only the file's time has
    // changed, so that is what the run went by.
    r = weekly(dateless, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.errout.find(expected::stale + "nodelist/nodelist.325 du "), std::string::npos);
    // The inbound is empty here, so the line on the last arrival says that there is none instead
    // of naming a file.
    EXPECT_NE(r.errout.find(expected::lastarrival + "aucune dans inbound/\n"), std::string::npos);
}

TEST(weeklyfull, a_list_renamed_each_week_is_alive_while_it_arrives)
{
    // tqwNet renames its unchanged list each week: tqwnet.226 carries the header of day 198
    harness::sandbox sb;
    empty(sb);
    sb.copy(harness::realdata("othernets/tqwnet_2026-08-21_head/tqwnet.226"), "inbound/nodelist.226");
    // The second run finds nothing new and must not turn the feed stale by that.
    for (int run = 0; run < 2; ++run) {
        harness::result r = weekly(sb, {"-i", "inbound", "-s", "14"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
    }
    // One day over the 14 allowed.
    backdate(sb, 15);
    harness::result r = weekly(sb, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 9);
    // The message gives the header's date, 17 July, although the name says day 226: it tells the
    // sysop how old the content is beside when it arrived.
    EXPECT_EQ(
        r.errout.rfind(expected::runner + expected::stale + "nodelist/nodelist.226 du 2026-07-17, arrivee le ", 0),
        0u)
        << r.errout;
    // the next week's name, the same bytes: the feed is alive again
    sb.copy(harness::realdata("othernets/tqwnet_2026-08-21_head/tqwnet.226"), "inbound/nodelist.233");
    r = weekly(sb, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
}

TEST(weeklyfull, products_survive_each_other_and_unchanged_ones_stay_untouched)
{
    harness::sandbox sb;
    week325(sb);
    std::string rec = harness::recorder(sb);
    // Has the runner call the recorder in place of a real packer, so harness::calls can count how
    // many products were packed.
    sb.write("tarnolex.cfg", sb.read("tarnolex.cfg") + "packred\nzippack " + rec + "\n");
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    // a region that tqwNet does not have, before its zone
    harness::result r = weekly(sb, {"-i", "inbound", "-r", "1337:7", "-z", "1337", "-l", "-a"});
    // The region fails first, and the status says so, but the zone and both listings asked for
    // after it are still made, as the directory list below shows.
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.errout.find(expected::runner + expected::failed("-red -z 1337 -r 7", "nodelist/nodelist.332") +
                            "\n"),
              std::string::npos)
        << r.errout;
    EXPECT_EQ(sb.list("nodelist"),
              (std::vector<std::string>{"nodelist.332", "nodelist.ans", "nodelist.asc", "old", "zone_1337.332"}));
    EXPECT_EQ(sb.list("nodelist/old"), std::vector<std::string>{"nodelist.325"});  // retired all the same
    EXPECT_EQ(harness::calls(sb).size(), 1u);                                      // zone_1337.332 packed
    // two runs with nothing new: the products keep their files and times, nothing is packed
    const std::vector<std::string> args = {"-i", "inbound", "-z", "1337", "-l", "-a"};
    ASSERT_EQ(weekly(sb, args).status, 0);
    const char* products[] = {"nodelist/zone_1337.332", "nodelist/nodelist.asc", "nodelist/nodelist.ans"};
    for (const char* p : products) {
        // Puts the products a day back, so that a rewrite would show in mtime even though it
        // counts whole seconds.
        ASSERT_TRUE(age(sb, p, 86400));
    }
    std::map<std::string, long> times;
    for (const char* p : products) {
        times[p] = mtime(sb, p);
    }
    // Counted after the run that settles the products and before the one under test, so only calls
    // made by the latter would show.
    std::size_t packed = harness::calls(sb).size();
    ASSERT_EQ(weekly(sb, args).status, 0);
    for (const char* p : products) {
        EXPECT_EQ(mtime(sb, p), times[p]) << p;
    }
    EXPECT_EQ(harness::calls(sb).size(), packed);
}

}  // namespace
