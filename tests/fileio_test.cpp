// The file layer: case-insensitive lookup, the line reader and the result writer.
#include "common.h"
#include "fileio.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace tarnolex;

TEST(findname, matches_the_file_name_regardless_of_case)
{
    harness::sandbox sb;
    sb.write("NODELIST.123", "upper");
    sb.write("exact.txt", "");
    sb.mkdir("Sub");
    sb.write("Sub/NodeDiff.130", "");
    struct Case {
        std::string asked;
        std::string found;
    } cases[] = {
        {sb.path("nodelist.123"), sb.path("NODELIST.123")},
        {sb.path("NODELIST.123"), sb.path("NODELIST.123")},
        {sb.path("exact.txt"), sb.path("exact.txt")},
        {sb.path("Sub/nodediff.130"), sb.path("Sub/NodeDiff.130")},
        {sb.path("sub/nodediff.130"), sb.path("sub/nodediff.130")},  // the directory as written
        {sb.path("missing.001"), sb.path("missing.001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(findname(c.asked), c.found);
    }
    EXPECT_TRUE(canopen(sb.path("nodelist.123")));
    EXPECT_FALSE(canopen(sb.path("nodelist.124")));
}

TEST(findname, first_match_in_byte_order_and_relative_names)
{
    harness::sandbox sb;
    sb.write("NodeList.005", "b");
    sb.write("NODELIST.005", "a");
    sb.write("nODELIST.005", "c");
    EXPECT_EQ(findname(sb.path("nodelist.005")), sb.path("NODELIST.005"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(sb.dir().c_str()), 0);
    std::string relative = findname("nodelist.005");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(relative, "NODELIST.005");
}

TEST(linereader, lines_whole_with_their_line_ends)
{
    harness::sandbox sb;
    std::string longline(700000, 'x');  // longer than the read block
    sb.write("f", "one\r\ntwo\n\n" + longline + "\nlast");
    linereader in;
    ASSERT_EQ(in.open(sb.path("f")), 0);
    std::vector<std::string> lines;
    std::string_view l;
    while (in.next(l)) {
        lines.emplace_back(l);
    }
    EXPECT_FALSE(in.failed());
    std::vector<std::string> want = {"one\r\n", "two\n", "\n", longline + "\n", "last"};
    EXPECT_EQ(lines, want);
    in.rewind();
    ASSERT_TRUE(in.next(l));
    EXPECT_EQ(l, "one\r\n");
}

TEST(linereader, a_directory_fails_on_reading)
{
    harness::sandbox sb;
    linereader in;
    ASSERT_EQ(in.open(sb.dir()), 0);
    std::string_view l;
    EXPECT_FALSE(in.next(l));
    EXPECT_TRUE(in.failed());
    linereader none;
    EXPECT_EQ(none.open(sb.path("missing")), ENOENT);
}

TEST(outfile, commit_renames_a_complete_file_with_plain_permissions)
{
    harness::sandbox sb;
    mode_t old = umask(027);
    {
        outfile out;
        ASSERT_EQ(out.create(sb.path("result.012")), 0);
        std::string tmp = out.tmpname();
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
    sb.write("ZONE_2.005", "old contents");
    outfile out;
    ASSERT_EQ(out.create(sb.path("zone_2.005")), 0);
    out.write("head 12345\nbody\n");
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

TEST(outfile, a_full_disk_is_reported_and_leaves_nothing)
{
    harness::sandbox sb;
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        outfile out;
        if (out.create(sb.path("big.001")) != 0) {
            _exit(2);
        }
        for (int i = 0; i < 100; ++i) {
            out.write(std::string(4096, 'z'));
        }
        _exit(out.commit() == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sb.list().empty());
}
