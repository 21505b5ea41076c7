// tarnolex-weekly end to end: the real tqwNet and FidoNet weeks, named and packed as they
// arrive in a file echo.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace weeklykit;

using harness::crcholds;
using harness::inpath;

// The first line of a file, without its line end.
std::string firstline(const std::string& bytes)
{
    // Without a '\n' find gives npos and substr takes the whole text, so a file of one unended
    // line still has a first line.
    std::string line = bytes.substr(0, bytes.find('\n'));
    // Nodelists end their lines in CR LF. The CR left after the cut at '\n' is dropped here, and
    // an empty line is tested first because back() needs a character.
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// The header text of a nodelist between its word "Nodelist" and the ':' before its CRC.
std::string headerdate(const std::string& bytes)
{
    // From ";A tqwnet Nodelist for Friday, November 28, 2025 -- Day number 332 : 16298" the result
    // is " Nodelist for Friday, November 28, 2025 -- Day number 332 ". Network name and CRC fall
    // away, the two parts in which a reduced list may differ from the full list it was made of.
    std::string line = firstline(bytes);
    std::size_t from = line.find(" Nodelist");
    // The last ':' is the one before the CRC, so an earlier colon in the header text does not cut
    // the date short.
    std::size_t to = line.rfind(':');
    return from == std::string::npos || to == std::string::npos ? "" : line.substr(from, to - from);
}

// ---- the year: 325 -> 332 -> ... -> 360 -> 002, and the next year --------------------

struct arrival {
    // Three digits, used as the extension of the nodelist, of its reduced lists and of the
    // nodediff once it is in nodediff/. checkweek and the expected lines are built from it.
    const char* day;     // the nodelist it brings
    const char* diff;    // the real nodediff
    const char* format;  // its packer; "" for a plain nodediff
    // The extension is a letter and the last two digits of the day (332 gives Z32). Neither tells
    // the whole story: the letter may belong to another packer, and the full day number comes from
    // elsewhere.
    const char* name;    // the file that arrives in the inbound
    const char* member;  // the nodediff's name inside the archive
};

// The order is part of the data: each nodediff applies to the list the one before it made,
// starting from 325. Each step is seven days, and the last one crosses a year of 365 days: 360 + 7
// - 365 = 2, hence 002.
const arrival weeks[] = {
    {"332", "tqwnet.d32", "zip", "NODEDIFF.Z32", "NODEDIFF.332"},
    {"339", "tqwnet.d39", "arc", "nodediff.a39", "nodediff.339"},
    {"346", "tqwnet.d46", "arj", "NODEDIFF.J46", "NODEDIFF.346"},
    {"353", "tqwnet.d53", "7z", "nodediff.z53", "nodediff.353"},   // 7z under a ZIP's letter
    {"360", "tqwnet.d60", "", "nodediff.d60", ""},                 // plain, as tqwNet publishes it
    {"002", "tqwnet.d02", "zip", "NODEDIFF.Z02", "NODEDIFF.002"},  // across the year end
};

// The bytes that arrive in the inbound for a week: packed by its packer, or by zip with a
// message when that packer (or unar) is missing.
std::string arriving(const std::string& format, const std::string& member, const std::string& bytes)
{
    // An empty format means a plain nodediff: the bytes go into the inbound unpacked and the
    // member name is not used.
    if (format.empty()) {
        return bytes;
    }
    // Formats other than zip are made only when both tools are there, since the runner needs them
    // to open such an archive. ZIP is read without them, as the case without unar further down
    // shows.
    bool unar = inpath("unar") && inpath("lsar");
    std::string packed = format == "zip" || unar ? pack(format, member, bytes) : "";
    // The fallback keeps the file name and the member name, and the runner's lines name no format.
    // The expected output therefore stays the same whichever packer made the archive.
    if (packed.empty()) {
        std::cout << "the packer " << format << " or unar is not installed: " << member
                  << " arrives packed by zip\n";
        // Packing with zip keeps the week in the chain. Leaving it out would leave the following
        // nodediffs without the list they apply to.
        packed = pack("zip", member, bytes);
    }
    return packed;
}

// What the runner says it did in the year-end week (the nodediff of 2 January applied to the
// list of 26 December by content) and in the next year's first week.
const std::vector<std::string> yearend = {
    expected::extracted + "inbound/NODEDIFF.Z02 (NODEDIFF.002) -> nodediff/nodediff.002",
    expected::applied + "nodediff/nodediff.002 -> nodelist/nodelist.002",
    expected::current + "nodelist/nodelist.002",
    expected::retired + "nodelist/nodelist.360 -> nodelist/old/",
    expected::retired + "nodelist/reg_1337.360 -> nodelist/old/",
    expected::retired + "nodelist/zone_1337.360 -> nodelist/old/",
    expected::retired + "nodediff/nodediff.002 -> nodediff/old/",
    expected::removed + "nodelist/old/nodelist.332",
    expected::removed + "nodelist/old/reg_1337.332",
    expected::removed + "nodelist/old/zone_1337.332",
    expected::removed + "nodediff/old/nodediff.339",
};
// Four generations are counted by the full lists. Retiring 002 and 226 leaves 339, 346, 353, 360,
// 002 and 226 in old/, so 339 and 346 go, and their reduced lists go with them. No reduced list of
// 226 was ever made, yet reg_1337.346 is removed although only four newer or equal files of its
// kind would remain. Nodediffs are counted apart: 233 comes in and 346 goes.
const std::vector<std::string> nextyear = {
    expected::extracted + "inbound/NODEDIFF.Z33 (NODEDIFF.233) -> nodediff/nodediff.233",
    expected::applied + "nodediff/nodediff.233 -> nodelist/nodelist.233",
    expected::current + "nodelist/nodelist.233",
    expected::retired + "nodelist/nodelist.002 -> nodelist/old/",
    expected::retired + "nodelist/nodelist.226 -> nodelist/old/",
    expected::retired + "nodelist/reg_1337.002 -> nodelist/old/",
    expected::retired + "nodelist/zone_1337.002 -> nodelist/old/",
    expected::retired + "nodediff/nodediff.233 -> nodediff/old/",
    expected::removed + "nodelist/old/nodelist.339",
    expected::removed + "nodelist/old/nodelist.346",
    expected::removed + "nodelist/old/reg_1337.339",
    expected::removed + "nodelist/old/reg_1337.346",
    expected::removed + "nodelist/old/zone_1337.339",
    expected::removed + "nodelist/old/zone_1337.346",
    expected::removed + "nodediff/old/nodediff.346",
};

// What the runner says, week after week, when the sysop has the first compile of tqwnet.360
// (CRC 21869) and the real d02 was made on the second one (43096).
const std::string reissued = expected::runner + expected::notapplied + "nodediff/nodediff.002\n" +
                             expected::runner + expected::expects +
                             ";A tqwnet Nodelist for Friday, December 26, 2025 -- Day number 360 : 43096\n" +
                             expected::runner + "nodelist/nodelist.360 " + expected::startswith +
                             ";A tqwnet Nodelist for Friday, December 26, 2025 -- "
                             "Day number 360 : 21869\n";

// The nodelist directory in the week of a day: the current list, its listing and its reduced
// lists, and old/ with the four generations before it.
void checkweek(const harness::sandbox& sb, const std::string& day, const std::string& realname,
               const std::vector<std::string>& before)
{
    // The helper is called from a loop, so a failure needs the day beside it to tell which week it
    // belongs to.
    SCOPED_TRACE("week of day " + day);
    // The whole directory is compared, so a leftover of last week fails as surely as a missing
    // file. nodelist.asc carries no day and so there is one of it, while the other names change
    // each week.
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist." + day, "nodelist.asc", "old",
                                                             "reg_1337." + day, "zone_1337." + day}));
    // The reference is the network's own published list of that day, compared byte for byte, and
    // not something the program made earlier.
    std::string list = real(realname);
    EXPECT_EQ(sb.read("nodelist/nodelist." + day), list);
    // A reduced list has no published counterpart to compare with, so two properties stand in: its
    // own CRC holds, and its header date is that of the full list.
    for (const std::string& reduced : {"zone_1337." + day, "reg_1337." + day}) {
        std::string bytes = sb.read("nodelist/" + reduced);
        EXPECT_TRUE(crcholds(bytes)) << reduced;
        EXPECT_EQ(headerdate(bytes), headerdate(list)) << reduced;  // made of the current list
    }
    std::vector<std::string> old;
    // The last four entries of before, or all of them while there are fewer. In the week of 002
    // before holds 325, 332, 339, 346, 353 and 360, so i starts at 6 - 4 = 2 and old/ must hold
    // 339, 346, 353 and 360. The caller has to pass the days in order of arrival, oldest first,
    // since age is read from the position and not from the number.
    for (std::size_t i = before.size() > 4 ? before.size() - 4 : 0; i < before.size(); ++i) {
        for (const char* kind : {"nodelist.", "reg_1337.", "zone_1337."}) {
            old.push_back(kind + before[i]);
        }
    }
    // The names were collected generation by generation, while the directory listing is compared
    // in name order. Across the year end the two differ: 002 is the newest but sorts first.
    std::sort(old.begin(), old.end());
    EXPECT_EQ(sb.list("nodelist/old"), old);
    // The applied nodediff has been moved away; one still lying here would mean a week left
    // unfinished.
    EXPECT_EQ(sb.list("nodediff"), std::vector<std::string>{"old"});
    EXPECT_EQ(sb.list("tmp"), std::vector<std::string>{});  // no scratch file left
}

// Plays the weeks one after another in a single sandbox, so each run meets the lists, the old/
// directories and the inbound that the earlier runs left. That is why a failed status stops the
// test at once: later weeks would only fail as a consequence.
TEST(weekly, a_year_of_real_weeks_from_the_inbound_and_across_the_year_end)
{
    // Packed once, before any run, and kept: the same bytes are written into the inbound and later
    // compared with what is still there.
    std::vector<std::string> packed;
    for (const arrival& w : weeks) {
        packed.push_back(arriving(w.format, w.member, real(tqwnet + w.diff)));
    }
    // LHA under a ZIP's letter, in the next year
    std::string z33 = arriving("lha", "NODEDIFF.233", real("othernets/tqwnet_2026-08-21_head/tqwnet.d33"));
    // No -k is given, so checkweek's four generations are the runner's default. The -l is what
    // accounts for nodelist.asc in the directory.
    const std::vector<std::string> args = {"-i", "inbound", "-z", "1337", "-r", "1337:1337", "-l"};

    harness::sandbox sb;
    week325(sb);
    // nothing new in the first week: the list is checked and reduced all the same
    harness::result r = weekly(sb, args);
    ASSERT_EQ(r.status, 0) << r.errout;
    // One line and no more: with no nodediff there is nothing to apply, retire or remove.
    EXPECT_EQ(own(r.console), std::vector<std::string>{expected::current + "nodelist/nodelist.325"});
    EXPECT_NE(r.console.find(expected::verifying + " nodelist/nodelist.325\n" + expected::crcok),
              std::string::npos);

    // 325 is already in days because it is the list that the first nodediff retires. diffs starts
    // empty, as no nodediff has made 325 here.
    std::vector<std::string> days{"325"}, diffs;
    // Grows by one archive a week and is never emptied, as the sysop's inbound is not either. Each
    // run therefore sees all earlier archives again and must take only the new one.
    std::map<std::string, std::string> inbound;
    for (std::size_t i = 0; i < std::size(weeks); ++i) {
        const arrival& w = weeks[i];
        SCOPED_TRACE(w.name);
        inbound["inbound/" + std::string(w.name)] = packed[i];
        sb.write(std::string("inbound/") + w.name, packed[i]);
        r = weekly(sb, args);
        ASSERT_EQ(r.status, 0) << r.errout;
        // Status 0 alone does not show that the run was quiet; archives of weeks already done must
        // not raise a message either.
        EXPECT_EQ(r.errout, "");
        std::vector<std::string> lines = own(r.console);
        // Guards lines[0] below, which must not be read from an empty vector.
        ASSERT_FALSE(lines.empty());
        std::string from = std::string("inbound/") + w.name;
        // A plain nodediff is reported as copied and has no member to name; an archive is reported
        // as extracted, with the member in brackets. For the week 360 the line ends in
        // "inbound/nodediff.d60 -> nodediff/nodediff.360".
        EXPECT_EQ(lines[0], *w.format == '\0' ? expected::copied + from + " -> nodediff/nodediff." + w.day
                                              : expected::extracted + from + " (" + w.member +
                                                    ") -> nodediff/nodediff." + w.day);
        // The year-end week is compared in full, because there the newest list has the smallest
        // number: ordering by number would retire or remove the wrong files.
        if (std::string(w.day) == "002") {
            EXPECT_EQ(lines, yearend);
            // Searched for in the whole console text, as yearend has no line that tells of the
            // listing.
            EXPECT_NE(r.console.find(expected::command + " -diff\n" + expected::generating +
                                     " nodelist/nodelist.002\n"),
                      std::string::npos);
        }
        // Must come before days gets this week's entry: the current list is in nodelist/ and does
        // not count among the generations in old/.
        checkweek(sb, w.day, tqwnet + "tqwnet." + w.day, days);
        days.push_back(w.day);
        diffs.push_back(std::string("nodediff.") + w.day);
        // Unlike the lists, this week's nodediff is already in old/ and counts as one of the four.
        // After 353 the four are 332, 339, 346 and 353; after 360 the first of them is gone.
        std::vector<std::string> kept(diffs.size() > 4 ? diffs.end() - 4 : diffs.begin(), diffs.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(sb.list("nodediff/old"), kept);
        // Names and bytes both have to match, so an archive that was deleted, renamed or rewritten
        // shows up here.
        EXPECT_EQ(snapshot(sb, "inbound"), inbound);  // archives are never changed
    }

    // The next year: the sysop puts in a full list of July (its name day 226, its header
    // day 198), last year's archives are all still in the inbound, and the nodediff of
    // 21 August arrives. Nothing of last year comes back.
    sb.copy(harness::realdata("othernets/tqwnet_2026-08-21_head/tqwnet.226"), "nodelist/nodelist.226");
    // This run finds two full lists in nodelist/, 002 and 226, and must apply the nodediff to the
    // second.
    sb.write("inbound/NODEDIFF.Z33", z33);
    r = weekly(sb, args);
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    // The archives of 332 to 360 carry larger day numbers than 226 and would look newer by number
    // alone. An exact comparison shows that none of them was extracted or applied again.
    EXPECT_EQ(own(r.console), nextyear);
    EXPECT_EQ(sb.read("nodelist/nodelist.233"), real("othernets/tqwnet_2026-08-21_head/tqwnet.233"));
    // Both earlier lists have left the directory, the one the runner made and the one put in by
    // hand.
    EXPECT_EQ(sb.list("nodelist"),
              (std::vector<std::string>{"nodelist.233", "nodelist.asc", "old", "reg_1337.233", "zone_1337.233"}));
    // Four full lists but only three of each reduced kind: 226 was never reduced, and its
    // generation counts all the same.
    EXPECT_EQ(sb.list("nodelist/old"),
              (std::vector<std::string>{"nodelist.002", "nodelist.226", "nodelist.353", "nodelist.360",
                                        "reg_1337.002", "reg_1337.353", "reg_1337.360", "zone_1337.002",
                                        "zone_1337.353", "zone_1337.360"}));
    EXPECT_EQ(sb.list("nodediff"), std::vector<std::string>{"old"});
    EXPECT_EQ(sb.list("nodediff/old"),
              (std::vector<std::string>{"nodediff.002", "nodediff.233", "nodediff.353", "nodediff.360"}));
}

// Three archives wait at once, so a single run has to go from 325 through 332 and 339 to 346. The
// letters R, Z and l do not all match the packers, which leaves the content to tell the format.
TEST(weekly, rar_and_lha_archives_under_any_letter_in_one_run)
{
    // stored archives of the real nodediffs (tests/data/archives, no Debian packer writes RAR)
    const std::string fixtures = std::string(TEST_DATA) + "/archives/";
    harness::sandbox sb;
    week325(sb);
    sb.copy(fixtures + "rar4.rar", "inbound/NODEDIFF.R32");
    sb.copy(fixtures + "rar5.rar", "inbound/NODEDIFF.Z39");  // its member in a directory
    sb.copy(fixtures + "lh0.lzh", "inbound/nodediff.l46");
    // One generation is kept, and neither -z nor -r is given, so this run is about archives and
    // the chain of lists alone.
    harness::result r = weekly(sb, {"-i", "inbound", "-k", "1"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    std::vector<std::string> lines = own(r.console);
    ASSERT_GE(lines.size(), 3u);
    // The range begin() to begin() + 6 taken next needs six lines.
    ASSERT_GE(lines.size(), 6u);
    // Each extraction is followed by its application before the next archive is reported. The
    // member of the second archive is given without its directory, and the names in nodediff/ are
    // in lower case whatever the archive used.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{
                  expected::extracted + "inbound/NODEDIFF.R32 (NODEDIFF.332) -> nodediff/nodediff.332",
                  expected::applied + "nodediff/nodediff.332 -> nodelist/nodelist.332",
                  expected::extracted + "inbound/NODEDIFF.Z39 (nodediff.339) -> nodediff/nodediff.339",
                  expected::applied + "nodediff/nodediff.339 -> nodelist/nodelist.339",
                  expected::extracted + "inbound/nodediff.l46 (NODEDIFF.346) -> nodediff/nodediff.346",
                  expected::applied + "nodediff/nodediff.346 -> nodelist/nodelist.346"}));
    // Looked up by text and not by index, since the place of this line after the six is not what
    // matters here.
    EXPECT_NE(r.console.find(expected::runner + expected::current + "nodelist/nodelist.346\n"), std::string::npos);
    EXPECT_EQ(sb.read("nodelist/nodelist.346"), real(tqwnet + "tqwnet.346"));
    // With -k 1 only the list just before the current one stays. 325 and 332, both passed over in
    // the same run, are not in old/.
    EXPECT_EQ(sb.list("nodelist/old"), std::vector<std::string>{"nodelist.339"});
}

// ---- the FidoNet year end, and a re-issued list ----------------------------------

TEST(weekly, fidonet_year_end_362_to_003_from_another_directory)
{
    // This year end crosses a leap year: 362 + 7 - 366 = 3, where the tqwNet year gave 360 + 7 -
    // 365 = 2. The sandbox is laid out by hand because it starts from a FidoNet list and not from
    // tqwNet's 325.
    harness::sandbox sb;
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    sb.mkdir("nodelist");
    sb.mkdir("inbound");
    sb.mkdir("nodediff");
    // An empty directory to start the run from, the way a scheduler would start it somewhere
    // unrelated to the lists.
    sb.mkdir("cron");
    sb.copy(harness::realdata(fidonet + "nodelist.362"), "nodelist/nodelist.362");
    sb.copy(harness::realdata(fidonet + "nodediff.003"), "inbound/NODEDIFF.003");  // a plain nodediff
    // The working directory and the inbound are given as full paths, since the run starts in cron.
    // The expected lines show the effect: the inbound file appears with its full path, the files
    // of the working directory with relative ones.
    harness::result r = weekly(sb, {"-d", sb.dir(), "-i", sb.path("inbound"), "-z", "2", "-r", "2:24", "-k", "2"},
                               {}, "cron");
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    EXPECT_EQ(own(r.console), (std::vector<std::string>{
                                  expected::copied + sb.path("inbound/NODEDIFF.003") + " -> nodediff/nodediff.003",
                                  expected::applied + "nodediff/nodediff.003 -> nodelist/nodelist.003",
                                  expected::current + "nodelist/nodelist.003",
                                  expected::retired + "nodelist/nodelist.362 -> nodelist/old/",
                                  expected::retired + "nodediff/nodediff.003 -> nodediff/old/",
                              }));
    EXPECT_EQ(sb.read("nodelist/nodelist.003"), real(fidonet + "nodelist.003"));
    // No nodelist.asc, as -l is not among the arguments. The region 2:24 gives reg_24, so the file
    // name holds the region's number without its zone.
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist.003", "old", "reg_24.003", "zone_2.003"}));
    EXPECT_TRUE(crcholds(sb.read("nodelist/zone_2.003")));
    EXPECT_EQ(sb.read("nodelist/old/nodelist.362"), real(fidonet + "nodelist.362"));
    // A path resolved against the starting directory instead of -d would leave a file here.
    EXPECT_EQ(sb.list("cron"), std::vector<std::string>{});  // all in the working directory
}

// Two runs on one sandbox first bring the sysop to the first compile of 360, then a nodediff made
// on the second one arrives. Day number and date agree in both headers and only the CRC differs,
// so the header line as a whole has to be compared before applying.
TEST(weekly, a_nodediff_for_the_other_compile_of_the_list_is_reported_and_changes_nothing)
{
    // tqwnet.360 was compiled twice, each with its own d60; archives arrive in diffpath itself.
    std::string z60 = pack("zip", "NODEDIFF.360", real(firstcompile + "tqwnet.d60"));
    // Made on the list whose header ends in 43096, while the sandbox will hold the one ending in
    // 21869.
    std::string z02 = pack("zip", "NODEDIFF.002", real(tqwnet + "tqwnet.d02"));
    harness::sandbox sb;
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    sb.mkdir("nodelist");
    // There is no inbound directory in this sandbox and no -i in the arguments: the runner looks
    // for archives in diffpath too.
    sb.mkdir("nodediff");
    sb.copy(harness::realdata(firstcompile + "tqwnet.353"), "nodelist/nodelist.353");
    sb.write("nodediff/NODEDIFF.Z60", z60);
    harness::result r = weekly(sb, {"-z", "1337"});
    ASSERT_EQ(r.status, 0) << r.errout;
    // Makes sure of the starting point: with the other compile of 360 in place the next nodediff
    // would apply and the rest would test nothing.
    EXPECT_EQ(sb.read("nodelist/nodelist.360"), real(firstcompile + "tqwnet.360"));

    sb.write("nodediff/NODEDIFF.Z02", z02);
    // Taken after the good run and before the refused ones, as the state that both of them must
    // leave unchanged.
    auto nodelists = snapshot(sb, "nodelist");
    for (int week = 0; week < 2; ++week) {  // said again each week until the sysop acts
        r = weekly(sb, {"-z", "1337"});
        EXPECT_EQ(r.status, 8);
        EXPECT_EQ(r.errout, reissued);
        EXPECT_EQ(snapshot(sb, "nodelist"), nodelists);
        // The extracted nodediff.002 stays outside old/, because it was not applied, and the
        // second round meets it already there. Its presence must neither silence the message nor
        // add a second copy. The old directory comes from the first run, which retired
        // nodediff.360.
        EXPECT_EQ(sb.list("nodediff"),
                  (std::vector<std::string>{"NODEDIFF.Z02", "NODEDIFF.Z60", "nodediff.002", "old"}));
    }
}

// ---- another network's files, and names that look like options ------------------

TEST(weekly, the_reduced_lists_of_another_network_in_the_same_nodepath_are_left_alone)
{
    const std::string fsxnet = "othernets/fsxnet_2020/";
    std::string z32 = pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    std::string z39 = pack("zip", "NODEDIFF.339", real(tqwnet + "tqwnet.d39"));
    // One generation only, so that the second week already removes files from old/. That is when a
    // name matched too widely would cost the other network its lists.
    const std::vector<std::string> args = {"-i", "inbound", "-z", "1337", "-r", "1337:1337", "-k", "1"};
    harness::sandbox sb;
    week325(sb);
    // fsxNet's lists beside tqwNet's, its reduced lists made by the program, an archive
    // of each; in old/ too
    sb.mkdir("nodelist/old");
    sb.copy(harness::realdata(fsxnet + "FSXNET.150"), "nodelist/FSXNET.150");
    sb.copy(harness::realdata(fsxnet + "FSXNET.143"), "nodelist/old/FSXNET.143");
    for (const char* list : {"nodelist/FSXNET.150", "nodelist/old/FSXNET.143"}) {
        // Creates zone_21.150 and zone_21.143 beside their lists, the same kind of name as
        // tqwNet's zone_1337 files.
        ASSERT_EQ(sb.run({"-red", "-z", "21", list}).status, 0);
    }
    // Plain text is enough: the runner has to go by the names of these files, and no step of the
    // test opens them.
    sb.write("nodelist/zone_21.z50", "fsxNet's archive");
    sb.write("nodelist/old/zone_21.z43", "fsxNet's archive");
    // Takes nodelist/ with old/ below it and keeps the entries of the other network. Mapping names
    // to bytes lets one comparison find a file removed, moved or changed.
    auto fsx = [&] {
        std::map<std::string, std::string> files;
        for (const auto& [rel, bytes] : snapshot(sb, "nodelist")) {
            if (rel.find("FSXNET") != std::string::npos || rel.find("zone_21") != std::string::npos) {
                files[rel] = bytes;
            }
        }
        return files;
    };
    const auto theirs = fsx();
    // Two full lists, two reduced lists and two archives. Without this check a reduction that made
    // nothing would leave less to compare at the end, and the test would pass for the wrong
    // reason.
    ASSERT_EQ(theirs.size(), 6u);

    // the first week makes tqwNet's reduced lists of 325; an archiver packs them, one
    // beside its list and one moved into its archive
    ASSERT_EQ(weekly(sb, args).status, 0);
    // Both forms that an archiver leaves: reg_1337.325 stays beside its archive, zone_1337.325 is
    // deleted and only its archive remains. Their extension has just two digits of the day, z25
    // for 325.
    sb.write("nodelist/reg_1337.z25", "tqwNet's archive");
    sb.write("nodelist/zone_1337.z25", "tqwNet's archive");
    ::unlink(sb.path("nodelist/zone_1337.325").c_str());

    sb.write("inbound/NODEDIFF.Z32", z32);
    harness::result r = weekly(sb, args);
    ASSERT_EQ(r.status, 0) << r.errout;
    // The archives of 325 are retired along with the list of 325, even zone_1337.z25, whose
    // reduced list is gone. Nothing with 21 or FSXNET in its name may appear in these lines.
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::extracted + "inbound/NODEDIFF.Z32 (NODEDIFF.332) -> nodediff/nodediff.332",
                  expected::applied + "nodediff/nodediff.332 -> nodelist/nodelist.332",
                  expected::current + "nodelist/nodelist.332",
                  expected::retired + "nodelist/nodelist.325 -> nodelist/old/",
                  expected::retired + "nodelist/reg_1337.325 -> nodelist/old/",
                  expected::retired + "nodelist/reg_1337.z25 -> nodelist/old/",
                  expected::retired + "nodelist/zone_1337.z25 -> nodelist/old/",
                  expected::retired + "nodediff/nodediff.332 -> nodediff/old/",
              }));
    sb.write("inbound/NODEDIFF.Z39", z39);
    r = weekly(sb, args);
    ASSERT_EQ(r.status, 0) << r.errout;
    // The generation of 325 now leaves old/, its two archives included, while zone_21.z43 in the
    // same directory has the same form of name and stays.
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::extracted + "inbound/NODEDIFF.Z39 (NODEDIFF.339) -> nodediff/nodediff.339",
                  expected::applied + "nodediff/nodediff.339 -> nodelist/nodelist.339",
                  expected::current + "nodelist/nodelist.339",
                  expected::retired + "nodelist/nodelist.332 -> nodelist/old/",
                  expected::retired + "nodelist/reg_1337.332 -> nodelist/old/",
                  expected::retired + "nodelist/zone_1337.332 -> nodelist/old/",
                  expected::retired + "nodediff/nodediff.339 -> nodediff/old/",
                  expected::removed + "nodelist/old/nodelist.325",
                  expected::removed + "nodelist/old/reg_1337.325",
                  expected::removed + "nodelist/old/reg_1337.z25",
                  expected::removed + "nodelist/old/zone_1337.z25",
                  expected::removed + "nodediff/old/nodediff.332",
              }));
    // Compared after both weeks, so it covers the moving into old/ as well as the removing from
    // it.
    EXPECT_EQ(fsx(), theirs);
    EXPECT_EQ(sb.list("nodelist/old"), (std::vector<std::string>{"FSXNET.143", "nodelist.332", "reg_1337.332",
                                                                 "zone_1337.332", "zone_21.143", "zone_21.z43"}));
}

// Every directory name here begins with '-', and the runner hands such paths on to other programs.
// The expected lines show them with "./" in front, which keeps a program from reading them as
// options.
TEST(weekly, names_that_begin_with_a_dash_are_never_taken_for_options)
{
    std::string z32 = pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    std::string z39 = pack("zip", "NODEDIFF.339", real(tqwnet + "tqwnet.d39"));
    harness::sandbox sb;
    // There are two directories called -in, one in the sandbox and one in -work. The two runs
    // below use one each, which shows against which directory -i is resolved.
    for (const char* d : {"-work", "-work/-lists", "-work/-diffs", "-work/-in", "-in"}) {
        sb.mkdir(d);
    }
    // Written by hand instead of copied from the example, since nodepath and diffpath themselves
    // have to begin with a dash.
    sb.write("-work/tarnolex.cfg", "nodepath -lists/ nodename nodelist diffpath -diffs/ diffname nodediff\n");
    sb.copy(harness::realdata(tqwnet + "tqwnet.325"), "-work/-lists/nodelist.325");
    sb.write("-work/-in/NODEDIFF.Z32", z32);
    // in the working directory, the inbound given relative to it
    harness::result r = weekly(sb, {"-i", "-in", "-z", "1337"}, {}, "-work");
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::extracted + "./-in/NODEDIFF.Z32 (NODEDIFF.332) -> ./-diffs/nodediff.332",
                  expected::applied + "./-diffs/nodediff.332 -> ./-lists/nodelist.332",
                  expected::current + "./-lists/nodelist.332",
                  expected::retired + "./-lists/nodelist.325 -> ./-lists/old/",
                  expected::retired + "./-diffs/nodediff.332 -> ./-diffs/old/",
              }));
    EXPECT_EQ(sb.read("-work/-lists/nodelist.332"), real(tqwnet + "tqwnet.332"));
    EXPECT_TRUE(crcholds(sb.read("-work/-lists/zone_1337.332")));
    // from outside, the working directory given by -d
    sb.write("-in/NODEDIFF.Z39", z39);
    // Started from outside, -i is taken relative to the starting directory and not to -d.
    // NODEDIFF.Z39 lies only in the outer -in, so looking in -work/-in would find no new nodediff.
    r = weekly(sb, {"-d", "-work", "-i", "-in", "-z", "1337"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    std::vector<std::string> lines = own(r.console);
    ASSERT_FALSE(lines.empty());
    // The inbound is named by its full path now that the run works in another directory than the
    // one it was started from; the diffpath keeps its relative form.
    EXPECT_EQ(lines[0],
              expected::extracted + sb.path("-in/NODEDIFF.Z39") + " (NODEDIFF.339) -> ./-diffs/nodediff.339");
    EXPECT_EQ(sb.read("-work/-lists/nodelist.339"), real(tqwnet + "tqwnet.339"));
    EXPECT_EQ(sb.list("-work/-lists"), (std::vector<std::string>{"nodelist.339", "old", "zone_1337.339"}));
}

// ---- what goes wrong, and its status ---------------------------------------------

// The most a nodediff from the inbound may hold.
const long limit = 64L << 20;

// A ZIP holding NODEDIFF.332, 80 MiB of zeros in 80 KB (a bomb), as it is and with
// the member's size stated as 1000 bytes in both its headers (a liar).
std::pair<std::string, std::string> bombs()
{
    // 80 << 20 is 83886080 bytes, the size the refusal quotes, and above the limit of 67108864.
    // Zeros pack so well that the archive itself stays small.
    std::string bomb = pack("zip", "NODEDIFF.332", std::string(80L << 20, '\0'));
    std::string liar = bomb;
    // The uncompressed size is at offset 22 of a ZIP local header and at offset 24 of a central
    // directory header, which begins with "PK\1\2". The archive has one member, so its local
    // header starts at byte 0. Both are changed so that no header gives the true size.
    for (std::size_t at : {std::size_t(22), liar.find("PK\1\2") + 24}) {
        // 1000 is 0x3E8, stored low byte first as E8 03 00 00. The length 4 is needed because a
        // string built from the literal alone would end at its first NUL.
        liar.replace(at, 4, std::string("\xe8\x03\0\0", 4));
    }
    return {bomb, liar};
}

// Runs a table of cases, each in its own sandbox, and compares the status, the standard error and
// both directories. Apart from the case that applies a good ZIP beside an unreadable ARC, the full
// list stays at 325.
TEST(weekly, each_problem_has_its_status_and_leaves_the_lists_as_they_were)
{
    std::string z32 = pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    const auto [bomb, liar] = bombs();
    std::string z39 = pack("zip", "NODEDIFF.339", real(tqwnet + "tqwnet.d39"));
    // The nodediff that makes 339, under the name of the one that makes 332. It needs the list of
    // 332, which the sandbox lacks, so the wrong name must not get it applied to 325.
    std::string d39as332 = pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d39"));
    // The real nodediff already takes all 378 lines of the list. The added "C5" asks to copy five
    // more, which gives the 383 in the expected message.
    std::string overrun = pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32") + "C5\r\n");
    // Only the start of an ARC member: marker, method byte and name. That suffices, as the case
    // runs without unar and the archive need only be recognised. The length is given because of
    // the NULs: 2 + 12 + 4 bytes and the literal's own closing NUL make 19.
    const std::string arc = std::string("\x1a\x08nodediff.339\0\0\0\0", 19) + "not really packed";
    // The beginning of the usage text. The cases that use it end in "**", so the option
    // descriptions after it are left open.
    const std::string usage = "usage: tarnolex-weekly [-d DIR] [-i INBOUND] [-z ZONE]... [-r ZONE:REGION]... "
                              "[-l] [-a] [-b] [-c] [-j]\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;  // written over the week-325 sandbox
        std::vector<std::string> args;
        env more;
        bool nounar;
        int status;
        std::string err;                     // standard error, or its end after "**"
        std::vector<std::string> nodelists;  // nodelist/ afterwards
        std::vector<std::string> nodediffs;  // nodediff/ afterwards: no cut member, no scratch
        long grow = 0;                       // the file of the case made this long (a sparse tail)
    };
    const std::string ver = expected::runner + "tarnolex -ver nodelist/nodelist.325: " + expected::badcrc + "\n";
    std::string damaged = real(tqwnet + "tqwnet.325");
    // Flips one bit and keeps the length, so it is the CRC that gives the damage away.
    damaged[5000] ^= 0x01;
    // The two lines shared by both oversized archives. They part after this: one is refused for
    // the size it states, the other during extraction.
    const std::string illegible = expected::runner + expected::cantreadarchive + ": inbound/NODEDIFF.Z32\n" +
                                  expected::runner + "  NODEDIFF.332 : ";
    const std::string stated = illegible + "83886080 octets annonces ; " +
                               expected::atmost(expected::adiff, 67108864) + "\n";
    // The liar states 1000 bytes and passes a check of the stated size, so the count of bytes
    // really produced has to stop it at 64 << 20 = 67108864.
    const std::string stopped = illegible + expected::stoppedat + "67108864 octets\n";
    // What remains when no nodediff could be used but the run went on: the current list is still
    // reduced to its zone.
    const std::vector<std::string> reduced = {"nodelist.325", "zone_1337.325"};
    // As these cases show, 1 stands for a wrong option, setting or directory, 3 for a damaged
    // current list, 4 for a failed reduction, 5 for no nodelist, 7 for an archive or nodediff that
    // cannot be used and 8 for one that does not fit the list. Where 7 and 8 meet, 8 is returned.
    // With 7 and 8 the later steps still run, so zone_1337.325 is there afterwards; with 1, 3, 4
    // and 5 it is not.
    const Case cases[] = {
        {"a member larger than a nodediff may be is refused, unextracted",
         {{"inbound/NODEDIFF.Z32", bomb}},
         {"-z", "1337"},
         {},
         false,
         7,
         stated,
         reduced,
         {}},
        {"a member that states less than it holds is stopped at the limit",
         {{"inbound/NODEDIFF.Z32", liar}},
         {"-z", "1337"},
         {},
         false,
         7,
         stopped,
         reduced,
         {}},
        {"a plain nodediff larger than the limit is not copied",
         {{"inbound/nodediff.d32", real(tqwnet + "tqwnet.d32")}},
         {"-z", "1337"},
         {},
         false,
         7,
         expected::runner + expected::toobig + expected::adiff + ": inbound/nodediff.d32\n" + expected::runner +
             "  67108865 octets ; " + expected::atmost(expected::adiff, 67108864) + "\n",
         reduced,
         {},
         limit + 1},
        {"a damaged archive is reported by name and the other steps run",
         {{"inbound/NODEDIFF.Z32", z32.substr(0, z32.size() / 2)}},
         {"-z", "1337"},
         {},
         false,
         7,
         expected::runner + expected::cantreadarchive + ": inbound/NODEDIFF.Z32\n**",
         {"nodelist.325", "zone_1337.325"},
         {}},
        {"a damaged archive and a nodediff for the week after it: 8 over 7",
         {{"inbound/NODEDIFF.Z32", z32.substr(0, z32.size() / 2)}, {"inbound/NODEDIFF.Z39", z39}},
         {"-z", "1337"},
         {},
         false,
         8,
         expected::runner + expected::cantreadarchive + ": inbound/NODEDIFF.Z32\n**",
         {"nodelist.325", "zone_1337.325"},
         {"nodediff.339"}},
        {"without unar, ZIP is still read and ARC is reported",
         {{"inbound/NODEDIFF.Z32", z32}, {"inbound/nodediff.a39", arc}},
         {"-z", "1337"},
         {},
         true,
         7,
         expected::runner + "pas de programme pour extraire: inbound/nodediff.a39 (arc): installez unar\n",
         {"nodelist.332", "old", "zone_1337.332"},
         {"old"}},
        {"a nodediff under next week's name made on another list",
         {{"inbound/NODEDIFF.Z32", d39as332}},
         {"-z", "1337"},
         {},
         false,
         8,
         // named after the list it makes, whatever its own name says
         expected::runner + expected::notapplied + "nodediff/nodediff.339\n" + expected::runner +
             expected::expects + ";A tqwnet Nodelist for Friday, November 28, 2025 -- Day number 332 : 16298\n" +
             expected::runner + "nodelist/nodelist.325 " + expected::startswith +
             ";A tqwnet Nodelist for Friday, November 21, 2025 -- "
             "Day number 325 : 20798\n",
         {"nodelist.325", "zone_1337.325"},
         {"nodediff.339"}},
        {"a nodediff that takes more lines than the list has is refused before it is applied",
         {{"inbound/NODEDIFF.Z32", overrun}},
         {"-z", "1337"},
         {},
         false,
         7,
         expected::runner + "nodediff incomplete: inbound/NODEDIFF.Z32 (NODEDIFF.332): elle prend 383 lignes, la "
                            "nodelist en a 378\n",
         {"nodelist.325", "zone_1337.325"},
         {}},
        {"a damaged current list stops before the reduction",
         {{"nodelist/nodelist.325", damaged}},
         {"-z", "1337"},
         {},
         false,
         3,
         "**" + ver,
         {"nodelist.325"},
         {}},
        {"a zone that the list lacks",
         {},
         {"-z", "2"},
         {},
         false,
         4,
         "**" + expected::runner + expected::failed("-red -z 2", "nodelist/nodelist.325") + "\n",
         {"nodelist.325"},
         {}},
        {"no nodelist",
         {{"tarnolex.cfg", "nodepath inbound/ nodename nodelist diffpath nodediff/ diffname nodediff"}},
         {},
         {},
         false,
         5,
         expected::runner + expected::nolist + "nodelist dans inbound/\n",
         {"nodelist.325"},
         {}},
        {"an unknown option",
         {},
         {"-y"},
         {},
         false,
         1,
         expected::runner + "option inconnue: -y\n" + usage + "**",
         {"nodelist.325"},
         {}},
        {"a region without its zone",
         {},
         {"-r", "24"},
         {},
         false,
         1,
         expected::runner + "region invalide (ZONE:REGION): 24\n" + usage + "**",
         {"nodelist.325"},
         {}},
        {"a diffpath with a typo",
         {{"tarnolex.cfg", "nodepath nodelist/ nodename nodelist diffpath nodedif/ diffname nodediff"}},
         {},
         {},
         false,
         1,
         expected::runner + "repertoire illisible: nodedif/: No such file or directory\n",
         {"nodelist.325"},
         {}},
        {"a missing inbound",
         {},
         {"-i", "inbond"},
         {},
         false,
         1,
         expected::runner + expected::cantreadinbound + "inbond/: No such file or directory\n",
         {"nodelist.325"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox for each case, so no file or leftover of one case can influence the next.
        harness::sandbox sb;
        week325(sb);
        // Written after week325 so that a case can replace what it set up, such as tarnolex.cfg or
        // the current list.
        for (const auto& [rel, bytes] : c.files) {
            sb.write(rel, bytes);
            if (c.grow > 0) {
                // Lengthens the real nodediff to 64 MiB and one byte, 67108865, without writing
                // the tail. The message quotes this very number, which puts the test right at the
                // edge of the limit.
                ASSERT_EQ(::truncate(sb.path(rel).c_str(), c.grow), 0);
            }
        }
        env more = c.more;
        if (c.nounar) {
            // A PATH that lacks just these two tools gives the same result on a machine that has
            // them installed as on one that has not.
            more["PATH"] = pathwithout(sb, {"unar", "lsar"});
        }
        // The common inbound comes first and the arguments of the case after it. The case with
        // "inbond" relies on this: its -i comes later and is the one that counts.
        std::vector<std::string> args{"-i", "inbound"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        harness::result r = weekly(sb, args, more);
        EXPECT_EQ(r.status, c.status) << r.errout;
        // Without "**" the whole text must match. "head**" fixes only the beginning, for messages
        // followed by another program's words; "**tail" fixes only the end.
        std::size_t dots = c.err.find("**");
        if (dots == std::string::npos) {
            EXPECT_EQ(r.errout, c.err);
        } else {
            std::string head = c.err.substr(0, dots), tail = c.err.substr(dots + 2);
            EXPECT_EQ(r.errout.substr(0, head.size()), head) << r.errout;
            // Keeps the subtraction below from wrapping round when the output is shorter than the
            // expected end.
            ASSERT_GE(r.errout.size(), tail.size()) << r.errout;
            EXPECT_EQ(r.errout.substr(r.errout.size() - tail.size()), tail) << r.errout;
        }
        // Checked whatever the status was: a problem must leave no half-made list, and in
        // nodediff/ no more than the case names.
        EXPECT_EQ(sb.list("nodelist"), c.nodelists);
        EXPECT_EQ(sb.list("nodediff"), c.nodediffs);
    }
}

// Two runs with one file name in the inbound: first a cut nodediff, then the whole one. The second
// can only succeed if the first left nothing that makes the week look done.
TEST(weekly, a_cut_nodediff_is_refused_and_the_hubs_resend_replaces_it)
{
    std::string d32 = real(tqwnet + "tqwnet.d32");
    // The cut falls within a line, so the text no longer ends in a line end, and that is the sign
    // the message reports.
    std::string cut = d32.substr(0, d32.find(",127,") + 20);  // inside the last line of its last A block
    // The damage is in the nodediff and not in the ZIP around it, so the archive opens normally
    // and the extracted bytes have to be judged.
    std::string bad = pack("zip", "NODEDIFF.332", cut), good = pack("zip", "NODEDIFF.332", d32);
    harness::sandbox sb;
    week325(sb);
    sb.write("inbound/NODEDIFF.Z32", bad);
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    EXPECT_EQ(r.status, 7);  // told by its bytes, before any application: never copied in
    EXPECT_EQ(r.errout, expected::runner + "nodediff abimee: inbound/NODEDIFF.Z32 (NODEDIFF.332): coupee (sa "
                                           "derniere ligne n'a pas de fin de ligne)\n");
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist.325", "zone_1337.325"}));
    // A cut nodediff.332 left here could be taken for the week's nodediff when the good one
    // arrives.
    EXPECT_EQ(sb.list("nodediff"), std::vector<std::string>{});

    // Overwrites the archive under the same name, as a resend does; the runner must not pass it
    // over because it has seen the name before.
    sb.write("inbound/NODEDIFF.Z32", good);
    r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    EXPECT_EQ(r.status, 0) << r.errout;
    std::vector<std::string> lines = own(r.console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], expected::extracted + "inbound/NODEDIFF.Z32 (NODEDIFF.332) -> nodediff/nodediff.332");
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
}

// ---- one run at a time -----------------------------------------------------------

TEST(weekly, a_second_run_while_one_is_going_exits_with_6_and_a_dead_run_holds_nothing)
{
    // The first run is held by an archiver script that waits for a file, so the overlap of two
    // runs is certain and does not depend on timing.
    std::string z32 = pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    harness::sandbox sb;
    week325(sb);
    sb.write("inbound/NODEDIFF.Z32", z32);
    // an archiver for the new list (packnew) that waits for "go", so that the first run is held
    // (it runs in the list's directory)
    harness::executable(sb, "slow",
                        "#!/bin/sh\ncd ..\necho $$ >started.tmp && mv started.tmp started\n"
                        "while [ ! -e go ]; do sleep 0.01; done\n: >nodelist/\"$1\"\n");
    // Added to the configuration of week325, so the script is started once a new list is made. It
    // writes its process number to started.tmp and renames that to started, so the file appears
    // only when complete, and then waits for go.
    sb.write("tarnolex.cfg", sb.read("tarnolex.cfg") + "packnew\nzippack " + sb.path("slow") + "\n");
    env slow = runnerenv(sb);

    pid_t first = spawn(sb, slow);
    // Once started exists the first run has reached its archiver and is in the middle of its work.
    // Only then does the second run tell anything.
    ASSERT_TRUE(appears(sb, "started"));
    // The same sandbox and the same inbound: the second run has to give way at once, without
    // touching the archive that the first one is working on.
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.errout, expected::runner + "deja en cours dans " + sb.dir() + " (tarnolex-weekly.lock)\n");
    // No output at all: it stopped before any step that reports something.
    EXPECT_EQ(r.console, "");
    // Releases the script, and with it the first run, which must end as if the second had never
    // been started.
    sb.write("go", "");
    EXPECT_EQ(waitfor(first), 0) << sb.read("bg.err");
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));

    // a run killed while its archiver runs: the lock goes with it, the child holds none
    ::unlink(sb.path("go").c_str());
    ::unlink(sb.path("started").c_str());
    // With go removed the next archiver will wait again, and with the old started removed the wait
    // below cannot be satisfied by the earlier run. A new week is needed because only a new list
    // starts the archiver.
    sb.write("inbound/NODEDIFF.Z39", pack("zip", "NODEDIFF.339", real(tqwnet + "tqwnet.d39")));
    first = spawn(sb, slow);
    ASSERT_TRUE(appears(sb, "started"));
    ::kill(first, SIGKILL);
    // waitfor gives a death by signal in the shell's way, 128 plus the signal number, which proves
    // that the run was killed and did not finish by itself.
    EXPECT_EQ(waitfor(first), 128 + SIGKILL);
    // The killed run's script is still waiting here, as go has not been written again. Had it
    // inherited the lock, this run would end with 6; the test kills it by its number at the end.
    r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(sb.read("nodelist/nodelist.339"), real(tqwnet + "tqwnet.339"));
    ::kill(std::stoi(sb.read("started")), SIGKILL);
}

// ---- the documentation ---------------------------------------------

// Lines as TARNOLEX.DOC quotes them: each indented by four blanks.
std::string indented(const std::string& text)
{
    // The leading line end ties the quoted block to the start of a line, so a search cannot match
    // it further in. "a\nb\n" becomes "\n    a\n    b\n".
    std::string quoted = "\n";
    // The text has to end in a line end, as the texts passed here do: each step takes one line
    // with its '\n' and moves to the character after it.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        quoted += "    " + text.substr(at, nl + 1 - at);
        at = nl + 1;
    }
    return quoted;
}

// Takes the runner's own help text as the reference for the error texts, so the usage needs no
// second copy in this test.
TEST(weekly, help_and_version_and_the_new_options_errors)
{
    harness::sandbox sb;
    harness::result h = weekly(sb, {"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(weekly(sb, {"--help"}).console, h.console);
    harness::result v = weekly(sb, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.console, "tarnolex-weekly 1.3\n");
    // Each entry is one way to get an option wrong. A missing value and an empty one have messages
    // of their own, and the "-1" after -k is read as its value and not as another option.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } bad[] = {
        {{"-s", "2w"}, expected::runner + "nombre de jours invalide: 2w\n"},
        {{"-x"}, expected::runner + "valeur manquante apres -x\n"},
        {{"-x", ""}, expected::runner + "programme vide apres -x\n"},
        {{"-k", "-1"}, expected::runner + "nombre de generations invalide: -1\n"},
        {{"extra"}, expected::runner + "argument en trop: extra\n"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.says);
        harness::result r = weekly(sb, b.args);
        EXPECT_EQ(r.status, 1);
        // After the message comes the help text up to its section on exit codes. The error output
        // is thus cut from the text of -h and follows any change to it.
        EXPECT_EQ(r.errout, b.says + h.console.substr(0, h.console.find(expected::exitcodes)));
        EXPECT_EQ(r.console, "");
    }
}

// Ties the manual to the same constants the other tests compare with. Changing a message or the
// help text means changing TARNOLEX.DOC as well, or this test fails.
TEST(weekly, the_manual_quotes_the_usage_and_the_runs_and_the_man_page_is_clean)
{
    harness::sandbox sb;
    harness::result r = weekly(sb, {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errout, "");
    ASSERT_NE(r.console, "");
    std::string yearlines;
    for (const std::string& line : yearend) {
        // yearend holds the lines without the runner's prefix; the manual shows them as they
        // appear on the console, so the prefix is put back.
        yearlines += expected::runner + line + "\n";
    }
    std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    // The three quotations are the help text, the output of the year-end week and the report on
    // the nodediff made for the other compile of a list.
    for (const std::string& quoted : {r.console, yearlines, reissued}) {
        EXPECT_NE(doc.find(indented(quoted)), std::string::npos)
            << "TARNOLEX.DOC does not quote:" << indented(quoted);
    }
    // Stands after the checks of the manual, because a skip leaves the test here; those checks run
    // with or without groff.
    if (!inpath("groff")) {
        GTEST_SKIP() << "groff is not installed: the man page lint is skipped";
    }
    // -ww turns on all of groff's warnings and -z suppresses the formatted page, so whatever is
    // printed is a complaint about the source.
    harness::result g = tool(sb, {"groff", "-ww", "-z", "-man", source + "/tarnolex-weekly.1"});
    EXPECT_EQ(g.status, 0);
    // groff can warn and still return 0, so the status alone would not be enough.
    EXPECT_EQ(g.console + g.errout, "");
}

}  // namespace
