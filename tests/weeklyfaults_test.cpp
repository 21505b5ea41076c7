// tarnolex-weekly where a week used to be lost: runs that share directories, directories
// that cannot be read, full disks, line ends, lists of an earlier year, stale damaged
// archives, killed runs, nodediffs that make a list not newer by its header, files swapped
// in the inbound, signals, names with line feeds, and the run's record in the log.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace weeklykit;
using harness::crcholds;

// 64 << 20 is 67108864 bytes. The inbound test below holds the files in diffpath to this size, and
// its sparse files of 80 << 20 bytes lie above it. If this number grows past 80 MiB, those files
// must grow too.
const long limit = 64L << 20;

// Drops each CR wherever it stands, so "a\r\nb\r\n" becomes "a\nb\n". A text without CR comes back
// as it was.
std::string lfonly(std::string s)
{
    std::string out;
    for (char c : s) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// A text with its first occurrence of `from` replaced.
std::string with(std::string text, const std::string& from, const std::string& to)
{
    std::size_t at = text.find(from);
    // A non-fatal check: a pattern that the real data lacks fails the test with the pattern named,
    // and the text goes on unchanged. Calling replace with npos would throw std::out_of_range
    // instead.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Starts the runner in a directory of the sandbox, output into files there.
pid_t start(const harness::sandbox& sb, const std::string& cwd, const std::vector<std::string>& args,
            const std::string& out, const std::function<void()>& child = {})
{
    // Returns while the child still runs, which lets a test have two runs overlap or signal one
    // halfway. The caller owns the process and must reap it, through bounded or waitpid.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the chdir and before the hook, so the output file lands in the sandbox
        // whatever `cwd` is, and a child that gives up root in its hook already has it open.
        int fd = ::open(sb.path(out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Descriptors 1 and 2 share one open file, so both streams end up in `out` and tests look
        // for console lines and error lines in the same text. Status 126 marks a failed set-up,
        // and _exit leaves the parent's buffers and exit handlers, copied by fork, alone.
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(sb.path(cwd).c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("TMPDIR", sb.path("tmp").c_str(), 1);
        // Runs last before the exec, with output, directory and TMPDIR already in place, so it can
        // drop rights that those steps needed.
        if (child) {
            child();
        }
        harness::exec(runner(args));
    }
    return pid;
}

// Waits for a process for at most `seconds`; its status, or -1 (killed) when it ran longer.
int bounded(pid_t pid, int seconds)
{
    // A hundred polls of 10 ms to the second: bounded(pid, 20) makes at most 2000 of them. The
    // time is a little over the nominal one, since the polls themselves take time too.
    for (int i = 0; i < seconds * 100; ++i) {
        int st = 0;
        // With WNOHANG waitpid gives 0 while the child runs and its pid once, when it is reaped.
        // After that the pid must not be waited for again.
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            // Death by a signal is turned into 128 plus its number, as shells do: SIGTERM, 15,
            // gives 143. A runner that exits with 143 by itself gives the same value, so callers
            // cannot tell the two apart.
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // An exit status lies in 0 to 255, so -1 matches none that a test expects and a run that hangs
    // fails its check instead of blocking the suite. The child was reaped just before, so no
    // zombie stays behind.
    return -1;
}

// The result writer's temporaries in the directories of a run.
std::vector<std::string> strays(const harness::sandbox& sb)
{
    std::vector<std::string> found;
    for (const char* d : {"nodelist", "nodelist/old", "nodediff", "nodediff/old", "tmp"}) {
        // The old directories exist only once something was retired, and some tests have no tmp,
        // so an absent directory counts as holding no strays.
        if (!sb.exists(d)) {
            continue;
        }
        for (const std::string& n : sb.list(d)) {
            // In tmp any name is a stray, since a finished run should leave it empty. Elsewhere
            // only names that begin with .tarnolex- count: nodelist/nodelist.332 is not reported,
            // nodelist/.tarnolex-x would be.
            if (std::string(d) == "tmp" || n.rfind(".tarnolex-", 0) == 0) {
                found.push_back(std::string(d) + "/" + n);
            }
        }
    }
    return found;
}

// A small file system of its own mounted on a directory of the sandbox, filled up; unmounted
// when it goes. Mounting needs root: `ok` is false where it is refused.
struct fulldisk {
    std::string dir;
    bool ok = false;
    // Declared after the sandbox in each test, so it is destroyed first and the mount is gone
    // before the sandbox goes.
    fulldisk(const harness::sandbox& sb, const std::string& rel)
    {
        sb.mkdir(rel);
        dir = sb.path(rel);
        ok = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (ok) {
            // The buffer of 1 MiB is larger than the 64 KiB file system: the first write comes
            // back short, the next one finds no space and returns -1, which ends the loop. The
            // file stays, so tests see "filler" in the directory's list.
            std::string fill(1 << 20, 'x');
            int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
            while (::write(fd, fill.data(), fill.size()) > 0) {
            }
            ::close(fd);
        }
    }
    ~fulldisk()
    {
        // Only a mount that succeeded is undone. MNT_DETACH takes it out of the tree at once, even
        // if something still has a file open on it.
        if (ok) {
            ::umount2(dir.c_str(), MNT_DETACH);
        }
    }
};

// Packed at the first call and kept for the rest of the process, since several tests and 20 rounds
// use the same bytes. Its member has the full day, 332, while tests store it under an extension
// with a letter and the last two digits, Z32.
std::string z32()
{
    static const std::string packed = pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    return packed;
}

// ---- runs that share directories ------------------------------------------------------

TEST(weeklyfaults, two_networks_sharing_diffpath_and_inbound_started_at_once_both_do_their_week)
{
    // tqwNet and FidoNet, each with its own working directory and nodepath, one diffpath and
    // one inbound for both, started in the same instant, 20 times
    std::string tqw = pack("zip", "TQWDIFF.332", real(tqwnet + "tqwnet.d32"));
    std::string fido = pack("zip", "NODEDIFF.003", real(fidonet + "nodediff.003"));
    // A clash between two runs shows only when their steps interleave in a certain way, so one
    // round would prove little. Each round has a fresh sandbox, and nothing carries over from the
    // one before.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        harness::sandbox sb;
        for (const char* d : {"tqw", "tqw/nl", "fido", "fido/nl", "shared", "in", "tmp"}) {
            sb.mkdir(d);
        }
        // The diffpath is given as a full path because the two runs work in different directories.
        // The diffnames differ, tqwdiff and nodediff, and that is how each run tells its own files
        // from the other's in shared/ and in the inbound.
        sb.write("tqw/tarnolex.cfg",
                 "nodepath nl/ nodename nodelist diffpath " + sb.path("shared/") + " diffname tqwdiff\n");
        sb.write("fido/tarnolex.cfg",
                 "nodepath nl/ nodename nodelist diffpath " + sb.path("shared/") + " diffname nodediff\n");
        sb.copy(harness::realdata(tqwnet + "tqwnet.325"), "tqw/nl/nodelist.325");
        sb.copy(harness::realdata(fidonet + "nodelist.362"), "fido/nl/nodelist.362");
        sb.write("in/TQWDIFF.Z32", tqw);
        sb.write("in/NODEDIFF.Z03", fido);
        // Both are forked before either is waited for. Waiting for the first here would put the
        // runs one after the other and the test would check nothing about sharing.
        pid_t a = start(sb, "tqw", {"-i", sb.path("in"), "-z", "1337"}, "tqw.out");
        pid_t b = start(sb, "fido", {"-i", sb.path("in"), "-z", "2"}, "fido.out");
        // Two runs that waited for each other would come back as -1 after 60 seconds.
        EXPECT_EQ(bounded(a, 60), 0) << sb.read("tqw.out");
        EXPECT_EQ(bounded(b, 60), 0) << sb.read("fido.out");
        EXPECT_EQ(sb.read("tqw/nl/nodelist.332"), real(tqwnet + "tqwnet.332"));
        EXPECT_EQ(sb.read("fido/nl/nodelist.003"), real(fidonet + "nodelist.003"));
        EXPECT_TRUE(crcholds(sb.read("tqw/nl/zone_1337.332")));
        EXPECT_TRUE(crcholds(sb.read("fido/nl/zone_2.003")));
        // Exact lists, not a search: they also show that neither run left a temporary, a lock file
        // or an unretired nodediff in the shared directory.
        EXPECT_EQ(sb.list("shared"), std::vector<std::string>{"old"});
        EXPECT_EQ(sb.list("shared/old"), (std::vector<std::string>{"nodediff.003", "tqwdiff.332"}));
    }
}

// Here both runs want the same nodediff. The one that comes second may find it already applied and
// moved to shared/old/ by the first, and must still make its own list 332 from its own 325.
TEST(weeklyfaults, two_working_directories_of_one_network_sharing_diffpath_both_apply_its_nodediff)
{
    // two BBSes of the same sysop on tqwNet, one diffpath and one inbound, at once
    std::string z = z32();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        harness::sandbox sb;
        for (const char* d : {"a", "a/nl", "b", "b/nl", "shared", "in", "tmp"}) {
            sb.mkdir(d);
        }
        for (const char* w : {"a", "b"}) {
            sb.write(std::string(w) + "/tarnolex.cfg",
                     "nodepath nl/ nodename nodelist diffpath " + sb.path("shared/") + " diffname nodediff\n");
            sb.copy(harness::realdata(tqwnet + "tqwnet.325"), std::string(w) + "/nl/nodelist.325");
        }
        sb.write("in/NODEDIFF.Z32", z);
        pid_t a = start(sb, "a", {"-i", sb.path("in")}, "a.out");
        pid_t b = start(sb, "b", {"-i", sb.path("in")}, "b.out");
        EXPECT_EQ(bounded(a, 60), 0) << sb.read("a.out");
        EXPECT_EQ(bounded(b, 60), 0) << sb.read("b.out");
        EXPECT_EQ(sb.read("a/nl/nodelist.332"), real(tqwnet + "tqwnet.332"));
        EXPECT_EQ(sb.read("b/nl/nodelist.332"), real(tqwnet + "tqwnet.332"));
        // One file, though two runs handled the same archive: the second leaves no further copy,
        // neither here nor under another name.
        EXPECT_EQ(sb.list("shared/old"), std::vector<std::string>{"nodediff.332"});
    }
}

TEST(weeklyfaults, a_run_waits_for_another_that_changes_the_same_directory_and_signals_end_it)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        harness::sandbox sb;
        week325(sb);
        sb.mkdir("tmp");
        // Stays in the inbound through the interrupted run, so that the run after it has the same
        // week to do.
        sb.write("inbound/NODEDIFF.Z32", z32());
        // another run holds diffpath
        int held = ::open(sb.path("nodediff").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A flock belongs to the open file description, which a forked child shares. O_CLOEXEC
        // drops the child's descriptor at the exec, so the runner holds no part of the lock, and
        // the close further down releases it.
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        pid_t pid = start(sb, "", {"-i", "inbound"}, "out");
        bool waiting = false;
        for (int i = 0; i < 1000 && !waiting; ++i) {
            // The signal may only be sent once the runner says that it waits, or the test would
            // hit some other moment of the run. The file is looked for first, because the child
            // may not have created it yet. 1000 polls of 10 ms allow about 10 seconds.
            waiting = sb.exists("out") &&
                      sb.read("out").find("attend la fin d'une autre execution dans nodediff/") !=
                          std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(waiting) << sb.read("out");
        ::kill(pid, sig);
        // SIGHUP is 1, SIGINT 2 and SIGTERM 15, so the statuses are 129, 130 and 143.
        EXPECT_EQ(bounded(pid, 20), 128 + sig);
        const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        EXPECT_NE(sb.read("out").find(expected::interrupted + " " + name + "\n"), std::string::npos);
        // The "- " is the end of the time stamp that starts a log line, as in "hh:mm:ss- ". With
        // it the match is a line of its own in the log, not a piece of a longer message.
        EXPECT_NE(sb.read("tarnolex.log").find("- " + expected::interrupted + " " + name + "\n"),
                  std::string::npos);
        // released, the next run does the week
        ::close(held);
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
        // The interrupted run and the one after it are judged together: no temporary of either may
        // be left.
        EXPECT_EQ(strays(sb), std::vector<std::string>{});
    }
}

// ---- directories that cannot be read, full disks -------------------------------------

TEST(weeklyfaults, an_inbound_the_mailer_keeps_to_itself_is_status_1_with_its_cause)
{
    // Only root can give files to another user and start the runner as that user. Besides, root
    // reads a directory whatever its mode, so the refusal could not happen to a runner that kept
    // root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the runner as another user";
    }
    harness::sandbox sb;
    week325(sb);
    sb.mkdir("tmp");
    sb.write("inbound/NODEDIFF.Z32", z32());
    // the sysop's user owns the working directory; the mailer (root here) owns the inbound, 711
    const uid_t bbs = 65534;
    // The empty name is the sandbox itself, where the runner writes tarnolex.log. The inbound is
    // left out on purpose and stays with root.
    for (const char* d : {"", "nodelist", "nodediff", "tmp"}) {
        ASSERT_EQ(::chown(sb.path(d).c_str(), bbs, bbs), 0);
    }
    // 0711 lets other users pass through the directory and open a name they know, but not list it.
    // Listing fails with EACCES, whose text is the "Permission denied" expected below.
    ASSERT_EQ(::chmod(sb.path("inbound").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(sb.dir().c_str(), 0755), 0);
    pid_t pid = start(sb, "", {"-i", "inbound"}, "out", [] {
        // The group goes first: once the user is no longer root, setgid would be refused. The
        // number must be the one that was given the directories above, and 125 tells a failure
        // here from the runner's own statuses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(125);
        }
    });
    EXPECT_EQ(bounded(pid, 20), 1);
    EXPECT_NE(sb.read("out").find(expected::runner + expected::cantreadinbound + "inbound/: Permission denied\n"),
              std::string::npos)
        << sb.read("out");
    EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"nodelist.325"});
}

TEST(weeklyfaults, a_full_diffpath_is_status_1_with_the_systems_text_never_a_damaged_archive)
{
    harness::sandbox sb;
    week325(sb);
    ::rmdir(sb.path("nodediff").c_str());
    // The plain directory was removed just before because fulldisk makes it again and mounts over
    // it. Only diffpath is full: the inbound, the nodelist directory and the log still have room.
    fulldisk full(sb, "nodediff");
    if (!full.ok) {
        GTEST_SKIP() << "mounting a small file system is refused here: the full disk is not tried";
    }
    sb.write("inbound/NODEDIFF.Z32", z32());
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errout.find("No space left on device"), std::string::npos) << r.errout;
    // The whole line, from the runner's prefix to its line feed: the directory, then the file that
    // could not be written, then the system's text.
    EXPECT_NE(r.errout.find(expected::runner + expected::cantwritein +
                            "nodediff/: nodediff/nodediff.332: No space "
                            "left on device\n"),
              std::string::npos)
        << r.errout;
    // The archive itself is good. Blaming it would send the sysop after a new copy when the disk
    // is what needs room.
    EXPECT_EQ(r.errout.find(expected::cantreadarchive), std::string::npos);
    // Nothing of nodediff.332 may stay, not even cut short, or a later run could take it for a
    // nodediff that has arrived.
    EXPECT_EQ(sb.list("nodediff"), std::vector<std::string>{"filler"});
}

TEST(weeklyfaults, a_full_tmpdir_does_not_hide_a_bad_crc)
{
    harness::sandbox sb;
    week325(sb);
    std::string damaged = real(tqwnet + "tqwnet.325");
    // Flips one bit, so the length stays the same while the CRC in the first line no longer holds,
    // as a CRC catches a single wrong bit.
    damaged[5000] ^= 0x01;
    sb.write("nodelist/nodelist.325", damaged);
    fulldisk full(sb, "fulltmp");
    // without a file system to fill, a TMPDIR that is no directory at all
    std::string tmpdir = full.ok ? full.dir : sb.path("nodelist/nodelist.325");
    // The product zone_1337 is asked for so that there is work to refuse. The TMPDIR given here
    // cannot take a file in either case, yet the status must still be 3, for the CRC.
    harness::result r = weekly(sb, {"-z", "1337"}, {{"TMPDIR", tmpdir}});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.errout.find(expected::runner + "tarnolex -ver nodelist/nodelist.325: " + expected::badcrc + "\n"),
              std::string::npos);
    EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"nodelist.325"});
}

// ---- what a week brings ------------------------------------------------------------------

TEST(weeklyfaults, line_ends_that_lost_their_cr_are_named)
{
    struct Case {
        const char* name;
        bool lflist;  // the current list has LF only, else the nodediff
        int status;
        // `first` must be the whole first line of stderr, while `says` may stand anywhere in it.
        // The order matters in the first case, where both lines name the same file.
        std::string first, says;
    } cases[] = {
        // the copy at fault named where it arrived, never copied in
        {"an LF-only nodediff", false, 8, expected::runner + expected::notapplied + "inbound/NODEDIFF.003\n",
         expected::runner + expected::lfonly + "inbound/NODEDIFF.003\n"},
        {"an LF-only nodelist", true, 3, expected::runner + expected::notapplied + "nodediff/nodediff.003\n",
         expected::runner + expected::lfonly + "nodelist/nodelist.362\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
        for (const char* d : {"nodelist", "nodediff", "inbound"}) {
            sb.mkdir(d);
        }
        std::string list = real(fidonet + "nodelist.362"), diff = real(fidonet + "nodediff.003");
        // One side at a time loses its CR and the other keeps the real bytes, so the run has to
        // find out which of the two is at fault.
        sb.write("nodelist/nodelist.362", c.lflist ? lfonly(list) : list);
        sb.write("inbound/NODEDIFF.003", c.lflist ? diff : lfonly(diff));
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, c.status);
        // Takes the text up to and including the first line feed. Without one, npos + 1 wraps to 0
        // and the substring is empty, so the comparison fails rather than passing on a partial
        // line.
        EXPECT_EQ(r.errout.substr(0, r.errout.find('\n') + 1), c.first);
        EXPECT_NE(r.errout.find(c.says), std::string::npos) << r.errout;
        // A nodediff that does not fit can also be one that waits for its list. Saying so here
        // would hide the lost CR behind a message that asks for patience.
        EXPECT_EQ(r.errout.find("elle attend"), std::string::npos) << r.errout;
    }
}

TEST(weeklyfaults, a_list_of_an_earlier_year_under_the_results_name_goes_to_old_in_the_same_run)
{
    harness::sandbox sb;
    week325(sb);
    // tqwnet.332 of 2020 beside tqwnet.325 of 2025
    std::string old332 = with(real(tqwnet + "tqwnet.332"), "November 28, 2025", "November 27, 2020");
    // Both dates are day 332: 2020 is a leap year, so 27 November is 305 + 27, and in 2025 28
    // November is 304 + 28. The names alone cannot tell the two lists apart, only the year in the
    // header does.
    sb.write("nodelist/nodelist.332", old332);
    sb.write("inbound/NODEDIFF.Z32", z32());
    harness::result r = weekly(sb, {"-i", "inbound"});
    ASSERT_EQ(r.status, 0) << r.errout;
    // The order is part of the check: the old nodelist.332 has to be moved away before the result
    // is written under the same name, or it would be overwritten instead of kept in old/.
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::extracted + "inbound/NODEDIFF.Z32 (NODEDIFF.332) -> nodediff/nodediff.332",
                  expected::retired + "nodelist/nodelist.332 -> nodelist/old/",
                  expected::applied + "nodediff/nodediff.332 -> nodelist/nodelist.332",
                  expected::current + "nodelist/nodelist.332",
                  expected::retired + "nodelist/nodelist.325 -> nodelist/old/",
                  expected::retired + "nodediff/nodediff.332 -> nodediff/old/",
              }));
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
}

TEST(weeklyfaults, a_damaged_archive_beside_a_good_copy_is_reported_once_then_not)
{
    harness::sandbox sb;
    week325(sb);
    std::string good = z32();
    sb.write("inbound/NODEDIFF.A32", good);
    // A zip keeps its directory at the end, so the first half of one cannot be opened. The same
    // bytes whole, under A32, are what the week is done from.
    sb.write("inbound/NODEDIFF.Z32", good.substr(0, good.size() / 2));
    harness::result r = weekly(sb, {"-i", "inbound"});
    // The damaged copy decides the status although the list was made, as the check of nodelist.332
    // below shows.
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.errout.substr(0, r.errout.find('\n') + 1),
              expected::runner + expected::cantreadarchive + ": inbound/NODEDIFF.Z32\n");
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
    // Both archives are still in the inbound, but list 332 exists by now. The damaged one is then
    // mentioned on the console only, with an empty stderr and status 0, so it raises no alarm week
    // after week.
    for (int week = 0; week < 2; ++week) {
        r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
        EXPECT_NE(r.console.find(expected::cantreadarchive + ", sans objet: inbound/NODEDIFF.Z32\n"),
                  std::string::npos);
    }
}

// ---- nodediffs that make a list not newer by its header: each loop ends -------------------

TEST(weeklyfaults, a_list_made_by_a_nodediff_is_current_whatever_its_header_states)
{
    const std::string d32 = real(tqwnet + "tqwnet.d32"), d02 = real(tqwnet + "tqwnet.d02");
    // The dated part of a header, which occurs both in the lists and in the nodediff made from one
    // to the other: tqwnet.d02 holds the header of 360 as its first line and that of 002 as new
    // text.
    const std::string h360 = "Nodelist for Friday, December 26, 2025 -- Day",
                      h002 = "Nodelist for Friday, January 2, 2026 -- Day";
    const std::string first32 = d32.substr(0, d32.find('\n') + 1);
    struct Case {
        const char* name;
        const char* list;  // the current list, of the real data
        // Where it is set, the same text has to be taken out of the nodediff as well, because the
        // nodediff's first line must match that of the list it applies to.
        std::string from;  // its first line made dateless ("" to keep it)
        std::string diff;
        std::string made;  // the list it must make
        const char* day;
    } cases[] = {
        {"A0 followed by a header of 2099, which the program ignores", "tqwnet.325", "",
         with(d32, first32,
              first32 + "A0\r\n;A tqwnet Nodelist for Thursday, January 1, 2099 -- Day number 001 : 00000\r\n"),
         real(tqwnet + "tqwnet.332"), "332"},
        {"first lines without a date at the year end", "tqwnet.360", h360,
         with(with(d02, h360, "Nodelist -- Day"), h002, "Nodelist -- Day"),
         with(real(tqwnet + "tqwnet.002"), h002, "Nodelist -- Day"), "002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
        for (const char* d : {"nodelist", "nodediff", "inbound", "tmp"}) {
            sb.mkdir(d);
        }
        std::string list = real(tqwnet + c.list);
        // "tqwnet." is seven characters long, so "tqwnet.325" gives "325".
        std::string day = std::string(c.list).substr(7);
        sb.write("nodelist/nodelist." + day, c.from.empty() ? list : with(list, c.from, "Nodelist -- Day"));
        // c.day + 1 steps over the first digit: "332" gives NODEDIFF.Z32 and "002" gives
        // NODEDIFF.Z02. The member inside keeps all three digits.
        sb.write(std::string("inbound/NODEDIFF.Z") + (c.day + 1),
                 pack("zip", std::string("NODEDIFF.") + c.day, c.diff));
        for (int week = 0; week < 2; ++week) {  // and the week after, with the archive still there
            pid_t pid = start(sb, "", {"-i", "inbound", "-z", "1337"}, "out");
            // A runner that applied the same nodediff again and again would not end, and comes
            // back as -1 after 30 seconds.
            EXPECT_EQ(bounded(pid, 30), 0) << sb.read("out");
            EXPECT_NE(sb.read("out").find(std::string(expected::current + "nodelist/nodelist.") + c.day + "\n"),
                      std::string::npos)
                << sb.read("out");
            EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{std::string("nodelist.") + c.day, "old",
                                                                     std::string("zone_1337.") + c.day}));
            EXPECT_EQ(sb.read(std::string("nodelist/nodelist.") + c.day), c.made);
            // A loop that did end after many turns would still show here, by the lines it added to
            // the log.
            EXPECT_LT(sb.read("tarnolex.log").size(), 20000u);
        }
    }
}

// ---- the inbound: files read once --------------------------------------------------------

TEST(weeklyfaults, a_fifo_or_an_oversized_file_in_the_inbound_never_holds_or_fills_the_run)
{
    harness::sandbox sb;
    week325(sb);
    sb.mkdir("tmp");
    sb.mkdir("aside");
    // the good archive, a named pipe without a writer and a sparse file over the limit take
    // turns under the inbound's name while runs go on
    sb.write("aside/good", z32());
    ASSERT_EQ(::mkfifo(sb.path("aside/fifo").c_str(), 0644), 0);
    sb.write("aside/big", "");
    // 80 MiB, above the limit of 64. truncate only sets the length, so the file takes hardly any
    // room on the disk.
    ASSERT_EQ(::truncate(sb.path("aside/big").c_str(), 80L << 20), 0);
    std::atomic<bool> done{false};
    // (the swapper allocates nothing while it runs: the runs are forked beside it, and a
    // child must not inherit an allocator's lock)
    const std::string kinds[] = {sb.path("aside/good"), sb.path("aside/fifo"), sb.path("aside/big")};
    const std::string keep = sb.path("aside/keep"), name = sb.path("inbound/NODEDIFF.Z32");
    std::thread swapper([&] {
        // Linking first and renaming over the name swaps the file in one step, so a run does not
        // find the name half written, and the originals in aside/ stay for the next turn. The
        // kinds go round as good, fifo, big.
        for (int i = 0; !done; ++i) {
            ::link(kinds[i % 3].c_str(), keep.c_str());
            ::rename(keep.c_str(), name.c_str());
            // 300000 ns is 0.3 ms. A run then lives through many swaps, some of them between its
            // look at the name and its opening of the file.
            const struct timespec pause = {0, 300000};
            ::nanosleep(&pause, nullptr);
        }
    });
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        ::unlink(sb.path("nodediff/nodediff.332").c_str());
        pid_t pid = start(sb, "", {"-i", "inbound"}, "out");
        int status = bounded(pid, 30);
        // The outcome depends on which kind the run happened to meet, so both are right: 0 for the
        // good archive, 7 for one of the others. A run stuck on the pipe gives -1 and fails.
        EXPECT_TRUE(status == 0 || status == 7) << status << sb.read("out");
        for (const std::string& n : sb.list("nodediff")) {
            struct stat st;
            ASSERT_EQ(::stat(sb.path("nodediff/" + n).c_str(), &st), 0);
            EXPECT_LE(st.st_size, limit) << n;
        }
    }
    // Must be set before the join: the swapper leaves its loop only when it sees this flag.
    done = true;
    swapper.join();
    // each kind on its own, the week not done yet
    for (const char* kind : {"fifo", "big"}) {
        SCOPED_TRACE(kind);
        harness::sandbox one;
        week325(one);
        one.mkdir("tmp");
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(one.path("inbound/NODEDIFF.Z32").c_str(), 0644), 0);
        } else {
            one.write("inbound/NODEDIFF.Z32", "");
            ASSERT_EQ(::truncate(one.path("inbound/NODEDIFF.Z32").c_str(), 80L << 20), 0);
        }
        pid_t pid = start(one, "", {"-i", "inbound"}, "out");
        // Opening a pipe without a writer for plain reading blocks for good, so coming back at all
        // is half of the check. The other half is 7, since no good copy is there to do the week
        // from.
        EXPECT_EQ(bounded(pid, 30), 7);
        EXPECT_NE(one.read("out").find(
                      std::string(kind) == "fifo"
                          ? expected::runner + expected::notregular + ", ignore: inbound/NODEDIFF.Z32\n"
                          : expected::runner + expected::toobig + expected::adiff + ": inbound/NODEDIFF.Z32\n"),
                  std::string::npos)
            << one.read("out");
    }
}

TEST(weeklyfaults, names_with_line_feeds_are_only_data)
{
    harness::sandbox sb;
    week325(sb);
    // the member's directory holds a line feed (patched in after packing), a file of the
    // inbound too; NODEDIFF.Z39 is no real file
    std::string zip = pack("zip", "aXb/NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    // A zip holds a member's name in its local header and again in the directory at the end, and
    // both must agree. One byte replaces one byte, so lengths and offsets stay right, and a
    // patched place no longer matches, which moves the search on.
    for (std::size_t at = zip.find("aXb/"); at != std::string::npos; at = zip.find("aXb/", at)) {
        zip[at + 1] = '\n';
    }
    sb.write("inbound/NODEDIFF.Z32", zip);
    // One file whose name would look like two archives, Z39 and Z46, to code that splits a listing
    // into lines.
    sb.write("inbound/NODEDIFF.Z39\nNODEDIFF.Z46", "junk");
    harness::result r = weekly(sb, {"-i", "inbound"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    std::vector<std::string> lines = own(r.console);
    // Fatal, unlike the checks below, since those index the first two lines.
    ASSERT_GE(lines.size(), 2u);
    // a name is said on one line, whatever it holds
    EXPECT_EQ(lines[0], expected::neither + "inbound/NODEDIFF.Z39?NODEDIFF.Z46 (" + expected::noheader + ")");
    EXPECT_EQ(lines[1], expected::extracted + "inbound/NODEDIFF.Z32 (NODEDIFF.332) -> nodediff/nodediff.332");
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
}

// ---- killed runs, and the run's record ----------------------------------------------------

TEST(weeklyfaults, a_run_killed_at_any_point_leaves_nothing_the_next_run_does_not_finish)
{
    // Asks for a zone, a region and both listings, so that the kills are spread over the making of
    // the list, of the products and the retiring.
    const std::vector<std::string> args = {"-i", "inbound", "-z", "2", "-r", "2:24", "-l", "-a"};
    auto fresh = [](const harness::sandbox& sb) {
        sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
        for (const char* d : {"nodelist", "nodediff", "inbound", "tmp"}) {
            sb.mkdir(d);
        }
        sb.copy(harness::realdata(fidonet + "nodelist.362"), "nodelist/nodelist.362");
        sb.write("inbound/NODEDIFF.Z03", pack("zip", "NODEDIFF.003", real(fidonet + "nodediff.003")));
    };
    // how long a whole run takes
    harness::sandbox timing;
    fresh(timing);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(weekly(timing, args).status, 0);
    // Measured on this machine rather than fixed, so that the kill points below cover the run on a
    // slow or a fast one.
    long whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<std::string> week = {"nodelist.003", "nodelist.ans", "nodelist.asc",
                                           "old",          "reg_24.003",   "zone_2.003"};
    // Seventeen points from the start to the end of a run: if a whole run takes 80000 us, k = 4
    // kills after 20000. k = 0 may strike before the runner is even executed.
    for (int k = 0; k <= 16; ++k) {
        SCOPED_TRACE("killed after " + std::to_string(whole * k / 16) + " us");
        harness::sandbox sb;
        fresh(sb);
        pid_t pid = start(sb, "", args, "out");
        std::this_thread::sleep_for(std::chrono::microseconds(whole * k / 16));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // SIGKILL cannot be caught, so the killed run had no chance to tidy up. The same command
        // must then finish the week from whatever state it finds, with status 0.
        harness::result r = weekly(sb, args);
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(sb.list("nodelist"), week);
        EXPECT_EQ(sb.read("nodelist/nodelist.003"), real(fidonet + "nodelist.003"));
        // Compared with the run that was not killed: a product cut short must be made again, not
        // taken as done because its name exists.
        EXPECT_EQ(sb.read("nodelist/zone_2.003"), timing.read("nodelist/zone_2.003"));
        EXPECT_EQ(sb.read("nodelist/nodelist.ans"), timing.read("nodelist/nodelist.ans"));
        EXPECT_EQ(sb.list("nodelist/old"), std::vector<std::string>{"nodelist.362"});
        EXPECT_EQ(sb.list("nodediff/old"), std::vector<std::string>{"nodediff.003"});
        EXPECT_EQ(strays(sb), std::vector<std::string>{});
    }
}

TEST(weeklyfaults, the_run_is_recorded_in_the_log_under_one_header_with_one_banner)
{
    harness::sandbox sb;
    week325(sb);
    sb.write("inbound/NODEDIFF.Z32", z32());
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337", "-l"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.console.rfind(harness::banner, 0), 0u);
    EXPECT_EQ(r.console.find("Tarnolex v1.3", 1), std::string::npos);  // one banner
    std::string log = harness::stamps(sb.read("tarnolex.log"));
    EXPECT_EQ(log.rfind(harness::header, 0), 0u) << log;
    EXPECT_EQ(log.find("--- Tarnolex !", 1), std::string::npos);  // one run header
    // the console's lines, each in the log with its time stamp, in the same order
    std::string expected = harness::header;
    // The lines keep their line feed, as the comparison inside shows. The local string `expected`
    // does not get in the way of expected::pleasewait, since a name before :: is looked up among
    // namespaces and types only.
    for (const std::string& line : harness::splitlines(r.console.substr(harness::banner.size()))) {
        // This line is said on the console only, so it is left out of what the log must hold.
        if (line != expected::pleasewait + "\n") {
            expected += "hh:mm:ss- " + line;
        }
    }
    expected += "hh:mm:ss- " + expected::runner + expected::endstatus + "0\n";  // its last line, in the log only
    EXPECT_EQ(log, expected);
    EXPECT_NE(log.find("hh:mm:ss- " + expected::runner + expected::extracted +
                       "inbound/NODEDIFF.Z32 (NODEDIFF.332) -> "
                       "nodediff/nodediff.332\n"),
              std::string::npos);
    // a problem goes to stderr, and to the log beside the rest
    r = weekly(sb, {"-i", "inbound", "-z", "2"});
    // tqwNet's list has no zone 2, so that product fails and the status is 4. The week itself is
    // already done by the first run.
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(harness::stamps(sb.read("tarnolex.log"))
                  .find("hh:mm:ss- " + expected::runner + expected::failed("-red -z 2", "nodelist/nodelist.332") +
                        "\n"),
              std::string::npos);
    const std::string log2 = sb.read("tarnolex.log"), end = "- " + expected::runner + expected::endstatus + "4\n";
    // Compares the tail of the log, so the end status must be its very last line and not just
    // occur in it.
    EXPECT_EQ(log2.compare(log2.size() - end.size(), end.size(), end), 0) << log2;
}

}  // namespace
