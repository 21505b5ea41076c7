// The file layer: case-insensitive lookup, the line reader and the result writer.
#include "common.h"
#include "fileio.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

using namespace tarnolex;

// Each row pairs the name asked for with the spelling findname must return. Letter case is matched
// in the last part of the path alone: "Sub/nodediff.130" finds "NodeDiff.130", while
// "sub/nodediff.130" comes back unchanged, as does a name that matches nothing.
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
    // Only the upper-case spelling exists on disk, so this holds only if canopen looks the name up
    // as findname does.
    EXPECT_TRUE(canopen(sb.path("nodelist.123")));
    EXPECT_FALSE(canopen(sb.path("nodelist.124")));
}

TEST(findname, first_match_in_byte_order_and_relative_names)
{
    // The three names differ only in case and are created out of byte order. Upper-case letters
    // sort first, and "NODELIST" precedes "NodeList" at the second byte ('O' is 0x4F, 'o' is
    // 0x6F), so neither creation order nor directory order may decide the result.
    harness::sandbox sb;
    sb.write("NodeList.005", "b");
    sb.write("NODELIST.005", "a");
    sb.write("nODELIST.005", "c");
    EXPECT_EQ(findname(sb.path("nodelist.005")), sb.path("NODELIST.005"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(sb.dir().c_str()), 0);
    std::string relative = findname("nodelist.005");
    // The working directory belongs to the whole process, so it is restored before the result is
    // checked and before the sandbox is removed.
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
        // A string_view owns no bytes, so each line is copied before the reader is asked for the
        // next one.
        lines.emplace_back(l);
    }
    // next() returns false both at the end and on an error; failed() tells the two apart.
    EXPECT_FALSE(in.failed());
    std::vector<std::string> want = {"one\r\n", "two\n", "\n", longline + "\n", "last"};
    EXPECT_EQ(lines, want);
    in.rewind();
    ASSERT_TRUE(in.next(l));
    EXPECT_EQ(l, "one\r\n");
}

namespace {

// The lines of a text, each with its line feed; a last piece without one counts.
std::vector<std::string> reference(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        // For "a\n\nb" the steps end at 2, 3 and 4, which gives "a\n", "\n" and "b". An empty text
        // gives no lines at all.
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Everything a reader delivers, line by line.
std::vector<std::string> readall(linereader& in)
{
    std::vector<std::string> lines;
    std::string_view l;
    while (in.next(l)) {
        lines.emplace_back(l);
    }
    EXPECT_FALSE(in.failed());
    return lines;
}

}  // namespace

// Lines at the sizes where the reader moves or grows its buffer (the room for
// a line's rest, a read block, a page), read from a file and from a pipe that
// delivers them in uneven pieces.
TEST(linereader, lines_of_every_size_from_a_file_and_a_pipe)
{
    const std::size_t sizes[] = {1, 4095, 4096, 4097, 8191, 65536, 131071, 262143, 262144, 262145,
                                 300000, 524289, 1 << 20, 10, 3 * (1 << 20) + 7, 2};
    std::string text;
    for (std::size_t n : sizes) {
        for (int copy = 0; copy < 3; ++copy) {
            // A size counts the line feed, so 1 is an empty line. The letter follows from the
            // text's length so far: the first line of 4095 bytes starts at 3 and uses 'd', the
            // next starts at 4098 and uses 'q'. Copies of one size thus differ, and a repeated or
            // misplaced line shows.
            text += std::string(n - 1, static_cast<char>('a' + text.size() % 26)) + "\n";
        }
    }
    text += "last line without a line feed";
    const std::vector<std::string> want = reference(text);
    harness::sandbox sb;
    sb.write("file", text);
    linereader file;
    ASSERT_EQ(file.open(sb.path("file")), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of lines.
    EXPECT_TRUE(readall(file) == want);

    ASSERT_EQ(mkfifo(sb.path("pipe").c_str(), 0644), 0);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(sb.path("pipe").c_str(), O_WRONLY);
        // The fixed seed gives the same pieces, of 1 to 70000 bytes, on every run.
        std::mt19937 gen(7);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t n = std::min<std::size_t>(1 + gen() % 70000, text.size() - at);
            if (write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) {
                _exit(1);
            }
            at += n;
        }
        // _exit skips destructors. A normal return would run the child's copy of the sandbox
        // destructor and delete the directory under the parent.
        _exit(0);
    }
    int held = open(sb.path("pipe").c_str(), O_RDONLY);  // waits for the writer, so no early end
    linereader pipe;
    ASSERT_EQ(pipe.open(sb.path("pipe")), 0);
    // This descriptor goes only once the reader has opened the pipe, so the writer is never
    // without a reading end, which would end it with SIGPIPE.
    close(held);
    EXPECT_TRUE(readall(pipe) == want);
    waitpid(writer, nullptr, 0);
}

// Memory follows the longest line, not the file: 24 MB in lines of 1 MB keep
// the buffer near 2 MB.
TEST(linereader, memory_follows_the_longest_line)
{
    std::string text;
    for (int i = 0; i < 24; ++i) {
        // Each round adds one line of exactly 1 MiB, its two end bytes included, and one short
        // line, hence 48 lines in all.
        text += std::string((1 << 20) - 2, static_cast<char>('a' + i)) + "\r\n" + "short\r\n";
    }
    harness::sandbox sb;
    sb.write("f", text);
    linereader in;
    ASSERT_EQ(in.open(sb.path("f")), 0);
    std::size_t lines = 0, most = 0;
    std::string_view l;
    while (in.next(l)) {
        ++lines;
        most = std::max(most, in.capacity());
    }
    EXPECT_EQ(lines, 48u);
    EXPECT_LE(most, std::size_t(5) << 19);  // 2.5 MiB
}

TEST(linereader, a_directory_fails_on_reading)
{
    harness::sandbox sb;
    linereader in;
    // A directory can be opened for reading, so the error comes only with the first read. A
    // missing file already fails in open, which returns the errno value.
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
    // With this mask a file asked for with mode 0666 gets 0640, the mode checked at the end. A
    // temporary left at the private 0600 would fail that check.
    mode_t old = umask(027);
    {
        outfile out;
        ASSERT_EQ(out.create(sb.path("result.012")), 0);
        std::string tmp = out.tmpname();
        // The temporary lies in the result's own directory, where a rename cannot cross file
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
    sb.write("ZONE_2.005", "old contents");
    outfile out;
    ASSERT_EQ(out.create(sb.path("zone_2.005")), 0);
    out.write("head 12345\nbody\n");
    // "head " fills offsets 0 to 4, so the patch replaces exactly the five digits at 5 to 9 and
    // leaves the rest. The commit then replaces the existing file under its own spelling, not the
    // one asked for.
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
        // The refusal comes from create, before anything is written, and the listing below shows
        // that no temporary stays behind.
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
    // Piece lengths climb in steps of 7919 and wrap at 300000: piece 37 has 293003 bytes, piece 38
    // has 922.
    for (int i = 0; big.size() < (17u << 20); ++i) {
        big += std::string(static_cast<std::size_t>(i * 7919 % 300000), static_cast<char>('a' + i % 26));
    }
    for (int i = 0; i < 20; ++i) {
        outfile out;
        ASSERT_EQ(out.create(sb.path("r." + std::to_string(i))), 0);
        // Even rounds commit, which makes ten results; odd rounds abandon theirs when out is
        // destroyed.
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
    // The flush puts a's bytes into its temporary, so droptemps meets one file with contents and
    // one without.
    ASSERT_EQ(a.flush(), 0);
    std::vector<std::string> names = sb.list();
    EXPECT_EQ(names.size(), 12u);  // ten results and the two temporaries
    droptemps();
    names = sb.list();
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "r.0");
}

TEST(outfile, a_full_disk_is_reported_and_leaves_nothing)
{
    harness::sandbox sb;
    pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ would kill the child at the size limit; ignored, it lets the write
        // fail with an error instead. The limit is set in a child so that other tests keep theirs.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        outfile out;
        if (out.create(sb.path("big.001")) != 0) {
            _exit(2);
        }
        for (int i = 0; i < 100; ++i) {
            // The 25th block would reach 102400 bytes, past the limit of 100000. No write is
            // checked here, since commit has to report the failure.
            out.write(std::string(4096, 'z'));
        }
        // As _exit runs no destructor, the empty sandbox seen by the parent shows that the failed
        // commit removed the temporary itself.
        _exit(out.commit() == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sb.list().empty());
}
