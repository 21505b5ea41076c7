// The number reader, as "%d" reads.

#include "numbers.h"
#include <gtest/gtest.h>

using namespace tarnolex;

TEST(readnum, reads_as_percent_d_without_overflow)
{
    // Twenty digits overflow an int, so the value stops at the nearest limit. The lowest int is
    // written -2147483647 - 1 because 2147483648 does not fit an int literal.
    struct Case {
        const char* text;
        int value;
        bool digits;
    } cases[] = {
        {"123", 123, true},
        {"  42x", 42, true},
        {"+7", 7, true},
        {"-12", -12, true},
        {"\t\n 9", 9, true},
        {"", 0, false},
        {"abc", 0, false},
        {"-", 0, false},
        {"- 5", 0, false},
        {"01234", 1234, true},
        {"99999999999999999999", 2147483647, true},
        {"-99999999999999999999", -2147483647 - 1, true},
        {"12 34", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at -1, so a text without digits passes only if readnum stores 0.
        int v = -1;
        EXPECT_EQ(readnum(c.text, v), c.digits);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(readnum(c.text), c.value);
    }
}
