// The README's quick start against the manual's, which the runner's tests
// run: the same set-up commands, and one crontab line in the README, the
// manual and both man pages.
#include "harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string source = TARNOLEX_SOURCE_DIR;

// The lines of a text that begin with one of these words.
std::vector<std::string> starting(const std::string& text, const std::vector<std::string>& words)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        for (const std::string& w : words) {
            if (line.rfind(w, 0) == 0) {
                found.push_back(line);
            }
        }
    }
    return found;
}

// A man page's text as it prints: "\-" is '-', @BINDIR@ the package's /usr/bin.
std::string printed(std::string page)
{
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
        page.erase(at, 1);
    }
    for (std::size_t at = page.find("@BINDIR@"); at != std::string::npos; at = page.find("@BINDIR@", at)) {
        page.replace(at, 8, "/usr/bin");
    }
    return page;
}

}  // namespace

TEST(readme, quick_start_and_crontab_line_are_the_manuals)
{
    const std::string readme = harness::slurp(source + "/README.md");
    const std::string doc = harness::slurp(source + "/TARNOLEX.DOC");

    // root's commands, which the manual quotes after root's prompt
    std::vector<std::string> setup = starting(readme, {"adduser ", "runuser ", "cd /home/bbs/fido && "});
    EXPECT_FALSE(setup.empty());
    for (const std::string& line : setup) {
        EXPECT_NE(doc.find("\n    # " + line), std::string::npos) << "TARNOLEX.DOC does not quote: # " << line;
    }

    std::vector<std::string> cron = starting(readme, {"15 6 * * *"});
    ASSERT_EQ(cron.size(), 1u);
    EXPECT_NE(doc.find("\n    " + cron[0] + "\n"), std::string::npos) << cron[0];
    for (const char* page : {"/tarnolex.1", "/tarnolex-weekly.1"}) {
        EXPECT_NE(printed(harness::slurp(source + page)).find("\n" + cron[0] + "\n"), std::string::npos) << page;
    }
}
