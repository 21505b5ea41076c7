// Directories that fail while they are read, and the 64-bit sizes of files
// and times.
#include "common.h"
#include "dirscan.h"
#include "expected.h"
#include "grammar.h"
#include "harness.h"
#include "lookup.h"
#include "messages.h"
#include "tempfiles.h"
#ifdef TARNOLEX_UNPACK
#include "unpack.h"
#endif

#include <gtest/gtest.h>

#include <dirent.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarnolex;

#ifdef TARNOLEX_WRAP_READDIR

// opendir, fdopendir and readdir are wrapped at link time (-Wl,--wrap) for
// this binary: a directory named in `failing` fails with EOVERFLOW once it has
// delivered its number of entries, as readdir fails in a 32-bit program
// without large file support on a file system whose directory offsets need 64
// bits. A name there may be a pattern (fnmatch) too; fdopendir's directory is
// known by the path that its descriptor resolves to.
namespace {

std::map<std::string, int>
    failing;               // directory (no trailing '/') or pattern -> entries delivered before the failure
std::map<DIR*, int> left;  // open directories that fail -> entries still delivered

std::string trimmed(std::string d)
{
    while (d.size() > 1 && d.back() == '/') {
        d.pop_back();
    }
    return d;
}

// Marks an open directory of `failing`'s for its failure.
void watch(DIR* d, const std::string& name)
{
    if (d == nullptr) {
        return;
    }
    for (const auto& [key, after] : failing) {
        if (key == name || ::fnmatch(key.c_str(), name.c_str(), FNM_PATHNAME) == 0) {
            left[d] = after;
            return;
        }
    }
}

bool fails(DIR* d)
{
    auto it = left.find(d);
    if (it == left.end()) {
        return false;
    }
    if (it->second == 0) {
        errno = EOVERFLOW;
        return true;
    }
    --it->second;
    return false;
}

}  // namespace

extern "C" {
DIR* __real_opendir(const char* name);
DIR* __real_fdopendir(int fd);
dirent* __real_readdir(DIR* d);
int __real_closedir(DIR* d);

DIR* __wrap_opendir(const char* name)
{
    DIR* d = __real_opendir(name);
    watch(d, trimmed(name));
    return d;
}

DIR* __wrap_fdopendir(int fd)
{
    char path[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = failing.empty() ? -1 : ::readlink(link.c_str(), path, sizeof path);
    DIR* d = __real_fdopendir(fd);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof path) {
        watch(d, std::string(path, static_cast<std::size_t>(n)));
    }
    return d;
}

dirent* __wrap_readdir(DIR* d)
{
    return fails(d) ? nullptr : __real_readdir(d);
}

int __wrap_closedir(DIR* d)
{
    left.erase(d);
    return __real_closedir(d);
}

#ifdef __GLIBC__
dirent64* __real_readdir64(DIR* d);
dirent64* __wrap_readdir64(DIR* d)
{
    return fails(d) ? nullptr : __real_readdir64(d);
}
#endif
}

namespace {

// While it lives, reading the directory fails after `after` entries.
struct readfails {
    std::string dir;
    readfails(const std::string& d, int after) : dir(trimmed(d)) { failing[dir] = after; }
    ~readfails() { failing.erase(dir); }
};

// What a scan of `dir` delivers, then how it ended (scanend) and what that said.
struct scanned {
    std::vector<std::string> names;
    int end;
    std::string said;
};

scanned scan(const std::string& dir)
{
    scanned s;
    testing::internal::CaptureStdout();
    std::string name;
    for (lookfor(&dir, &name); !name.empty(); lookfor(nullptr, &name)) {
        s.names.push_back(name);
    }
    s.end = scanend();
    s.said = testing::internal::GetCapturedStdout();
    return s;
}

}  // namespace

TEST(dirread, a_scan_cut_short_by_a_failure_is_a_read_error)
{
    harness::sandbox sb;
    sb.mkdir("nl");
    for (const char* f : {"nodelist.005", "nodelist.012", "other"}) {
        sb.write(std::string("nl/") + f, "x");
    }
    const std::string dir = sb.path("nl/");
    scanned whole = scan(dir);
    EXPECT_EQ(whole.names.size(), 5u);  // with . and ..
    EXPECT_EQ(whole.end, 0);
    EXPECT_EQ(whole.said, "");
    for (int after : {0, 1, 4}) {
        SCOPED_TRACE(after);
        readfails f(dir, after);
        scanned cut = scan(dir);
        EXPECT_EQ(cut.names.size(), static_cast<std::size_t>(after));
        EXPECT_EQ(cut.end, -1);
        EXPECT_EQ(cut.said, harness::msg(expected::cantread, dir).console());
    }
    // a directory that is not there has no entries, and that is no error
    scanned none = scan(sb.path("none/"));
    EXPECT_TRUE(none.names.empty());
    EXPECT_EQ(none.end, 0);
    EXPECT_EQ(none.said, "");
}

TEST(dirread, a_lookup_that_cannot_read_the_directory_finds_no_name)
{
    harness::sandbox sb;
    sb.write("NODELIST.005", "x");
    readfails f(sb.dir(), 0);
    errno = 0;
    EXPECT_EQ(findname(sb.path("nodelist.005")), "");
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(canopen(sb.path("nodelist.005")), -1);
    EXPECT_EQ(openfound(sb.path("nodelist.005"), O_RDONLY), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    // a name that is there needs no lookup
    EXPECT_EQ(findname(sb.path("NODELIST.005")), sb.path("NODELIST.005"));
    EXPECT_EQ(canopen(sb.path("NODELIST.005")), 1);
}

// The commands that scan the nodelist directory or look names up in it stop
// with -1 and the message: never "nothing to do" with status 0, never "no
// nodelist", never a nodediff taken for missing.
TEST(dirread, commands_stop_when_a_directory_cannot_be_read)
{
    struct Case {
        const char* what;
        const char* dir;  // the one that fails
        int after;        // entries it delivers first
        int (*command)(const args&);
        args av;
    } cases[] = {
        {"automatic -diff, the nodelist directory at once", "nl/", 0, diffparse, {"tarnolex", "-diff"}},
        {"automatic -diff, the nodelist directory at its end", "nl/", 3, diffparse, {"tarnolex", "-diff"}},
        {"automatic -diff, the nodediff looked up by its name", "nd/", 0, diffparse, {"tarnolex", "-diff"}},
        {"-lis of the newest nodelist", "nl/", 1, lisparse, {"tarnolex", "-lis"}},
        {"-ans of the newest nodelist", "nl/", 0, ansparse, {"tarnolex", "-ans"}},
        {"-red of the newest nodelist", "nl/", 3, redparse, {"tarnolex", "-red", "-z", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::sandbox sb;
        sb.mkdir("nl");
        sb.mkdir("nd");
        sb.write("nl/nodelist.005", harness::stamped(";A Test Nodelist for Friday -- Day number 5 : ",
                                                     "Zone,2,Here,There,Sysop,1-1-1,300\r\n\x1A"));
        if (std::string(c.dir) == "nd/") {  // found only by a lookup regardless of case
            sb.write("nd/NODEDIFF.012", "h\r\n");
        }
        resetglobals();
        nlpath = sb.path("nl/");
        nlname = tolist = "nodelist";
        diffp = sb.path("nd/");
        diffn = "nodediff";
        int status;
        std::string console;
        {
            readfails f(sb.path(c.dir), c.after);
            testing::internal::CaptureStdout();
            status = c.command(c.av);
            console = testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(status, -1);
        EXPECT_EQ(console,
                  (harness::command(c.av[1]) + harness::msg(expected::cantread, sb.path(c.dir))).console());
        EXPECT_EQ(sb.list("nl"), std::vector<std::string>{"nodelist.005"});
        resetglobals();
    }
}

TEST(dirread, the_sweep_removes_nothing_of_a_directory_it_cannot_read)
{
    harness::sandbox sb;
    sb.write(".tarnolex-abcdef", "");
    std::vector<std::string> swept;
    {
        readfails f(sb.dir(), 0);
        sweep(sb.dir() + "/", swept);
    }
    EXPECT_TRUE(swept.empty());
    EXPECT_TRUE(sb.exists(".tarnolex-abcdef"));
    sweep(sb.dir() + "/", swept);  // readable again: abandoned, so removed
    EXPECT_EQ(swept, std::vector<std::string>{sb.path(".tarnolex-abcdef")});
}

#ifdef TARNOLEX_UNPACK
// unar's output is looked through for the member: a listing cut short by a
// failure, even at its very end, is a read error, never "no such member" nor
// a member that may not be the first by name.
TEST(dirread, a_member_among_what_unar_wrote_that_cannot_be_listed_is_a_read_error)
{
    if (!harness::inpath("arj") || !harness::inpath("unar")) {
        GTEST_SKIP() << "arj or unar is not installed";
    }
    harness::sandbox sb;
    sb.write("NODEDIFF.332", "diff\r\n");
    ASSERT_EQ(harness::command({"arj", "a", "archive.arj", "--", "NODEDIFF.332"}, sb.dir()).status, 0);
    sb.mkdir("diff");
    char real[PATH_MAX];
    ASSERT_NE(::realpath(sb.path("diff").c_str(), real), nullptr);
    const std::string out = std::string(real) + "/.tarnolex-*/out";  // unar's output in its private directory
    struct Case {
        int after;  // entries the listing delivers first (".", ".." and the member in all)
        int status;
        std::string why, bytes;
    } cases[] = {
        {-1, 0, "", "diff\r\n"},
        {0, 7, syserr(EOVERFLOW), ""},
        {3, 7, syserr(EOVERFLOW), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        int fd = ::open(sb.path("archive.arj").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            member m;
            int status;
            {
                std::unique_ptr<readfails> f(c.after >= 0 ? new readfails(out, c.after) : nullptr);
                status = m.open(fd, archkind::arj, "nodediff", sb.path("diff/"), 1 << 20);
            }
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(m.why(), c.why);
            std::string bytes;
            char buf[64];
            for (long k; status == 0 && (k = m.read(buf, sizeof buf)) > 0;) {
                bytes.append(buf, static_cast<std::size_t>(k));
            }
            EXPECT_EQ(bytes, c.bytes);
        }
        ::close(fd);
        EXPECT_EQ(harness::temporaries(sb, "diff"), std::vector<std::string>{});
    }
}
#endif  // TARNOLEX_UNPACK

#endif  // TARNOLEX_WRAP_READDIR

// Nodelists over 2 GiB, inode numbers and directory offsets of 64-bit file
// systems, and dates after 2038 on 32-bit systems too.
TEST(largefiles, offsets_inodes_and_times_have_64_bits)
{
    EXPECT_EQ(sizeof(off_t), 8u);
    EXPECT_EQ(sizeof(ino_t), 8u);
    EXPECT_EQ(sizeof(std::time_t), 8u);
    harness::sandbox sb;
    sb.write("later", "");
    const std::time_t y2040 = 2212704000;  // 2040-02-13
    const timespec times[2] = {{y2040, 0}, {y2040, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sb.path("later").c_str(), times, 0), 0);
    struct stat st;
    ASSERT_EQ(::stat(sb.path("later").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, y2040);
}
