// -diff end to end: nodediff application, the automatic update, real chains, odd inputs.
#include "expected.h"
#include "harness.h"
#include "scans.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

using harness::afterbanner;
using harness::command;
using harness::executable;
using harness::expectsays;
using harness::generated;
using harness::generation;
using harness::logged;
using harness::logholds;
using harness::msg;
using harness::says;
using harness::update;
using harness::verification;

// A small nodelist of day n, and the nodediff that turns the list of day n into day n+7.
std::string list(int n)
{
    // Two days differ in the first line and in the Node_ line; the Zone and Two lines stay the
    // same, which is what diffto copies with its C1 commands. The closing 0x1A is the mark -diff
    // puts at the end of its result, so a generated list can be compared with list(n) byte for
    // byte.
    return harness::stamped(";A Test Nodelist for day " + std::to_string(n) + " : ",
                            "Zone,2,Z\r\n,1,Node_" + std::to_string(n) +
                                ",L,S,49-1,300\r\n,2,Two,L,S,49-2,300\r\n\x1A");
}

// For n = 5 the result is: the first line of day 5 as the key, D1 to drop it, A1 with the first
// line of day 12, C1 to keep Zone, D1 to drop Node_5, A1 with Node_12, C1 to keep Two. The 0x1A
// mark is left out because the program adds it.
std::string diffto(int n)
{
    std::string old = list(n), next = list(n + 7);
    // The offsets lie one past the first line feed, so both substr calls keep the line end. It has
    // to be kept, as -diff compares first lines including their CR LF.
    std::size_t oldhead = old.find('\n') + 1, newhead = next.find('\n') + 1;
    return old.substr(0, oldhead) + "D1\r\nA1\r\n" + next.substr(0, newhead) + "C1\r\nD1\r\nA1\r\n" + ",1,Node_" +
           std::to_string(n + 7) + ",L,S,49-1,300\r\nC1\r\n";
}

}  // namespace

// ---- -diff, explicit form -------------------------------------------------------

TEST(diff, worked_example)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.write("NODELIST.005", "h5\r\na\r\nb\r\nc\r\n\x1A");
    // The first line must equal the nodelist's first line and is not a command. Then D1 drops h5,
    // A1 adds h12, C1 copies a, D1 drops b, A2 adds d and e, and C1 copies c, which uses up the
    // old list.
    sb.write("NODEDIFF.012", "h5\r\nD1\r\nA1\r\nh12\r\nC1\r\nD1\r\nA2\r\nd\r\ne\r\nC1\r\n\x1A");
    harness::result r = sb.run({"-diff", "NODEDIFF.012", "NODELIST.005"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read("NODELIST.012"), "h12\r\na\r\nd\r\ne\r\nc\r\n\x1A");
    expectsays(r, command("-diff") + update("NODELIST.012"));
    // The full listing also shows that no temporary file stays behind.
    EXPECT_EQ(sb.list(), (std::vector<std::string>{"NODEDIFF.012", "NODELIST.005", "NODELIST.012", "tarnolex.cfg",
                                                   "tarnolex.log"}));
}

// The packing message comes before the verification message, yet a list with a bad CRC is rejected
// without the archiver being called, as the autocheck test of the automatic form shows.
TEST(diff, packnew_and_autocheck_follow_the_success_message)
{
    harness::sandbox sb;
    harness::recorder(sb);
    sb.write("tarnolex.cfg", "zippack ./rec.sh packnew autocheck");
    sb.mkdir("nl");
    sb.write("nl/nodelist.005", list(5));
    sb.write("nl/nodediff.012", diffto(5));
    harness::result r = sb.run({"-diff", "nl/nodediff.012", "nl/nodelist.005"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read("nl/nodelist.012"), list(12));
    expectsays(r, command("-diff") + generation("nl/nodelist.012") + generated() +
                      harness::packing("nl/nodelist.z12") + verification("nl/nodelist.012"));
    // The archiver gets the archive name first, then the list. The archive name keeps the last two
    // digits of the day, so .012 becomes .z12.
    EXPECT_EQ(harness::calls(sb), (std::vector<std::vector<std::string>>{{"nl/nodelist.z12", "nl/nodelist.012"}}));
}

// Both nodediffs are well formed and use up the old list, so the CRC check is what refuses the
// result. The second one drops both old lines with D2 and adds a lone 0x1A, which leaves a new
// list without a complete first line.
TEST(diff, autocheck_rejects_a_new_list_without_a_stated_crc)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "autocheck");
    sb.write("nodelist.005", "h5\r\na\r\n");
    struct Case {
        const char* name;
        std::string diff;
    } cases[] = {
        {"wrong number", "h5\r\nD1\r\nA1\r\n;A h : 00001\r\nC1\r\n"},
        {"first line without line feed", "h5\r\nD2\r\nA1\r\n\x1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sandbox is shared by the cases, so each one overwrites the nodediff. The listing
        // below proves the rejected nodelist.012 is gone before the next case starts.
        sb.write("nodediff.012", c.diff);
        harness::result r = sb.run({"-diff", "nodediff.012", "nodelist.005"});
        EXPECT_EQ(r.status, 255);
        expectsays(r, command("-diff") + generation("nodelist.012") + harness::rejected("nodelist.012"));
        EXPECT_EQ(sb.list(),
                  (std::vector<std::string>{"nodediff.012", "nodelist.005", "tarnolex.cfg", "tarnolex.log"}));
    }
}

// A line that is no valid command is skipped without an error: in the first case c1, " C1", d1 and
// a1 do nothing and C3 copies h, a and b. In the second, A without a number takes no text, so the
// C-4 after it is read as a command line and ignored too.
TEST(diff, command_lines)
{
    struct Case {
        const char* name;
        // These are the contents of nodelist.005 and nodediff.012 and the exact bytes expected in
        // nodelist.012. The result ends with the program's own 0x1A, so an added 0x1A line without
        // line feed gives two marks in a row.
        std::string old, diff, result;
    } cases[] = {
        {"lower-case letters and blanks are ignored", "h\na\nb\n", "h\nc1\n C1\nd1\na1\nC3\n", "h\na\nb\n\x1A"},
        {"count 0 and a letter without number do nothing", "h\na\n", "h\nC0\nD\nA\nC-4\nC2\n", "h\na\n\x1A"},
        {"line longer than 300 bytes is one line for C1", "h\n" + std::string(700, 'L') + "\r\nnext\r\n",
         "h\nC2\nD1\n", "h\n" + std::string(700, 'L') + "\r\n\x1A"},
        {"the nodelist's last line without line feed is a line", "h\nx", "h\nC2\nA1\nlast\n", "h\nxlast\n\x1A"},
        {"a last nodediff line of 0x1A marks needs no line feed", "h\na\n", "h\nC2\n\x1A\x1A", "h\na\n\x1A"},
        {"and may be the last added line", "h\n", "h\nC1\nA1\n\x1A", "h\n\x1A\x1A"},
        {"the nodediff's 0x1A line is added by an A count", "h\n", "h\nC1\nA1\n\x1A\nA1\nz\n", "h\n\x1A\nz\n\x1A"},
        {"lines past the 0x1A line are not read", "h\na\n\x1Ajunk", "h\nC2\n", "h\na\n\x1A"},
        {"count with blanks and sign", "h\na\nb\n", "h\nC +2\nD 1\n", "h\na\n\x1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        sb.write("nodelist.005", c.old);
        sb.write("nodediff.012", c.diff);
        harness::result r = sb.run({"-diff", "nodediff.012", "nodelist.005"});
        EXPECT_EQ(r.status, 0);
        // A last old line without line feed is copied as it is, so text added after it joins it: x
        // followed by A1 with "last" gives "xlast".
        EXPECT_EQ(sb.read("nodelist.012"), c.result);
        EXPECT_EQ(sb.read("nodelist.005"), c.old);
    }
}

TEST(diff, refusals_leave_nothing_and_keep_the_old_list)
{
    // The generation message is part of this outcome because damage shows up while the commands
    // are being applied. A difference in the first lines is found earlier, so the other outcome
    // has no such message.
    const says damaged = generation("nodelist.012") + msg(expected::baddiff, "nodediff.012");
    const says differ = msg(expected::mismatch);
    struct Case {
        const char* name;
        // A count has to be met exactly by whole lines. In "C reaching the 0x1A line" C3 finds two
        // lines before the mark and fails; in "cut inside a count" the C1 has no line feed, so it
        // may be the start of a longer number and is refused.
        std::string old, diff;
        // Left empty, this stands for the usual call with nodediff.012 and nodelist.005; the cases
        // about names and missing files give their own.
        std::vector<std::string> args;
        says after;  // after "Commande -diff"
    } cases[] = {
        {"first lines differ", "h5\r\na\r\n", "h4\r\nC1\r\n", {}, differ},
        {"first lines differ in their line end", "h5\r\na\r\n", "h5\nC1\n", {}, differ},
        {"empty nodediff", "h5\r\n", "", {}, differ},
        {"empty nodelist", "", "h5\r\n", {}, differ},
        {"C past the end", "h\na\n", "h\nC3\n", {}, damaged},
        {"D past the end", "h\na\n", "h\nD3\n", {}, damaged},
        {"C reaching the 0x1A line", "h\na\n\x1A\r\nb\n", "h\nC3\n", {}, damaged},
        {"A past the end of the nodediff", "h\na\n", "h\nC2\nA3\nx\ny\n", {}, damaged},
        {"huge count", "h\na\n", "h\nC99999999999999\n", {}, damaged},
        {"old lines left after the last command (cut between two commands)",
         "h\na\nb\n\x1A",
         "h\nC2\n",
         {},
         damaged},
        {"cut inside an added line", "h\na\n", "h\nC2\nA2\nx\ny", {}, damaged},
        {"cut inside a count", "h\na\nb\n", "h\nC1", {}, damaged},
        {"cut between CR and LF", "h\na\n", "h\nC2\r", {}, damaged},
        {"cut after a piece of 0x1A marks", "h\na\n", "h\nC2\n\x1A\x1Ax", {}, damaged},
        {"nodediff of a first line without line feed", "h", "h", {}, damaged},
        {"missing nodediff",
         "h\n",
         "",
         {"-diff", "nodediff.099", "nodelist.005"},
         msg(expected::cantopendiff, "No such file or directory")},
        {"missing nodelist",
         "h\n",
         "h\n",
         {"-diff", "nodediff.012", "nodelist.004"},
         msg(expected::cantopenlist, "No such file or directory")},
        {"nodediff that is a directory",
         "h\n",
         "",
         {"-diff", "dir.012", "nodelist.005"},
         msg(expected::cantread, "dir.012")},
        {"same day number",
         "h\n",
         "h\nC1\n",
         {"-diff", "nodediff.005", "nodelist.005"},
         msg(expected::samenumber, "nodelist.005")},
        {"same file through another spelling",
         "h\n",
         "h\nC1\n",
         {"-diff", "nodediff.005", "./nodelist.005"},
         msg(expected::samenumber, "./nodelist.005")},
        {"a nodediff that would be its own result",
         "h\n",
         "h\nC1\n",
         {"-diff", "./nodediff.012", "nodediff.005"},
         msg("Resultat et nodediff sont le meme fichier:", "./nodediff.012")},
        {"no day number in the nodediff's name",
         "h\n",
         "h\nC1\n",
         {"-diff", "tqwnet.d32", "nodelist.005"},
         msg(expected::nodaynumber, "tqwnet.d32")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        sb.write("nodelist.005", c.old);
        sb.write("nodediff.012", c.diff);
        // The same text is stored under further names so that the cases about names fail for the
        // name and not for a missing file. With nodediff.005 the result would be nodelist.005, the
        // old list itself.
        sb.write("nodediff.005", c.diff);
        sb.write("tqwnet.d32", c.diff);
        sb.mkdir("dir.012");
        // Taken after the inputs are written and before the run, so that a leftover result or
        // temporary file shows up as a difference.
        std::vector<std::string> before = sb.list();
        std::vector<std::string> args = c.args.empty()
                                            ? std::vector<std::string>{"-diff", "nodediff.012", "nodelist.005"}
                                            : c.args;
        harness::result r = sb.run(args);
        EXPECT_EQ(r.status, 255);
        expectsays(r, command("-diff") + c.after);
        EXPECT_EQ(sb.read("nodelist.005"), c.old);
        std::vector<std::string> after = sb.list();
        // The log is the one file a refused run may add, so it is removed before the comparison.
        after.erase(std::remove(after.begin(), after.end(), "tarnolex.log"), after.end());
        EXPECT_EQ(after, before);
    }
}

// The refusal comes from the first lines, h5 against other. A file already standing under the
// result's name must then keep its content.
TEST(diff, existing_file_under_the_new_name_survives_a_refusal)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.write("nodelist.005", "h5\r\n");
    sb.write("nodelist.012", "precious");
    sb.write("nodediff.012", "other\r\n");
    EXPECT_EQ(sb.run({"-diff", "nodediff.012", "nodelist.005"}).status, 255);
    EXPECT_EQ(sb.read("nodelist.012"), "precious");
}

// The day number is brought to three digits: 7 becomes 007 and 0123 is cut to 012. It replaces
// what follows the dot in the old list's name; a name without a dot is replaced as a whole, so
// nodelist gives 130. The new list goes beside the old one, not into the nodediff's directory
// dir.x.
TEST(diff, names_of_the_new_nodelist)
{
    struct Case {
        const char* diff;
        const char* list;
        const char* made;
    } cases[] = {
        {"NODEDIFF.7", "NODELIST.000", "NODELIST.007"},
        {"NODEDIFF.0123", "NODELIST.000", "NODELIST.012"},
        {"dir.x/nodediff.130", "nodelist", "130"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diff);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        sb.mkdir("dir.x");
        sb.write(c.list, "h\na\n");
        sb.write(c.diff, "h\nC2\n");
        EXPECT_EQ(sb.run({"-diff", c.diff, c.list}).status, 0);
        EXPECT_EQ(sb.read(c.made), "h\na\n\x1A");
    }
}

// ---- -diff, automatic form ------------------------------------------------------

namespace {

// A sandbox with the lists and diffs of the chain, created in the given order.
void chain(const harness::sandbox& sb, const std::vector<std::string>& files)
{
    sb.mkdir("nl");
    sb.mkdir("nd");
    for (const std::string& f : files) {
        // The last three characters must be the day number. stoi reads them as decimal, so "012"
        // is 12 in spite of the leading zero.
        int n = std::stoi(f.substr(f.size() - 3));
        if (f.rfind("nl/", 0) == 0) {
            sb.write(f, list(n));
        } else {
            // A nodediff carries the number of the day it leads to, so nodediff.019 holds the step
            // from day 12 to day 19.
            sb.write(f, diffto(n - 7));
        }
    }
}

// Tests add further options by appending text that begins with a blank, since this string ends
// without one.
const char* const autocfg = "nodepath nl/ nodename nodelist diffpath nd/ diffname nodediff";

}  // namespace

// The list made by the first step is the base of the second: day 5 gives 12, then 12 gives 19. The
// order in which the files are created must not change this, nor the order of the messages.
TEST(autodiff, chain_of_two_in_one_run_whatever_the_order)
{
    const std::vector<std::vector<std::string>> orders = {
        {"nl/nodelist.005", "nd/nodediff.012", "nd/nodediff.019"},
        {"nd/nodediff.019", "nd/nodediff.012", "nl/nodelist.005"},
        {"nd/nodediff.012", "nl/nodelist.005", "nd/nodediff.019"},
    };
    for (const auto& order : orders) {
        harness::sandbox sb;
        sb.write("tarnolex.cfg", autocfg);
        chain(sb, order);
        sb.write("nl/nodelist.z12", "an archive");  // never a candidate
        sb.write("nl/nodelist", "no dot");
        // One argument is too few for the explicit form, so the automatic update runs and the
        // argument has no effect.
        harness::result r = sb.run({"-diff", "ignored-single-argument"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read("nl/nodelist.012"), list(12));
        EXPECT_EQ(sb.read("nl/nodelist.019"), list(19));
        expectsays(r, command("-diff") + update("nl/nodelist.012") + update("nl/nodelist.019"));
    }
}

// Having no work is a success: status 0 and no message beyond the command line. A list of day n
// needs a nodediff of day n+7, so day 5 with nodediff.019 does nothing, and day 360 looks for 367,
// not for 002 of the next year.
TEST(autodiff, nothing_to_do)
{
    struct Case {
        const char* name;
        std::string cfg;
        std::vector<std::string> files;
    } cases[] = {
        {"successor already there", autocfg, {"nl/nodelist.005", "nl/nodelist.012", "nd/nodediff.012"}},
        {"no nodediff", autocfg, {"nl/nodelist.005", "nd/nodediff.019"}},
        {"nodename in capitals",
         "nodepath nl/ nodename NODELIST diffpath nd/ diffname nodediff",
         {"nl/nodelist.005", "nd/nodediff.012"}},
        {"day 0", autocfg, {"nl/nodelist.000", "nd/nodediff.007"}},
        {"missing nodelist directory",
         "nodepath none/ nodename nodelist diffpath nd/ diffname nodediff",
         {"nd/nodediff.012"}},
        {"no year wrap", autocfg, {"nl/nodelist.360", "nd/nodediff.002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", c.cfg);
        chain(sb, c.files);
        // Read after chain has made the directory, which it does even for a case without lists.
        std::vector<std::string> before = sb.list("nl");
        harness::result r = sb.run({"-diff"});
        EXPECT_EQ(r.status, 0);
        expectsays(r, command("-diff"));
        EXPECT_EQ(sb.list("nl"), before);
    }
}

// 995 + 7 is 1002, but a new name takes three digits, so the result would be nodelist.100. That
// would overwrite another list, and since nodelist.1002 would still be missing, the same step
// would look undone again.
TEST(autodiff, names_that_would_loop_are_no_candidates)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", autocfg);
    sb.mkdir("nl");
    sb.mkdir("nd");
    sb.write("nl/nodelist.995", "h\n");
    sb.write("nd/nodediff.1002", "h\nC1\n");
    sb.write("nl/nodelist.100", "must stay");
    // The name ends in .bak and not in a day number, so it must not be taken for day 5 although a
    // fitting nodediff.012 is there.
    sb.write("nl/nodelist.005.bak", list(5));
    sb.write("nd/nodediff.012", diffto(5));
    harness::result r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 0);
    expectsays(r, command("-diff"));
    EXPECT_EQ(sb.read("nl/nodelist.100"), "must stay");
    EXPECT_EQ(sb.list("nl"), (std::vector<std::string>{"nodelist.005.bak", "nodelist.100", "nodelist.995"}));
}

// After packing, nodelist.012 is gone while nodelist.005 and nodediff.012 are still there. A
// search that looked at the directory alone would find the same step again, so this one has to be
// done once and the run must end.
TEST(autodiff, an_archiver_that_moves_the_new_list_away_cannot_loop)
{
    harness::sandbox sb;
    // The arguments are the archive and then the list, so the list is renamed to the archive's
    // name and no copy of it stays.
    executable(sb, "mover.sh", "#!/bin/sh\nmv \"$2\" \"$1\"\n");
    sb.write("tarnolex.cfg", std::string(autocfg) + " zippack ./mover.sh packnew");
    chain(sb, {"nl/nodelist.005", "nd/nodediff.012"});
    harness::result r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.list("nl"), (std::vector<std::string>{"nodelist.005", "nodelist.z12"}));
    EXPECT_EQ(sb.read("nl/nodelist.z12"), list(12));
}

// There are two independent steps, 5 to 12 with a nodediff that does not match and 105 to 112 with
// a good one. The checks expect day 5 to be tried first and its failure to keep day 105 from being
// updated.
TEST(autodiff, a_failure_stops_the_run)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", autocfg);
    chain(sb, {"nl/nodelist.005", "nl/nodelist.105"});
    sb.write("nd/nodediff.012", "does not match\r\n");
    sb.write("nd/nodediff.112", diffto(105));
    harness::result r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.log.find(expected::mismatch + " \n"), std::string::npos);
    EXPECT_FALSE(logholds(r, generated()));
    EXPECT_FALSE(sb.exists("nl/nodelist.012"));
    EXPECT_FALSE(sb.exists("nl/nodelist.112"));
}

TEST(autodiff, autocheck_rejects_a_bad_crc_and_stops_the_chain)
{
    harness::sandbox sb;
    harness::recorder(sb);
    sb.write("tarnolex.cfg", std::string(autocfg) + " zippack ./rec.sh packnew autocheck");
    // nodediff.019 is good, so the chain could go on if the rejected list of day 12 were kept.
    // nodediff.012 is left out here and written below in its altered form.
    chain(sb, {"nl/nodelist.005", "nd/nodediff.019"});
    std::string bad = diffto(5);
    // The replacement has the same length and leaves the commands alone, so the nodediff still
    // applies without error and the CRC is what gives it away.
    bad.replace(bad.rfind("Node_12"), 7, "Node_13");  // the stated CRC no longer fits
    sb.write("nd/nodediff.012", bad);
    harness::result r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 255);
    expectsays(r, command("-diff") + generation("nl/nodelist.012") + harness::rejected("nl/nodelist.012"));
    EXPECT_EQ(sb.list("nl"), std::vector<std::string>{"nodelist.005"});  // no temporary either
    // The check comes before packing, so a rejected list is not handed to the archiver.
    EXPECT_TRUE(harness::calls(sb).empty());
    // the next run, given the right nodediff, tries again and goes on with the chain
    sb.write("nd/nodediff.012", diffto(5));
    r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read("nl/nodelist.012"), list(12));
    EXPECT_EQ(sb.read("nl/nodelist.019"), list(19));
    // The archiver is called once for each new list, in the order of the chain.
    EXPECT_EQ(harness::calls(sb), (std::vector<std::vector<std::string>>{{"nl/nodelist.z12", "nl/nodelist.012"},
                                                                         {"nl/nodelist.z19", "nl/nodelist.019"}}));
}

// A configured name in small letters also finds files in capitals, while the case "nodename in
// capitals" above shows that the reverse does not hold. New lists take the configured spelling,
// unlike the explicit form, which keeps the old list's own.
TEST(autodiff, capitalised_names_are_found)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", autocfg);
    chain(sb, {"nl/NODELIST.005", "nd/NODEDIFF.012", "nd/NodeDiff.019"});
    harness::result r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read("nl/nodelist.012"), list(12));
    EXPECT_EQ(sb.read("nl/nodelist.019"), list(19));
    // an existing NODELIST.012 counts as the successor
    harness::sandbox sb2;
    sb2.write("tarnolex.cfg", autocfg);
    chain(sb2, {"nl/NODELIST.005", "nl/NODELIST.012", "nd/NODEDIFF.012"});
    // nodediff.012 would fit, so the bare command line in the log shows that the list in capitals
    // stopped the update.
    EXPECT_EQ(logged(sb2.run({"-diff"})), command("-diff").log());
}

TEST(autodiff, nodepath_not_configured_means_the_current_directory)
{
    harness::sandbox sb;
    // Neither nodepath nor diffpath is given, so both files are looked for in the directory of the
    // run.
    sb.write("tarnolex.cfg", "nodename nodelist diffname nodediff");
    sb.write("nodelist.005", list(5));
    sb.write("nodediff.012", diffto(5));
    EXPECT_EQ(sb.run({"-diff"}).status, 0);
    EXPECT_EQ(sb.read("nodelist.012"), list(12));
}

// ---- real nodelists and nodediffs --------------------------------------------------

TEST(realdata, every_triple_reproduces_the_next_list)
{
    const auto triples = harness::manifest("triple");
    // Without this an empty manifest would let the test pass with nothing compared.
    ASSERT_FALSE(triples.empty());
    for (const auto& t : triples) {
        SCOPED_TRACE(t.at(1));
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "autocheck");
        // A triple holds the old list, the nodediff and the expected next list. The fixed names
        // give list.107 as the result whatever the real files are called.
        sb.copy(harness::realdata(t.at(0)), "list.100");
        sb.copy(harness::realdata(t.at(1)), "nodediff.107");
        harness::result r = sb.run({"-diff", "nodediff.107", "list.100"});
        EXPECT_EQ(r.status, 0);
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole nodelists.
        EXPECT_TRUE(sb.read("list.107") == harness::slurp(harness::realdata(t.at(2))));
        EXPECT_TRUE(logholds(r, update("list.107", false, true)));
    }
}

// The FidoNet nodediff cut short, as in a broken transfer: every run gives the
// real next nodelist or status 255 and no new file.
TEST(realdata, a_cut_nodediff_never_gives_a_wrong_nodelist)
{
    const std::string dir = "fidonet/1996-1997_fidonet-nodepatch/";
    const std::string nd = harness::slurp(harness::realdata(dir + "nodediff.003"));
    const std::string next = harness::slurp(harness::realdata(dir + "nodelist.003"));
    // The searched text is six bytes long, so these offsets point at the first byte of the added
    // lines. The cuts depend on the real nodediff containing these commands.
    const std::size_t a1 = nd.find("\r\nA1\r\n") + 6, a8 = nd.find("\r\nA8\r\n") + 6;
    // Two bytes skip the CR LF before the command, so the offset points at its C and three more
    // bytes keep "C39". That is a valid but wrong count, and the missing line feed is what tells
    // it apart.
    const std::size_t c3988 = nd.find("\r\nC3988\r\n") + 2;
    const says cut = msg(expected::baddiff, "nodediff.003");
    struct Case {
        const char* name;
        std::size_t length;        // bytes of the nodediff kept
        std::vector<bool> checks;  // autocheck off and/or on
        int status;
        says message;  // in the log
    } cases[] = {
        {"whole", nd.size(), {false, true}, 0, generated()},
        {"inside the last line of an A block", a1 + 10, {false, true}, 255, cut},
        {"on the line boundary inside an A block", nd.find('\n', a8) + 1, {false, true}, 255, cut},
        {"inside a count (C39 of C3988)", c3988 + 3, {false, true}, 255, cut},
        {"between CR and LF of the last command", nd.size() - 1, {false, true}, 255, cut},
        // whole lines, but the old list is not used up
        {"on the line boundary before the last command", nd.size() - 7, {false, true}, 255, cut},
    };
    for (const Case& c : cases) {
        // Each cut is tried without autocheck as well, so it has to be found while the nodediff is
        // applied and not through the CRC.
        for (bool check : c.checks) {
            SCOPED_TRACE(std::string(c.name) + (check ? ", autocheck" : ""));
            harness::sandbox sb;
            sb.write("tarnolex.cfg", check ? "autocheck" : "");
            // Day 362 to day 003 crosses the year end, which the explicit form can do because it
            // takes the new number from the nodediff's name.
            sb.copy(harness::realdata(dir + "nodelist.362"), "nodelist.362");
            sb.write("nodediff.003", nd.substr(0, c.length));
            harness::result r = sb.run({"-diff", "nodediff.003", "nodelist.362"});
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(logholds(r, c.message)) << r.log;
            if (r.status == 0) {
                EXPECT_TRUE(sb.read("nodelist.003") == next);
                EXPECT_EQ(check, logholds(r, verification("nodelist.003")));
            } else {
                EXPECT_EQ(sb.list(), (std::vector<std::string>{"nodediff.003", "nodelist.362", "tarnolex.cfg",
                                                               "tarnolex.log"}));
            }
        }
    }
}

TEST(realdata, tqwnet_chain_in_one_automatic_run)
{
    const std::string dir = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    for (bool capitals : {false, true}) {
        SCOPED_TRACE(capitals ? "capitals" : "lower case");
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "nodepath lists/ nodename tqwnet diffpath diffs/ diffname nodediff autocheck");
        sb.mkdir("lists");
        sb.mkdir("diffs");
        sb.copy(harness::realdata(dir + "tqwnet.325"), capitals ? "lists/TQWNET.325" : "lists/tqwnet.325");
        for (int d : {332, 339, 346, 353, 360}) {
            std::string name = (capitals ? "diffs/NODEDIFF." : "diffs/nodediff.") + std::to_string(d);
            // The real files carry two digits of the day, so 332 is read from tqwnet.d32. The
            // automatic form needs the full number, hence nodediff.332. The days used here all
            // leave two digits after the division by 100.
            sb.copy(harness::realdata(dir + "tqwnet.d" + std::to_string(d % 100)), name);
        }
        harness::result r = sb.run({"-diff"});
        EXPECT_EQ(r.status, 0);
        for (int d : {332, 339, 346, 353, 360}) {
            SCOPED_TRACE(d);
            // The new lists are read under the small-letter name in both rounds, since the
            // configured nodename decides their spelling.
            std::string made = sb.read("lists/tqwnet." + std::to_string(d));
            EXPECT_TRUE(made == harness::slurp(harness::realdata(dir + "tqwnet." + std::to_string(d))));
        }
        // After day 360 the next step would be 367, for which there is no nodediff, so the chain
        // ends there.
        EXPECT_FALSE(sb.exists("lists/tqwnet.367"));
        // the year end is crossed with the explicit form
        sb.copy(harness::realdata(dir + "tqwnet.d02"), "diffs/nodediff.002");
        r = sb.run({"-diff", "diffs/nodediff.002", "lists/tqwnet.360"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(sb.read("lists/tqwnet.002") == harness::slurp(harness::realdata(dir + "tqwnet.002")));
    }
}

// ---- unusual inputs and consoles ------------------------------------------------

TEST(robustness, a_console_that_goes_away_does_not_end_the_run)
{
    harness::sandbox sb;
    // The command true accepts the archiver's arguments and succeeds without making a file, so the
    // packing step runs in full.
    sb.write("tarnolex.cfg", std::string(autocfg) + " zippack true packnew autocheck");
    chain(sb, {"nl/nodelist.005", "nd/nodediff.012", "nd/nodediff.019"});
    harness::runopts closed;
    closed.child = [] {
        int p[2];
        if (pipe(p) == 0) {
            close(p[0]);  // nobody reads the console
            // With the read end closed, a write to standard output raises SIGPIPE, which by
            // default ends the process, or fails with EPIPE. The run must get past both and finish
            // the chain.
            dup2(p[1], 1);
        }
    };
    harness::result r = sb.run({"-diff"}, closed);
    EXPECT_EQ(r.status, 0);
    // Nobody can read the console here, so the messages are compared in the log alone.
    EXPECT_EQ(
        logged(r),
        (command("-diff") + update("nl/nodelist.012", true, true) + update("nl/nodelist.019", true, true)).log());
}

// A pipe cannot be rewound, so its content is lost after one reading. The first lines agree and C2
// fits the two lines, so the refusal is due to the way the list is read and not to its text.
TEST(robustness, an_old_nodelist_that_cannot_be_read_twice_is_refused)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.write("nodediff.012", "h5\r\nC2\r\n");
    harness::runopts piped;
    piped.child = [] {
        int p[2];
        if (pipe(p) == 0) {
            const char list[] = "h5\r\na\r\n";
            // The few bytes fit into the pipe's buffer, so the write returns although nobody reads
            // yet. The size leaves out the string's closing zero byte.
            if (write(p[1], list, sizeof list - 1) < 0) {
                // A status other than the expected 255 keeps a failed setup from passing for the
                // refusal under test.
                _exit(125);
            }
            // The write end must be closed, or the program would hold it open itself and wait for
            // an end of file that does not come.
            close(p[1]);
            dup2(p[0], 0);
        }
    };
    harness::result r = sb.run({"-diff", "nodediff.012", "/dev/stdin"}, piped);
    EXPECT_EQ(r.status, 255);
    expectsays(r, command("-diff") + msg(expected::cantread, "/dev/stdin"));
    EXPECT_EQ(sb.list(), (std::vector<std::string>{"nodediff.012", "tarnolex.cfg", "tarnolex.log"}));
}

TEST(robustness, a_fifo_under_a_tested_name_does_not_hold_the_automatic_run)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", autocfg);
    chain(sb, {"nl/nodelist.005", "nd/nodediff.012"});
    // Opening a FIFO for reading waits until somebody opens it for writing, and here nobody does.
    // A test for the successor that opened the file in the ordinary way would hang.
    ASSERT_EQ(mkfifo(sb.path("nl/nodelist.012").c_str(), 0644), 0);
    harness::runopts watchdog;
    // A pending alarm stays in force when the program is started, so a hanging run is ended by
    // SIGALRM after 30 seconds and the test fails instead of waiting for ever.
    watchdog.child = [] { alarm(30); };
    harness::result r = sb.run({"-diff"}, watchdog);
    EXPECT_EQ(r.status, 0);  // the FIFO counts as the successor: nothing to do
    expectsays(r, command("-diff"));
}

TEST(robustness, a_line_of_many_megabytes)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    // 24 << 20 is 24 MiB, or 25165824 bytes, in a single line.
    std::string huge(24 << 20, 'x');
    sb.write("noline.005", huge);                              // no line feed at all
    sb.write("nodelist.005", "h\r\n" + huge + "\r\nend\r\n");  // a giant line inside
    // C1 copies h, D1 drops the giant line as one line, A1 adds new and C1 copies end.
    sb.write("nodediff.012", "h\r\nC1\r\nD1\r\nA1\r\nnew\r\nC1\r\n");
    // Without a line feed there is no complete first line to state a CRC. -ver reports this and
    // still ends with status 0, whereas autocheck after -diff turns such a list into status 255.
    harness::result r = sb.run({"-ver", "noline.005"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(logholds(r, verification("noline.005", false)));
    EXPECT_EQ(sb.run({"-diff", "nodediff.012", "nodelist.005"}).status, 0);
    EXPECT_EQ(sb.read("nodelist.012"), "h\r\nnew\r\nend\r\n\x1A");
}

TEST(robustness, running_out_of_memory_is_a_message)
{
#if defined(TARNOLEX_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the address-space limit";
#endif
    if (harness::emulated()) {
        GTEST_SKIP() << "emulator artefact: qemu-user does not apply RLIMIT_AS to the program";
    }
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    // The file is one line of 96 MiB, more than the 64 MiB of address space allowed below, so the
    // line cannot be held in memory as a whole.
    sb.write("noline.005", std::string(96 << 20, 'x'));
    harness::runopts small;
    small.child = [] {
        // The limit is set in the child and lasts when the program is started, so the test
        // process, which builds the 96 MiB string, is not bound by it.
        rlimit lim{64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &lim);
    };
    harness::result r = sb.run({"-ver", "noline.005"}, small);
    EXPECT_EQ(r.status, 255);
    // Running out of memory has to end in a message and status 255, not in an abort. It happens
    // during the reading, so the line that announces the verification comes first.
    expectsays(r, command("-ver") + harness::verifying("noline.005") + msg(expected::nomemory));
}
