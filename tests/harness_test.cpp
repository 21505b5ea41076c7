// The harness itself, where a fault of its own would hang or mislead the suite.
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

// A program that ends without reading its pipe: give() fails instead of
// waiting for room that never comes.
TEST(harness, a_pipe_whose_reader_ended_is_not_waited_for)
{
    harness::sandbox sb;  // no tarnolex.cfg: the program ends at once
    harness::namedpipe pipe(sb, "nodelist.325");
    harness::running p{harness::start(sb, {"-ver", "nodelist.325"})};
    EXPECT_FALSE(pipe.give(std::string(4 << 20, 'x'), p.pid));
    int status = p.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}
