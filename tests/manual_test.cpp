// The manual's examples of chapters 3 to 12 run against the program: the
// sessions it shows (each command with its output and status), the messages
// it quotes with runs that print them, and its list of messages against all
// that these runs print; and the examples of the setup, the configuration,
// the listings and the man page. The runner's usage and weekly runs are run
// by the runner's tests. Not run: the crontab lines (they need cron; the
// runner's tests run the same command lines), the pager of the ANSI listing
// (iconv into less), the runner without unar (its tests print that line with
// a PATH made for it) and the full disk (a file size limit stands in for it
// below).
#include "harness.h"

#include "expected.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The manual, the man page and the sample configuration are read below this directory, which the
// build has to define. The two paths after it are relative, are resolved by harness::realdata and
// end with a slash so that a file name can simply be appended.
const std::string source = TARNOLEX_SOURCE_DIR;
const std::string tqwnet = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
const std::string fidonet = "fidonet/1996-1997_fidonet-nodepatch/";
// The working directory that the manual's examples name; a sandbox stands in for it.
const std::string bbsdir = "/home/bbs/fido";

// The text is read at the first call and kept until the program ends, so the returned reference
// stays valid and the many searches in the manual cost one read.
const std::string& manual()
{
    static const std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    return doc;
}

// Cuts at line feeds and drops them, while a carriage return stays in its line. A line feed at the
// very end adds no empty line, but an empty line in the middle is kept: "a\n\nb\n" gives "a", ""
// and "b". An empty text gives no lines.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        // A last line without a line feed ends at the end of the text; the position after it is
        // then past the size, which ends the loop.
        nl = nl == std::string::npos ? text.size() : nl;
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Replaces every occurrence from left to right. The search goes on behind the inserted text, so a
// replacement may contain what it replaces: turning "\n" into "\r\n" does not find its own line
// feed again.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // An empty search text would be found at the same place again and again without end. Excerpts
    // that give no detail pass such an empty pair, and their quotes must come back unchanged.
    if (from.empty()) {
        return text;
    }
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The block the manual quotes after a text (or from the line that holds it,
// for a text that begins with "$ "): its indented lines up to an empty line,
// without the first one's indent. Empty when the text is not there.
std::vector<std::string> block(const std::string& after)
{
    const std::string& doc = manual();
    std::size_t at = doc.find(after);
    // The callers check for an empty or wrongly sized result, so a sentence that was reworded in
    // the manual makes its test fail instead of leaving it with nothing to compare.
    if (at == std::string::npos) {
        return {};
    }
    // For a command the block starts with the line that holds it, so the search goes back to the
    // line feed before it. For any other text it starts on the next line; the search begins at the
    // last character of the text, so that a text which itself ends with a line feed does not lose
    // a line.
    at = after.rfind("$ ", 0) == 0 ? doc.rfind('\n', at) + 1 : doc.find('\n', at + after.size() - 1) + 1;
    while (at < doc.size() && doc[at] == '\n') {
        ++at;
    }
    // The first line sets the indent for the whole block, so deeper lines keep the rest of theirs,
    // as the body of a quoted script needs.
    std::size_t indent = doc.find_first_not_of(' ', at) - at;
    std::vector<std::string> lines;
    while (at < doc.size() && doc[at] != '\n') {
        std::size_t nl = doc.find('\n', at);
        // The indent is limited to the length of the line. With an indent of 4 and a line of 2
        // characters, 2 are dropped and the result is empty, instead of running on into the next
        // line.
        lines.push_back(doc.substr(at + std::min(indent, nl - at), nl - at - std::min(indent, nl - at)));
        at = nl + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) {
        text += l + "\n";
    }
    return text;
}

// A date and time of day such as 2025-11-28 06:15 (unzip's listing) in fixed form.
std::string undated(std::string line)
{
    // A 'd' stands for any digit and every other character for itself.
    const std::string form = "dddd-dd-dd dd:dd";
    // The sum on the left keeps a line shorter than the form out of the loop; a subtraction from
    // the unsigned size would wrap round.
    for (std::size_t at = 0; at + form.size() <= line.size(); ++at) {
        bool match = true;
        for (std::size_t i = 0; i < form.size() && match; ++i) {
            char c = line[at + i];
            match = form[i] == 'd' ? c >= '0' && c <= '9' : c == form[i];
        }
        if (match) {
            // The replacement has the same 16 characters as the form, so the columns of the
            // listing keep their places and the scan can go on in the same line.
            line.replace(at, form.size(), "YYYY-MM-DD hh:mm");
        }
    }
    return line;
}

// The console after the banner (all of it for a run that prints none),
// without the blank after an empty detail.
std::string messages(const harness::result& r)
{
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // A run that stops before its banner, as one without a configuration does, keeps its whole
    // console.
    bool banner = r.console.rfind(harness::banner, 0) == 0;
    return harness::shown(banner ? harness::afterbanner(r) : r.console);
}

// ---- sandboxes ------------------------------------------------------------------

void realfile(const harness::sandbox& sb, const std::string& rel, const std::string& to)
{
    sb.copy(harness::realdata(rel), to);
}

// The sample configuration, the real tqwNet list of day 325 in nodelist/ and
// an empty nodediff/.
void week325(const harness::sandbox& sb)
{
    // The real files are called tqwnet.325 and so on, but are stored under the names nodelist and
    // nodediff, which the commands and messages in the manual use. Most setups below start from
    // this state and add to it or overwrite parts of it.
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    sb.mkdir("nodelist");
    sb.mkdir("nodediff");
    realfile(sb, tqwnet + "tqwnet.325", "nodelist/nodelist.325");
}

// Week 325 with the real nodediff of day 332.
void diff332(const harness::sandbox& sb)
{
    week325(sb);
    realfile(sb, tqwnet + "tqwnet.d32", "nodediff/nodediff.332");
}

// The real nodediff of day 332 cut after its first n lines.
std::string d32lines(int n)
{
    // Each round moves to the start of the next line, so the result holds n whole lines with their
    // line ends. The file must have at least n lines: past the last line feed the position would
    // fall back to 0.
    std::string d = harness::slurp(harness::realdata(tqwnet + "tqwnet.d32"));
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = d.find('\n', at) + 1;
    }
    return d.substr(0, at);
}

// A nodediff that turns one list into another in one step (every old line
// deleted, every new one added), as a hub's nodediff over a missed week does.
std::string jumpdiff(const std::string& from, const std::string& to)
{
    // Lines are counted by their line feeds, so a last piece without one, such as a lone end mark,
    // adds nothing to the count.
    std::size_t oldlines = 0, newlines = 0;
    for (char c : from) {
        oldlines += c == '\n';
    }
    for (char c : to) {
        newlines += c == '\n';
    }
    // The result is the old list's first line, a D command with the old count, an A command with
    // the new count and then the new list. For an old list of 3 lines and a new one of 5 the
    // commands are D3 and A5.
    return from.substr(0, from.find('\n') + 1) + "D" + std::to_string(oldlines) + "\r\nA" +
           std::to_string(newlines) + "\r\n" + to;
}

// Packs a file of the sandbox with zip into an archive beside it; false when zip fails.
bool zipped(const harness::sandbox& sb, const std::string& dir, const std::string& file,
            const std::string& archive)
{
    // The file and the archive are named relative to the directory zip works in, so the member is
    // stored without a path and the archive lands beside the file. The argument list of the run
    // stays empty, since the callback executes zip in its place.
    harness::runopts o;
    o.cwd = dir;
    o.child = [&] { harness::exec({"zip", "-q", archive, file}); };
    return sb.run({}, o).status == 0;
}

// Runs a shell command line in the sandbox, standard error into the console,
// with the built tarnolex and tarnolex-weekly in the PATH.
harness::result shell(const harness::sandbox& sb, const std::string& line)
{
    // The directories are made by the first command and found again by the later ones, so the
    // commands of one session share the same wrapper and temporary directory.
    if (!sb.exists("bin")) {
        sb.mkdir("bin");
        sb.mkdir("tmp");
        // run as on the day of the examples' lists (they are years old): without the age check
        harness::executable(sb, "bin/tarnolex-weekly",
                            "#!/bin/sh\nexec " + harness::startable(TARNOLEX_WEEKLY_BIN) + " -s 0 \"$@\"\n");
    }
    harness::runopts o;
    // The callback refers to local variables, which is fine because the run ends before this
    // function returns.
    o.child = [&] {
        // The sandbox's own directory goes in front, so its wrapper is found before an installed
        // program of the same name. An unset PATH counts as empty.
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (sb.path("bin") + ":" + (path != nullptr ? path : "")).c_str(), 1);
        ::setenv("TMPDIR", sb.path("tmp").c_str(), 1);
        // The redirection is a command of its own in front of the line, so it holds for everything
        // the line starts and keeps both outputs in the order they were written.
        harness::exec({"sh", "-c", "exec 2>&1; " + replaced(line, bbsdir, sb.dir())});
    };
    return sb.run({}, o);
}

// ---- sessions: commands with their output ------------------------------------------

struct session {
    // Shown in the trace and in the note about a skipped session.
    const char* name;
    std::vector<std::string> tools;  // programs it needs besides the shell
    // Runs in a fresh sandbox before the first block; it may run the program itself to reach the
    // state the manual starts from.
    std::function<void(const harness::sandbox&)> setup;
    std::vector<std::string> after;  // the manual's texts that its blocks follow, in the order they run
    std::vector<int> statuses;       // of each command of the blocks ("echo $?" aside)
};

// Runs the commands of a block in the sandbox: "tarnolex ..." is the built
// program, "echo $?" shows the status of the command before, anything else
// goes to the shell. Each command's output must be the lines after it.
void runblock(const harness::sandbox& sb, const std::vector<std::string>& lines, const std::vector<int>& statuses,
              std::size_t& done)
{
    // Starts anew with each block, so an "echo $?" can only follow a command of its own block; in
    // first place it would be compared with -1, a status no command has.
    int last = -1;
    // The counter is moved by the inner loop alone, which leaves it on the next command or at the
    // end.
    for (std::size_t i = 0; i < lines.size();) {
        // A failed assertion here leaves only this function. The caller goes on to the next block,
        // and its count of finished commands then differs as well.
        ASSERT_EQ(lines[i].rfind("$ ", 0), 0u) << lines[i];
        std::string command = lines[i].substr(2);
        std::vector<std::string> shown;
        for (++i; i < lines.size() && lines[i].rfind("$ ", 0) != 0; ++i) {
            // The shown lines get the sandbox's path in place of the manual's directory, and their
            // dates in fixed form. The printed lines get the same form below, so that a listing
            // made today can equal the quoted one.
            shown.push_back(undated(replaced(lines[i], bbsdir, sb.dir())));
        }
        SCOPED_TRACE(command);
        // The status is compared without running anything: every command line has its own shell,
        // where $? would know nothing of the command before. It uses up none of the expected
        // statuses.
        if (command == "echo $?") {
            EXPECT_EQ(shown, std::vector<std::string>{std::to_string(last)});
            continue;
        }
        harness::result r;
        if (command.rfind("tarnolex ", 0) == 0) {
            // The 9 is the length of "tarnolex " with its blank. The rest is cut at each single
            // blank, so "-red -z 1337" gives three arguments; quotes and wildcards mean nothing
            // here, and a command that needs them has to go through the shell.
            std::vector<std::string> args = split(replaced(command.substr(9), " ", "\n"));
            r = sb.run(args);
            // The banner is taken off, as the blocks in the manual leave it out.
            r.console = messages(r);
        } else {
            r = shell(sb, command);
        }
        std::vector<std::string> printed;
        for (const std::string& l : split(harness::shown(r.console))) {
            printed.push_back(undated(l));
        }
        EXPECT_EQ(printed, shown);
        // Stops before reading past the statuses when the manual shows more commands than the
        // session expects.
        ASSERT_LT(done, statuses.size());
        // The counter belongs to the caller and runs on through all blocks of the session, so the
        // statuses form one list in the order of the commands.
        EXPECT_EQ(r.status, statuses[done++]);
        last = r.status;
    }
}

// Each session builds its sandbox, takes its blocks out of the manual by the sentences before them
// and runs them one after the other in that sandbox, so a later block sees the files an earlier
// one made. The expected output is never written here: it comes from the manual, and only the
// setups and statuses are stated.
TEST(manual, sessions_run_as_the_manual_shows_them)
{
    const session sessions[] = {
        {"a second -diff finds nothing to do",
         {},
         [](const harness::sandbox& sb) {
             week325(sb);
             // Adding 1 to the day moves the pointer past its first digit, so "332" gives the real
             // file name tqwnet.d32. Lists and nodediffs are both in place up to day 339, which
             // leaves nothing for -diff to do.
             for (const char* day : {"332", "339"}) {
                 realfile(sb, tqwnet + "tqwnet." + day, std::string("nodelist/nodelist.") + day);
                 realfile(sb, tqwnet + "tqwnet.d" + (day + 1), std::string("nodediff/nodediff.") + day);
             }
         },
         {"Une seconde execution ne trouve plus rien a faire :"},
         {0}},
        {"-ver of an intact list",
         {},
         [](const harness::sandbox& sb) {
             week325(sb);
             realfile(sb, tqwnet + "tqwnet.339", "nodelist/nodelist.339");
         },
         {"et le compare :"},
         {0}},
        {"-ver of a missing file", {}, week325, {"$ tarnolex -ver nodelist/nodelist.318"}, {255}},
        {"version and usage, without a configuration",
         {},
         [](const harness::sandbox&) {},
         {"$ tarnolex --version"},
         {0, 0}},
        {"-red of a zone",
         {},
         [](const harness::sandbox& sb) {
             week325(sb);
             realfile(sb, tqwnet + "tqwnet.339", "nodelist/nodelist.339");
         },
         {"$ tarnolex -red -z 1337"},
         {0}},
        {"-red of a region of the FidoNet list",
         {},
         [](const harness::sandbox& sb) {
             sb.write("tarnolex.cfg", "nodepath nodelist/\nnodename nodelist\n");
             sb.mkdir("nodelist");
             realfile(sb, fidonet + "nodelist.003", "nodelist/nodelist.003");
         },
         {"nodelist FidoNet du 3 janvier 1997 :"},
         {0}},
        {"a new nodelist packed by Info-ZIP zip",
         {"zip", "unzip"},
         [](const harness::sandbox& sb) {
             diff332(sb);
             // The lines added are the manual's own configuration example, so a mistake in that
             // example shows up in the run.
             sb.write("tarnolex.cfg", sb.read("tarnolex.cfg") + joined(block("Configuration :")));
         },
         {"Execution (la ligne \"adding:\" est celle de zip) :"},
         {0, 0}},
        {"a new nodelist packed by the wrapper script",
         {"zip", "unzip"},
         [](const harness::sandbox& sb) {
             diff332(sb);
             // The script and the lines that call it are both taken from the manual. Only the
             // directory in the configuration is changed, so that it names the script in the
             // sandbox.
             sb.write("zipnl", joined(block("par exemple /home/bbs/fido/zipnl :")));
             ::chmod(sb.path("zipnl").c_str(), 0700);
             std::string cfg = replaced(joined(block("et dans tarnolex.cfg :")), bbsdir, sb.dir());
             sb.write("tarnolex.cfg", sb.read("tarnolex.cfg") + cfg);
             // The update has to run first, because the blocks of this session look at the archive
             // it leaves.
             EXPECT_EQ(sb.run({"-diff"}).status, 0);
         },
         {"$ chmod 755 /home/bbs/fido/zipnl", "L'archive ne contient alors que le membre", "l'activer :"},
         {0, 0, 0}},
        {"the first nodediff of a year, and the lists of the year before",
         {},
         [](const harness::sandbox& sb) {
             sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
             sb.mkdir("nodelist");
             sb.mkdir("nodediff");
             // The list is of day 362, so a search one week on looks for 362 + 7 = 369, a number
             // that no day has. The nodediff that fits is the one of day 3, since the old year had
             // 366 days and 369 - 366 = 3.
             realfile(sb, fidonet + "nodelist.362", "nodelist/nodelist.362");
             realfile(sb, fidonet + "nodediff.003", "nodediff/nodediff.003");
         },
         {"nodediff.369 et ne trouve rien :", "qui est prise :", "l'annee precedente :"},
         {0, 0, 0, 0, 0}},
        {"a nodediff over two weeks",
         {},
         [](const harness::sandbox& sb) {
             week325(sb);
             // The nodediff leads from day 325 straight to day 339, which is 14 days. The
             // automatic form looks for the next week, so the manual names both files on the
             // command line.
             sb.write("nodediff/nodediff.339", jumpdiff(sb.read("nodelist/nodelist.325"),
                                                        harness::slurp(harness::realdata(tqwnet + "tqwnet.339"))));
         },
         {"explicitement :"},
         {0, 0}},
        {"a nodediff made on another list",
         {},
         [](const harness::sandbox& sb) {
             week325(sb);
             // This nodediff was made on the list of day 332, but gets the name that the list of
             // day 325 expects, so it is found and then turned down for its content.
             realfile(sb, tqwnet + "tqwnet.d39", "nodediff/nodediff.332");
         },
         {"La forme automatique s'arrete la :"},
         {255}},
        {"-find of an address of the FidoNet list",
         {},
         [](const harness::sandbox& sb) {
             // An empty configuration is enough here, because the commands name their list.
             sb.write("tarnolex.cfg", "");
             realfile(sb, "fidonet/2024_gossiped/NODELIST.299", "NODELIST.299");
         },
         {"$ tarnolex -find 2:292/854 NODELIST.299", "$ tarnolex -exp json NODELIST.299"},
         {0, 0}},
        {"the runner and a damaged archive",
         {"zip"},
         [](const harness::sandbox& sb) {
             week325(sb);
             sb.mkdir("inbound");
             sb.mkdir("pack");
             realfile(sb, tqwnet + "tqwnet.d32", "pack/NODEDIFF.332");
             // A failed assertion in a setup leaves only the setup; the session still runs, and
             // then fails on what is missing.
             ASSERT_TRUE(zipped(sb, "pack", "NODEDIFF.332", "a.zip"));
             std::string zip = sb.read("pack/a.zip");
             // A zip archive has its directory at the end, so the first half keeps a valid
             // beginning but can no longer be read as a whole.
             sb.write("inbound/NODEDIFF.Z32", zip.substr(0, zip.size() / 2));  // cut in transfer
         },
         {"la raison de la bibliotheque d'archives :"},
         {7}},
    };
    for (const session& s : sessions) {
        SCOPED_TRACE(s.name);
        // A missing tool skips the session with a note instead of failing the test, so the suite
        // can also run on a system without zip or unzip.
        bool missing = false;
        for (const std::string& tool : s.tools) {
            missing = missing || !harness::inpath(tool);
        }
        if (missing) {
            std::cout << s.name << ": a program it needs is not installed, the session is skipped\n";
            continue;
        }
        harness::sandbox sb;
        s.setup(sb);
        std::size_t done = 0;
        for (const std::string& after : s.after) {
            SCOPED_TRACE(after);
            std::vector<std::string> lines = block(after);
            // An empty block means that the sentence is no longer in the manual. Without this
            // check the session would run nothing for it.
            ASSERT_FALSE(lines.empty());
            runblock(sb, lines, s.statuses, done);
        }
        // Catches the opposite case to the check in runblock: a command that has gone from the
        // manual leaves a status unused.
        EXPECT_EQ(done, s.statuses.size());
    }
}

TEST(manual, the_reduced_header_and_the_log_as_quoted)
{
    harness::sandbox sb;
    week325(sb);
    // With lists 325 and 332 present and the nodediff of day 339, exactly one update is left to
    // do, and its messages make up the quoted log.
    realfile(sb, tqwnet + "tqwnet.332", "nodelist/nodelist.332");
    realfile(sb, tqwnet + "tqwnet.d39", "nodediff/nodediff.339");
    ASSERT_EQ(sb.run({"-diff"}).status, 0);
    // Both sides go through the same replacement of the time stamps, so only the order and the
    // texts count.
    EXPECT_EQ(harness::shown(harness::stamps(sb.read("tarnolex.log"))),
              harness::stamps(
                  joined(block("messages de l'execution, dans l'ordre, chacun precede de l'heure :"))));

    ASSERT_EQ(sb.run({"-red", "-z", "1337"}).status, 0);
    std::vector<std::string> header = block("La nodelist reduite commence par quatre lignes d'en-tete a elle :");
    // Checked before the comparison, so that a header which grew or shrank in the manual is
    // reported as such.
    ASSERT_EQ(header.size(), 4u);
    std::string reduced = sb.read("nodelist/zone_1337.339");
    // The header ends at the first semicolon that stands directly before a line end; the 3 takes
    // in that semicolon with its CR and LF. The manual has plain line feeds while the list is
    // written with CR and LF, so the quote is converted first.
    EXPECT_EQ(reduced.substr(0, reduced.find(";\r\n") + 3), replaced(joined(header), "\n", "\r\n"));
}

TEST(manual, a_second_runner_reports_the_lock_as_quoted)
{
    harness::sandbox sb;
    week325(sb);
    // The lock belongs to this open file, and the runner opens the file for itself, so the two
    // conflict although the test started the runner. O_CLOEXEC keeps the descriptor from the
    // programs the test starts; otherwise the runner would inherit the lock's file. It is held
    // until the run is over.
    int fd = ::open(sb.path("tarnolex-weekly.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as a run that is going holds it
    harness::result r = shell(sb, "tarnolex-weekly -d " + bbsdir);
    ::close(fd);
    EXPECT_EQ(r.status, 6);
    std::vector<std::string> quoted = block("Deux executions a la fois :");
    ASSERT_EQ(quoted.size(), 1u);
    // The line is compared exactly, with nothing before or after it: a second runner says this and
    // stops.
    EXPECT_EQ(r.console, replaced(quoted[0], bbsdir, sb.dir()) + "\n");
}

// ---- quoted messages, and the list of messages -------------------------------------

// A run's console after the banner as the manual shows it.
std::string said(const harness::says& s)
{
    return harness::shown(s.console());
}

// One run and what the manual says about it. The quotes are searched for in the manual word for
// word and their indented lines also in the console, which ties the two together; the fields after
// them are optional and add stricter checks.
struct excerpt {
    const char* name;
    std::function<void(const harness::sandbox&)> setup;
    std::vector<std::string> args;
    int status;
    // Texts of the manual: the indented lines of each are console lines of
    // the run, in this order; others (prose) name the command or the case.
    std::vector<std::string> quotes;
    // Left out, the console is not compared as a whole. An empty text is something else: it
    // demands that the run prints nothing.
    std::optional<std::string> console{};          // the whole console after the banner, when given
    // An empty list means that the directory is not looked at, so a case cannot use it to demand
    // an empty directory.
    std::vector<std::string> left{};               // what nodelist/ holds afterwards, when given
    std::function<void()> child{};                 // limits of the run
    // The first text is replaced by the second in the wanted console lines only, after the quote
    // has been found in the manual as it stands there.
    std::pair<std::string, std::string> detail{};  // the system's text the run gets instead of the manual's
};

// The indented lines of a quote, without their indent.
std::vector<std::string> consolelines(const std::string& quote)
{
    // Lines that begin with a blank are output, the others prose. A quote such as "(-red -z 0)"
    // therefore gives no lines and is only searched for in the manual. The indent goes because the
    // console's lines are compared without one.
    std::vector<std::string> out;
    for (const std::string& l : split(quote)) {
        if (!l.empty() && l[0] == ' ') {
            out.push_back(l.substr(l.find_first_not_of(' ')));
        }
    }
    return out;
}

// Whether the lines come in this order among the console's lines.
bool inorder(const std::vector<std::string>& want, const std::vector<std::string>& console)
{
    // The index moves on only when the line it waits for appears, so other lines may stand
    // between. Wanting a and b, the console a, x, b brings it from 0 to 1, leaves it there and
    // ends at 2, the number wanted. An empty wish is met by any console.
    std::size_t i = 0;
    for (const std::string& l : console) {
        i += i < want.size() && l == want[i];
    }
    return i == want.size();
}

// An entry of the manual's list of messages: its text without the detail's
// placeholder, and whether it marks an error.
struct entry {
    // Also the beginning by which a printed line is recognised; a message without a detail is
    // given in full.
    std::string text;
    bool error;
};

// Reads the chapter between its title and the sentence that closes the list. The line "  Domaine
// binkd invalide: DOMAINE (E)" becomes the text "Domaine binkd invalide:" marked as an error. An
// entry whose last word is not one of the placeholders keeps its full text.
std::vector<entry> messagelist()
{
    const std::string& doc = manual();
    std::size_t from = doc.find("\n12. LISTE DES MESSAGES\n");
    std::size_t to = doc.find("\nLes textes apres", from);
    std::vector<entry> list;
    for (std::string l : split(doc.substr(from, to - from))) {
        // An entry is indented by exactly two blanks. Lines with more are explanations, lines with
        // fewer are prose; the length is tested first so that the third character exists.
        if (l.size() < 3 || l.rfind("  ", 0) != 0 || l[2] == ' ') {
            continue;
        }
        l = l.substr(2);
        // The mark has to go before the placeholder is looked for, because it stands behind it.
        bool error = l.size() > 4 && l.substr(l.size() - 4) == " (E)";
        l = error ? l.substr(0, l.size() - 4) : l;
        std::size_t blank = l.rfind(' ');
        // The word is copied before the text is cut, so one placeholder at most is removed,
        // together with the blank before it. Words are compared whole: "N" does not match the end
        // of another word.
        const std::string word = blank == std::string::npos ? "" : l.substr(blank + 1);
        for (const char* placeholder : {"NOM", "OPTION", "FICHIER", "TEXTE", "NODELIST", "NODEDIFF", "SIGNAL",
                                        "REGION", "ZONE", "N", "DOMAINE", "RESEAU", "RESUME"}) {
            if (word == placeholder) {
                l = l.substr(0, blank);
            }
        }
        list.push_back({l, error});
    }
    return list;
}

bool ismessage(const std::string& line, const std::string& text)
{
    // A detail may follow, but only after a blank. A text "Mauvais" would match the line "Mauvais
    // CRC" but not "Mauvaise nodelist".
    return line == text || line.rfind(text + " ", 0) == 0;
}

// Three things are checked against each other: every quote is in the manual, every run prints what
// the quotes and the case say, and the list of messages fits all that was printed. For the last
// one the counts are gathered over all cases, so a new message needs an entry in the manual and a
// new entry needs a run that prints it.
TEST(manual, quoted_messages_and_the_list_of_messages)
{
    const std::string fidolist = "nodelist/nodelist.003";
    // Both the list of day 325 and the one of day 3 end up in nodelist/, which is why the refused
    // reductions below expect exactly these two files afterwards.
    auto fido = [&](const harness::sandbox& sb) {
        week325(sb);
        realfile(sb, fidonet + "nodelist.003", fidolist);
    };
    const excerpt cases[] = {
        {"a nodediff applied with packnew and autocheck",
         [](const harness::sandbox& sb) {
             diff332(sb);
             sb.write("tarnolex.cfg", sb.read("tarnolex.cfg") + "packnew\n");  // no zippack: nothing runs
         },
         {"-diff"},
         0,
         {"    Generation de la nodelist: nodelist/nodelist.332\n    Veuillez patienter...\n"
          "    Nouvelle Nodelist generee avec succes\npuis, avec packnew (chapitre 8) :\n"
          "    Compactage de la nodelist:\n    Archive nodelist/nodelist.z32\npuis, avec autocheck :\n"
          "    Verification du fichier nodelist/nodelist.332\n    Test CRC Ok\n"},
         {},
         {"nodelist.325", "nodelist.332"}},
        {"a new list whose stated CRC is wrong: autocheck rejects it",
         [](const harness::sandbox& sb) {
             week325(sb);
             std::string d = harness::slurp(harness::realdata(tqwnet + "tqwnet.d32"));
             // The seven characters ": 16298" are replaced by as many, and the line end in the
             // search makes sure that the number is the one at the end of the header. The nodediff
             // still applies, but the new list then states a CRC that is off by one.
             d.replace(d.find(": 16298\r\n"), 7, ": 16299");
             sb.write("nodediff/nodediff.332", d);
         },
         {"-diff"},
         255,
         {"    Generation de la nodelist: nodelist/nodelist.332\n    Veuillez patienter...\n"
          "    Verification du fichier nodelist/nodelist.332\n    Mauvais CRC\n"
          "    Nodelist rejetee: nodelist/nodelist.332\n",
          "\n  Nodelist rejetee: nodelist/nodelist.332\n"},
         {},
         {"nodelist.325"}},
        {"a nodediff cut inside a line",
         [](const harness::sandbox& sb) {
             week325(sb);
             // Four whole lines less the last 20 bytes: the text stops before its line end, in the
             // middle of what a command announced.
             sb.write("nodediff/nodediff.332", d32lines(4).substr(0, d32lines(4).size() - 20));
         },
         {"-diff"},
         255,
         {"\n  Nodediff incomplete ou incorrecte: nodediff/nodediff.332\n"},
         {},
         {"nodelist.325"}},
        {"a nodediff made on another list",
         [](const harness::sandbox& sb) {
             week325(sb);
             realfile(sb, tqwnet + "tqwnet.d39", "nodediff/nodediff.332");
         },
         {"-diff"},
         255,
         {"\n  Nodediff et Nodelist ne se correspondent pas\n"},
         {},
         {"nodelist.325"}},
        {"a nodediff with the nodelist's own number",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The nodediff is stored under the day of the list it applies to, so the result would
             // have the name of its own input.
             realfile(sb, tqwnet + "tqwnet.d32", "nodediff/nodediff.325");
         },
         {"-diff", "nodediff/nodediff.325", "nodelist/nodelist.325"},
         255,
         {"\n  Nodediff et Nodelist ont le meme numero: nodelist/nodelist.325\n"}},
        {"a nodediff named like its result",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The new list is written beside the old one, with the old one's name and the number
             // of the nodediff. With both named nodelist in nodediff/, that gives
             // nodediff/nodelist.332, which is the nodediff itself.
             realfile(sb, tqwnet + "tqwnet.d32", "nodediff/nodelist.332");
             realfile(sb, tqwnet + "tqwnet.325", "nodediff/nodelist.325");
         },
         {"-diff", "nodediff/nodelist.332", "nodediff/nodelist.325"},
         255,
         {"\n  Resultat et nodediff sont le meme fichier: nodediff/nodelist.332\n"}},
        {"a nodediff without a day number",
         [](const harness::sandbox& sb) {
             week325(sb);
             realfile(sb, tqwnet + "tqwnet.d32", "nodediff/nodediff");
         },
         {"-diff", "nodediff/nodediff", "nodelist/nodelist.325"},
         255,
         {"\n  Numero de jour absent du nom: nodediff/nodediff\n"}},
        {"no such nodediff",
         week325,
         {"-diff", "nodediff/nodediff.332", "nodelist/nodelist.325"},
         255,
         {"\n  Erreur a l'ouverture de la nodediff: No such file or directory\n"}},
        {"no such old nodelist",
         diff332,
         {"-diff", "nodediff/nodediff.332", "nodelist/nodelist.318"},
         255,
         {"\n  Erreur a l'ouverture de la nodelist : No such file or directory\n"}},
        {"a nodediff that is a directory",
         [](const harness::sandbox& sb) {
             week325(sb);
             // A directory can be opened for reading but not read, so the error comes from the
             // read and not from the open.
             sb.mkdir("nodediff/nodediff.339");
         },
         {"-diff", "nodediff/nodediff.339", "nodelist/nodelist.325"},
         255,
         {"\n  Erreur de lecture du fichier: nodediff/nodediff.339\n"}},
        {"a list whose line ends were changed to LF",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The CRC covers the line ends too, so the verification fails although no visible
             // character changed. The command still ends with 0: a wrong CRC is a result of -ver,
             // not a failure of it.
             sb.write("nodelist/nodelist.339",
                      replaced(harness::slurp(harness::realdata(tqwnet + "tqwnet.339")), "\r\n", "\n"));
         },
         {"-ver", "nodelist/nodelist.339"},
         0,
         {"\"Mauvais CRC\""},
         said(harness::command("-ver") + harness::verification("nodelist/nodelist.339", false))},
        {"a zone the list lacks", week325, {"-red", "-z", "2"}, 255, {"\n  Zone absente de la nodelist: 2\n"}},
        {"a region the zone lacks",
         week325,
         {"-red", "-z", "1337", "-r", "99"},
         255,
         {"\n  Region absente de la nodelist: 99\n"}},
        {"a file that is no distribution nodelist",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The first line is a comment but not the header of a distribution list, and -red
             // refuses the file although its zone is there.
             sb.write("nodelist/essai.005", ";S essai\r\nZone,1,Essai,X,Y,000,300\r\n\x1A");
         },
         {"-red", "-z", "1", "nodelist/essai.005"},
         255,
         {"\n  Entete de nodelist invalide: nodelist/essai.005\n"}},
        {"a nodelist without a day number",
         [](const harness::sandbox& sb) {
             week325(sb);
             realfile(sb, tqwnet + "tqwnet.325", "nodelist/nl");
         },
         {"-red", "-z", "1337", "nodelist/nl"},
         255,
         {"\n  Numero de jour absent du nom: nodelist/nl\n"}},
        {"a reduction that would replace its input",
         [](const harness::sandbox& sb) {
             week325(sb);
             // A reduction to zone 1337 of a list of day 346 is itself called zone_1337.346, so
             // the input is given that name beforehand.
             realfile(sb, tqwnet + "tqwnet.346", "zone_1337.346");
         },
         {"-red", "-z", "1337", "zone_1337.346"},
         255,
         {"(-red -z 1337 zone_1337.346)"}},
        {"no nodelist to reduce: the named file is not read",
         [&](const harness::sandbox& sb) {
             // The directory in the configuration stays empty, and the list named on the command
             // line lies elsewhere. The run ends with 0 and says that there is nothing to reduce,
             // as the manual warns.
             sb.write("tarnolex.cfg", "nodepath nodelist/\nnodename nodelist\n");
             sb.mkdir("nodelist");
             sb.mkdir("ailleurs");
             realfile(sb, fidonet + "nodelist.003", "ailleurs/nodelist.003");
         },
         {"-red", "-z", "2", "ailleurs/nodelist.003"},
         0,
         {"0 :\n\n    Commande -red\n    Aucune nodelist a reduire n'a ete trouvee\n"},
         said(harness::command("-red") + harness::nolist("-red"))},
        {"-r after the file is ignored",
         fido,
         {"-red", "-z", "2", fidolist, "-r", "24"},
         0,
         {"\"-red -z 2 nodelist/nodelist.003 -r 24\" reduit a la zone 2"}},
        {"-red with a zone of 0",
         fido,
         {"-red", "-z", "0"},
         255,
         {"(-red -z 0)"},
         said(harness::command("-red")),
         {"nodelist.003", "nodelist.325"}},
        {"-red with a region of 0",
         fido,
         {"-red", "-z", "2", "-r", "0"},
         255,
         {"(-red -z 2 -r 0)"},
         said(harness::command("-red")),
         {"nodelist.003", "nodelist.325"}},
        {"-red with another option",
         fido,
         {"-red", "-z", "2", "-x"},
         255,
         {"(-red -z 2 -x)"},
         said(harness::command("-red")),
         {"nodelist.003", "nodelist.325"}},
        {"-red with -Z",
         fido,
         {"-red", "-Z", "2"},
         255,
         {"-z manquant ou ecrit -Z"},
         said(harness::command("-red")),
         {"nodelist.003", "nodelist.325"}},
        {"no nodelist to list",
         [](const harness::sandbox& sb) { sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg"); },
         {"-ans"},
         0,
         {"(pour -ans : \"Aucune nodelist a convertir en ANSI n'a ete trouvee\")"}},
        {"no nodelist to list in ASCII",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The list of day 325 is still in nodelist/, but the empty configuration no longer
             // tells where to look.
             sb.write("tarnolex.cfg", "");
         },
         {"-lis"},
         0,
         {"\n    Aucune nodelist a convertir en ASCII n'a ete trouvee\n"}},
        {"an ANSI listing",
         week325,
         {"-ans", "nodelist/nodelist.325"},
         0,
         {"tarnolex -ans [NODELIST]      liste en couleurs ANSI, extension .ans\n"},
         said(harness::command("-ans") + harness::listing("nodelist/nodelist.ans", true)),
         {"nodelist.325", "nodelist.ans"}},
        {"no such nodelist to list",
         week325,
         {"-lis", "nodelist/nodelist.318"},
         255,
         {"\n  Erreur a l'ouverture de la nodelist: No such file or directory\n"}},
        {"a listing that would replace its input",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The listing takes the list's name with the ending .asc, and this input already has
             // that ending in capitals.
             realfile(sb, tqwnet + "tqwnet.325", "NODELIST.ASC");
         },
         {"-lis", "NODELIST.ASC"},
         255,
         {"\n  Resultat et nodelist sont le meme fichier: NODELIST.ASC\n"}},
        {"an abandoned temporary is swept",
         [](const harness::sandbox& sb) {
             week325(sb);
             // Stands for a file left by a run that was cut short. The expected contents of
             // nodelist/ show that it is gone afterwards and that the listing is there.
             sb.write("nodelist/.tarnolex-Ab12Cd", "");
         },
         {"-lis"},
         0,
         {"\"Fichier temporaire abandonne supprime:\""},
         said(harness::command("-lis") + harness::listing("nodelist/nodelist.asc") +
              harness::swept("nodelist/.tarnolex-Ab12Cd")),
         {"nodelist.325", "nodelist.asc"}},
        // A full disk cannot be made here: a file size limit fails the same
        // write, and the system's text is then that of EFBIG.
        {"a listing that cannot be written",
         week325,
         {"-lis"},
         255,
         {"\n  Erreur d'ecriture du fichier: No space left on device\n"},
         {},
         {"nodelist.325"},
         [] {
             // A write beyond the limit raises this signal, which would end the process. Ignored,
             // it lets the write fail with EFBIG, and the program has an error to report.
             std::signal(SIGXFSZ, SIG_IGN);
             // Both the soft and the hard limit are 4096 bytes, less than the listing needs. The
             // directory afterwards holds the list alone, so no partial listing is left behind.
             rlimit lim{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &lim);
         },
         {"No space left on device", "File too large"}},
        {"binkd's node lines of a real list",
         [](const harness::sandbox& sb) {
             week325(sb);
             realfile(sb, "fidonet/2024_gossiped/NODELIST.299", "NODELIST.299");
         },
         {"-bnk", "NODELIST.299"},
         0,
         {"    Commande -bnk\n    Generation des lignes node de binkd NODELIST.299.binkd\n"
          "    Noeuds joignables par binkp: 959\n"}},
        {"binkd's node lines without a list",
         [](const harness::sandbox& sb) {
             sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
             sb.mkdir("nodelist");
         },
         {"-bnk"},
         0,
         {"\n  Aucune nodelist pour binkd n'a ete trouvee\n"},
         said(harness::command("-bnk") + harness::msg(expected::nobinkdlist))},
        {"binkd's node lines of a list that names no network",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The word before "Nodelist" would name the network; this header goes from "A"
             // straight to "Nodelist". The next case has "Fido Net" there, where the blank makes
             // the name useless as a domain. In both, the output file is announced but does not
             // exist afterwards.
             sb.write("nodelist/nodelist.325",
                      ";A Nodelist for Friday, November 21, 2025 -- Day number 325 : 0\r\n");
         },
         {"-bnk"},
         255,
         {"Pas de reseau dans l'en-tete, donnez le domaine binkd: FICHIER (E)"},
         said(harness::command("-bnk") +
              harness::msg(expected::binkdlines, "nodelist/nodelist.325.binkd") +
              harness::msg(expected::nonetwork, "nodelist/nodelist.325")),
         {"nodelist.325"}},
        {"binkd's node lines of a network whose name is no domain",
         [](const harness::sandbox& sb) {
             week325(sb);
             sb.write("nodelist/nodelist.325",
                      ";A Fido Net Nodelist for Friday, November 21, 2025 -- Day number 325 : 0\r\n");
         },
         {"-bnk"},
         255,
         {"Reseau inutilisable comme domaine binkd, donnez-le: RESEAU (E)"},
         said(harness::command("-bnk") +
              harness::msg(expected::binkdlines, "nodelist/nodelist.325.binkd") +
              harness::msg("Reseau inutilisable comme domaine binkd, donnez-le:", "Fido Net")),
         {"nodelist.325"}},
        {"binkd's node lines for a domain binkd cannot take",
         week325,
         {"-bnk", "nodelist/nodelist.325", "tqw/net"},
         255,
         {"Domaine binkd invalide: DOMAINE (E)"},
         said(harness::command("-bnk") +
              harness::msg(expected::binkdlines, "nodelist/nodelist.325.binkd") +
              harness::msg(expected::baddomain, "tqw/net")),
         {"nodelist.325"}},
        {"an export of a real list",
         [](const harness::sandbox& sb) {
             week325(sb);
             realfile(sb, "fidonet/2024_gossiped/NODELIST.299", "NODELIST.299");
         },
         {"-exp", "json", "NODELIST.299"},
         0,
         {"    Commande -exp\n    Generation de l'export JSON NODELIST.299.json\n    Noeuds exportes: 1216\n"}},
        {"an export in CSV",
         week325,
         {"-exp", "csv", "nodelist/nodelist.325"},
         0,
         {"Generation de l'export CSV FICHIER"},
         said(harness::command("-exp") + harness::msg(expected::csvexport, "nodelist/nodelist.325.csv") +
              harness::msg(expected::exported, "142"))},
        {"a node command without any list",
         [](const harness::sandbox& sb) {
             sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
             sb.mkdir("nodelist");
         },
         {"-find", "2:*"},
         255,
         {"Aucune nodelist n'a ete trouvee dans nodepath: NOM (E)"},
         said(harness::command("-find") + harness::msg(expected::nolistinpath, "nodelist"))},
        {"a lookup that finds nothing",
         week325,
         {"-find", "2:2/2"},
         255,
         {"Aucun noeud ne correspond a: TEXTE (E)"},
         said(harness::command("-find") + harness::msg(expected::searching, "nodelist/nodelist.325") +
              harness::msg(expected::nomatch, "2:2/2"))},
        {"a lookup of nothing",
         week325,
         {"-find", "_"},
         255,
         {"Rien a chercher: TEXTE (E)"},
         said(harness::command("-find") + harness::msg(expected::nothingtofind, "_"))},
        {"a check that finds nothing",
         [](const harness::sandbox& sb) {
             week325(sb);
             // The list is made here because the check must find nothing at all: a single zone
             // line, which gives the count of 1 node in the expected message.
             sb.write("nodelist/nodelist.325",
                      harness::stamped(";A Nodelist -- Day number 325 : ", "Zone,1,Z,T,S,-Unpublished-,300,CM\r\n\x1A"));
         },
         {"-chk"},
         0,
         {"Controle termine: TEXTE"},
         said(harness::command("-chk") + harness::msg(expected::checking, "nodelist/nodelist.325") +
              harness::msg(expected::checked, "1 noeuds, 0 defauts, 0 notes"))},
        {"what changed in a week of fsxNet, as JSON",
         [](const harness::sandbox& sb) {
             week325(sb);
             // Both lists lie outside nodelist/, and the result is named after the newer one,
             // FSXNET.150.
             realfile(sb, "othernets/fsxnet_2020/FSXNET.143", "FSXNET.143");
             realfile(sb, "othernets/fsxnet_2020/FSXNET.150", "FSXNET.150");
         },
         {"-chg", "json", "FSXNET.143", "FSXNET.150"},
         0,
         {"    Commande -chg\n    Generation du fichier des changements FSXNET.150.changes.json\n"
          "    Changements: 2 ajoutes, 5 supprimes, 5 changes (4 en IP)\n"}},
        {"what changed, one list only",
         week325,
         {"-chg", "nodelist/nodelist.325"},
         255,
         {"Deux nodelists attendues: -chg [json] ANCIENNE NOUVELLE (E)"},
         said(harness::command("-chg") +
              harness::msg(expected::twolists, expected::chgusage)),
         {"nodelist.325"}},
        {"no command",
         week325,
         {},
         255,
         {"\n    Mauvais format des parametres ! (voir TARNOLEX.DOC)\n"},
         said(harness::nocommand())},
        {"-LIS is unknown", week325, {"-LIS"}, 0, {"(-LIS, -help)"}, ""},
        {"-help is unknown", week325, {"-help"}, 0, {"(-LIS, -help)"}, ""},
        {"-ver alone", week325, {"-ver"}, 0, {"-ver ou -red sans rien apres, ne font rien"}, ""},
        {"-red alone", week325, {"-red"}, 0, {"-ver ou -red sans rien apres, ne font rien"}, ""},
        {"no configuration",
         [](const harness::sandbox&) {},
         {"-lis"},
         255,
         {"\n    Erreur a l'ouverture de la configuration: No such file or directory\n"},
         said(harness::untimed(expected::cantopencfg, "No such file or directory"))},
        {"a configuration that is a directory",
         [](const harness::sandbox& sb) { sb.mkdir("tarnolex.cfg"); },
         {"-lis"},
         255,
         {"(\"Is a directory\" pour un repertoire"},
         said(harness::untimed(expected::cantreadcfg, "Is a directory"))},
    };
    const std::vector<entry> list = messagelist();
    // If the chapter's title or its closing sentence changed, the list could come out empty and
    // the loops over it would pass without checking anything.
    ASSERT_GT(list.size(), 30u);
    // These run parallel to the list: how often each entry was printed, and by runs of which
    // outcome.
    std::vector<int> shown(list.size(), 0), success(list.size(), 0), failure(list.size(), 0);
    for (const excerpt& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        c.setup(sb);
        harness::runopts o;
        o.child = c.child;
        harness::result r = sb.run(c.args, o);
        EXPECT_EQ(r.status, c.status) << r.console;
        std::vector<std::string> console = split(messages(r));
        // The original quote is looked up in the manual; the console is then searched for the
        // lines with the system's text put in. A quote without indented lines passes the second
        // check whatever was printed.
        for (const std::string& q : c.quotes) {
            EXPECT_NE(manual().find(q), std::string::npos) << "TARNOLEX.DOC does not quote:\n" << q;
            std::vector<std::string> want = consolelines(replaced(q, c.detail.first, c.detail.second));
            EXPECT_TRUE(inorder(want, console)) << joined(want) << "is not in:\n" << joined(console);
        }
        if (c.console) {
            EXPECT_EQ(messages(r), *c.console);
        }
        if (c.console && c.console->empty()) {  // nothing done: the log holds the run's header alone
            EXPECT_EQ(harness::stamps(r.log), "--- Tarnolex ! DATE\n");
        }
        if (!c.left.empty()) {
            EXPECT_EQ(sb.list("nodelist"), c.left);
        }
        // Works the other way round from the quotes: no line of any run may be missing from the
        // manual's list, not even one that its case does not mention.
        for (const std::string& line : console) {
            bool listed = false;
            for (std::size_t i = 0; i < list.size(); ++i) {
                // The search does not stop at the first hit, since one text can be the beginning
                // of another; every entry that fits is counted.
                if (ismessage(line, list[i].text)) {
                    listed = true;
                    ++shown[i];
                    // The condition picks the vector and the index then picks its counter. Only
                    // the status 255 counts as failure.
                    ++(r.status == 255 ? failure : success)[i];
                }
            }
            EXPECT_TRUE(listed) << "the list of messages lacks: " << line;
        }
    }
    // Not printed by these runs: a file that vanishes between the two opens
    // of -ver, memory that runs out, and the signals of the interrupt tests.
    // A -find that succeeds shows its nodes, which are no messages, between
    // these two: the sessions run it.
    const std::vector<std::string> elsewhere = {"Erreur a l'ouverture du fichier:", expected::nomemory,
                                                expected::interrupted, expected::nodesfound, expected::searching};
    // An entry marked (E) must not come from a run that ends with 0. An unmarked one may be
    // printed by failing runs too, as the line naming the command is, but at least one successful
    // run must show it.
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].text);
        if (std::find(elsewhere.begin(), elsewhere.end(), list[i].text) != elsewhere.end()) {
            continue;
        }
        EXPECT_GT(shown[i], 0) << "no run prints it";
        if (list[i].error) {
            EXPECT_EQ(success[i], 0) << "marked (E) but printed by a run that ends with 0";
        } else if (shown[i] > 0) {
            EXPECT_GT(success[i], 0) << "not marked (E) but printed only by runs that fail";
        }
    }
}

// ---- the examples of the manual and the man page ----------------------------------

// The tqwNet chain of the first steps: the sample configuration, nodelist
// 325 and the nodediffs 332 and 339.
void first_steps(const harness::sandbox& sb)
{
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    harness::weekly_files(sb, {"d32", "d39"});
}

// The expected text is built from the harness and used twice: with the case's indent it must be in
// the manual, and without it it must equal what the program prints. Neither side can drift from
// the other unnoticed.
TEST(manual, examples_of_setup_configuration_and_listings)
{
    const std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    const std::string nodes = "nodelist/nodelist.339";
    struct Case {
        const char* name;
        std::function<void(const harness::sandbox&)> setup;
        std::vector<std::string> args;
        // The depth of the example in the manual, which is part of the text searched for.
        const char* indent;  // of the example in the manual
        // Three values are needed because most examples leave out a banner that the program does
        // print. The value decides separately what the manual's text and what the real console
        // must contain.
        int banner;          // 0: none printed, 1: printed, not shown, 2: shown
        std::string console;
        int status;
        std::string listing;  // how nodelist/nodelist.asc begins, or ""
    };
    // The remark contains the words "autocheck" and "nodepath". The case that uses it expects them
    // to take effect in spite of the '#': the path is no longer nodelist/, and the list lying
    // there is not found.
    const std::string comments = "nodepath nodelist/\nnodename nodelist\ntolistname nodelist\n"
                                 "# autocheck verifies; the nodepath must end with a slash\n";
    // The console as the manual shows it.
    auto said = [](const harness::says& s) { return harness::shown(s.console()); };
    const Case cases[] = {
        {"first steps: two nodediffs applied and verified",
         first_steps,
         {"-diff"},
         "    ",
         2,
         said(harness::command("-diff") + harness::update("nodelist/nodelist.332", false, true) +
              harness::update("nodelist/nodelist.339", false, true)),
         0,
         ""},
        {"no configuration",
         [](const harness::sandbox&) {},
         {"-lis"},
         "    ",
         0,
         said(harness::untimed(expected::cantopencfg, "No such file or directory")),
         255,
         ""},
        {"a nodepath without its slash",
         [](const harness::sandbox& sb) {
             harness::weekly_files(sb, {"d32"});
             sb.write("tarnolex.cfg", "nodepath nodelist\nnodename nodelist\n"
                                      "diffpath nodediff/\ndiffname nodediff\n");
         },
         {"-diff"},
         "          ",
         1,
         said(harness::command("-diff") + harness::msg(expected::cantopenlist, "No such file or directory")),
         255,
         ""},
        {"a remark that holds keywords",
         [&](const harness::sandbox& sb) {
             sb.write("tarnolex.cfg", comments);
             sb.mkdir("nodelist");
             // The list is put where the first line of the configuration points, so that finding
             // none can only come from the remark.
             sb.copy(harness::realdata(tqwnet + "tqwnet.339"), "nodelist/nodelist.339");
         },
         {"-lis"},
         "    ",
         1,
         said(harness::command("-lis") + harness::nolist("-lis")),
         0,
         ""},
        {"the listing of the newest nodelist",
         [&](const harness::sandbox& sb) {
             sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
             sb.mkdir("nodelist");
             sb.copy(harness::realdata(tqwnet + "tqwnet.339"), nodes);
         },
         {"-lis"},
         "    ",
         1,
         said(harness::command("-lis") + harness::listing("nodelist/nodelist.asc")),
         0,
         "*** Nodelist ASCII extraite par Tarnolex ***\n\n"
         "Net 1337:1/* (tqwNet_R1_HQ)\n***\n"
         "|100 |tqwNet UK HQ        |Ramsgate UK    |Christian Sacks     |Unpublished |\n"
         "|101 |The Quantum Wormhole|Ramsgate UK    |Christian Sacks     |Unpublished |\n"},
        {"nothing to list",
         [](const harness::sandbox& sb) { sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg"); },
         {"-lis"},
         "    ",
         1,
         said(harness::command("-lis") + harness::nolist("-lis")),
         0,
         ""},
    };
    // The configuration with the remark is an example too, so it must be in the manual itself and
    // not only its outcome.
    EXPECT_NE(doc.find(harness::indented(comments, "    ")), std::string::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd = "$ tarnolex";
        for (const std::string& a : c.args) {
            cmd += " " + a;
        }
        // Only a case with the value 2 has the banner between the command and its messages in the
        // manual.
        std::string text = cmd + "\n" + (c.banner == 2 ? harness::banner : "") + c.console;
        EXPECT_NE(doc.find(harness::indented(text, c.indent)), std::string::npos) << text;
        harness::sandbox sb;
        c.setup(sb);
        harness::result r = sb.run(c.args);
        EXPECT_EQ(r.status, c.status);
        // Here any value above 0 asks for the banner, as this is what the program really prints.
        EXPECT_EQ(harness::shown(r.console), harness::shown((c.banner > 0 ? harness::banner : "") + c.console));
        if (!c.listing.empty()) {
            // The beginning of the listing is checked in both places: quoted in the manual with an
            // indent of two, and at the very start of the file written.
            EXPECT_NE(doc.find(harness::indented(c.listing, "  ")), std::string::npos);
            EXPECT_EQ(sb.read("nodelist/nodelist.asc").rfind(c.listing, 0), 0u);
        }
    }
}

// The rows of a listing: its lines that begin with the row's first separator.
std::size_t rows(const std::string& listing, const std::string& separator)
{
    // The line feed is part of the search, so separators inside a row are not counted:
    // "x\n|a|b\n|c\n" has 2 rows. A row in the very first line would not count, but a listing
    // begins with its title.
    std::size_t n = 0;
    for (std::size_t at = 0; (at = listing.find("\n" + separator, at)) != std::string::npos; ++at) {
        ++n;
    }
    return n;
}

// The figures and cut columns that the manual states are measured on the real list. Both listings
// must have the same number of rows, since they differ in their looks and not in the nodes they
// take.
TEST(manual, what_the_listings_hold_and_cut_on_real_fidonet_lists)
{
    const std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    // The FidoNet list of 3 January 1997: 32686 nodes, 30803 of them listed.
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath nodelist/\ntolistname nodelist\n");
    sb.mkdir("nodelist");
    sb.copy(harness::realdata("fidonet/1996-1997_fidonet-nodepatch/nodelist.003"), "nodelist/nodelist.003");
    ASSERT_EQ(sb.run({"-lis"}).status, 0);
    ASSERT_EQ(sb.run({"-ans"}).status, 0);
    std::string asc = sb.read("nodelist/nodelist.asc");
    std::string ans = sb.read("nodelist/nodelist.ans");
    EXPECT_EQ(rows(asc, "|"), 30803u);
    // In the ANSI listing a row begins with a colour sequence and the byte written here in octal,
    // where the ASCII listing has '|'.
    EXPECT_EQ(rows(ans, "\033[1;34;44m\263"), 30803u);
    // One figure holds a line feed because the manual breaks its line between the number and the
    // word; reflowing that paragraph makes this check fail.
    for (const char* figure : {"32686 noeuds", "30803 lignes", "1361 noeuds Down ou Hold", "522\nnoeuds",
                               "Zone (100)", "Region (422, dont 10"}) {
        EXPECT_NE(doc.find(figure), std::string::npos) << figure;
    }
    // The same node as the list has it and as a row. Underscores become blanks, the system name is
    // cut to 20 characters and the phone number to 12, so 1-714-997-0559 ends as 1-714-997-05.
    const std::string line = ",1,UUCP_Gateway_Orange_County,Orange_CA,Ben_Conner,1-714-997-0559,9600,";
    const std::string row = "|1   |UUCP Gateway Orange |Orange CA      |Ben Conner          |1-714-997-05|\n";
    // The manual shows the two directly below each other, the first ending in "..." in place of
    // its remaining fields.
    EXPECT_NE(doc.find("  " + line + "...\n  " + row), std::string::npos);
    EXPECT_NE(sb.read("nodelist/nodelist.003").find("\n" + line), std::string::npos);
    EXPECT_NE(asc.find("\n" + row), std::string::npos);
    EXPECT_NE(ans.find(
                  "\033[1;32;44mBen Conner         \033[1;34;44m\263\033[1;33;44m1-714-997-05\033[1;34;44m\263\n"),
              std::string::npos);

    // The phone column with and without noindic, on the FidoNet list of day
    // 122 of 2014.
    const char* const phone[][2] = {
        {"", "|111 |Capital City        |Haninge        |Christer Jonson     |46-8-5304308|\n"},
        {"noindic\n", "|111 |Capital City        |Haninge        |Christer Jonson     |8-5304308   |\n"},
    };
    // Each pair holds a line added to the configuration and the row it must give. With noindic the
    // country code goes: 46-8-5304308 becomes 8-5304308, filled up with 3 blanks to the same 12
    // columns.
    for (const auto& p : phone) {
        SCOPED_TRACE(p[0]);
        harness::sandbox s;
        s.write("tarnolex.cfg", std::string("nodepath nodelist/\ntolistname nodelist\n") + p[0]);
        s.mkdir("nodelist");
        s.copy(harness::realdata("fidonet/2014_node-fidonet-nodelist/NODELIST.122"), "nodelist/NODELIST.122");
        ASSERT_EQ(s.run({"-lis"}).status, 0);
        EXPECT_NE(s.read("nodelist/nodelist.asc").find("\n" + std::string(p[1])), std::string::npos);
        EXPECT_NE(doc.find("  " + std::string(p[1])), std::string::npos);
    }
}

// The example blocks (.EX to .EE) of a man page, with "\-" read as '-'.
std::vector<std::string> manexamples(const std::string& page)
{
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while ((at = page.find("\n.EX\n", at)) != std::string::npos) {
        std::size_t end = page.find("\n.EE\n", at);
        // The 5 skips the "\n.EX\n" in front. The length is chosen so that the line feed before
        // ".EE" still belongs to the text, which leaves every block with a complete last line and
        // lets blocks be joined.
        std::string text = page.substr(at + 5, end - at - 4);
        for (std::size_t p = text.find("\\-"); p != std::string::npos; p = text.find("\\-", p)) {
            // Only the backslash is removed; the search goes on at the '-' that takes its place.
            text.erase(p, 1);
        }
        blocks.push_back(text);
        at = end;
    }
    return blocks;
}

TEST(manual, examples_of_the_man_page)
{
    std::vector<std::string> blocks = manexamples(harness::slurp(source + "/tarnolex.1"));
    std::string config, commands;
    // The blocks are told apart by how they begin. All commands are joined into one text in the
    // order of the page, while the configuration is a single block; blocks that begin otherwise
    // are passed over.
    for (const std::string& b : blocks) {
        if (b.rfind("tarnolex ", 0) == 0) {
            commands += b;
        } else if (b.rfind("nodepath ", 0) == 0) {
            config = b;
        }
    }
    // Run one after the other in one directory, with the page's configuration.
    struct Step {
        std::vector<std::string> args;
        const char* made;  // the file the command writes ("" for -ver: its verdict)
        std::string real;  // the real file it must equal, or "" for a CRC that holds
    };
    const std::string fido = "fidonet/1996-1997_fidonet-nodepatch/";
    // The order matters, as later steps use what earlier ones made: -ver checks the list that
    // -diff wrote, and the last reduction reads the list of day 3 from the third step. The
    // reduction without a file takes the highest day number, 362, although the list of day 3 is
    // the later one.
    const Step steps[] = {
        {{"-diff"}, "nodelist/nodelist.339", tqwnet + "tqwnet.339"},
        {{"-ver", "nodelist/nodelist.339"}, "", ""},
        {{"-diff", "nodediff/nodediff.003", "nodelist/nodelist.362"},
         "nodelist/nodelist.003",
         fido + "nodelist.003"},
        {{"-red", "-z", "2"}, "nodelist/zone_2.362", ""},
        {{"-red", "-z", "2", "-r", "24", "nodelist/nodelist.003"}, "nodelist/reg_24.003", ""},
    };
    std::string expected;
    for (const Step& s : steps) {
        std::string line = "tarnolex";
        for (const std::string& a : s.args) {
            line += " " + a;
        }
        expected += line + "\n";
    }
    // The page must hold exactly these commands in this order, so one that is added or changed
    // there fails here until the steps follow. This comes before the runs, which would otherwise
    // prove something the page does not say.
    ASSERT_EQ(commands, expected);
    ASSERT_NE(config, "");

    harness::sandbox sb;
    sb.write("tarnolex.cfg", config);
    sb.mkdir("nodelist");
    sb.mkdir("nodediff");
    sb.copy(harness::realdata(tqwnet + "tqwnet.332"), "nodelist/nodelist.332");
    sb.copy(harness::realdata(tqwnet + "tqwnet.d39"), "nodediff/nodediff.339");
    // A second chain beside the tqwNet one: the list of day 362 and the nodediff of day 3 carry it
    // over the turn of the year, as the page's third command shows.
    sb.copy(harness::realdata(fido + "nodelist.362"), "nodelist/nodelist.362");
    sb.copy(harness::realdata(fido + "nodediff.003"), "nodediff/nodediff.003");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args[0] + " " + s.made);
        harness::result r = sb.run(s.args);
        EXPECT_EQ(r.status, 0) << r.console;
        // A step without a file is the verification, so its messages are compared instead.
        if (*s.made == '\0') {
            EXPECT_EQ(harness::shown(harness::afterbanner(r)),
                      harness::shown(
                          (harness::command("-ver") + harness::verification("nodelist/nodelist.339")).console()));
        } else if (!s.real.empty()) {
            // Where the network distributed the same list, the file written must equal it byte for
            // byte. For the reductions there is no such file, and the CRC stated in their own
            // header has to hold.
            EXPECT_EQ(sb.read(s.made), harness::slurp(harness::realdata(s.real)));
        } else {
            EXPECT_TRUE(harness::crcholds(sb.read(s.made)));
        }
    }
}

}  // namespace
