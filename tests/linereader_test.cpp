// The block line reader: lines whole with their line ends, from files and pipes,
// memory that follows the longest line, and lines given without a read.
#include "harness.h"
#include "linereader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

using namespace tarnolex;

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

namespace {

// The lines of a text, each with its line feed; a last piece without one counts.
std::vector<std::string> reference(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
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
    const std::size_t sizes[] = {1,      4095,   4096,    4097,   8191,
                                 65536,  131071, 262143,  262144, 262145,
                                 300000, 524289, 1 << 20, 10,     3 * (1 << 20) + 7,
                                 2};
    std::string text;
    for (std::size_t n : sizes) {
        for (int copy = 0; copy < 3; ++copy) {
            text += std::string(n - 1, static_cast<char>('a' + text.size() % 26)) + "\n";
        }
    }
    text += "last line without a line feed";
    const std::vector<std::string> want = reference(text);
    harness::sandbox sb;
    sb.write("file", text);
    linereader file;
    ASSERT_EQ(file.open(sb.path("file")), 0);
    EXPECT_TRUE(readall(file) == want);

    ASSERT_EQ(mkfifo(sb.path("pipe").c_str(), 0644), 0);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(sb.path("pipe").c_str(), O_WRONLY);
        std::mt19937 gen(7);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t n = std::min<std::size_t>(1 + gen() % 70000, text.size() - at);
            if (write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) {
                _exit(1);
            }
            at += n;
        }
        _exit(0);
    }
    int held = open(sb.path("pipe").c_str(), O_RDONLY);  // waits for the writer, so no early end
    linereader pipe;
    ASSERT_EQ(pipe.open(sb.path("pipe")), 0);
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
    ASSERT_EQ(in.open(sb.dir()), 0);
    std::string_view l;
    EXPECT_FALSE(in.next(l));
    EXPECT_TRUE(in.failed());
    linereader none;
    EXPECT_EQ(none.open(sb.path("missing")), ENOENT);
}

// buffered() gives the lines whose line feed has been read, each right after
// the one before it in memory, and false at the end of what was read, where
// next() reads on; together they give every line once, in order.
TEST(linereader, buffered_lines_follow_each_other_without_a_read)
{
    std::mt19937 gen(3);
    std::string text;
    std::vector<std::string> want;
    while (text.size() < 700000) {  // a few read blocks of short lines
        std::string line(gen() % 150, 'x');
        line += gen() % 2 ? "\r\n" : "\n";
        want.push_back(line);
        text += line;
    }
    harness::sandbox sb;
    sb.write("f", text);
    linereader in;
    ASSERT_EQ(in.open(sb.path("f")), 0);
    std::vector<std::string> got;
    std::size_t runs = 0;
    std::string_view l;
    while (in.next(l)) {
        got.emplace_back(l);
        const char* after = l.data() + l.size();
        while (in.buffered(l)) {
            ASSERT_EQ(l.data(), after);
            after = l.data() + l.size();
            got.emplace_back(l);
        }
        EXPECT_EQ(l.data() + l.size(), after);  // left as the last line given
        ++runs;
    }
    EXPECT_FALSE(in.failed());
    EXPECT_TRUE(got == want);
    EXPECT_GT(runs, 1u);
    EXPECT_LT(runs, 10u);  // one run per read block, not per line
}
