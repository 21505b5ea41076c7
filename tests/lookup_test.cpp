// The lookup of a file name regardless of letter case.
#include "harness.h"
#include "lookup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace tarnolex;

// Each pair holds the name asked for and the path expected back. Only the last part of a path is
// matched without case: "sub/nodediff.130" comes back unchanged although "Sub" exists. A name that
// matches nothing also comes back as it was asked, so the caller's own open reports the error.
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
    // In byte order 'N' comes before 'n' and 'O' before 'o', so the match must be NODELIST.005,
    // which is neither the first nor the last file written here.
    harness::sandbox sb;
    sb.write("NodeList.005", "b");
    sb.write("NODELIST.005", "a");
    sb.write("nODELIST.005", "c");
    EXPECT_EQ(findname(sb.path("nodelist.005")), sb.path("NODELIST.005"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked.
    ASSERT_EQ(chdir(sb.dir().c_str()), 0);
    std::string relative = findname("nodelist.005");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(relative, "NODELIST.005");
}

// A result is written only under a name known to be free or another file.
TEST(samefile, a_name_that_cannot_be_examined_counts_as_the_input)
{
    harness::sandbox sb;
    sb.write("nodelist.005", "x");
    sb.write("other", "y");
    // The link points to itself, so examining it fails with ELOOP, which must not be taken for a
    // missing file.
    ASSERT_EQ(::symlink("loop", sb.path("loop").c_str()), 0);
    int fd = ::open(sb.path("nodelist.005").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct Case {
        const char* name;
        bool same;
    } cases[] = {
        {"nodelist.005", true},       {"NODELIST.005", true}, {"other", false},
        {"missing", false},           {"loop", true},  // ELOOP
        {"other/nodelist.005", true},                  // ENOTDIR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(samefile(sb.path(c.name), fd), c.same);
    }
    // With no descriptor to compare against, even an unrelated file counts as the input.
    EXPECT_TRUE(samefile(sb.path("other"), -1));  // the input cannot be examined
    ::close(fd);
}
