// The weekly run's rules as tables: which list is current, which nodediff comes in or is
// made from what, and what retires to old/.
#include "weeklyrules.h"

#include <gtest/gtest.h>

namespace {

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

TEST(weeklyrules, header_keys_dates_then_day_numbers)
{
    const struct {
        const char* line;
        long key;
    } rows[] = {
        {";A tqwnet Nodelist for Friday, December 26, 2025 -- Day number 360 : 43096\r\n", 20251226},
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 12345\r\n", 19970103},
        {";A Nodelist for Friday, December  5,2025 -- Day number 339 : 1\r\n", 20251205},
        {";A tqwnet Nodelist -- Day number 002 : 22045\r\n", 2},    // no date: the day number
        {";A tqwnet Nodelist : 22045\r\n", 77},                     // neither: the fallback
        {";A Nodelist for Friday, Decembre 26, 2025 : 1\r\n", 77},  // no month of the calendar
        {";A Nodelist for Friday, December 26 2025 : 1\r\n", 77},   // no comma
        {";A x May 1, 2020 and June 2, 2021 : 1\r\n", 20200501},    // the first date
    };
    for (const auto& row : rows) {
        EXPECT_EQ(headerkey(row.line, 77), row.key) << row.line;
    }
    EXPECT_EQ(headerday(";A x -- Day number 360 : 1"), 360);
    EXPECT_EQ(headerday(";A x -- Day number : 1"), 0);
}

TEST(weeklyrules, the_header_a_nodediff_adds_is_read_as_the_edit_loop_reads_commands)
{
    const std::string old = header("Friday, November 21, 2025", 325);
    const std::string next = header("Friday, November 28, 2025", 332);
    const std::string hostile = header("Friday, January 1, 2099", 1);
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        std::string adds;
    } rows[] = {
        {"D1 then A1", old + "D1\r\nA1\r\n" + next + "C5\r\n", true, next},
        {"A1 first", old + "A1\r\n" + next + "D1\r\n", true, next},
        {"A0 then a header line that is no command", old + "A0\r\n" + hostile + "D1\r\nA1\r\n" + next, true, next},
        {"a first C keeps the old first line", old + "C3\r\nA1\r\n" + next, true, old},
        {"lines that are no command are skipped", old + "; comment\r\nD1\r\nA 1\r\n" + next, true, next},
        {"no first line", "D1\r\nA1\r\n" + next, false, ""},
        {"added line no header", old + "D1\r\nA1\r\n,1,x\r\n", false, ""},
        {"cut before the header", old + "D1\r\nA1\r\n", false, ""},
    };
    for (const auto& row : rows) {
        diffinfo d;
        EXPECT_EQ(probe(row.bytes, 0, d), row.ok) << row.name;
        if (row.ok) {
            EXPECT_EQ(d.expects, old) << row.name;
            EXPECT_EQ(d.adds, row.adds) << row.name;
        }
    }
}

TEST(weeklyrules, which_list_is_current)
{
    const std::string h325 = header("Friday, November 21, 2025", 325),
                      h332 = header("Friday, November 28, 2025", 332);
    const std::string h360 = header("Friday, December 26, 2025", 360), h002 = header("Friday, January 2, 2026", 2);
    const std::string typo = header("Friday, January 2, 2025", 2);
    const std::string old332 = header("Friday, November 27, 2020", 332);
    const std::string d360 = ";A tqwnet Nodelist -- Day number 360 : 1\r\n",
                      d002 = ";A tqwnet Nodelist -- Day number 002 : 2\r\n";
    const struct {
        const char* name;
        std::vector<listinfo> lists;
        std::vector<diffinfo> diffs;
        int current;
    } rows[] = {
        {"none", {}, {}, -1},
        {"by date, not by day number", {list("nodelist.002", h002), list("nodelist.360", h360)}, {}, 0},
        {"an earlier year under a later day number",
         {list("nodelist.325", h325), list("nodelist.332", old332)},
         {},
         0},
        {"an earlier year is not made current by a nodediff that did not make it",
         {list("nodelist.325", h325), list("nodelist.332", old332)},
         {diff(332, h325, h332)},
         0},
        {"a header of the wrong year, made from the current list",
         {list("nodelist.002", typo), list("nodelist.360", h360)},
         {diff(2, h360, typo)},
         0},
        {"dateless lists across the year end follow the chain",
         {list("nodelist.002", d002), list("nodelist.360", d360)},
         {diff(2, d360, d002)},
         0},
        {"without the nodediff the day number decides",
         {list("nodelist.002", d002), list("nodelist.360", d360)},
         {},
         1},
        {"nothing leads from the newest",
         {list("nodelist.325", h325), list("nodelist.332", typo)},
         {diff(332, h332, typo)},
         0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(current(row.lists, row.diffs), row.current) << row.name;
    }
    // the chain leads from the newest list on, as far as it goes
    std::vector<listinfo> ls = {list("nodelist.360", h360), list("nodelist.002", typo),
                                list("nodelist.009", d002)};
    EXPECT_EQ(current(ls, {diff(9, typo, d002), diff(2, h360, typo)}), 2);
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
