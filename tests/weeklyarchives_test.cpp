// tarnolex-weekly on archives as the hubs pack them, end to end: an ARJ member kept in a
// directory is found as a ZIP's is; one volume of a multi-volume archive is said as such.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>

namespace {

using namespace weeklykit;

// Runs the weekly runner on real nodediffs packed by outside tools and checks its exit status, its
// messages and what lands in nodelist. Each test fills a sandbox, puts one archive in inbound and
// runs with -i inbound. A missing packer skips the test instead of failing it. The ARJ case must
// end in a new nodelist; the two others must end with 7 and leave nodelist as it was.
TEST(weeklyarchives, an_arj_member_in_a_directory_is_found_as_a_zips_is)
{
    if (!harness::inpath("arj") || !harness::inpath("unar")) {
        GTEST_SKIP() << "arj or unar is not installed";
    }
    harness::sandbox sb;
    week325(sb);
    sb.mkdir("pack");
    sb.mkdir("pack/sub");
    sb.write("pack/sub/NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    // Run from pack, so the member is stored as sub/NODEDIFF.332, with its directory.
    ASSERT_EQ(tool(sb, {"arj", "a", "-r", "a.arj", "sub/NODEDIFF.332"}, {}, "pack").status, 0);
    sb.write("inbound/NODEDIFF.A32", sb.read("pack/a.arj"));
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 0) << r.errout;
    EXPECT_NE(r.console.find(expected::runner + expected::extracted +
                             "inbound/NODEDIFF.A32 (NODEDIFF.332) -> nodediff/nodediff.332\n"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
}

TEST(weeklyarchives, one_volume_of_a_multi_volume_archive_is_said_as_such)
{
    if (!harness::inpath("7zz")) {
        GTEST_SKIP() << "7zz is not installed";
    }
    harness::sandbox sb;
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    for (const char* d : {"nodelist", "nodediff", "inbound", "pack"}) {
        sb.mkdir(d);
    }
    sb.copy(harness::realdata(fidonet + "nodelist.362"), "nodelist/nodelist.362");
    sb.copy(harness::realdata(fidonet + "nodediff.003"), "pack/NODEDIFF.003");
    // -mx0 stores without compressing, so the 8k volumes split the nodediff's own bytes; v.7z.001
    // is then only a first piece.
    ASSERT_EQ(tool(sb, {"7zz", "a", "-mx0", "-v8k", "v.7z", "NODEDIFF.003"}, {}, "pack").status, 0);
    sb.write("inbound/NODEDIFF.Z03", sb.read("pack/v.7z.001"));
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 7);
    EXPECT_NE(r.errout.find("archive en plusieurs volumes : ce fichier n'en est qu'un"), std::string::npos)
        << r.errout;
    // The whole listing is compared, so a partial nodelist.003 or a leftover file fails too.
    EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"nodelist.362"});
}

}  // namespace

namespace {

TEST(weeklyarchives, an_unar_that_never_ends_is_stopped_at_the_time_limit)
{
    std::string arj = weeklykit::pack("arj", "NODEDIFF.332", weeklykit::real(weeklykit::tqwnet + "tqwnet.d32"));
    if (arj.empty()) {
        GTEST_SKIP() << "arj is not installed";
    }
    harness::sandbox sb;
    weeklykit::week325(sb);
    sb.write("inbound/NODEDIFF.A32", arj);
    sb.mkdir("bin");
    // exec makes sleep take over the shell's process; otherwise stopping the shell could leave a
    // sleep running behind it.
    harness::executable(sb, "bin/unar", "#!/bin/sh\nexec sleep 1000\n");
    const char* path = std::getenv("PATH");
    // bin comes first so that this unar hides an installed one; the rest of PATH stays because the
    // script needs sleep.
    harness::result r = weeklykit::weekly(sb, {"-i", "inbound", "-t", "1"},
                                          {{"PATH", sb.path("bin") + ":" + (path != nullptr ? path : "")}});
    EXPECT_EQ(r.status, 7);
    EXPECT_NE(r.errout.find("  unar " + expected::stoppedafter + "1 secondes (-t)\n"), std::string::npos)
        << r.errout;
    EXPECT_EQ(sb.list("nodelist"), std::vector<std::string>{"nodelist.325"});
}

}  // namespace
