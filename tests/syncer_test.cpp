// The result writer's flushes beside the work: the bytes of a large result,
// patched while a flush may run, the flushes running in a thread of their
// own, and a failed flush kept for commit(), which then fails.
#include "expected.h"
#include "harness.h"
#include "outfile.h"
#include "syncer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <thread>
#include <unistd.h>

using namespace tarnolex;

namespace {

// The flushes of the writer, counted with the thread that ran them; with
// `fails` each one fails as a disk that lost the data would.
std::atomic<int> flushes{0};
std::atomic<bool> onmain{false};
std::atomic<bool> fails{false};
std::thread::id mainthread;

int countedflush(int)
{
    ++flushes;
    if (std::this_thread::get_id() == mainthread) {
        onmain = true;
    }
    if (fails) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Puts countedflush in the writer's place for a test, the real flush back after.
struct flushwatch {
    explicit flushwatch(bool failing)
    {
        flushes = 0;
        onmain = false;
        fails = failing;
        mainthread = std::this_thread::get_id();
        flushcall = countedflush;
    }
    ~flushwatch() { flushcall = ::fdatasync; }
};

// Writes three writeback steps' worth and commits; commit()'s return.
int writelarge(const harness::sandbox& sb)
{
    outfile out;
    if (out.create(sb.path("result")) != 0) {
        return -2;
    }
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 25; ++i) {
        out.write(block);
    }
    return out.commit();
}

}  // namespace

// Far more than a writeback step, in pieces of every size, the first bytes
// patched at the end: the file holds exactly what was written.
TEST(syncer, a_large_result_is_whole_after_its_flushes)
{
    std::mt19937 gen(5);
    std::string want;
    harness::sandbox sb;
    {
        outfile out;
        ASSERT_EQ(out.create(sb.path("result")), 0);
        while (want.size() < (40u << 20)) {
            std::string piece(gen() % 600000, static_cast<char>('a' + gen() % 26));
            out.write(piece);
            want += piece;
        }
        ASSERT_EQ(out.patch(0, "HEAD"), 0);
        want.replace(0, 4, "HEAD");
        ASSERT_EQ(out.commit(), 0);
    }
    EXPECT_TRUE(sb.read("result") == want);
    EXPECT_EQ(sb.list(), std::vector<std::string>{"result"});
}

// A flush that fails is told by finish(), every time after it.
TEST(syncer, a_failed_flush_is_kept)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    syncer s;
    EXPECT_EQ(s.finish(), 0);  // none started
    s.start(p[0]);             // a pipe cannot be flushed
    EXPECT_EQ(s.finish(), EINVAL);
    EXPECT_EQ(s.finish(), EINVAL);
    ::close(p[0]);
    ::close(p[1]);
}

// The writer flushes in a thread beside the work, never in its own.
TEST(syncer, a_large_result_is_flushed_by_the_thread)
{
    harness::sandbox sb;
    flushwatch watch(false);
    ASSERT_EQ(writelarge(sb), 0);
    EXPECT_GE(flushes.load(), 1);
    EXPECT_FALSE(onmain.load());
    EXPECT_EQ(sb.read("result").size(), 25u << 20);
}

// The final fsync would not see the error of a flush that failed: commit()
// must fail by the flush's error, and leave neither the result nor its temporary.
TEST(syncer, a_failed_flush_fails_the_commit)
{
    harness::sandbox sb;
    flushwatch watch(true);
    testing::internal::CaptureStdout();
    int r = writelarge(sb);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, -1);
    EXPECT_GE(flushes.load(), 1);
    EXPECT_EQ(console, expected::cantwrite + " Input/output error\n");
    EXPECT_EQ(sb.list(), std::vector<std::string>{});
}
