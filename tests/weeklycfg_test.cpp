// The runner's remarks on tarnolex.cfg: near-keywords in a keyword's place and keywords
// after a '#' token, as a table; the example configuration draws none; end to end once.
#include "weeklycfg.h"

#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>

namespace {

using tarnolex::weekly::cfgremarks;

// Checks the remarks on tarnolex.cfg at two levels: cfgremarks called directly on a text, then the
// runner's stderr. The direct calls cover a table of small texts and the example configuration,
// which must give an empty list. The last test adds two faulty lines to a sandbox's configuration
// and expects the remarks without any change in exit status.
TEST(cfgremarks, near_keywords_and_keywords_behind_a_hash_are_named_with_their_line)
{
    struct Case {
        const char* text;
        std::vector<std::string> said;
    };
    // Line numbers count from 1, and one line can draw several remarks, in the order of its words.
    // In "packnew # packred\npackred\n" only the first packred is named: the '#' stops counting at
    // the line's end. In the text that opens with a byte order mark, nodepath is still recognized,
    // and packnwe is named because x/ was nodepath's value and a keyword is due again.
    const Case cases[] = {
        {"nodepath nodelist/\ndifpath nodediff/\n",
         {expected::cfgline + "2: difpath n'est pas un mot-cle, ignore (diffpath ?)"}},
        {"nodenam nodelist\nAUTOCHEK\n",
         {expected::cfgline + "1: nodenam n'est pas un mot-cle, ignore (nodename ?)",
          expected::cfgline + "2: AUTOCHEK n'est pas un mot-cle, ignore (autocheck ?)"}},
        {"# zippack is unset and packnew off\n",
         {expected::cfgline + "1: zippack apres un # est lu quand meme (collez-le au #: #zippack)",
          expected::cfgline + "1: packnew apres un # est lu quand meme (collez-le au #: #packnew)"}},
        {"#packnew\n#zippack /usr/bin/zip\n", {}},           // the documented way to switch off
        {"diffname difpath\nzippack packrd\n", {}},          // values are never keywords
        {"# a remark: packed weekly, difpath aside\n", {}},  // near-keywords in remarks
        {"packnew # packred\npackred\n",                     // the '#' of its own line only
         {expected::cfgline + "1: packred apres un # est lu quand meme (collez-le au #: #packred)"}},
        {"\xEF\xBB\xBFnodepath x/ packnwe\n",
         {expected::cfgline + "1: packnwe n'est pas un mot-cle, ignore (packnew ?)"}},
        {"nodepaths x/ noindicator\n",
         {expected::cfgline + "1: nodepaths n'est pas un mot-cle, ignore (nodepath ?)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Whole lists are compared, so a missing, extra or reordered remark fails.
        EXPECT_EQ(cfgremarks(c.text), c.said);
    }
}

TEST(cfgremarks, the_example_configuration_draws_none)
{
    EXPECT_EQ(cfgremarks(harness::slurp(weeklykit::source + "/examples/tarnolex.cfg")),
              std::vector<std::string>{});
}

TEST(cfgremarks, the_runner_says_them_on_stderr_once_and_runs_as_before)
{
    harness::sandbox sb;
    weeklykit::week325(sb);
    // The expected 24 and 25 hold only while the sandbox's tarnolex.cfg has 23 lines and ends in a
    // newline.
    sb.write("tarnolex.cfg", sb.read("tarnolex.cfg") + "difpath elsewhere/\n# autocheck is on\n");
    harness::result r = weeklykit::weekly(sb, {"-z", "1337"});
    EXPECT_EQ(r.status, 0);
    // Equality, not a search: a remark said twice fails.
    EXPECT_EQ(r.errout, expected::runner + expected::cfgline +
                            "24: difpath n'est pas un mot-cle, ignore (diffpath ?)\n" + expected::runner +
                            expected::cfgline +
                            "25: autocheck apres un # est lu quand meme (collez-le au "
                            "#: #autocheck)\n");
}

}  // namespace
