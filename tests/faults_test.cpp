// Faults end to end: a full disk, a kill in the middle of an update, files the
// program may not read or write, damaged and absurd inputs, and names that a
// shell would misread. Whatever happens, the old nodelist stays as it was, a
// result stands whole under its name or not at all, and the program says why.
#include "harness.h"

#include "expected.h"
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <tuple>

namespace {

const char* const config =
    "nodepath nl/\ndiffpath nd/\nnodename nodelist\ndiffname nodediff\ntolistname nodelist\n";

using harness::logged;
using harness::splitlines;
using harness::temporaries;

// Equal bytes, or the sizes and where the bytes first differ (the files here
// run to megabytes, too many to print).
::testing::AssertionResult samebytes(const std::string& got, const std::string& want)
{
    if (got == want) {
        return ::testing::AssertionSuccess();
    }
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) {
        ++i;
    }
    return ::testing::AssertionFailure()
           << got.size() << " bytes against " << want.size() << " expected, first difference at byte " << i;
}

// A nodelist of zone 2 of about `size` bytes: regions, hosts and nodes, each
// line different, the first line stating the CRC, the end marked by 0x1A.
std::string bignodelist(std::size_t size, int day)
{
    std::string rest = "Zone,2,Europe,Somewhere,Zone_Coordinator,49-0-0,9600,CM,XA\r\n";
    rest.reserve(size + 200);
    for (int region = 20; rest.size() < size; ++region) {
        rest += "Region," + std::to_string(region) + ",Region_" + std::to_string(region) +
                ",City,Regional_Coordinator,49-1-" + std::to_string(region) + ",9600,CM\r\n";
        for (int host = 0; host < 20 && rest.size() < size; ++host) {
            std::string net = std::to_string(region * 100 + host);
            rest += "Host," + net + ",Net_" + net + ",Town,Host_Sysop,49-2-" + net + ",9600,CM\r\n";
            for (int node = 1; node <= 40 && rest.size() < size; ++node) {
                std::string n = std::to_string(node);
                rest += "," + n + ",Node_" + net + "_" + n + ",Village_" + n + ",Sysop_" + n + ",49-3-" + net +
                        "-" + n + ",33600,CM,XA,V34\r\n";
            }
        }
    }
    rest += "\x1A";
    return harness::stamped(";A Faultnet Nodelist for day " + std::to_string(day) + " : ", rest);
}

// A nodediff from `old` and the nodelist it makes: the first line replaced,
// then the old lines copied in `pieces` runs, each run followed by one added
// line. `chunks` holds the nodediff cut after the new first line and after each
// run; `made` how much of the result the chunks up to each one make.
struct update {
    std::string nodediff, result;
    std::vector<std::string> chunks;
    std::vector<std::size_t> made;
};

update makeupdate(const std::string& old, int pieces)
{
    std::vector<std::string> lines = splitlines(old);
    lines.pop_back();  // the 0x1A mark is no line for the commands
    std::string newhead = ";A Faultnet Nodelist for day 8 : 00000\r\n";
    update u;
    u.chunks.push_back(lines[0] + "D1\r\nA1\r\n" + newhead);
    u.result = newhead;
    u.made.push_back(u.result.size());
    std::size_t from = 1, total = lines.size() - 1;
    for (int p = 1; p <= pieces; ++p) {
        std::size_t to = 1 + total * p / pieces;
        std::string added = ",999" + std::to_string(p) + ",Added_" + std::to_string(p) +
                            ",Here,New_Sysop,-Unpublished-,300,CM\r\n";
        u.chunks.push_back("C" + std::to_string(to - from) + "\r\nA1\r\n" + added);
        for (std::size_t i = from; i < to; ++i) {
            u.result += lines[i];
        }
        u.result += added;
        u.made.push_back(u.result.size());
        from = to;
    }
    u.result += "\x1A";
    for (const std::string& c : u.chunks) {
        u.nodediff += c;
    }
    return u;
}

// The size of a file, -1 when there is none.
long long filesize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// ---- full disk ------------------------------------------------------------------

// The child hook of a run with the file-size limit: writes past it fail with EFBIG.
std::function<void()> sizelimit(rlim_t bytes)
{
    return [bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    };
}

TEST(fulldisk, every_writer_fails_whole_and_keeps_the_old_nodelist)
{
    const std::string old = bignodelist(3 << 20, 1);
    const update u = makeupdate(old, 4);
    const std::string earlier = "--- Tarnolex ! Mon 01 January 2024\n10:00:00- " + expected::command + " -ver\n";
    const harness::says error = harness::msg(expected::cantwrite, std::strerror(EFBIG));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* output;
        std::string before;  // the log lines before the failure
    } cases[] = {
        {"-diff",
         {"-diff"},
         "nl/nodelist.008",
         (harness::command("-diff") + harness::generation("nl/nodelist.008")).log()},
        {"-red",
         {"-red", "-z", "2"},
         "nl/zone_2.001",
         (harness::command("-red") + harness::reducing("nl/zone_2.001") + harness::msg("Reseau:", "Faultnet"))
             .log()},
        {"-lis",
         {"-lis"},
         "nl/nodelist.asc",
         (harness::command("-lis") + harness::listing("nl/nodelist.asc")).log()},
        {"-ans",
         {"-ans"},
         "nl/nodelist.ans",
         (harness::command("-ans") + harness::listing("nl/nodelist.ans", true)).log()},
    };
    auto setup = [&](const harness::sandbox& sb) {
        sb.write("tarnolex.cfg", config);
        sb.write("tarnolex.log", earlier);
        sb.mkdir("nl");
        sb.mkdir("nd");
        sb.write("nl/nodelist.001", old);
        sb.write("nd/nodediff.008", u.nodediff);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole result first, without a limit: its size places the limits below.
        harness::sandbox full;
        setup(full);
        harness::result whole = full.run(c.args);
        ASSERT_EQ(whole.status, 0) << whole.console;
        const long long size = filesize(full.path(c.output));
        ASSERT_GT(size, 1 << 20);
        const std::string result = full.read(c.output);
        if (std::string(c.name) == "-diff") {
            EXPECT_TRUE(samebytes(result, u.result));
        }
        // The log stays below every limit (4096 bytes), so only the result hits it.
        const rlim_t limits[] = {
            4096, 65536, 262144, 262145, static_cast<rlim_t>(size / 2), static_cast<rlim_t>(size - 1)};
        for (rlim_t limit : limits) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            harness::sandbox sb;
            setup(sb);
            const std::vector<std::string> entries = sb.list("nl");
            harness::runopts opts;
            opts.child = sizelimit(limit);
            harness::result r = sb.run(c.args, opts);
            EXPECT_EQ(r.status, 255);
            EXPECT_NE(r.console.find(error.console()), std::string::npos) << r.console;
            EXPECT_EQ(sb.read("tarnolex.log").substr(0, earlier.size()), earlier);
            EXPECT_EQ(logged(r), c.before + error.log());
            EXPECT_EQ(sb.list("nl"), entries);  // no result, no temporary file
            EXPECT_TRUE(samebytes(sb.read("nl/nodelist.001"), old));
        }
        // A limit of exactly the result's size lets it through whole.
        harness::sandbox sb;
        setup(sb);
        harness::runopts opts;
        opts.child = sizelimit(static_cast<rlim_t>(size));
        harness::result r = sb.run(c.args, opts);
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_TRUE(samebytes(sb.read(c.output), result));
        EXPECT_TRUE(temporaries(sb, "nl").empty());
    }
}

TEST(fulldisk, a_log_already_past_the_limit_stays_as_it_was)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", config);
    const std::string earlier(8192, '-');
    sb.write("tarnolex.log", earlier + "\n");
    sb.mkdir("nl");
    sb.mkdir("nd");
    const std::string old = bignodelist(1 << 20, 1);
    sb.write("nl/nodelist.001", old);
    sb.write("nd/nodediff.008", makeupdate(old, 2).nodediff);
    harness::runopts opts;
    opts.child = sizelimit(4096);
    harness::result r = sb.run({"-diff"}, opts);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.console.find(harness::generation("nl/nodelist.008").console()), std::string::npos);
    EXPECT_NE(r.console.find(harness::msg(expected::cantwrite, std::strerror(EFBIG)).console()), std::string::npos)
        << r.console;
    EXPECT_TRUE(samebytes(sb.read("tarnolex.log"), earlier + "\n"));
    EXPECT_EQ(sb.list("nl"), std::vector<std::string>{"nodelist.001"});
    EXPECT_TRUE(samebytes(sb.read("nl/nodelist.001"), old));
}

// ---- kill -----------------------------------------------------------------------

// The configuration, the old nodelist and an empty nodediff directory.
const harness::sandbox& withlist(const harness::sandbox& sb, const std::string& old)
{
    sb.write("tarnolex.cfg", config);
    sb.mkdir("nl");
    sb.mkdir("nd");
    sb.write("nl/nodelist.001", old);
    return sb;
}

// A sandbox with the old nodelist and the nodediff's name taken by a named pipe,
// through which the test hands the nodediff over piece by piece.
struct killcase {
    harness::sandbox sb;
    harness::namedpipe fifo;
    explicit killcase(const std::string& old) : fifo(withlist(sb, old), "nd/nodediff.008") {}
};

// After the kill: the new nodelist is absent or whole, the old one untouched, and
// the next automatic run, with the nodediff now a plain file, completes the work.
void aftermath(const harness::sandbox& sb, const std::string& old, const update& u, bool mayexist)
{
    bool exists = sb.exists("nl/nodelist.008");
    if (exists) {
        EXPECT_TRUE(mayexist);
        EXPECT_TRUE(samebytes(sb.read("nl/nodelist.008"), u.result));
    }
    EXPECT_TRUE(samebytes(sb.read("nl/nodelist.001"), old));
    // At most the killed run's own temporary, and none once it had renamed it.
    const std::vector<std::string> left = temporaries(sb, "nl");
    EXPECT_LE(left.size(), exists ? 0u : 1u);
    ::unlink(sb.path("nd/nodediff.008").c_str());
    sb.write("nd/nodediff.008", u.nodediff);
    harness::result r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 0) << r.console;
    harness::says said = harness::command("-diff");
    for (const std::string& t : left) {
        said += harness::swept("nl/" + t);
    }
    if (!exists) {
        said += harness::update("nl/nodelist.008");
    }
    EXPECT_EQ(logged(r), exists ? harness::command("-diff").log() : said.log());
    EXPECT_TRUE(samebytes(sb.read("nl/nodelist.008"), u.result));
    EXPECT_TRUE(samebytes(sb.read("nl/nodelist.001"), old));
    EXPECT_TRUE(temporaries(sb, "nl").empty());
}

TEST(kill, at_every_stage_of_an_update_the_new_nodelist_is_whole_or_absent)
{
    // A write to the pipe of a killed program fails instead of ending the test.
    struct nosigpipe {
        void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~nosigpipe() { std::signal(SIGPIPE, before); }
    } guard;
    const std::string old = bignodelist(8 << 20, 1);
    const int pieces = 10;
    const update u = makeupdate(old, pieces);
    // How much of the nodediff the program has had when it is killed: -1 nothing
    // (it waits for the first line), 0 the first lines, k those and k runs.
    for (int given : {-1, 0, 1, 3, 5, 7, 9}) {
        SCOPED_TRACE("runs given: " + std::to_string(given));
        killcase k(old);
        harness::running p{harness::start(k.sb, {"-diff", "nd/nodediff.008", "nl/nodelist.001"})};
        for (int i = 0; i <= given; ++i) {
            ASSERT_TRUE(k.fifo.give(u.chunks[i], p.pid));
        }
        ASSERT_TRUE(harness::waitidle(p.pid, k.fifo.fd()));
        std::vector<std::string> temps = temporaries(k.sb, "nl");
        ASSERT_LE(temps.size(), 1u);
        if (given < 0) {
            EXPECT_TRUE(temps.empty() || k.sb.read("nl/" + temps[0]).empty());
        } else {
            ASSERT_EQ(temps.size(), 1u);
            // What stands in the temporary file is the start of the result.
            std::string written = k.sb.read("nl/" + temps[0]);
            ::testing::Test::RecordProperty("written_after_" + std::to_string(given),
                                            std::to_string(written.size()));
            EXPECT_LE(written.size(), u.made[given]);
            EXPECT_TRUE(samebytes(written, u.result.substr(0, written.size())));
        }
        EXPECT_EQ(p.kill(), 128 + SIGKILL);
        k.fifo.close();
        EXPECT_FALSE(k.sb.exists("nl/nodelist.008"));
        aftermath(k.sb, old, u, false);
    }
    // The whole nodediff given and its end reached: the kill at once (the last
    // block still to be written), as the result is complete in its temporary
    // file (while it is synced and renamed), and as it stands under its name.
    enum { ended, complete, renamed };
    for (int when : {ended, complete, renamed}) {
        SCOPED_TRACE("whole nodediff given, moment " + std::to_string(when));
        killcase k(old);
        harness::running p{harness::start(k.sb, {"-diff", "nd/nodediff.008", "nl/nodelist.001"})};
        ASSERT_TRUE(k.fifo.give(u.nodediff, p.pid));
        ASSERT_TRUE(harness::waitidle(p.pid, k.fifo.fd()));  // all of it read, the end awaited
        k.fifo.close();
        bool reached = when == ended;
        for (int look = 0; look < 2000000 && !reached; ++look) {
            char st = harness::state(p.pid);
            std::vector<std::string> temps = temporaries(k.sb, "nl");
            long long size = temps.empty() ? -1 : filesize(k.sb.path("nl/" + temps[0]));
            reached = st == 0 || st == 'Z' ||
                      (when == complete && size == static_cast<long long>(u.result.size())) ||
                      k.sb.exists("nl/nodelist.008");
        }
        EXPECT_TRUE(reached);
        std::vector<std::string> temps = temporaries(k.sb, "nl");
        ::testing::Test::RecordProperty("moment_" + std::to_string(when),
                                        k.sb.exists("nl/nodelist.008") ? "renamed"
                                        : temps.empty()
                                            ? "no temporary"
                                            : std::to_string(filesize(k.sb.path("nl/" + temps[0]))) + " bytes");
        p.kill();
        aftermath(k.sb, old, u, true);
    }
}

TEST(kill, automatic_update_killed_while_it_writes)
{
    const std::string old = bignodelist(8 << 20, 1);
    const update u = makeupdate(old, 3);
    // Kill once the temporary file has reached these shares of the result.
    for (int percent : {0, 25, 50, 75, 100}) {
        SCOPED_TRACE(std::to_string(percent) + "% written");
        harness::sandbox sb;
        withlist(sb, old).write("nd/nodediff.008", u.nodediff);
        const long long want = static_cast<long long>(u.result.size()) * percent / 100;
        harness::running p{harness::start(sb, {"-diff"})};
        bool reached = false;
        for (int look = 0; look < 2000000 && !reached; ++look) {
            std::vector<std::string> temps = temporaries(sb, "nl");
            char st = harness::state(p.pid);
            reached = (!temps.empty() && filesize(sb.path("nl/" + temps[0])) >= want) ||
                      sb.exists("nl/nodelist.008") || st == 0 || st == 'Z';
        }
        EXPECT_TRUE(reached);
        std::vector<std::string> temps = temporaries(sb, "nl");
        ::testing::Test::RecordProperty("at_" + std::to_string(percent),
                                        sb.exists("nl/nodelist.008") ? "renamed"
                                        : temps.empty()
                                            ? "no temporary"
                                            : std::to_string(filesize(sb.path("nl/" + temps[0]))) + " bytes");
        p.kill();
        aftermath(sb, old, u, true);
    }
}

// ---- temporaries of other runs ---------------------------------------------------

// The entries of nl/ in the sandbox, less some names.
std::vector<std::string> without(const harness::sandbox& sb, std::vector<std::string> less)
{
    std::vector<std::string> out;
    for (const std::string& n : sb.list("nl")) {
        if (std::find(less.begin(), less.end(), n) == less.end()) {
            out.push_back(n);
        }
    }
    return out;
}

TEST(temporaries, abandoned_ones_are_swept_and_those_of_running_writers_kept)
{
    const std::string old = bignodelist(200000, 1);
    const update u = makeupdate(old, 4);
    killcase k(old);
    const harness::sandbox& sb = k.sb;
    // What killed runs leave (a result's temporary, an unpacker's directory with
    // what it held), and look-alikes that are no temporary (another name, a link,
    // a FIFO): those stay.
    sb.write("nl/.tarnolex-Stale1", "the start of a nodelist");
    sb.write("nl/.tarnolex-short", "");
    sb.write("nl/.tarnolex-Stale12", "");
    sb.mkdir("nl/.tarnolex-Dir123");
    sb.mkdir("nl/.tarnolex-Dir123/out");
    sb.write("nl/.tarnolex-Dir123/out/NODEDIFF.008", "part of a nodediff");
    ASSERT_EQ(::symlink("nodelist.001", sb.path("nl/.tarnolex-Link12").c_str()), 0);
    ASSERT_EQ(::mkfifo(sb.path("nl/.tarnolex-Fifo12").c_str(), 0644), 0);
    // A writer's name while it creates its temporary carries its process number:
    // kept while that process runs, and not when it holds anything.
    pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    const std::string alive = ".tarnolex-Maker1." + std::to_string(::getpid());
    const std::string dead = ".tarnolex-Maker2." + std::to_string(gone);
    const std::string full = ".tarnolex-Maker3." + std::to_string(gone);
    sb.write("nl/" + alive, "");
    sb.write("nl/" + dead, "");
    sb.write("nl/" + full, "x");
    // After a restart the number may be another process's: an empty name that
    // old is nobody's, whoever has the number now.
    const std::string reused = ".tarnolex-Maker4." + std::to_string(::getpid());
    sb.write("nl/" + reused, "");
    const struct timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimes(sb.path("nl/" + reused).c_str(), past), 0);
    std::vector<std::string> kept = {
        ".tarnolex-Fifo12", ".tarnolex-Link12", ".tarnolex-Stale12", ".tarnolex-short", alive, full};
    std::sort(kept.begin(), kept.end());

    // An update that waits in the middle of its nodediff, its temporary live.
    harness::running a{harness::start(sb, {"-diff", "nd/nodediff.008", "nl/nodelist.001"}, "a.txt")};
    ASSERT_TRUE(k.fifo.give(u.chunks[0] + u.chunks[1], a.pid));
    ASSERT_TRUE(harness::waitidle(a.pid, k.fifo.fd()));
    const std::string said = sb.read("a.txt");
    std::vector<std::string> swept = {dead, ".tarnolex-Stale1", reused, ".tarnolex-Dir123"};
    std::sort(swept.begin(), swept.end(), [&](const std::string& x, const std::string& y) {
        return said.find(x) < said.find(y);  // the order of the directory
    });
    harness::says started = harness::command("-diff");
    for (const std::string& name : swept) {
        started += harness::swept("nl/" + name);
    }
    started += harness::generation("nl/nodelist.008");
    EXPECT_EQ(harness::afterbanner({0, sb.read("a.txt"), "", ""}), started.console());
    std::vector<std::string> live = without(sb, kept);
    ASSERT_EQ(live.size(), 2u);  // the update's temporary and the old nodelist
    EXPECT_EQ(live[1], "nodelist.001");

    // Other runs in the same directory meanwhile: the next abandoned temporary
    // goes, the live one stays, and they succeed.
    sb.write("nl/.tarnolex-Stale2", "");
    harness::result r = sb.run({"-red", "-z", "2"});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(logged(r), (harness::command("-red") + harness::reducing("nl/zone_2.001") +
                          harness::swept("nl/.tarnolex-Stale2") + harness::reduced("Faultnet"))
                             .log());
    r = sb.run({"-lis"});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(logged(r), (harness::command("-lis") + harness::listing("nl/nodelist.asc")).log());
    EXPECT_EQ(without(sb, kept),
              (std::vector<std::string>{live[0], "nodelist.001", "nodelist.asc", "zone_2.001"}));

    // The update goes on to its end.
    for (std::size_t i = 2; i < u.chunks.size(); ++i) {
        ASSERT_TRUE(k.fifo.give(u.chunks[i], a.pid));
    }
    k.fifo.close();
    int status = a.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(harness::afterbanner({0, sb.read("a.txt"), "", ""}), (started + harness::generated()).console());
    EXPECT_TRUE(samebytes(sb.read("nl/nodelist.008"), u.result));
    EXPECT_EQ(without(sb, kept),
              (std::vector<std::string>{"nodelist.001", "nodelist.008", "nodelist.asc", "zone_2.001"}));
    EXPECT_EQ(without(sb, {"nodelist.001", "nodelist.008", "nodelist.asc", "zone_2.001"}), kept);
}

TEST(temporaries, runs_at_once_in_one_directory_all_succeed)
{
    harness::sandbox sb;
    withlist(sb, bignodelist(50000, 1));
    struct Case {
        std::vector<std::string> args;
        const char* result;
        std::string bytes;  // what the command makes when it runs alone
    } cases[] = {
        {{"-lis"}, "nl/nodelist.asc", ""},
        {{"-ans"}, "nl/nodelist.ans", ""},
        {{"-red", "-z", "2"}, "nl/zone_2.001", ""},
        {{"-red", "-z", "2", "-r", "20"}, "nl/reg_20.001", ""},
    };
    for (Case& c : cases) {
        ASSERT_EQ(sb.run(c.args).status, 0);
        c.bytes = sb.read(c.result);
    }
    const int n = 12;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        harness::running runs[n] = {};
        for (int i = 0; i < n; ++i) {
            runs[i].pid = harness::start(sb, cases[i % 4].args, "console" + std::to_string(i) + ".txt");
        }
        for (int i = 0; i < n; ++i) {
            int status = runs[i].wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i << ": " << status;
            std::string console = sb.read("console" + std::to_string(i) + ".txt");
            EXPECT_EQ(console.find("Fichier temporaire"), std::string::npos) << console;
        }
        for (const Case& c : cases) {
            EXPECT_TRUE(samebytes(sb.read(c.result), c.bytes)) << c.result;
        }
        EXPECT_TRUE(temporaries(sb, "nl").empty());
    }
    // Each line of the shared log is whole: a run header or a time-stamped message.
    const std::string log = harness::stamps(sb.read("tarnolex.log"));
    int headers = 0;
    for (const std::string& line : splitlines(log)) {
        headers += line == "--- Tarnolex ! DATE\n";
        EXPECT_TRUE(line == "--- Tarnolex ! DATE\n" || line.rfind("hh:mm:ss- ", 0) == 0) << line;
    }
    EXPECT_EQ(headers, 4 + 4 * n);
}

// ---- permissions ------------------------------------------------------------------

const uid_t nobody = 65534;
const gid_t nogroup = 65534;

// Runs the program as nobody:nogroup. The program is a copy inside the sandbox,
// so that the build directory need not be open to that user; the child hook
// drops root and starts the copy in place of the harness's own exec.
harness::result runasnobody(const harness::sandbox& sb, const std::vector<std::string>& args)
{
    if (!sb.exists("bin/tarnolex")) {
        sb.mkdir("bin");
        sb.copy(TARNOLEX_BIN, "bin/tarnolex");
        ::chmod(sb.path("bin/tarnolex").c_str(), 0755);
        ::chmod(sb.path("bin").c_str(), 0755);
        ::chmod(sb.dir().c_str(), 0755);
    }
    harness::runopts opts;
    opts.child = [args] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) {
            ::_exit(125);
        }
        std::vector<std::string> av{"bin/tarnolex"};
        av.insert(av.end(), args.begin(), args.end());
        harness::exec(av);
    };
    return sb.run(args, opts);
}

void own(const harness::sandbox& sb, const std::string& rel, mode_t mode)
{
    ASSERT_EQ(::chown(sb.path(rel).c_str(), nobody, nogroup), 0);
    ASSERT_EQ(::chmod(sb.path(rel).c_str(), mode), 0);
}

TEST(permissions, refusals_of_the_system_are_reported_and_lose_nothing)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs the program as nobody, which takes root";
    }
    const std::string old = bignodelist(20000, 1);
    const update u = makeupdate(old, 2);
    const std::string denied = std::strerror(EACCES);
    const harness::says noopen = harness::msg(expected::cantopen, denied);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(const harness::sandbox&)> limit;  // what nobody may not do
        int status;
        harness::says log;
    } cases[] = {
        {"read-only nodelist directory, -diff",
         {"-diff"},
         [](const harness::sandbox& sb) { own(sb, "nl", 0555); },
         255,
         harness::command("-diff") + noopen},
        {"read-only nodelist directory, -lis",
         {"-lis"},
         [](const harness::sandbox& sb) { own(sb, "nl", 0555); },
         255,
         harness::command("-lis") + harness::listing("nl/nodelist.asc") + noopen},
        {"read-only nodelist directory, -red",
         {"-red", "-z", "2"},
         [](const harness::sandbox& sb) { own(sb, "nl", 0555); },
         255,
         harness::command("-red") + harness::reducing("nl/zone_2.001") + noopen},
        {"unreadable nodediff, automatic -diff",
         {"-diff"},
         [](const harness::sandbox& sb) { own(sb, "nd/nodediff.008", 0000); },
         0,
         harness::command("-diff")},
        {"unreadable nodediff, explicit -diff",
         {"-diff", "nd/nodediff.008", "nl/nodelist.001"},
         [](const harness::sandbox& sb) { own(sb, "nd/nodediff.008", 0000); },
         255,
         harness::command("-diff") + harness::msg(expected::cantopendiff, denied)},
        {"unreadable nodelist, explicit -diff",
         {"-diff", "nd/nodediff.008", "nl/nodelist.001"},
         [](const harness::sandbox& sb) { own(sb, "nl/nodelist.001", 0200); },
         255,
         harness::command("-diff") + harness::msg(expected::cantopenlist, denied)},
        {"unreadable nodelist, -ver",
         {"-ver", "nl/nodelist.001"},
         [](const harness::sandbox& sb) { own(sb, "nl/nodelist.001", 0200); },
         255,
         harness::command("-ver") + harness::verifying("nl/nodelist.001") + noopen},
        {"unreadable nodelist, -lis",
         {"-lis"},
         [](const harness::sandbox& sb) { own(sb, "nl/nodelist.001", 0200); },
         255,
         harness::command("-lis") + noopen},
        {"unreadable nodelist directory, -diff",
         {"-diff"},
         [](const harness::sandbox& sb) { own(sb, "nl", 0333); },
         0,
         harness::command("-diff")},
        {"unreadable nodelist directory, -ans",
         {"-ans"},
         [](const harness::sandbox& sb) { own(sb, "nl", 0333); },
         0,
         harness::command("-ans") + harness::nolist("-ans")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", config);
        sb.write("tarnolex.log", "");
        own(sb, "tarnolex.log", 0644);
        sb.mkdir("nl");
        sb.mkdir("nd");
        sb.write("nl/nodelist.001", old);
        sb.write("nd/nodediff.008", u.nodediff);
        own(sb, "nl", 0755);
        c.limit(sb);
        harness::result r = runasnobody(sb, c.args);
        EXPECT_EQ(r.status, c.status) << r.console << r.errout;
        EXPECT_EQ(logged(r), c.log.log());
        EXPECT_EQ(r.errout, "");
        EXPECT_EQ(sb.list("nl"), std::vector<std::string>{"nodelist.001"});
        EXPECT_TRUE(samebytes(sb.read("nl/nodelist.001"), old));
        EXPECT_EQ(sb.read("nd/nodediff.008"), u.nodediff);
    }
}

TEST(permissions, unreadable_configuration_and_unwritable_log)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs the program as nobody, which takes root";
    }
    harness::sandbox sb;
    sb.write("tarnolex.cfg", config);
    sb.write("tarnolex.log", "earlier\n");
    sb.mkdir("nl");
    sb.write("nl/nodelist.001", bignodelist(2000, 1));
    ASSERT_EQ(::chmod(sb.path("tarnolex.cfg").c_str(), 0600), 0);  // root's alone
    harness::result r = runasnobody(sb, {"-ver", "nl/nodelist.001"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, harness::untimed(expected::cantopencfg, std::strerror(EACCES)).console());
    EXPECT_EQ(sb.read("tarnolex.log"), "earlier\n");

    // The log is root's and read-only to nobody: the run goes on, on the console only.
    ASSERT_EQ(::chmod(sb.path("tarnolex.cfg").c_str(), 0644), 0);
    r = runasnobody(sb, {"-ver", "nl/nodelist.001"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.console.find((harness::command("-ver") + harness::verification("nl/nodelist.001")).console()),
              std::string::npos)
        << r.console;
    EXPECT_EQ(sb.read("tarnolex.log"), "earlier\n");
}

// ---- damaged and absurd inputs -------------------------------------------------------

std::string garbage(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

TEST(badinput, clear_messages_and_nothing_lost)
{
    const std::string good = bignodelist(20000, 1);
    const update u = makeupdate(good, 2);
    const std::string head = good.substr(0, good.find('\n') + 1);
    const std::string mb(1 << 20, 'w');
    // A nodelist with lines of 1 MB: a comment, a node and an over-long first line.
    const std::string longrest =
        ";S " + mb + "\r\nZone,2,Z,L,S,49-0,300\r\nRegion,20,R,L,S,49-0,300\r\nHost,200,N,L,S,49-1,300\r\n,1," +
        mb + ",City,Sysop,49-1-1,300,CM\r\n,2,Two,City,Sysop,49-1-2,300\r\n\x1A";
    const std::string longlist = harness::stamped(";A Longnet Nodelist " + mb + " : ", longrest);
    const std::string longhead = longlist.substr(0, longlist.find('\n') + 1);
    const std::string longnew = ";A Longnet Nodelist of day 8 : 00000\r\n";
    const std::string longdiff = longhead + "D1\r\nA1\r\n" + longnew + "C6\r\nA1\r\n," + mb + "\r\n";

    // What the runs say, by how each one ends.
    const std::string unreaddiff =
        (harness::command("-diff") + harness::msg(expected::cantread, "nd/nodediff.008")).log();
    const std::string mismatched = (harness::command("-diff") + harness::msg(expected::mismatch)).log();
    const std::string notverified =
        (harness::command("-ver") + harness::verification("nl/nodelist.001", false)).log();
    const std::string listed = (harness::command("-lis") + harness::listing("nl/nodelist.asc")).log();
    const std::string badlist = (harness::command("-red") + harness::reducing("nl/zone_2.001") +
                                 harness::msg(expected::badheader, "nl/nodelist.001"))
                                    .log();
    const std::string cutdiff = (harness::command("-diff") + harness::generation("nl/nodelist.008") +
                                 harness::msg(expected::baddiff, "nd/nodediff.008"))
                                    .log();

    struct Case {
        const char* name;
        std::string list;  // nl/nodelist.001 ("" with nodir: none)
        std::string nodediff;
        bool diffisdir;
        std::vector<std::string> args;
        int status;
        std::string log;         // expected log lines, when not empty
        std::string newfile;     // a file the run must leave in nl/ ("" for none)
        std::string newcontent;  // and its bytes, when not empty
    } cases[] = {
        {"nodediff that is a directory, explicit",
         good,
         "",
         true,
         {"-diff", "nd/nodediff.008", "nl/nodelist.001"},
         255,
         unreaddiff,
         "",
         ""},
        {"nodediff that is a directory, automatic", good, "", true, {"-diff"}, 255, unreaddiff, "", ""},
        {"empty nodelist, -diff", "", u.nodediff, false, {"-diff"}, 255, mismatched, "", ""},
        {"empty nodelist, -ver", "", u.nodediff, false, {"-ver", "nl/nodelist.001"}, 0, notverified, "", ""},
        {"empty nodelist, -lis", "", u.nodediff, false, {"-lis"}, 0, listed, "nodelist.asc", expected::asciihead},
        {"empty nodelist, -red", "", u.nodediff, false, {"-red", "-z", "2"}, 255, badlist, "", ""},
        {"nodediff cut in the middle of an A block",
         good,
         head + "D1\r\nA1\r\n;A new\r\nC5\r\nA3\r\n,1,One\r\n,2,Tw",
         false,
         {"-diff"},
         255,
         cutdiff,
         "",
         ""},
        {"nodediff cut after the A command", good, head + "D1\r\nA1\r\n", false, {"-diff"}, 255, cutdiff, "", ""},
        {"nodediff that copies past the end", good, head + "C999999\r\n", false, {"-diff"}, 255, cutdiff, "", ""},
        {"garbage nodelist, -diff", garbage(65536, 1), u.nodediff, false, {"-diff"}, 255, mismatched, "", ""},
        {"garbage nodelist, -ver",
         garbage(65536, 1),
         u.nodediff,
         false,
         {"-ver", "nl/nodelist.001"},
         0,
         notverified,
         "",
         ""},
        {"garbage nodelist, -lis",
         garbage(65536, 1),
         u.nodediff,
         false,
         {"-lis"},
         0,
         listed,
         "nodelist.asc",
         expected::asciihead},
        {"garbage nodelist, -ans",
         garbage(65536, 1),
         u.nodediff,
         false,
         {"-ans"},
         0,
         (harness::command("-ans") + harness::listing("nl/nodelist.ans", true)).log(),
         "nodelist.ans",
         expected::ansihead + "\033[0m\n"},
        {"garbage nodelist, -red", garbage(65536, 1), u.nodediff, false, {"-red", "-z", "2"}, 255, badlist, "", ""},
        {"garbage nodediff", good, garbage(65536, 2), false, {"-diff"}, 255, mismatched, "", ""},
        {"garbage after the right first line", good, head + garbage(65536, 3), false, {"-diff"}, -1, "", "", ""},
        {"nodelist of 0x1A bytes, -ver",
         std::string(4096, '\x1A'),
         u.nodediff,
         false,
         {"-ver", "nl/nodelist.001"},
         0,
         notverified,
         "",
         ""},
        {"nodelist of 0x1A bytes, -diff",
         std::string(4096, '\x1A'),
         u.nodediff,
         false,
         {"-diff"},
         255,
         mismatched,
         "",
         ""},
        {"nodelist of 0x1A bytes, -lis",
         std::string(4096, '\x1A'),
         u.nodediff,
         false,
         {"-lis"},
         0,
         listed,
         "nodelist.asc",
         expected::asciihead},
        {"nodelist of 0x1A bytes, -red",
         std::string(4096, '\x1A'),
         u.nodediff,
         false,
         {"-red", "-z", "2"},
         255,
         badlist,
         "",
         ""},
        {"first line and 0x1A lines, C past the mark",
         "h\r\n\x1A\r\n\x1A\x1A\x1A",
         "h\r\nC2\r\n",
         false,
         {"-diff"},
         255,
         cutdiff,
         "",
         ""},
        {"lines of 1 MB, -ver",
         longlist,
         longdiff,
         false,
         {"-ver", "nl/nodelist.001"},
         0,
         (harness::command("-ver") + harness::verification("nl/nodelist.001")).log(),
         "",
         ""},
        {"lines of 1 MB, -diff",
         longlist,
         longdiff,
         false,
         {"-diff"},
         0,
         (harness::command("-diff") + harness::update("nl/nodelist.008")).log(),
         "nodelist.008",
         longnew + longrest.substr(0, longrest.size() - 1) + "," + mb + "\r\n\x1A"},
        {"lines of 1 MB, -lis",
         longlist,
         longdiff,
         false,
         {"-lis"},
         0,
         listed,
         "nodelist.asc",
         expected::asciihead + "\nNet 2:200/* (N)\n***\n|1   |" + std::string(20, 'w') +
             "|City           |Sysop               |49-1-1      |\n"
             "|2   |Two                 |City           |Sysop               |49-1-2      |\n"},
        {"lines of 1 MB, -red",
         longlist,
         longdiff,
         false,
         {"-red", "-z", "2"},
         0,
         (harness::command("-red") + harness::reduction("nl/zone_2.001", "Longnet")).log(),
         "zone_2.001",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        withlist(sb, c.list);
        if (c.diffisdir) {
            sb.mkdir("nd/nodediff.008");
        } else {
            sb.write("nd/nodediff.008", c.nodediff);
        }
        harness::result r = sb.run(c.args);
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << r.console;
        } else {
            EXPECT_TRUE(r.status == 0 || r.status == 255) << r.status;
        }
        if (!c.log.empty()) {
            EXPECT_EQ(logged(r), c.log);
        } else if (r.status == 255) {
            EXPECT_NE(logged(r).find(harness::msg(expected::baddiff, "nd/nodediff.008").log()), std::string::npos)
                << r.log;
        }
        EXPECT_EQ(r.errout, "");
        std::vector<std::string> want{"nodelist.001"};
        if (!c.newfile.empty()) {
            want.push_back(c.newfile);
            std::sort(want.begin(), want.end());
        }
        if (c.status < 0 && r.status == 0) {
            want = {"nodelist.001", "nodelist.008"};
        }
        EXPECT_EQ(sb.list("nl"), want);
        if (!c.newcontent.empty()) {
            EXPECT_TRUE(samebytes(sb.read("nl/" + c.newfile), c.newcontent));
        }
        EXPECT_TRUE(samebytes(sb.read("nl/nodelist.001"), c.list));
        if (c.newfile == "zone_2.001") {
            // The reduced nodelist states its own CRC rightly, long lines and all.
            harness::result v = sb.run({"-ver", "nl/zone_2.001"});
            EXPECT_NE(logged(v).find(harness::verification("nl/zone_2.001").log()), std::string::npos) << v.log;
        }
    }
}

TEST(badinput, garbage_configuration_runs_or_refuses_cleanly)
{
    for (unsigned seed : {4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", garbage(16384, seed));
        harness::result r = sb.run({"-diff"});
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(logged(r), (harness::command("-diff")).log());
    }
}

// A named pipe without a writer where the automatic forms take a nodelist or a
// nodediff: the run must end (a watchdog stops it otherwise) and leave nothing.
// Disabled while the program still blocks in opening such a pipe.
TEST(badinput, pipes_chosen_by_the_automatic_forms_do_not_hold_the_run)
{
    struct Case {
        const char* name;
        const char* fifo;
        std::vector<std::string> args;
    } cases[] = {
        {"nodediff, -diff", "nd/nodediff.008", {"-diff"}},
        {"nodelist, -diff", "nl/nodelist.001", {"-diff"}},
        {"nodelist, -lis", "nl/nodelist.001", {"-lis"}},
        {"nodelist, -ans", "nl/nodelist.001", {"-ans"}},
        {"nodelist, -red", "nl/nodelist.001", {"-red", "-z", "2"}},
    };
    const std::string good = bignodelist(20000, 1);
    const update u = makeupdate(good, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        withlist(sb, good).write("nd/nodediff.008", u.nodediff);
        ::unlink(sb.path(c.fifo).c_str());
        ASSERT_EQ(::mkfifo(sb.path(c.fifo).c_str(), 0644), 0);
        harness::runopts watchdog;
        watchdog.child = [] { ::alarm(30); };
        harness::result r = sb.run(c.args, watchdog);
        EXPECT_TRUE(r.status == 0 || r.status == 255) << r.status << "\n" << r.console;
        EXPECT_TRUE(temporaries(sb, "nl").empty());
        EXPECT_FALSE(sb.exists("nl/nodelist.008"));
    }
}

// A nodelist that comes through a pipe cannot be read twice: -ver takes its
// CRC from the one reading, for a right verdict and no wait.
TEST(badinput, verification_of_a_piped_nodelist)
{
    const std::string dir = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    const std::string good = harness::slurp(harness::realdata(dir + "tqwnet.325"));
    std::string bad = good;
    bad[bad.size() / 2] ^= 1;
    for (const auto& [name, bytes, verdict] :
         {std::tuple{"good", good, true}, std::tuple{"one bit changed", bad, false}}) {
        SCOPED_TRACE(name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        harness::namedpipe pipe(sb, "nodelist.325");
        harness::running p{harness::start(sb, {"-ver", "nodelist.325"}, "out.txt", [] { ::alarm(30); })};
        ASSERT_TRUE(pipe.give(bytes, p.pid));
        ASSERT_TRUE(harness::waitidle(p.pid, pipe.fd()));  // all read: the end may come
        pipe.close();
        int status = p.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(harness::afterbanner({0, sb.read("out.txt"), "", ""}),
                  (harness::command("-ver") + harness::verification("nodelist.325", verdict)).console());
    }
}

// ---- names a shell would misread ------------------------------------------------------

// Every entry of the sandbox, at any depth, whose name begins with `word`.
void findword(const std::string& dir, const std::string& word, std::vector<std::string>& found)
{
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") {
                continue;
            }
            if (n.rfind(word, 0) == 0) {
                found.push_back(dir + "/" + n);
            }
            if (e->d_type == DT_DIR) {
                findword(dir + "/" + n, word, found);
            }
        }
        ::closedir(d);
    }
}

TEST(shellnames, metacharacters_reach_the_archiver_as_plain_arguments)
{
    harness::sandbox sb;
    // The nodelist directory of the configuration: a token, so no blank (a shell
    // would read ${IFS} as one), but every other character a shell would act
    // on, and bytes beyond ASCII.
    const std::string nldir = "x;$(touch${IFS}pwned1)`touch${IFS}pwned2`'q\"|&<>\xe9\xc3\xa9*?/";
    // Directories and names on the command line, with blanks as well.
    const std::string cmddir = "my dir; $(touch pwned3) 'it''s' \"q\" \xc3\xa9/";
    const std::string cmdlist = cmddir + "node list $(touch pwned4);`touch pwned5`.001";
    const std::string cmddiff = cmddir + "node diff $(touch pwned6) && touch pwned7.008";
    sb.write("tarnolex.cfg", "nodepath " + nldir +
                                 "\ndiffpath nd/\nnodename nodelist\ndiffname nodediff\n"
                                 "tolistname nodelist\nzippack ./rec.sh\npacknew\npackred\n");
    harness::recorder(sb);
    sb.mkdir(nldir);
    sb.mkdir("nd");
    sb.mkdir(cmddir);
    const std::string old = bignodelist(20000, 1);
    const update u = makeupdate(old, 2);
    sb.write(nldir + "nodelist.001", old);
    sb.write(nldir + "other;$(touch pwned8) 'x'.001", "not a nodelist");
    sb.write("nd/nodediff.008", u.nodediff);
    sb.write(cmdlist, old);
    sb.write(cmddiff, u.nodediff);

    std::vector<std::vector<std::string>> calls;
    harness::result r = sb.run({"-diff"});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(samebytes(sb.read(nldir + "nodelist.008"), u.result));
    calls.push_back({nldir + "nodelist.z08", nldir + "nodelist.008"});

    r = sb.run({"-red", "-z", "2"});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(sb.exists(nldir + "zone_2.008"));
    calls.push_back({nldir + "zone_2.z08", nldir + "zone_2.008"});

    const std::string cmdnew = cmddir + "node list $(touch pwned4);`touch pwned5`.008";
    r = sb.run({"-diff", cmddiff, cmdlist});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(logged(r), (harness::command("-diff") + harness::update(cmdnew, true)).log());
    EXPECT_TRUE(samebytes(sb.read(cmdnew), u.result));
    calls.push_back({cmddir + "node list $(touch pwned4);`touch pwned5`.z08", cmdnew});

    r = sb.run({"-red", "-z", "2", cmdnew});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(sb.exists(cmddir + "zone_2.008"));
    calls.push_back({cmddir + "zone_2.z08", cmddir + "zone_2.008"});

    r = sb.run({"-lis", cmdlist});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(sb.exists(cmddir + "node list $(touch pwned4);`touch pwned5`.asc"));
    r = sb.run({"-ver", cmdnew});
    EXPECT_EQ(r.status, 0) << r.console;

    EXPECT_EQ(harness::calls(sb), calls);
    std::vector<std::string> found;
    findword(sb.dir(), "pwned", found);
    EXPECT_TRUE(found.empty()) << found.front();
    EXPECT_TRUE(samebytes(sb.read(nldir + "nodelist.001"), old));
    EXPECT_TRUE(samebytes(sb.read(cmdlist), old));
}

}  // namespace
