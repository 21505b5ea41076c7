// tarnolex-weekly's products for the mailer and the sysop's mail (-b, -c, -j)
// on the real tqwNet weeks.
#include "binkdkit.h"
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using binkdkit::nodelines;
using binkdkit::written;

// The six weeks run in one sandbox, each on the list the week before left, so their order can't
// change. `prevlist` and `binkd` carry the last day and the last bytes from one week to the next.
TEST(weeklyproducts, each_week_of_tqwnet_its_binkd_file_changes_and_the_record)
{
    harness::sandbox sb;
    weeklykit::week325(sb);
    // The ending of the real nodediff, then the day of the list it makes. The last pair crosses
    // the new year, from 360 to 002.
    const std::vector<std::pair<std::string, std::string>> weeks = {{"d32", "332"}, {"d39", "339"},
                                                                    {"d46", "346"}, {"d53", "353"},
                                                                    {"d60", "360"}, {"d02", "002"}};
    std::string prevlist = "325";
    // No nodediff waits yet: binkd's file is made from list 325, and its bytes are what the first
    // week is compared with.
    harness::result first = weeklykit::weekly(sb, {"-i", "inbound", "-b", "-j"});
    ASSERT_EQ(first.status, 0) << first.console << first.errout;
    std::string binkd = sb.read("nodelist/nodelist.binkd");
    EXPECT_EQ(written(binkd),
              nodelines(harness::slurp(harness::realdata(weeklykit::tqwnet + "tqwnet.325")), "tqwnet"));
    EXPECT_FALSE(sb.exists("nodelist/nodelist.changes"));  // nothing new came: no changes to tell
    int rewritten = 0;
    for (const auto& [file, day] : weeks) {
        SCOPED_TRACE(day);
        sb.copy(harness::realdata(weeklykit::tqwnet + "tqwnet." + file), "inbound/nodediff." + day);
        harness::result r = weeklykit::weekly(sb, {"-i", "inbound", "-b", "-c", "-j"});
        EXPECT_EQ(r.status, 0) << r.errout;
        // Both lists come from the real data, not from the sandbox, so a wrongly made list can't
        // also make the expected values wrong.
        const std::string oldlist = harness::slurp(harness::realdata(weeklykit::tqwnet + "tqwnet." + prevlist));
        const std::string newlist = harness::slurp(harness::realdata(weeklykit::tqwnet + "tqwnet." + day));
        // binkd's file: rewritten exactly when a node's way to be reached changed
        std::string now = sb.read("nodelist/nodelist.binkd");
        bool reach = nodelines(oldlist, "tqwnet") != nodelines(newlist, "tqwnet");
        // Comparing the two truths catches both errors: a rewrite with no cause, and a change that
        // left the old file in place.
        EXPECT_EQ(now != binkd, reach);
        // Holds in a week without a rewrite too: the kept file must still say what the new list
        // says.
        EXPECT_EQ(written(now), nodelines(newlist, "tqwnet"));
        rewritten += now != binkd ? 1 : 0;
        binkd = now;
        // the week's changes: in the record, and the file, as -chg tells them
        sb.write("old.list", oldlist);
        sb.write("new.list", newlist);
        // The program's own comparison of the same two lists is the reference for the file and for
        // the console.
        harness::result chg = sb.run({"-chg", "old.list", "new.list"});
        std::string told, summary;
        for (const std::string& l : harness::splitlines(harness::afterbanner(chg))) {
            if (l.rfind("Changements: ", 0) == 0) {
                // 13 is the length of "Changements: " and 14 adds the newline at the end, so only
                // the counts remain, to go into the heading below.
                summary = l.substr(13, l.size() - 14);
            } else if (l.rfind(expected::command, 0) != 0) {
                // The line keeps its newline, so `told` can be compared with the file as it
                // stands.
                told += l;
            }
        }
        // The weekly heading names both lists by path, where -chg has only its summary, so it is
        // rebuilt here.
        std::string head = "Changements de nodelist/nodelist." + prevlist + " a nodelist/nodelist." + day + ": " +
                           summary;
        EXPECT_EQ(sb.read("nodelist/nodelist.changes"), head + "\n" + told);
        std::string record;
        // Turns true at the heading and stays so; a line before it that happens to begin like a
        // change is not counted.
        bool in = false;
        for (const std::string& l : weeklykit::own(r.console)) {
            in = in || l == head;
            if (in && (l == head || l.rfind("ajoute ", 0) == 0 || l.rfind("supprime ", 0) == 0 ||
                       l.rfind("change ", 0) == 0)) {
                // These lines come without their newline, which is put back to match `told`.
                record += l + "\n";
            }
        }
        EXPECT_EQ(record, head + "\n" + told);
        std::size_t nodes = 0;  // the data lines: one JSON object each
        for (const std::string& l : harness::splitlines(newlist)) {
            // Comments, blank lines and the DOS end-of-file byte 0x1A are not nodes.
            nodes += !l.empty() && l[0] != ';' && l[0] != '\x1A' && l != "\r\n" ? 1 : 0;
        }
        EXPECT_EQ(harness::splitlines(sb.read("nodelist/nodelist.json")).size(), nodes);
        EXPECT_NE(r.console.find(expected::jsonexport + " nodelist/nodelist.json"), std::string::npos);
        // Last in the loop, since the old list and the heading above still need the earlier day.
        prevlist = day;
    }
    // Without this count the check on rewriting would also pass if no week had ever changed
    // anything.
    EXPECT_EQ(rewritten, 6);  // each real week changed some node's way to be reached

    // A week in which only a sysop's name changes: binkd's file keeps its bytes and
    // its time (nothing for a hook to reload); the change is told.
    struct stat before;
    // Taken after the last week's run, just before the one that must leave the file alone.
    ASSERT_EQ(::stat(sb.path("nodelist/nodelist.binkd").c_str(), &before), 0);
    std::string last = harness::slurp(harness::realdata(weeklykit::tqwnet + "tqwnet.002"));
    // The old header is dropped, as the changed list gets a new one with its CRC worked out again.
    std::string rest = last.substr(last.find('\n') + 1);
    // 11 is the length of the old name; only its first occurrence changes.
    rest.replace(rest.find("Andrew_Ward"), 11, "Andrew_Warden");
    sb.write("inbound/nodelist.009",
             harness::stamped(";A tqwnet Nodelist for Friday, January 9, 2026 -- Day number 009 : ", rest));
    harness::result r = weeklykit::weekly(sb, {"-i", "inbound", "-b", "-c"});
    EXPECT_EQ(r.status, 0) << r.errout;
    struct stat after;
    ASSERT_EQ(::stat(sb.path("nodelist/nodelist.binkd").c_str(), &after), 0);
    EXPECT_EQ(sb.read("nodelist/nodelist.binkd"), binkd);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // A rewrite within the same second would show only in the nanoseconds, so both parts are
    // compared.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::vector<std::string> lines = weeklykit::own(r.console);
    // Searched as a whole line, so a longer line that contains it would not do.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "change 1337:1/127 sysop: Andrew_Ward -> Andrew_Warden"),
              lines.end())
        << r.console;
}

// The hook copies binkd's file from the directory of the list it is given to "seen" in the
// sandbox. The copy shows what was there while the hook ran, which the file at the end of the run
// can't.
TEST(weeklyproducts, binkds_file_is_there_before_the_programs_of_x)
{
    harness::sandbox sb;
    weeklykit::week325(sb);
    sb.copy(harness::realdata(weeklykit::tqwnet + "tqwnet.d32"), "inbound/nodediff.332");
    // the hook a sysop would have reload binkd: here it keeps what it found
    harness::executable(sb, "hook",
                        "#!/bin/sh\ncp \"$(dirname \"$1\")/nodelist.binkd\" \"$(dirname \"$1\")/../seen\"\n");
    harness::result r = weeklykit::weekly(sb, {"-i", "inbound", "-b", "-x", sb.path("hook")});
    EXPECT_EQ(r.status, 0) << r.errout;
    // Equal bytes mean the file was complete when the hook ran and was not changed after it.
    EXPECT_EQ(sb.read("seen"), sb.read("nodelist/nodelist.binkd"));
    // Ties the copy to list 332: a file made from the old list could also be the same before and
    // after.
    EXPECT_EQ(written(sb.read("seen")),
              nodelines(harness::slurp(harness::realdata(weeklykit::tqwnet + "tqwnet.332")), "tqwnet"));
}

TEST(weeklyproducts, a_dry_run_names_their_files_and_makes_none)
{
    struct Case {
        const char* name;
        bool diff;  // a nodediff waits in the inbound
        // Whole lines in the order they are announced; one too many fails as well as one missing.
        std::vector<std::string> would;
    };
    const Case cases[] = {
        {"a new list: all three",
         true,
         {expected::wouldmake + "nodelist/nodelist.binkd", expected::wouldmake + "nodelist/nodelist.changes",
          expected::wouldmake + "nodelist/nodelist.json"}},
        {"nothing new: no changes to tell",
         false,
         {expected::wouldmake + "nodelist/nodelist.binkd", expected::wouldmake + "nodelist/nodelist.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox for each case, so the nodediff of the first is not found by the second.
        harness::sandbox sb;
        weeklykit::week325(sb);
        if (c.diff) {
            sb.copy(harness::realdata(weeklykit::tqwnet + "tqwnet.d32"), "inbound/nodediff.332");
        }
        harness::result r = weeklykit::weekly(sb, {"-n", "-i", "inbound", "-b", "-c", "-j"});
        EXPECT_EQ(r.status, 0) << r.errout;
        std::vector<std::string> would;
        for (const std::string& l : weeklykit::own(r.console)) {
            if (l.rfind(expected::wouldmake, 0) == 0) {
                would.push_back(l);
            }
        }
        EXPECT_EQ(would, c.would);
        // Only the list from the start remains: neither the products nor list 332 itself were
        // written.
        EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"nodelist.325"});
    }
}

}  // namespace
