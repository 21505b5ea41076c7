// The lookup of a file name regardless of letter case.
#include "common.h"
#include "fileio.h"
#include "harness.h"

#include <gtest/gtest.h>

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
