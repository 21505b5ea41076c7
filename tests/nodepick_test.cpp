// The list that the node commands take without FILE: the keys of headers,
// the probe of nodediffs, the choice (tables), and end to end across a year
// end, by date and along the chain.
#include "expected.h"
#include "harness.h"
#include "nodepick.h"

#include <gtest/gtest.h>

namespace {

using harness::command;
using harness::msg;
using tarnolex::pickdiff;
using tarnolex::picklist;

TEST(pickkey, the_date_then_the_day_number_then_the_fallback)
{
    struct Case {
        const char* header;
        long want;
    } cases[] = {
        {";A FidoNet Nodelist for Friday, October 25, 2024 -- Day number 299 : 59489\r\n", 20241025},
        {";A tqwnet Nodelist for Friday, January 2, 2026 -- Day number 002 : 22045\r\n", 20260102},
        {";A  Nodelist for Friday, March 11, 2022 -- Day number 070 : 47145\r\n", 20220311},
        {";A Nodelist -- Day number 067 : 62185\r\n", 67},
        {";A Nodelist for Maybe, 2024\r\n", 5},
        {"", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(tarnolex::pickkey(c.header, 5), c.want);
    }
}

TEST(pickprobe, a_real_nodediff_expects_one_header_and_adds_the_next)
{
    const std::string chain = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    pickdiff d;
    ASSERT_TRUE(tarnolex::pickprobe(harness::slurp(harness::realdata(chain + "tqwnet.d02")), d));
    EXPECT_EQ(d.expects, harness::splitlines(harness::slurp(harness::realdata(chain + "tqwnet.360")))[0]);
    EXPECT_EQ(d.adds, harness::splitlines(harness::slurp(harness::realdata(chain + "tqwnet.002")))[0]);
    EXPECT_FALSE(tarnolex::pickprobe("not a nodediff\r\nA1\r\n;A x\r\n", d));
    EXPECT_FALSE(tarnolex::pickprobe(";A head\r\nA1\r\n,1,node\r\n", d));  // what it adds is no header
}

TEST(pickcurrent, newest_by_key_then_along_the_chain)
{
    // dateless headers across a year end: 360 has the higher key, the nodediff makes 002 of it
    std::vector<picklist> lists = {{"n.002", 2, ";A Day number 002\r\n", 2},
                                   {"n.360", 360, ";A Day number 360\r\n", 360}};
    EXPECT_EQ(tarnolex::pickcurrent(lists, {}), 1);
    std::vector<pickdiff> diffs = {{2, ";A Day number 360\r\n", ";A Day number 002\r\n"}};
    EXPECT_EQ(tarnolex::pickcurrent(lists, diffs), 0);
    // a nodediff whose result is not the list of its day leads nowhere
    diffs[0].adds = ";A Day number 002, compiled again\r\n";
    EXPECT_EQ(tarnolex::pickcurrent(lists, diffs), 1);
    // the same key: the higher day
    lists[0].key = 360;
    EXPECT_EQ(tarnolex::pickcurrent(lists, {}), 1);
    EXPECT_EQ(tarnolex::pickcurrent({}, {}), -1);
}

// A sandbox whose configuration names lists/ and diffs/, nodename n, diffname d.
struct configured : harness::sandbox {
    configured()
    {
        write("tarnolex.cfg", "nodepath lists/\ndiffpath diffs/\nnodename n\ndiffname d\n");
        mkdir("lists");
        mkdir("diffs");
    }
};

TEST(nodecommands, without_file_take_the_current_list_not_the_highest_day)
{
    const std::string chain = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    configured sb;
    sb.copy(harness::realdata(chain + "tqwnet.360"), "lists/n.360");
    sb.copy(harness::realdata(chain + "tqwnet.002"), "lists/n.002");
    harness::result r = sb.run({"-exp", "csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sb.exists("lists/n.002.csv"));
    EXPECT_FALSE(sb.exists("lists/n.360.csv"));
    EXPECT_TRUE(harness::logholds(r, msg(expected::csvexport, "lists/n.002.csv")));
    // an export beside the list is never taken for a list
    r = sb.run({"-chk"});
    EXPECT_TRUE(harness::logholds(r, msg(expected::checking, "lists/n.002")));
}

TEST(nodecommands, without_file_follow_the_chain_of_the_nodediffs)
{
    configured sb;
    sb.write("lists/n.360", ";A Day number 360 : 00000\r\nZone,1,Z,T,S,-Unpublished-,300\r\n\x1A");
    sb.write("lists/n.002", ";A Day number 002 : 00000\r\nZone,2,Z,T,S,-Unpublished-,300\r\n\x1A");
    harness::result r = sb.run({"-find", "2:*"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(harness::logholds(r, msg(expected::searching, "lists/n.360")));
    sb.write("diffs/d.002", ";A Day number 360 : 00000\r\nD2\r\nA2\r\n;A Day number 002 : 00000\r\n"
                            "Zone,2,Z,T,S,-Unpublished-,300\r\n");
    r = sb.run({"-find", "2:*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(harness::logholds(r, msg(expected::searching, "lists/n.002")));
}

TEST(nodecommands, without_any_list_say_so_and_fail)
{
    configured sb;
    for (const char* cmd : {"-chk", "-exp"}) {
        SCOPED_TRACE(cmd);
        std::vector<std::string> av = {cmd};
        if (std::string(cmd) == "-exp") {
            av.push_back("json");
        }
        harness::expectrun(sb.run(av), 255, command(cmd) + msg(expected::nolistinpath, "n"));
    }
}

}  // namespace
