// -lis, -ans and -red never write their result over the nodelist they read.
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

using harness::command;
using harness::listing;
using harness::reducing;

// The refusal that ends each run.
harness::says same(const std::string& path)
{
    return harness::msg("Resultat et nodelist sont le meme fichier:", path);
}

// Minimal input shared by the cases: a dated header, one zone, one node and a closing 0x1A byte.
// The header says day 339 in every row, even where the file is called .346 or gets a 2040 time.
const std::string input = ";A FidoNet Nodelist for Friday, December 5, 2025 -- Day number 339 : 12345\r\n"
                          "Zone,1337,Somewhere,Here,Sysop,1-1-1,300\r\n,1,Node,Here,Sysop,1-1-2,300\r\n\x1A";

}  // namespace

// Each row makes a nodelist that already bears, letter case aside, the name its result would take,
// runs the program in a fresh sandbox and compares the directories with what they held before.
TEST(selfresult, a_result_named_like_its_input_is_refused)
{
    struct Case {
        const char* name;
        // Created with this exact spelling, which the messages need not share: the last row makes
        // nl/ZONE_2.339 and expects nl/zone_2.339 to be reported, in the letter case of its
        // nodename.
        std::string file;  // the nodelist read
        // Made as a hard link, so both names lead to one inode: nodelist.339 and nodelist.asc
        // differ as text, and comparing names alone would not find them to be one file.
        std::string link;  // a second name of it, when not empty
        std::string cfg;
        std::vector<std::string> args;
        harness::says said;
        bool y2040 = false;  // the nodelist dated 2040 (a 32-bit time_t cannot hold it)
    } cases[] = {
        {"listing of a nodelist named like its listing, letter case aside",
         "NODELIST.ASC",
         "",
         "",
         {"-lis", "NODELIST.ASC"},
         command("-lis") + listing("NODELIST.asc") + same("NODELIST.ASC")},
        {"the same, the nodelist dated 2040",
         "NODELIST.ASC",
         "",
         "",
         {"-lis", "NODELIST.ASC"},
         command("-lis") + listing("NODELIST.asc") + same("NODELIST.ASC"),
         true},
        {"ANSI listing",
         "nl/list.ans",
         "",
         "",
         {"-ans", "nl/list.ans"},
         command("-ans") + listing("nl/list.ans", true) + same("nl/list.ans")},
        {"listing name that is a second link to the nodelist",
         "nodelist.339",
         "nodelist.asc",
         "",
         {"-lis", "nodelist.339"},
         command("-lis") + listing("nodelist.asc") + same("nodelist.339")},
        {"reduction of a reduced nodelist",
         "zone_1337.346",
         "",
         "nodename zone_1337",
         {"-red", "-z", "1337", "zone_1337.346"},
         command("-red") + reducing("zone_1337.346") + same("zone_1337.346")},
        {"reduction of the newest nodelist of the directory",
         "nl/ZONE_2.339",
         "",
         "nodepath nl/ nodename zone_2",
         {"-red", "-z", "2"},
         command("-red") + reducing("nl/zone_2.339") + same("nl/zone_2.339")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        // Needed by every row, since nl is listed below even when the case puts nothing in it.
        sb.mkdir("nl");
        sb.write("tarnolex.cfg", c.cfg);
        sb.write(c.file, input);
        if (c.y2040) {
            const timespec t[2] = {{2212704000, 0}, {2212704000, 0}};  // 2040-02-13
            ASSERT_EQ(::utimensat(AT_FDCWD, sb.path(c.file).c_str(), t, 0), 0);
        }
        if (!c.link.empty()) {
            ASSERT_EQ(::link(sb.path(c.file).c_str(), sb.path(c.link).c_str()), 0);
        }
        // Taken after the setup and before the run, so that a difference found later comes from
        // the run alone.
        std::vector<std::string> top = sb.list(), nl = sb.list("nl");
        harness::result r = sb.run(c.args);
        harness::expectrun(r, 255, c.said);
        EXPECT_TRUE(sb.read(c.file) == input);
        // The log is the one file a refused run adds. Vectors compare in order, so it must be
        // sorted into its place.
        top.push_back("tarnolex.log");
        std::sort(top.begin(), top.end());
        EXPECT_EQ(sb.list(), top);  // nothing new, no temporary
        EXPECT_EQ(sb.list("nl"), nl);
    }
}
