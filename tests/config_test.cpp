// Start-up and the configuration file, end to end.
#include "config.h"
#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using harness::banner;
using harness::command;
using harness::header;
using harness::nocommand;

}  // namespace

TEST(startup, no_option_gives_the_usage_line_and_255)
{
    // An empty configuration file is enough to get past the configuration step. Without one the
    // run would stop earlier with another message, as
    // missing_configuration_stops_before_the_banner shows.
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    harness::result r = sb.run({});
    harness::expectrun(r, 255, nocommand());
}

// Options are matched whole and by case: -LIS, lis and -H run nothing, although -lis and -h are
// options. -ver without a file and -red without a zone run nothing either.
TEST(startup, options_that_run_nothing_give_0_and_only_the_run_header)
{
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"-ver"}}, {{"-red"}},  {{"-LIS"}},   {{"-Diff"}}, {{"lis"}},      {{"-x", "a", "b"}},
        {{""}},     {{"-help"}}, {{"--HELP"}}, {{"-H"}},    {{"-version"}}, {{"-v"}},
    };
    for (const Case& c : cases) {
        // This needs at least one argument in each row, as args[0] of an empty vector is
        // undefined. The row with one empty string meets that, and it gives 0, where no argument
        // at all gives 255.
        SCOPED_TRACE(c.args[0]);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        harness::result r = sb.run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.console, banner);
        EXPECT_EQ(harness::stamps(r.log), header);
    }
}

TEST(startup, help_and_version_answer_without_configuration_or_log)
{
    harness::sandbox sb;  // no tarnolex.cfg
    harness::result help = sb.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errout, "");
    // With a start of 0, rfind can match only at the very beginning, so it returns 0 when the text
    // starts with the usage line and npos otherwise.
    EXPECT_EQ(help.console.rfind("Usage: tarnolex COMMANDE [ARGUMENTS]\n", 0), 0u) << help.console;
    // The leading line feed ties each option to the start of a help line. Only the last string
    // also ends with one, so the others leave the rest of their line open.
    for (const char* command :
         {"\n  -diff ", "\n  -diff NODEDIFF NODELIST ", "\n  -ver FICHIER ", "\n  -lis [FICHIER] ",
          "\n  -ans [FICHIER] ", "\n  -red -z ZONE [-r REGION] [FICHIER]\n"}) {
        EXPECT_NE(help.console.find(command), std::string::npos) << command;
    }
    // A help option placed before a command wins: the output is the help text alone and nothing of
    // -lis is added to it.
    harness::result h = sb.run({"-h", "-lis"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.console, help.console);
    harness::result version = sb.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.console, "tarnolex 1.3\n");
    EXPECT_EQ(version.errout, "");
    // the program's version is the project's
    std::string cmake = harness::slurp(std::string(TARNOLEX_SOURCE_DIR) + "/CMakeLists.txt");
    // The space after 1.3 keeps a longer version such as 1.3.1 from matching. When the project's
    // version moves, this string and the --version text above have to change together.
    EXPECT_NE(cmake.find("project(tarnolex VERSION 1.3 "), std::string::npos);
    EXPECT_FALSE(sb.exists("tarnolex.log"));
    // The same request with a configuration present shows that the missing log above does not come
    // from the missing configuration.
    sb.write("tarnolex.cfg", "");
    EXPECT_EQ(sb.run({"--help"}).console, help.console);
    EXPECT_FALSE(sb.exists("tarnolex.log"));
}

TEST(startup, missing_configuration_stops_before_the_banner)
{
    harness::sandbox sb;
    harness::result r = sb.run({"-lis"});
    EXPECT_EQ(r.status, 255);
    // The comparison is of the whole console, so it also proves that no banner came before the
    // error.
    EXPECT_EQ(r.console, expected::cantopencfg + " No such file or directory\n");
    EXPECT_FALSE(sb.exists("tarnolex.log"));
}

TEST(startup, configuration_that_is_a_directory_is_a_read_error)
{
    harness::sandbox sb;
    // On Linux a directory can be opened for reading and only the read fails, with EISDIR. That is
    // why the message here is the read error and not the open error of the test before.
    sb.mkdir("tarnolex.cfg");
    harness::result r = sb.run({"-lis"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, expected::cantreadcfg + " Is a directory\n");
    EXPECT_FALSE(sb.exists("tarnolex.log"));
}

TEST(startup, two_runs_append_two_blocks)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    // This line has to survive both runs, which it does only if the log is appended to and never
    // truncated.
    sb.write("tarnolex.log", "older line\n");
    sb.run({"-ver"});
    sb.run({});
    // The -ver run has no file to check and adds just a header. The second run adds a header and
    // the no-command message.
    EXPECT_EQ(harness::stamps(sb.read("tarnolex.log")), "older line\n" + header + header + nocommand().log());
}

TEST(startup, capitalised_configuration_name_is_found)
{
    harness::sandbox sb;
    // The sandbox holds no list, so a run that has read this file reports that there is none and
    // ends with 0. A configuration not found would end with 255.
    sb.write("TARNOLEX.CFG", "tolistname nodelist");
    harness::result r = sb.run({"-lis"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(harness::stamps(r.log), header + (command("-lis") + harness::nolist("-lis")).log());
}

TEST(startup, unwritable_log_leaves_the_messages_on_the_console)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    // A directory refuses to be opened for writing even for root, whereas a file with its write
    // permission removed would not stop root.
    sb.mkdir("tarnolex.log");  // cannot be opened for appending
    harness::result r = sb.run({});
    // The 255 comes from the missing command, as in the first test, so it says nothing about the
    // log. The console text is the real check here.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, banner + nocommand().console());
}

TEST(startup, closed_standard_descriptors_are_taken_by_no_file)
{
    // The archiver records its arguments and where its own descriptors 0 to 2 lead.
    const char* const recorder =
        "#!/bin/sh\n"
        "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2)\n"
        "printf '%s\\n' \"$@\" \"$a\" \"$b\" \"$c\" > record\n";
    const harness::says said = command("-diff") + harness::update("nl/nodelist.008", true);
    // A newly opened file gets the lowest free descriptor. With 1 closed, the next file opened
    // could become standard output and receive the console messages, so each row closes a
    // different set.
    struct Case {
        std::vector<int> closed;
    } cases[] = {{{1}}, {{2}}, {{0}}, {{0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.closed));
        harness::sandbox sb;
        // The script takes the place of the zip archiver. Its path and its record file are both
        // relative, so they depend on the run having the sandbox as its working directory.
        sb.write("tarnolex.cfg",
                 "nodepath nl/ diffpath nd/ nodename nodelist diffname nodediff packnew zippack ./rec.sh");
        harness::executable(sb, "rec.sh", recorder);
        sb.mkdir("nl");
        sb.mkdir("nd");
        sb.write("nl/nodelist.001", ";A list : 00000\r\nZone,2,Z\r\n\x1A");
        // The first line must be that of the old list. D1 then drops that line, A1 adds ";A next"
        // and C1 copies the Zone line, which gives the nodelist.008 expected below, with the end
        // mark still last.
        sb.write("nd/nodediff.008", ";A list : 00000\r\nD1\r\nA1\r\n;A next\r\nC1\r\n");
        harness::runopts opts;
        std::vector<int> closed = c.closed;
        opts.child = [closed] {
            for (int fd : closed) {
                ::close(fd);
            }
        };
        harness::result r = sb.run({"-diff"}, opts);
        EXPECT_EQ(r.status, 0);
        // With descriptor 1 closed there is no output to capture, so the console must be empty.
        // The log is expected to be complete in every row.
        bool out = std::find(closed.begin(), closed.end(), 1) == closed.end();
        EXPECT_EQ(r.console, out ? banner + said.console() : "");
        EXPECT_EQ(r.errout, "");
        EXPECT_EQ(harness::stamps(r.log), header + said.log());
        EXPECT_EQ(sb.read("nl/nodelist.008"), ";A next\r\nZone,2,Z\r\n\x1A");
        std::string record = sb.read("record");
        EXPECT_EQ(record.rfind("nl/nodelist.z08\nnl/nodelist.008\n", 0), 0u) << record;
        // The record has the archive name, the list name, then one line each for descriptors 0, 1
        // and 2. A descriptor closed at the start must reach the archiver as /dev/null.
        for (int fd : closed) {
            std::string where = record;
            // Dropping 2 + fd lines leaves the wanted one in front: for descriptor 1 three lines
            // go. If no line feed is left, npos + 1 wraps to 0 and nothing is erased.
            for (int skip = 0; skip < 2 + fd; ++skip) {
                where.erase(0, where.find('\n') + 1);
            }
            EXPECT_EQ(where.substr(0, where.find('\n')), "/dev/null") << "descriptor " << fd;
        }
    }
}

TEST(startup, configuration_or_log_that_is_a_pipe_does_not_hold_the_run)
{
    harness::runopts watchdog;
    // A pending alarm survives exec, so a run that blocks on a pipe is killed by SIGALRM after 30
    // seconds. A hang then shows as a failed check and does not stall the test program.
    watchdog.child = [] { ::alarm(30); };
    {
        SCOPED_TRACE("tarnolex.cfg a pipe");
        harness::sandbox sb;
        ASSERT_EQ(::mkfifo(sb.path("tarnolex.cfg").c_str(), 0644), 0);
        harness::result r = sb.run({"-lis"}, watchdog);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.console, std::string(expected::cantreadcfg + " ") + std::strerror(EINVAL) + "\n");
        EXPECT_FALSE(sb.exists("tarnolex.log"));
    }
    // A log that is a pipe: started in the background, as a run's own reading
    // of the log would wait for a writer.
    for (bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "tarnolex.log a pipe with a reader" : "tarnolex.log a pipe that nobody reads");
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        ASSERT_EQ(::mkfifo(sb.path("tarnolex.log").c_str(), 0644), 0);
        // Opening a pipe for reading waits for a writer unless O_NONBLOCK is given. The reader has
        // to be there before the run starts, or this case would be the same as the one that nobody
        // reads.
        int reader = reading ? ::open(sb.path("tarnolex.log").c_str(), O_RDONLY | O_NONBLOCK) : -1;
        harness::running p{harness::start(sb, {}, "console.txt", [] { ::alarm(30); })};
        int status = p.wait();
        // This is the raw wait status. WIFEXITED must be tested first, because a run killed by the
        // alarm has no exit code to look at.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        EXPECT_EQ(sb.read("console.txt"), banner + nocommand().console());
        if (reading) {
            char buf[4096];
            // What the run wrote stays in the pipe after it has ended, as this descriptor keeps
            // the pipe open. A result of 0 or -1 becomes an empty string below and fails the
            // comparison.
            ssize_t k = ::read(reader, buf, sizeof buf);
            ::close(reader);
            EXPECT_EQ(harness::stamps(std::string(buf, k > 0 ? static_cast<std::size_t>(k) : 0)),
                      header + nocommand().log());
        }
    }
}

namespace {

// What a configuration makes of the settings, seen through -lis and -red:
// the console lines after the banner.
std::string settings(const std::string& cfg, const std::vector<std::string>& args)
{
    // The only list lies in lists/, so a -lis without a file name finds it only when the path and
    // the list name have both been taken from the configuration.
    harness::sandbox sb;
    sb.write("tarnolex.cfg", cfg);
    sb.mkdir("lists");
    sb.write("lists/nodelist.005", ";A FidoNet Nodelist for Friday -- Day number 005 : 00000\r\n"
                                   "Zone,2,Z\r\nRegion,24,R\r\nHost,100,H\r\n,1,N,L,S,49-1,300\r\n");
    harness::result r = sb.run(args);
    // The status is not checked here. A console shorter than the banner makes substr throw, so the
    // configuration must let the run get past its start.
    return r.console.substr(banner.size());
}

}  // namespace

TEST(readconf, keyword_rules)
{
    // Every row ends in one of two texts: the listing if both settings took effect, the no-list
    // message if either did not.
    const std::string listed = (command("-lis") + harness::listing("lists/nodelist.asc")).console();
    const std::string none = (command("-lis") + harness::nolist("-lis")).console();
    // A keyword takes the next token as its value, whatever it spells. In "nodepath tolistname
    // nodelist" the path becomes "tolistname" and "nodelist" is an unknown word, so no list name
    // is set and nothing is found.
    struct Case {
        const char* name;
        std::string cfg;
        std::string console;
    } cases[] = {
        {"plain", "nodepath lists/ tolistname nodelist", listed},
        {"keywords in any case, values verbatim", "NodePath lists/\nTOLISTNAME\n\nnodelist", listed},
        {"value in capitals never matches", "nodepath lists/ tolistname NODELIST", none},
        {"keyword as last token keeps the default", "nodepath lists/ tolistname", none},
        {"a value that spells a keyword", "tolistname nodepath lists/ nodepath lists/", none},
        {"the token after the value is a keyword again", "nodepath tolistname nodelist", none},
        {"remark words are ignored", "voici nodepath lists/ et puis tolistname nodelist", listed},
        {"joined with = is one unknown token", "nodepath=lists/ tolistname nodelist", none},
        {"later value wins", "nodepath x/ tolistname nodelist nodepath lists/", listed},
        {"a too-long token matches nothing and is not split",
         "nodepathnodepathnodepathx lists/ tolistname nodelist", none},
        {"tabs and CR LF separate tokens", "nodepath\tlists/\r\ntolistname\r\nnodelist\r\n", listed},
        {"a UTF-8 byte-order mark at the start is skipped", "\xEF\xBB\xBFnodepath lists/ tolistname nodelist",
         listed},
        {"and so is one before a line end", "\xEF\xBB\xBF\r\nnodepath lists/\r\ntolistname nodelist\r\n", listed},
        {"a mark further on is part of its token", "nodepath lists/ \xEF\xBB\xBFtolistname nodelist", none},
        {"part of a mark is part of the first token", "\xEF\xBBnodepath lists/ tolistname nodelist", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings(c.cfg, {"-lis"}), c.console);
    }
}

TEST(readconf, switches_and_long_values)
{
    std::string part(120, 'd');
    // Three names of 120 bytes and two slashes make 362. Each name stays below the usual limit of
    // 255 bytes, while the whole path would overflow a 256-byte buffer.
    std::string longdir = part + "/" + part + "/" + part;  // a path of 362 bytes
    harness::sandbox sb;
    sb.mkdir(part);
    sb.mkdir(part + "/" + part);
    sb.mkdir(longdir);
    sb.write(longdir + "/nodelist.005", "x\r\n");
    sb.write("tarnolex.cfg", "nodepath " + longdir + "/ tolistname nodelist");
    harness::result r = sb.run({"-lis"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.console.find(harness::listing(longdir + "/nodelist.asc").console()), std::string::npos);
    EXPECT_TRUE(sb.exists(longdir + "/nodelist.asc"));
    // noindic moves its switch; written twice it is the same
    EXPECT_EQ(settings("noindic NOINDIC", {"-lis", "lists/nodelist.005"}),
              (command("-lis") + harness::listing("lists/nodelist.asc")).console());
}
