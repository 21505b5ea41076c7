// The demo, scripts/demo.sh, run on the built programs: what it shows is
// tests/data/demo.txt, its scratch directory, the log's dates and the times
// masked. When the demo or a message changes, the test prints the masked
// output it got.
#include "harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The demo's output with its scratch directory (named on its first line)
// written as TMPDIR/tarnolex-demo.XXXXXX and the log's dates and times masked.
std::string masked(const std::string& out)
{
    const std::string intro = "Demo directory: ";
    if (out.rfind(intro, 0) != 0) {
        return out;
    }
    std::string work = out.substr(intro.size(), out.find('\n') - intro.size());
    std::string text = out;
    for (std::size_t at = 0; (at = text.find(work, at)) != std::string::npos;) {
        text.replace(at, work.size(), "TMPDIR/tarnolex-demo.XXXXXX");
    }
    return harness::stamps(text);
}

}  // namespace

TEST(demo, shows_the_week_of_the_runner_then_the_single_commands)
{
    harness::sandbox sb;
    sb.mkdir("bin");
    sb.mkdir("tmp");
    // the demo runs DIR/tarnolex and DIR/tarnolex-weekly (under an emulator, through it)
    for (const auto& [name, program] : {std::pair<std::string, std::string>{"tarnolex", TARNOLEX_BIN},
                                        {"tarnolex-weekly", TARNOLEX_WEEKLY_BIN}}) {
        ASSERT_EQ(::symlink(harness::startable(program).c_str(), sb.path("bin/" + name).c_str()), 0);
    }
    harness::result r = harness::command({"bash", std::string(TARNOLEX_SOURCE_DIR) + "/scripts/demo.sh"}, sb.dir(),
                                         {{"TARNOLEX_DEMO_BUILD", sb.path("bin")}, {"TMPDIR", sb.path("tmp")}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errout, "");
    EXPECT_EQ(masked(r.console), harness::slurp(std::string(TEST_DATA) + "/demo.txt"));
}
