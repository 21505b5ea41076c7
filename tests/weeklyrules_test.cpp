// The weekly run's rules as tables: what retires to old/, and first lines told apart.
#include "weeklyrules.h"

#include <gtest/gtest.h>

namespace {

using namespace tarnolex::weekly;

TEST(weeklyrules, first_lines_that_differ_only_in_their_line_ends)
{
    EXPECT_TRUE(onlylineends("a\r\n", "a\n"));
    EXPECT_FALSE(onlylineends("a\r\n", "a\r\n"));
    EXPECT_FALSE(onlylineends("a\r\n", "b\n"));
}

TEST(weeklyrules, what_retires)
{
    auto comp = [](const std::string& name, bool mine = false) {
        companion c;
        EXPECT_TRUE(companionof(name, "nodelist", c)) << name;
        c.mine = mine;
        return c;
    };
    companion none;
    EXPECT_FALSE(companionof("nodelist.asc", "nodelist", none));
    EXPECT_FALSE(companionof("zone_x.325", "nodelist", none));
    EXPECT_FALSE(companionof("old", "nodelist", none));
    // nodepath after 332 was made: the list before, its archive, our reduced lists and
    // their archives of 325, another network's zone_21 and its archive
    std::vector<companion> here = {comp("nodelist.325"),        comp("nodelist.332"),        comp("nodelist.z25"),
                                   comp("zone_1337.325", true), comp("zone_1337.332", true), comp("zone_1337.z25"),
                                   comp("reg_1337.z25"),        comp("zone_21.150"),         comp("zone_21.z50")};
    EXPECT_EQ(going(here, {}, {"332"}, "nodelist.332", {"zone_1337"}),
              (std::vector<std::string>{"nodelist.325", "nodelist.z25", "zone_1337.325", "zone_1337.z25"}));
    // reg_1337.z25 goes too once reg_1337 is asked for (its list is gone, the name is ours)
    EXPECT_EQ(going(here, {}, {"332"}, "nodelist.332", {"zone_1337", "reg_1337"}).size(), 5u);
    // old/: the newest two generations kept, another network's lists never touched
    std::vector<companion> old = {comp("nodelist.318"),        comp("nodelist.325"), comp("nodelist.332"),
                                  comp("zone_1337.318", true), comp("zone_21.143"),  comp("zone_21.z43")};
    EXPECT_EQ(going(old, {}, {"325", "332"}, "", {}), (std::vector<std::string>{"nodelist.318", "zone_1337.318"}));
}

}  // namespace
