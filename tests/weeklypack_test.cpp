// tarnolex-weekly's archives of its new and reduced lists (packnew, packred), end to end:
// the archiver runs in the list's directory on the bare names, bounded in time, and an
// archive that is not there after it is a problem with the archiver's own words.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>

namespace {

using namespace weeklykit;

// The week 325 -> 332 with packnew, packred and this archiver.
void packweek(const harness::sandbox& sb, const std::string& zippack)
{
    week325(sb);
    sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
    sb.write("tarnolex.cfg", sb.read("tarnolex.cfg") + "packnew\npackred\n" +
                                 (zippack.empty() ? "" : "zippack " + zippack + "\n"));
}

TEST(weeklypack, the_archives_hold_the_bare_file_name)
{
    if (!harness::inpath("zip") || !harness::inpath("unzip")) {
        GTEST_SKIP() << "zip or unzip is not installed";
    }
    harness::sandbox sb;
    packweek(sb, "zip");
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    ASSERT_EQ(r.status, 0) << r.errout;
    for (const char* a : {"nodelist/nodelist.z32", "nodelist/zone_1337.z32"}) {
        SCOPED_TRACE(a);
        harness::result l = tool(sb, {"unzip", "-Z1", a});
        EXPECT_EQ(l.status, 0);
        std::string bare = std::string(a).substr(9);
        bare[bare.size() - 3] = '3';
        EXPECT_EQ(l.console, bare + "\n");
    }
    EXPECT_NE(r.console.find(expected::runner + "zippack zip:   adding: nodelist.332"), std::string::npos)
        << r.console;
}

TEST(weeklypack, an_archive_the_archiver_did_not_make_is_status_4_with_its_words)
{
    struct Case {
        const char* name;
        const char* script;  // the archiver, "" for none configured, "-" for a name not installed
        const char* why;     // in "archive non faite: nodelist/nodelist.z32 (...)"
        const char* words;   // the archiver's own line, if any
    };
    const Case cases[] = {
        {"not installed", "-", "zippack is: No such file or directory", ""},
        {"no zippack", "", "zippack manque dans tarnolex.cfg", ""},
        {"says it did", "#!/bin/sh\necho packed \"$2\"\n", "zippack ARC: statut 0", "packed nodelist.332"},
        {"fails", "#!/bin/sh\necho 'disk full' >&2\nexit 2\n", "zippack ARC: statut 2", "disk full"},
        {"an old archive left", "#!/bin/sh\ntouch -d 2001-01-01 \"$1\"\n", "zippack ARC: statut 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        std::string arc = sb.path("arc");
        std::string zippack = c.script;
        if (zippack == "-") {
            zippack = "is";
        } else if (!zippack.empty()) {
            harness::executable(sb, "arc", c.script);
            zippack = arc;
        }
        packweek(sb, zippack);
        harness::result r = weekly(sb, {"-i", "inbound"});
        EXPECT_EQ(r.status, 4);
        std::string why = c.why;
        if (why.find("ARC") != std::string::npos) {
            why.replace(why.find("ARC"), 3, arc);
        }
        // Under a user-mode emulator (qemu-user) an archiver that cannot be
        // started comes back as a child that ended with 127.
        bool said = r.errout.find(expected::runner + expected::notpacked + "nodelist/nodelist.z32 (" + why +
                                  ")\n") != std::string::npos;
        if (zippack == "is" && !said) {
            said = r.errout.find(expected::runner + expected::notpacked +
                                 "nodelist/nodelist.z32 (zippack is: statut 127)\n") != std::string::npos;
        }
        EXPECT_TRUE(said) << r.errout;
        if (*c.words != '\0') {
            EXPECT_NE(r.errout.find(expected::runner + "zippack " + zippack + ": " + c.words + "\n"),
                      std::string::npos)
                << r.errout;
        }
        EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
    }
}

TEST(weeklypack, an_archiver_that_never_ends_is_ended_at_the_time_limit)
{
    harness::sandbox sb;
    harness::executable(sb, "arc", "#!/bin/sh\nexec sleep 1000\n");
    packweek(sb, sb.path("arc"));
    harness::result r = weekly(sb, {"-i", "inbound", "-t", "1"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.errout.find(expected::runner + expected::notpacked + "nodelist/nodelist.z32 (zippack " +
                            sb.path("arc") + " " + expected::stoppedafter + "1 secondes (-t))\n"),
              std::string::npos)
        << r.errout;
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
}

}  // namespace
