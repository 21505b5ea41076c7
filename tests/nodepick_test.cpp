// The list that the node commands take without FILE, end to end: across a
// year end, by date and along the chain, under any letter case.
#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace {

using harness::command;
using harness::msg;

// A sandbox whose configuration names lists/ and diffs/, nodename n, diffname d.
struct configured : harness::sandbox {
    configured()
    {
        // The paths are relative to the sandbox. With nodename n a list is called n.DDD, and with
        // diffname d a nodediff is d.DDD.
        write("tarnolex.cfg", "nodepath lists/\ndiffpath diffs/\nnodename n\ndiffname d\n");
        mkdir("lists");
        mkdir("diffs");
    }
};

TEST(nodecommands, without_file_take_the_current_list_not_the_highest_day)
{
    const std::string chain = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    configured sb;
    // Day 360 belongs to the old year and day 002 to the new one, so the higher number is the
    // older list.
    sb.copy(harness::realdata(chain + "tqwnet.360"), "lists/n.360");
    sb.copy(harness::realdata(chain + "tqwnet.002"), "lists/n.002");
    harness::result r = sb.run({"-exp", "csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sb.exists("lists/n.002.csv"));
    EXPECT_FALSE(sb.exists("lists/n.360.csv"));
    EXPECT_TRUE(harness::logholds(r, msg(expected::csvexport, "lists/n.002.csv")));
    // an export beside the list is never taken for a list
    r = sb.run({"-chk"});
    // The export made above now lies in lists/ as n.002.csv, so -chk has to run after -exp for
    // this to prove anything.
    EXPECT_TRUE(harness::logholds(r, msg(expected::checking, "lists/n.002")));
}

TEST(nodecommands, without_file_follow_the_chain_of_the_nodediffs)
{
    configured sb;
    // Only n.360 holds zone 1 and only n.002 holds zone 2, so the status of the query 2:* tells
    // which of them was read.
    sb.write("lists/n.360", ";A Day number 360 : 00000\r\nZone,1,Z,T,S,-Unpublished-,300\r\n\x1A");
    sb.write("lists/n.002", ";A Day number 002 : 00000\r\nZone,2,Z,T,S,-Unpublished-,300\r\n\x1A");
    harness::result r = sb.run({"-find", "2:*"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(harness::logholds(r, msg(expected::searching, "lists/n.360")));
    // The nodediff opens with the first line of n.360, which ties it to that list. D2 drops its
    // two lines and A2 puts in the two of n.002. With this link the choice must move on to n.002.
    sb.write("diffs/d.002", ";A Day number 360 : 00000\r\nD2\r\nA2\r\n;A Day number 002 : 00000\r\n"
                            "Zone,2,Z,T,S,-Unpublished-,300\r\n");
    r = sb.run({"-find", "2:*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(harness::logholds(r, msg(expected::searching, "lists/n.002")));
}

TEST(nodecommands, without_file_match_the_names_regardless_of_letter_case)
{
    // the weekly runner installs its lists under nodename's own case
    const std::string chain = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    // nodename is the spelling in the configuration, stored the one on disk; the rows have them
    // equal, then different in either direction.
    const struct {
        const char *nodename, *stored;
    } rows[] = {{"NODELIST", "NODELIST"}, {"nodelist", "NODELIST"}, {"NodeList", "nodelist"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.nodename + std::string(" ") + row.stored);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", std::string("nodepath lists/\ndiffpath diffs/\nnodename ") + row.nodename +
                                     "\ndiffname nodediff\n");
        sb.mkdir("lists");
        sb.mkdir("diffs");
        const std::string stored = std::string("lists/") + row.stored;
        sb.copy(harness::realdata(chain + "tqwnet.360"), stored + ".360");
        sb.copy(harness::realdata(chain + "tqwnet.002"), stored + ".002");
        harness::result r = sb.run({"-chk"});
        // The message must give the name as stored, not as configured, and the list of the new
        // year.
        EXPECT_TRUE(harness::logholds(r, msg(expected::checking, stored + ".002"))) << r.log;
    }
}

TEST(nodecommands, without_any_list_say_so_and_fail)
{
    configured sb;
    for (const char* cmd : {"-chk", "-exp"}) {
        SCOPED_TRACE(cmd);
        std::vector<std::string> av = {cmd};
        // -exp without a format fails on its parameters, which would hide the missing list.
        if (std::string(cmd) == "-exp") {
            av.push_back("json");
        }
        // lists/ exists but is empty; the message names n, the nodename that was looked for.
        harness::expectrun(sb.run(av), 255, command(cmd) + msg(expected::nolistinpath, "n"));
    }
}

}  // namespace
