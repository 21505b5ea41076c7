// The weekly run's rules as tables: which nodediff is newer than the current list, and
// what retires to old/.
#include "current.h"
#include "weeklyrules.h"

#include <gtest/gtest.h>

namespace {

using namespace tarnolex;
using namespace tarnolex::weekly;

std::string header(const std::string& date, int day, int crc = 12345)
{
    char tail[64];
    std::snprintf(tail, sizeof tail, "-- Day number %03d : %05d\r\n", day, crc);
    return ";A tqwnet Nodelist for " + date + " " + tail;
}

listinfo list(const std::string& name, const std::string& first)
{
    listinfo l;
    l.name = name;
    l.day = dayof(name, "nodelist");
    l.first = first;
    l.key = headerkey(first, l.day);
    return l;
}

diffinfo diff(int day, const std::string& expects, const std::string& adds)
{
    diffinfo d;
    d.name = "nodediff." + std::to_string(day);
    d.day = day;
    d.expects = expects;
    d.adds = adds;
    d.addkey = headerkey(adds, day);
    return d;
}

TEST(weeklyrules, which_nodediff_is_newer)
{
    const std::string h360 = header("Friday, December 26, 2025", 360);
    const listinfo cur = list("nodelist.360", h360);
    const struct {
        const char* name;
        diffinfo d;
        bool newer;
    } rows[] = {
        {"the next one", diff(2, h360, header("Friday, January 2, 2026", 2)), true},
        {"the next one, its year mistyped", diff(2, h360, header("Friday, January 2, 2025", 2)), false},
        {"the next one, dateless", diff(2, h360, ";A tqwnet Nodelist -- Day number 002 : 1\r\n"), false},
        {"for another list, newer",
         diff(9, header("Friday, January 2, 2026", 2), header("Friday, January 9, 2026", 9)), true},
        {"an old one",
         diff(353, header("Friday, December 12, 2025", 346), header("Friday, December 19, 2025", 353)), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(newer(row.d, cur), row.newer) << row.name;
    }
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
