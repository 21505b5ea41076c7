// The result writer: a temporary renamed into place, the registry of
// temporaries, and a full disk.
#include "harness.h"
#include "outfile.h"
#include "tempfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace tarnolex;

TEST(outfile, commit_renames_a_complete_file_with_plain_permissions)
{
    harness::sandbox sb;
    // With umask 027 a plain 0666 file becomes 0640, the mode checked at the end; a temporary left
    // at 0600 would fail.
    mode_t old = umask(027);
    {
        // The inner scope destroys the writer before the directory is listed, so its destructor
        // must leave a committed result alone.
        outfile out;
        ASSERT_EQ(out.create(sb.path("result.012")), 0);
        std::string tmp = out.tmpname();
        // The temporary stands in the result's own directory, since a rename cannot cross file
        // systems.
        EXPECT_EQ(tmp.rfind(sb.path(".tarnolex-"), 0), 0u) << tmp;
        out.write("hello ");
        out.write(std::string(600000, 'y'));
        EXPECT_FALSE(sb.exists("result.012"));
        ASSERT_EQ(out.commit(), 0);
    }
    umask(old);
    EXPECT_EQ(sb.list(), std::vector<std::string>{"result.012"});
    EXPECT_EQ(sb.read("result.012"), "hello " + std::string(600000, 'y'));
    struct stat st;
    ASSERT_EQ(stat(sb.path("result.012").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(outfile, patch_and_case_variant_replacement)
{
    harness::sandbox sb;
    // The older file differs only in case: commit replaces its contents and keeps its spelling, so
    // no second file appears.
    sb.write("ZONE_2.005", "old contents");
    outfile out;
    ASSERT_EQ(out.create(sb.path("zone_2.005")), 0);
    out.write("head 12345\nbody\n");
    // Offset 5 is just after "head ", and five bytes replace five, so the body does not move.
    ASSERT_EQ(out.patch(5, "54321"), 0);
    ASSERT_EQ(out.commit(), 0);
    EXPECT_EQ(sb.list(), std::vector<std::string>{"ZONE_2.005"});
    EXPECT_EQ(sb.read("ZONE_2.005"), "head 54321\nbody\n");
}

TEST(outfile, abandoned_or_failed_results_leave_nothing)
{
    harness::sandbox sb;
    {
        outfile out;
        ASSERT_EQ(out.create(sb.path("a.001")), 0);
        out.write("partial");
    }  // no commit
    EXPECT_TRUE(sb.list().empty());
    sb.mkdir("b.001");
    sb.write("b.001/keep", "");
    {
        outfile out;
        EXPECT_EQ(out.create(sb.path("b.001")), -1);  // a directory stands under the name
    }
    EXPECT_EQ(sb.list(), std::vector<std::string>{"b.001"});
    outfile none;
    EXPECT_EQ(none.create(sb.path("missing-dir/c.001")), -1);
}

// Many results written one after another in one process, a result of over
// 8 MiB written in pieces of every size; a signal handler's drop removes the
// temporaries being written and nothing else.
TEST(outfile, the_registry_follows_every_temporary)
{
    harness::sandbox sb;
    std::string big;
    for (int i = 0; big.size() < (17u << 20); ++i) {
        // Runs of 0, 7919, 15838 and so on, wrapping at 300000 (i = 38 gives 922), with changing
        // letters, so that a lost or misplaced piece shows.
        big += std::string(static_cast<std::size_t>(i * 7919 % 300000), static_cast<char>('a' + i % 26));
    }
    for (int i = 0; i < 20; ++i) {
        outfile out;
        ASSERT_EQ(out.create(sb.path("r." + std::to_string(i))), 0);
        // Even numbers are committed, odd ones destroyed unfinished: ten results remain, r.0 to
        // r.18.
        if (i % 2 == 0) {
            out.write(i == 0 ? big : "done");
            ASSERT_EQ(out.commit(), 0);
        }
    }
    EXPECT_TRUE(sb.read("r.0") == big);
    outfile a, b;
    ASSERT_EQ(a.create(sb.path("a")), 0);
    ASSERT_EQ(b.create(sb.path("b")), 0);
    a.write("unfinished");
    ASSERT_EQ(a.flush(), 0);
    std::vector<std::string> names = sb.list();
    EXPECT_EQ(names.size(), 12u);  // ten results and the two temporaries
    // Called while both writers are still open, as a signal would find them.
    droptemps();
    names = sb.list();
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "r.0");
}

TEST(outfile, a_full_disk_is_reported_and_leaves_nothing)
{
    harness::sandbox sb;
    // The file size limit holds for a whole process, so a child takes it.
    pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ kills the process; ignored, it lets the write fail with an error
        // instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        outfile out;
        if (out.create(sb.path("big.001")) != 0) {
            _exit(2);
        }
        for (int i = 0; i < 100; ++i) {
            // 409600 bytes in all pass the limit of 100000; no write is checked here, so commit()
            // must report the failure.
            out.write(std::string(4096, 'z'));
        }
        // _exit runs no destructors, so the empty directory below shows that commit() itself
        // removed the temporary.
        _exit(out.commit() == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sb.list().empty());
}
