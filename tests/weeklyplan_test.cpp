// The rule that chooses the next list, as a table: the current list and the classified
// candidates in, the steps and what is said out; and the header check beneath it.
#include "weeklyplan.h"

#include "expected.h"
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace tarnolex::weekly;

// A header of tqwNet's form; `date` empty for one with the day number alone.
std::string header(const std::string& date, int day, int crc = 12345)
{
    // The tail is 27 characters with a three-digit day and a five-digit CRC, and the terminating
    // null, so 64 leaves room; snprintf would cut a longer one, not overrun.
    char tail[64];
    std::snprintf(tail, sizeof tail, "-- Day number %03d : %05d\r\n", day, crc);
    // With no date the "for" goes too: day 360 gives ";A tqwnet Nodelist -- Day number 360 :
    // 12345" and its line end, the form the dateless rows need.
    return ";A tqwnet Nodelist " + (date.empty() ? "" : "for " + date + " ") + tail;
}

// The CRC numbers are made up, since whether a list verifies is set by hand in `good`. h332 and
// h332b share date and day and differ only in that number, 12345 against 00999: two different
// lists of one day. Day 61 of feb30 is 31 + 30, so only the date itself is impossible.
const std::string h325 = header("Friday, November 21, 2025", 325), h332 = header("Friday, November 28, 2025", 332),
                  h332b = header("Friday, November 28, 2025", 332, 999),
                  h339 = header("Friday, December 5, 2025", 339), h318 = header("Friday, November 14, 2025", 318),
                  feb30 = header("Friday, February 30, 2026", 61), n360 = header("", 360), n002 = header("", 2),
                  n200 = header("", 200), n009 = header("", 9);

// A candidate full list. Its origin comes before its arrival here, the other way round in diff().
cand full(const std::string& first, origin at = origin::inbound, long arrival = 0)
{
    cand c;
    c.kind = 'f';
    c.at = at;
    c.from = "inbound/F";
    // A full list results in itself, so the header it begins with is also the one a following
    // nodediff must start from.
    c.first = c.adds = first;
    c.lines = 100;
    c.arrival = arrival;
    return c;
}

// A candidate nodediff: `from` is the header of the list it applies to, `to` the header of the
// list it makes. Two of them chain when the `to` of one is the `from` of the other, byte for byte.
cand diff(const std::string& from, const std::string& to, long arrival = 0, origin at = origin::inbound)
{
    cand c;
    c.kind = 'd';
    c.at = at;
    c.from = "inbound/D";
    c.first = from;
    c.adds = to;
    // The same 100 lines as in cur() and full(), and as many made, so candidates fit each other
    // unless a row changes the count.
    c.lines = 100;
    c.makes = 100;
    c.arrival = arrival;
    return c;
}

// The current list as the rule sees it. `passed` holds the first lines of lists already in old/; a
// missing current list is written as a bare standing{} in the table.
standing cur(const std::string& first, bool good = true, std::set<std::string> passed = {}, long arrival = 0)
{
    standing s;
    s.first = first;
    s.lines = 100;
    s.good = good;
    s.passed = passed;
    s.arrival = arrival;
    return s;
}

// The steps as text: "a1" applies candidate 1, "i0" installs candidate 0.
std::string steps(const plan& p)
{
    std::string out;
    for (const step& s : p.steps) {
        // The number is the candidate's place in the row, not its turn: "a1 a0" applies the second
        // one written first.
        out += (out.empty() ? "" : " ") + std::string(1, s.what) + std::to_string(s.cand);
    }
    return out;
}

// The notes as text: the level and candidate of each, "s1 w2".
std::string notes(const plan& p)
{
    std::string out;
    for (const note& n : p.notes) {
        // Notes are joined in the order the plan gives them, so a row fixes their order as well as
        // their levels.
        out += (out.empty() ? "" : " ") + std::string(1, n.level) + std::to_string(n.cand);
    }
    return out;
}

TEST(weeklyplan, the_next_list_for_every_case)
{
    // It arrives later (2) than the good nodediff beside it (1), so arrival alone would choose it;
    // the row passes only if verification counts first.
    cand cut = diff(h325, h332, 2);
    cut.good = false;
    cut.why = "coupee";
    // This one verifies and is later too, but takes 101 lines where the current list has 100, so
    // it must lose on the count.
    cand longer = diff(h325, h332, 2);
    longer.lines = 101;
    // The last two bytes, CR and LF, give way to a bare LF: same date, same number, yet not the
    // same first line. The chain must not accept it.
    cand lf = diff(h325.substr(0, h325.size() - 2) + "\n", h332);
    // The first line stays a proper h332, so the refusal can only come from the failed CRC.
    cand fulllf = full(h332);
    fulllf.good = false;
    // One row is one call of the rule. Where two nodediffs make day 332, candidate 0 is the later
    // (2 against 1), but candidate 2 starts from h332, which only candidate 1 makes: the steps are
    // "a1 a2", with "s0" for the one passed over.
    const struct {
        const char* what;
        standing now;
        // Order matters, as the expected texts count from 0 here. For dateless lists the distance
        // in days decides: from 360, day 002 lies 358 back and is taken for next year's, day 200
        // lies 160 back and is older. With arrivals known, 009 seen at 3, before the current
        // list's 5, is older; at 7 it is installed.
        std::vector<cand> cands;
        const char* steps;
        // An empty text is a claim too: nothing may be said, as for an older full list left in
        // silence.
        const char* notes;
    } rows[] = {
        {"a nodediff applies when its first line is the current list's", cur(h325), {diff(h325, h332)}, "a0", ""},
        {"then the one that applies to its result", cur(h325), {diff(h332, h339), diff(h325, h332)}, "a1 a0", ""},
        {"line ends aside is no match: reported as newer", cur(h325), {lf}, "", "n0"},
        {"two for a day: the one the next nodediff continues from, the other said",
         cur(h325),
         {diff(h325, h332b, 2), diff(h325, h332, 1), diff(h332, h339)},
         "a1 a2",
         "s0"},
        {"two for a day, none continued: the later arrival",
         cur(h325),
         {diff(h325, h332, 1), diff(h325, h332b, 2)},
         "a1",
         "s0"},
        {"two for a day, none continued, arrivals swapped",
         cur(h325),
         {diff(h325, h332, 2), diff(h325, h332b, 1)},
         "a0",
         "s1"},
        {"a cut copy never displaces one that verifies", cur(h325), {diff(h325, h332, 1), cut}, "a0", "s1"},
        {"nor one that takes other lines than the list has", cur(h325), {diff(h325, h332, 1), longer}, "a0", "s1"},
        {"a cut copy alone is a problem", cur(h325), {cut}, "", "w0"},
        {"a date that does not exist is never installed", cur(h325), {full(feb30)}, "", "w0"},
        {"nor made", cur(h325), {diff(h325, feb30)}, "", "w0"},
        {"a full list older than the current one: left in silence", cur(h332), {full(h325)}, "", ""},
        {"a nodediff that makes an older list is refused", cur(h332), {diff(h332, h318)}, "", "u0"},
        {"a full list whose CRC fails is refused", cur(h325), {fulllf}, "", "f0"},
        {"a newer full list mends a missed week", cur(h325), {full(h339)}, "i0", ""},
        {"nor one whose first line nodepath/old/ holds", cur(h332, true, {h339}), {full(h339)}, "", ""},
        {"a cycle ends with a message",
         cur(h325),
         {diff(h325, h332), diff(h332, h339), diff(h339, h325)},
         "a0 a1",
         "u2"},
        {"a re-issue of the same date is kept out", cur(h332), {full(h332b)}, "", "u0"},
        {"unless a nodediff waits for it", cur(h332), {full(h332b), diff(h332b, h339)}, "i0 a1", ""},
        {"or the current list fails its CRC", cur(h332, false), {full(h332b)}, "i0", ""},
        {"or a verified copy of that list arrived", cur(h332, false), {full(h332)}, "i0", ""},
        {"dateless: the chain first", cur(n360), {diff(n360, n002)}, "a0", ""},
        {"dateless: a day more than half a year back is next year's", cur(n360), {full(n002)}, "i0", ""},
        {"dateless: less than half a year back is older", cur(n360), {full(n200)}, "", ""},
        {"dateless: an arrival before the current list's is older",
         cur(n360, true, {}, 5),
         {full(n009, origin::inbound, 3)},
         "",
         ""},
        {"dateless: one after it is next year's",
         cur(n360, true, {}, 5),
         {full(n009, origin::inbound, 7)},
         "i0",
         ""},
        {"a nodediff retired by another directory comes back on the chain",
         cur(h325),
         {diff(h325, h332, 0, origin::diffold), diff(h332, h339)},
         "a0 a1",
         ""},
        {"the current list missing: the chain from an old list",
         standing{},
         {full(h325, origin::nodeold), diff(h325, h332)},
         "i0 a1",
         ""},
        {"an old list stands in for a missing current one", standing{}, {full(h325, origin::nodeold)}, "i0", ""},
        {"a missing current list: the newest of old/ before an older arrival",
         standing{},
         {full(h332, origin::nodeold), full(h325)},
         "i0",
         ""},
        {"a first install: the newest full list", standing{}, {full(h325), full(h332)}, "i1", ""},
        {"a chain from an old list that reaches further than the current one",
         cur(h332, true, {h325}),
         {full(h325, origin::nodeold), diff(h325, h332b), diff(h332b, h339)},
         "i0 a1 a2",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The rule gets only the row's values, with no files to set up, so rows don't depend on
        // each other.
        plan p = choose(row.now, row.cands);
        EXPECT_EQ(steps(p), row.steps);
        EXPECT_EQ(notes(p), row.notes);
    }
}

TEST(weeklyplan, headers_are_checked_date_day_number_and_weekday)
{
    // Each row is a whole header line with its line end, and everything headercheck() must return
    // for it.
    const struct {
        const char* line;
        // The date as year, month, day in one number, so that keys sort by date: December 26, 2025
        // is 20251226. A dateless header has its day number alone, 2 for 002, and a refused one 0.
        long key;
        // A wrong weekday does not refuse a header: December 26, 2025 called a Monday keeps `ok`
        // and its key, and only `weekday` turns false. Refused and dateless headers leave
        // `weekday` true.
        bool ok, weekday;
        // The exact reason, empty when accepted. May 29, 2030 is day 31 + 28 + 31 + 30 + 29 = 149,
        // so a header saying 150 is refused with both numbers.
        std::string why;
    } rows[] = {
        {";A tqwnet Nodelist for Friday, December 26, 2025 -- Day number 360 : 43096\r\n", 20251226, true, true,
         ""},
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616\r\n", 19970103, true, true,
         ""},
        {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 1\r\n", 19961227, true, true, ""},
        {";A x Nodelist for Monday, December 26, 2025 -- Day number 360 : 1\r\n", 20251226, true, false, ""},
        {";A x Nodelist for Friday, January 999999999, 2020 -- Day number 001 : 1\r\n", 0, false, true,
         expected::badday + "January 999999999, 2020"},
        {";A x Nodelist for Friday, February 29, 2026 -- Day number 060 : 1\r\n", 0, false, true,
         expected::badday + "February 29, 2026"},
        {";A x Nodelist for Friday, February 29, 2024 -- Day number 060 : 1\r\n", 20240229, true, false, ""},
        {";A x Nodelist for Friday, May 29, 2030 -- Day number 150 : 1\r\n", 0, false, true,
         "Day number 150 pour le May 29, 2030 (jour 149)"},
        {";A tqwnet Nodelist -- Day number 002 : 22045\r\n", 2, true, true, ""},
        {";A tqwnet Nodelist : 22045\r\n", 0, false, true, "numero de jour absent"},
        {";A tqwnet Nodelist -- Day number 000 : 22045\r\n", 0, false, true,
         "numero de jour hors de 1 a 366: 000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        headinfo h = headercheck(row.line);
        EXPECT_EQ(h.ok, row.ok);
        EXPECT_EQ(h.key, row.key);
        EXPECT_EQ(h.weekday, row.weekday);
        // Also compared for accepted lines, so a wrong weekday must leave no reason here.
        EXPECT_EQ(h.why, row.why);
    }
}

}  // namespace
