// Interrupted runs end to end. SIGINT, SIGTERM or SIGHUP, wherever it lands
// (also while the program waits for a nodediff or a nodelist that comes
// through a pipe), removes the result being written, says so on the console
// and in the log, and ends the run by the same signal. A SIGKILL leaves the
// log with every line so far. The archiver starts with the signals of a plain
// start, and a Ctrl-C while it runs stops the archiver, not the update.
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

const std::string real = "fidonet/1996-1997_fidonet-nodepatch/";

const char* const config = "nodepath nl/\ndiffpath nd/\nnodename nodelist\ndiffname nodediff\n"
                           "tolistname nodelist\n";

using harness::logged;

// The console lines of a run after the banner.
std::string console(const harness::sandbox& sb, const std::string& name = "console.txt")
{
    std::string c = sb.read(name);
    return c.rfind(harness::banner, 0) == 0 ? c.substr(harness::banner.size()) : "no banner: " + c;
}

// The name of a signal as the program writes it.
std::string signame(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGKILL:
        return "SIGKILL";
    default:
        return std::to_string(sig);
    }
}

// The wait status of a run as a text: "exit N" or "signal NAME".
std::string ending(int status)
{
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + (WIFSIGNALED(status) ? signame(WTERMSIG(status)) : "?");
}

TEST(interrupt, a_signal_wherever_it_lands_removes_the_result_and_ends_the_run_by_it)
{
    const std::string list = harness::slurp(harness::realdata(real + "nodelist.362"));
    const std::string nodediff = harness::slurp(harness::realdata(real + "nodediff.003"));
    const std::size_t halfdiff = nodediff.find('\n', nodediff.size() / 2) + 1;
    // A quarter of the nodelist ends inside zone 1, which -red -z 1 reads to its end.
    const std::size_t quarterlist = list.find('\n', list.size() / 4) + 1;
    const harness::says diffrun = harness::command("-diff") + harness::generation("nl/nodelist.003");
    const std::string diffargs[] = {"-diff", "nd/nodediff.003", "nl/nodelist.362"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* pipe;      // the input that comes through a pipe
        std::string given;     // what the pipe has delivered when the signal comes
        harness::says before;  // what the run says before the signal comes
        bool writing;          // a temporary is being written when the signal comes
    } cases[] = {
        {"-diff waiting for the first line",
         {diffargs[0], diffargs[1], diffargs[2]},
         "nd/nodediff.003",
         "",
         harness::command("-diff"),
         false},
        {"-diff waiting in the middle of the commands",
         {diffargs[0], diffargs[1], diffargs[2]},
         "nd/nodediff.003",
         nodediff.substr(0, halfdiff),
         diffrun,
         true},
        {"-diff with every command read, waiting for the end",
         {diffargs[0], diffargs[1], diffargs[2]},
         "nd/nodediff.003",
         nodediff,
         diffrun,
         true},
        {"-lis waiting inside the nodelist",
         {"-lis", "nl/nodelist.362"},
         "nl/nodelist.362",
         list.substr(0, quarterlist),
         harness::command("-lis") + harness::listing("nl/nodelist.asc"),
         true},
        {"-red waiting inside the zone",
         {"-red", "-z", "1", "nl/nodelist.362"},
         "nl/nodelist.362",
         list.substr(0, quarterlist),
         harness::command("-red") + harness::reducing("nl/zone_1.362") + harness::msg("Reseau:", "FidoNet"),
         true},
    };
    for (const Case& c : cases) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
            SCOPED_TRACE(std::string(c.name) + ", " + signame(sig));
            harness::sandbox sb;
            sb.write("tarnolex.cfg", config);
            sb.mkdir("nl");
            sb.mkdir("nd");
            const bool listpiped = std::string(c.pipe) == "nl/nodelist.362";
            if (!listpiped) {
                sb.write("nl/nodelist.362", list);
            }
            harness::namedpipe pipe(sb, c.pipe);
            harness::running p{harness::start(sb, c.args)};
            ASSERT_TRUE(pipe.give(c.given, p.pid));
            ASSERT_TRUE(harness::waitidle(p.pid, pipe.fd()));
            EXPECT_EQ(console(sb), c.before.console());
            if (c.writing) {
                EXPECT_EQ(harness::temporaries(sb, "nl").size(), 1u);
            }
            ASSERT_EQ(::kill(p.pid, sig), 0);
            EXPECT_EQ(ending(p.wait()), "signal " + signame(sig));
            const harness::says said = c.before +
                                       (sig == SIGKILL ? harness::says() : harness::interrupted(signame(sig)));
            EXPECT_EQ(console(sb), said.console());
            EXPECT_EQ(logged(sb.read("tarnolex.log")), said.log());
            // Nothing but the input is left; after a SIGKILL, also the temporary
            // that the next writer in the directory sweeps.
            std::vector<std::string> want = sig == SIGKILL ? harness::temporaries(sb, "nl")
                                                           : std::vector<std::string>{};
            if (sig == SIGKILL && c.writing) {
                EXPECT_EQ(want.size(), 1u);
            }
            want.push_back("nodelist.362");
            EXPECT_EQ(sb.list("nl"), want);
            if (!listpiped) {
                EXPECT_EQ(sb.read("nl/nodelist.362"), list);
            }
        }
    }
}

// The archiver: records the blocked and ignored signals it started with,
// tells the test it runs, and waits for the test's word.
const char* const archiver = "#!/bin/sh\n"
                             "while read k v; do case $k in SigBlk:|SigIgn:) echo \"$k $v\";; esac;"
                             " done < /proc/$$/status > signals.txt\n"
                             ": > started\n"
                             "n=0; while [ ! -e go ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n";

TEST(interrupt, the_archiver_starts_with_plain_signals_and_a_ctrl_c_stops_only_it)
{
    const std::string next = harness::slurp(harness::realdata(real + "nodelist.003"));
    const harness::says packed = harness::command("-diff") + harness::update("nl/nodelist.003", true);
    struct Case {
        const char* name;
        int ignored;  // a signal the caller has ignored (nohup), 0 for none
        int sent;     // sent to the program while the archiver runs
        std::string ending;
        harness::says said;
        unsigned long sigign;  // the signals 1 to 31 that the archiver finds ignored, one bit each
    } cases[] = {
        {"Ctrl-C", 0, SIGINT, "exit 0", packed, 0},
        {"Ctrl-\\", 0, SIGQUIT, "exit 0", packed, 0},
        {"SIGTERM ends the run, the new nodelist stays", 0, SIGTERM, "signal SIGTERM",
         packed + harness::interrupted("SIGTERM"), 0},
        {"a hangup under nohup", SIGHUP, SIGHUP, "exit 0", packed, 1ul << (SIGHUP - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", std::string(config) + "packnew zippack ./arc.sh\n");
        harness::executable(sb, "arc.sh", archiver);
        sb.mkdir("nl");
        sb.mkdir("nd");
        sb.copy(harness::realdata(real + "nodelist.362"), "nl/nodelist.362");
        sb.copy(harness::realdata(real + "nodediff.003"), "nd/nodediff.003");
        int ignored = c.ignored;
        harness::running p{
            harness::start(sb, {"-diff", "nd/nodediff.003", "nl/nodelist.362"}, "console.txt", [ignored] {
                std::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
                if (ignored != 0) {
                    std::signal(ignored, SIG_IGN);
                }
            })};
        for (int look = 0; look < 30000 && !sb.exists("started"); ++look) {
            ::usleep(1000);
        }
        ASSERT_TRUE(sb.exists("started"));
        ASSERT_EQ(::kill(p.pid, c.sent), 0);
        sb.write("go", "");
        EXPECT_EQ(ending(p.wait()), c.ending);
        EXPECT_EQ(console(sb), c.said.console());
        // The C library keeps its own signals above 31 to itself.
        const std::string sigs = sb.read("signals.txt");
        ASSERT_EQ(sigs.rfind("SigBlk: 0000000000000000\nSigIgn: ", 0), 0u) << sigs;
        // qemu-user catches every signal itself, so an ignored one is no longer
        // ignored across the exec of the archiver
        if (!harness::emulated() || c.ignored == 0) {
            EXPECT_EQ(std::stoull(sigs.substr(33), nullptr, 16) & 0x7FFFFFFFull, c.sigign) << sigs;
        }
        EXPECT_EQ(sb.read("nl/nodelist.003"), next);
        EXPECT_EQ(sb.list("nl"), (std::vector<std::string>{"nodelist.003", "nodelist.362"}));
    }
    if (harness::emulated()) {
        GTEST_SKIP() << "emulator artefact: qemu-user does not pass an ignored SIGHUP across exec "
                        "(the archiver's ignored signals under nohup were not checked)";
    }
}

}  // namespace
