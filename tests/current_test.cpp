// Which list of a network is current, as tables: the keys of headers, the
// probe of nodediffs, the choice by key then along the chain whatever the
// order in which the directory gave the lists, and which nodediff is newer.
#include "current.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace tarnolex;

// The date must contain month, day and year as in "January 2, 2026" to count as one. The day is
// padded to three digits and the CRC to five, so the tail takes 27 characters for such values and
// fits its buffer.
std::string header(const std::string& date, int day, int crc = 12345)
{
    char tail[64];
    std::snprintf(tail, sizeof tail, "-- Day number %03d : %05d\r\n", day, crc);
    return ";A tqwnet Nodelist for " + date + " " + tail;
}

// The day comes from the file name and the key from the header, with the day as fallback. The two
// can differ: nodelist.002 with the header of December 26, 2025 has day 2 and key 20251226.
listinfo list(const std::string& name, const std::string& first)
{
    listinfo l;
    l.name = name;
    l.day = dayof(name, "nodelist");
    l.first = first;
    l.key = headerkey(first, l.day);
    return l;
}

// The key is that of the list the nodediff makes, not of the one it expects. The day in the name
// is not padded, which does no harm here because the tests compare only the names of lists.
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

TEST(headerkey, dates_then_day_numbers_then_the_fallback)
{
    // A date becomes year, month and day in one number, so December 26, 2025 gives 20251226 and
    // keys sort by time. A day number such as 360 is far below any date. The fallback 77 occurs in
    // no row's header, so a 77 can only mean that neither was found.
    const struct {
        const char* line;
        long key;
    } rows[] = {
        {";A tqwnet Nodelist for Friday, December 26, 2025 -- Day number 360 : 43096\r\n", 20251226},
        {";A FidoNet Nodelist for Friday, October 25, 2024 -- Day number 299 : 59489\r\n", 20241025},
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 12345\r\n", 19970103},
        {";A  Nodelist for Friday, March 11, 2022 -- Day number 070 : 47145\r\n", 20220311},
        {";A Nodelist for Friday, December  5,2025 -- Day number 339 : 1\r\n", 20251205},
        {";A tqwnet Nodelist -- Day number 002 : 22045\r\n", 2},  // no date: the day number
        {";A tqwnet Nodelist : 22045\r\n", 77},                   // neither: the fallback
        {";A Nodelist for Maybe, 2024\r\n", 77},
        {"", 77},
        {";A Nodelist for Friday, Decembre 26, 2025 : 1\r\n", 77},  // no month of the calendar
        {";A Nodelist for Friday, December 26 2025 : 1\r\n", 77},   // no comma
        {";A Nodelist for Friday, December26, 2025 : 1\r\n", 77},   // no space after the month
        {";A x May 1, 2020 and June 2, 2021 : 1\r\n", 20200501},    // the first date
        // a day of more than two digits is no date: such a header would
        // otherwise sort after every real one and stay current for ever
        {";A Nodelist for Friday, December 123456789, 2025 -- Day number 339 : 1\r\n", 339},
        {";A Nodelist for December 123, 2025, Friday, December 5, 2025 : 1\r\n", 20251205},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(headerkey(row.line, 77), row.key) << row.line;
    }
    EXPECT_EQ(headerday(";A x -- Day number 360 : 1"), 360);
    // 0 stands for no day number.
    EXPECT_EQ(headerday(";A x -- Day number : 1"), 0);
    // The first "Day number" is followed by a colon and not by digits, so the search goes on to
    // the second, where more than one space is allowed.
    EXPECT_EQ(headerday(";A x -- Day number: 1 -- Day number  42"), 42);
}

TEST(probediff, the_header_a_nodediff_adds_is_read_as_the_edit_loop_reads_commands)
{
    const std::string old = header("Friday, November 21, 2025", 325);
    const std::string next = header("Friday, November 28, 2025", 332);
    // In the A0 row this line follows a command that adds nothing, so it must be read as a
    // command, found to be none and skipped. Taken as the added header it would give the key
    // 20990101, later than the other lists here.
    const std::string hostile = header("Friday, January 1, 2099", 1);
    // The first command that yields a line decides the new header: A takes the line after it, C
    // keeps the old first line, D yields nothing and the reading goes on. The adds of a failing
    // row are left empty because they are not compared.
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
        {"a first line that is no header", "not a nodediff\r\nA1\r\n" + next, false, ""},
        {"added line no header", old + "D1\r\nA1\r\n,1,x\r\n", false, ""},
        {"cut before the header", old + "D1\r\nA1\r\n", false, ""},
        {"an added header longer than a first line is read", old + "A1\r\n;A" + std::string(headmax, 'x') + "\n",
         false, ""},
    };
    for (const auto& row : rows) {
        diffinfo d;
        EXPECT_EQ(probediff(row.bytes, 0, d), row.ok) << row.name;
        // The fields are compared only after a success, so the test promises nothing about d when
        // probediff returns false.
        if (row.ok) {
            EXPECT_EQ(d.expects, old) << row.name;
            EXPECT_EQ(d.adds, row.adds) << row.name;
            EXPECT_EQ(d.addkey, headerkey(row.adds, 0)) << row.name;
        }
    }
    // a real nodediff expects one real header and adds the next
    const std::string chain = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    diffinfo d;
    ASSERT_TRUE(probediff(harness::slurp(harness::realdata(chain + "tqwnet.d02")), 2, d));
    // The rows above keep the line end in expects and adds, so these lines compare equal only if
    // splitlines keeps it as well.
    EXPECT_EQ(d.expects, harness::splitlines(harness::slurp(harness::realdata(chain + "tqwnet.360")))[0]);
    EXPECT_EQ(d.adds, harness::splitlines(harness::slurp(harness::realdata(chain + "tqwnet.002")))[0]);
    // Across the year end the day number falls from 360 to 2 while the key rises, which is what
    // lets the new list sort after the old one.
    EXPECT_EQ(d.addkey, 20260102);
}

TEST(current, newest_by_key_then_along_the_chain_in_any_order_of_the_lists)
{
    const std::string h325 = header("Friday, November 21, 2025", 325),
                      h332 = header("Friday, November 28, 2025", 332);
    const std::string h360 = header("Friday, December 26, 2025", 360), h002 = header("Friday, January 2, 2026", 2);
    // The right day under the wrong year gives the key 20250102, below the 20251226 of the list it
    // was made from. Only a nodediff can show that it is the later one.
    const std::string typo = header("Friday, January 2, 2025", 2);
    const std::string old332 = header("Friday, November 27, 2020", 332);
    // Without a date the keys are the bare day numbers, 360 and 2, so the older list has the
    // higher key.
    const std::string d360 = ";A tqwnet Nodelist -- Day number 360 : 1\r\n",
                      d002 = ";A tqwnet Nodelist -- Day number 002 : 2\r\n";
    // The choice starts at the highest key, then follows each nodediff that expects the first line
    // of the list reached and adds the first line of another. In the longest chain the start is
    // nodelist.360; the nodediff of day 2 leads to nodelist.002, and that of day 9 on to
    // nodelist.009, although their keys are lower and the nodediffs come in reverse order.
    const struct {
        const char* name;
        std::vector<listinfo> lists;
        std::vector<diffinfo> diffs;
        const char* current;  // "" for none
    } rows[] = {
        {"none", {}, {}, ""},
        {"by date, not by day number",
         {list("nodelist.002", h002), list("nodelist.360", h360)},
         {},
         "nodelist.002"},
        {"an earlier year under a later day number",
         {list("nodelist.325", h325), list("nodelist.332", old332)},
         {},
         "nodelist.325"},
        {"an earlier year is not made current by a nodediff that did not make it",
         {list("nodelist.325", h325), list("nodelist.332", old332)},
         {diff(332, h325, h332)},
         "nodelist.325"},
        {"a header of the wrong year, made from the current list",
         {list("nodelist.002", typo), list("nodelist.360", h360)},
         {diff(2, h360, typo)},
         "nodelist.002"},
        {"dateless lists across the year end follow the chain",
         {list("nodelist.002", d002), list("nodelist.360", d360)},
         {diff(2, d360, d002)},
         "nodelist.002"},
        {"without the nodediff the day number decides",
         {list("nodelist.002", d002), list("nodelist.360", d360)},
         {},
         "nodelist.360"},
        {"a nodediff whose result is not the list of its day leads nowhere",
         {list("nodelist.002", d002), list("nodelist.360", d360)},
         {diff(2, d360, ";A tqwnet Nodelist -- Day number 002 : 3\r\n")},
         "nodelist.360"},
        {"nothing leads from the newest",
         {list("nodelist.325", h325), list("nodelist.332", typo)},
         {diff(332, h332, typo)},
         "nodelist.325"},
        {"the chain leads from the newest list on, as far as it goes",
         {list("nodelist.360", h360), list("nodelist.002", typo), list("nodelist.009", d002)},
         {diff(9, typo, d002), diff(2, h360, typo)},
         "nodelist.009"},
        {"the same key: the higher day",
         {list("nodelist.360", h360), list("nodelist.002", h360)},
         {},
         "nodelist.360"},
        {"the same key and day: the last name in byte order",
         {list("NODELIST.360", h360), list("nodelist.360", h360)},
         {},
         "nodelist.360"},
        {"a chain to two names of one list: the first name in byte order",
         {list("nodelist.360", h360), list("nodelist.002", typo), list("NODELIST.002", typo)},
         {diff(2, h360, typo)},
         "NODELIST.002"},
    };
    for (const auto& row : rows) {
        // A copy, because the rows are const and the second pass reverses the lists in place.
        std::vector<listinfo> ls = row.lists;
        for (bool reversed : {false, true}) {
            if (reversed) {
                std::reverse(ls.begin(), ls.end());
            }
            int i = current(ls, row.diffs);
            // The name is compared because the index of a list changes with the order. A negative
            // index means no list and must not be used to look one up. In the rows with equal
            // names but for case, capitals sort before small letters in byte order.
            EXPECT_EQ(i < 0 ? "" : ls[i].name, row.current) << row.name << (reversed ? ", reversed" : "");
        }
    }
}

TEST(newer, a_nodediff_is_newer_by_the_key_of_the_list_it_makes)
{
    const std::string h360 = header("Friday, December 26, 2025", 360);
    const listinfo cur = list("nodelist.360", h360);
    // The current key is 20251226 and only the key a nodediff adds is weighed against it. The
    // mistyped year gives 20250102 and the dateless header 2, so both count as not newer although
    // they expect this very list. The one for another list gives 20260109 and is newer although it
    // does not apply here.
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
}

}  // namespace
