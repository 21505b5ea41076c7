// The result writer's flushes beside the work: the bytes of a large result,
// patched while a flush may run, and a failed flush kept for commit().
#include "common.h"
#include "fileio.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <unistd.h>

using namespace tarnolex;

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
