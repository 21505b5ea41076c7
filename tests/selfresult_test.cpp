// -lis, -ans and -red never write their result over the nodelist they read.
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

const std::string input = ";A FidoNet Nodelist for Friday, December 5, 2025 -- Day number 339 : 12345\r\n"
                          "Zone,1337,Somewhere,Here,Sysop,1-1-1,300\r\n,1,Node,Here,Sysop,1-1-2,300\r\n\x1A";

}  // namespace

TEST(selfresult, a_result_named_like_its_input_is_refused)
{
    struct Case {
        const char* name;
        std::string file;  // the nodelist read
        std::string link;  // a second name of it, when not empty
        std::string cfg;
        std::vector<std::string> args;
        std::string console;  // after the banner
        bool y2040 = false;   // the nodelist dated 2040 (a 32-bit time_t cannot hold it)
    } cases[] = {
        {"listing of a nodelist named like its listing, letter case aside", "NODELIST.ASC", "", "",
         {"-lis", "NODELIST.ASC"},
         "Commande -lis\nGeneration de la liste ASCII NODELIST.asc\n"
         "Resultat et nodelist sont le meme fichier: NODELIST.ASC\n"},
        {"the same, the nodelist dated 2040", "NODELIST.ASC", "", "", {"-lis", "NODELIST.ASC"},
         "Commande -lis\nGeneration de la liste ASCII NODELIST.asc\n"
         "Resultat et nodelist sont le meme fichier: NODELIST.ASC\n",
         true},
        {"ANSI listing", "nl/list.ans", "", "", {"-ans", "nl/list.ans"},
         "Commande -ans\nGeneration de la liste ANSI nl/list.ans\n"
         "Resultat et nodelist sont le meme fichier: nl/list.ans\n"},
        {"listing name that is a second link to the nodelist", "nodelist.339", "nodelist.asc", "",
         {"-lis", "nodelist.339"},
         "Commande -lis\nGeneration de la liste ASCII nodelist.asc\n"
         "Resultat et nodelist sont le meme fichier: nodelist.339\n"},
        {"reduction of a reduced nodelist", "zone_1337.346", "", "nodename zone_1337",
         {"-red", "-z", "1337", "zone_1337.346"},
         "Commande -red\nGeneration de la nodelist reduite zone_1337.346\n"
         "Resultat et nodelist sont le meme fichier: zone_1337.346\n"},
        {"reduction of the newest nodelist of the directory", "nl/ZONE_2.339", "", "nodepath nl/ nodename zone_2",
         {"-red", "-z", "2"},
         "Commande -red\nGeneration de la nodelist reduite nl/zone_2.339\n"
         "Resultat et nodelist sont le meme fichier: nl/zone_2.339\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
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
        std::vector<std::string> top = sb.list(), nl = sb.list("nl");
        harness::result r = sb.run(c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(harness::afterbanner(r), c.console);
        EXPECT_EQ(r.errout, "");
        EXPECT_TRUE(sb.read(c.file) == input);
        top.push_back("tarnolex.log");
        std::sort(top.begin(), top.end());
        EXPECT_EQ(sb.list(), top);  // nothing new, no temporary
        EXPECT_EQ(sb.list("nl"), nl);
    }
}
