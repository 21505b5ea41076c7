// tarnolex-weekly on a full or read-only nodepath or diffpath, end to end: every write
// that fails is named with its path and the system's text, 1 for a nodediff or a
// nodelist, 4 for a product (the run goes on). A small file system is mounted where that
// is allowed; elsewhere a preloaded write fault stands for it.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

namespace {

using namespace weeklykit;

// A directory of the sandbox made to fail: a small file system mounted on it (its files
// copied in) and then filled or made read-only, or, where mounting is refused, the
// preloaded write fault. `how` is empty when neither can be had.
class faulty {
public:
    faulty(const harness::sandbox& sb, const std::string& rel, int err) : err(err)
    {
        dir = sb.path(rel);
        std::map<std::string, std::string> files;
        for (const std::string& n : sb.list(rel)) {
            files[n] = sb.read(rel + "/" + n);
        }
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0) {
            how = "a small file system";
            for (const auto& [n, bytes] : files) {
                sb.write(rel + "/" + n, bytes);
            }
            return;
        }
#ifdef TARNOLEX_WRITEFAULT
        how = "the preloaded write fault";
#endif
    }
    ~faulty()
    {
        if (how == "a small file system") {
            ::umount2(dir.c_str(), MNT_DETACH);
        }
    }
    faulty(const faulty&) = delete;
    faulty& operator=(const faulty&) = delete;

    // From now on the directory fails; what the runner's environment needs for it.
    env arm()
    {
        if (how == "a small file system") {
            if (err == EROFS) {
                EXPECT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
            } else {
                std::string fill(4096, 'x');
                int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
                while (::write(fd, fill.data(), fill.size()) > 0) {
                }
                ::close(fd);
            }
            return {};
        }
        char real[4096];
        const char* asan = std::getenv("ASAN_OPTIONS");
        env vars{{"TARNOLEX_FAULT", err == EROFS ? "EROFS" : "ENOSPC"},
                 {"TARNOLEX_FAULT_DIR", ::realpath(dir.c_str(), real) != nullptr ? real : dir},
                 {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
#ifdef TARNOLEX_WRITEFAULT
        vars["LD_PRELOAD"] = TARNOLEX_WRITEFAULT;
#endif
        return vars;
    }

    std::string how;

private:
    std::string dir;
    int err;
};

TEST(weeklydisk, a_nodediff_or_nodelist_that_cannot_be_written_is_1_with_its_path_and_the_systems_text)
{
    struct Case {
        const char* name;
        const char* dir;  // the directory that fails
        int err;
        bool zipped;  // the nodediff arrives in the inbound, else it waits in diffpath
        std::string said;
    };
    const Case cases[] = {
        {"diffpath full", "nodediff", ENOSPC, true,
         expected::cantwritein + "nodediff/: nodediff/nodediff.332: No space left on device"},
        {"diffpath read-only", "nodediff", EROFS, true,
         expected::cantwritein + "nodediff/: nodediff/nodediff.332: Read-only file system"},
        {"nodepath full", "nodelist", ENOSPC, false,
         expected::cantwritein + "nodelist/: nodelist/nodelist.332: No space left on device"},
        {"nodepath read-only", "nodelist", EROFS, false,
         expected::cantwritein + "nodelist/: nodelist/nodelist.332: Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        week325(sb);
        if (c.zipped) {
            sb.write("inbound/NODEDIFF.Z32", pack("zip", "NODEDIFF.332", real(tqwnet + "tqwnet.d32")));
        } else {
            sb.write("nodediff/nodediff.332", real(tqwnet + "tqwnet.d32"));
        }
        faulty f(sb, c.dir, c.err);
        if (f.how.empty()) {
            GTEST_SKIP() << "mounting a small file system is refused and no write fault can be preloaded here";
        }
        SCOPED_TRACE(f.how);
        harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337"}, f.arm());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errout.find(expected::runner + std::string(c.said) + "\n"), std::string::npos) << r.errout;
        EXPECT_EQ(r.errout.find("ouverture de la nodelist"), std::string::npos) << r.errout;
        EXPECT_EQ(sb.read("nodelist/nodelist.325"), real(tqwnet + "tqwnet.325"));
        EXPECT_FALSE(sb.exists("nodelist/nodelist.332"));
        for (const std::string& n : sb.list(c.dir)) {
            EXPECT_EQ(n.rfind(".tarnolex-", 0), std::string::npos) << n;
        }
    }
}

TEST(weeklydisk, a_product_that_cannot_be_written_is_4_and_the_run_goes_on_to_retire_and_its_programs)
{
    harness::sandbox sb;
    week325(sb);
    sb.write("nodediff/nodediff.332", real(tqwnet + "tqwnet.d32"));
    faulty f(sb, "nodelist", ENOSPC);
    if (f.how.empty()) {
        GTEST_SKIP() << "mounting a small file system is refused and no write fault can be preloaded here";
    }
    SCOPED_TRACE(f.how);
    ASSERT_EQ(weekly(sb, {}).status, 0);
    harness::executable(sb, "compile", "#!/bin/sh\necho \"$1\" >compiled\n");
    sb.write("nodediff/old/nodediff.325", "retired next\n");  // an old nodediff: retire still runs
    harness::result r = weekly(sb, {"-z", "1337", "-x", sb.path("compile")}, f.arm());
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.errout.find(expected::runner + expected::cantwritein +
                            "nodelist/: nodelist/zone_1337.332: No space "
                            "left on device\n"),
              std::string::npos)
        << r.errout;
    EXPECT_EQ(sb.read("compiled"), sb.path("nodelist/nodelist.332") + "\n");
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), real(tqwnet + "tqwnet.332"));
}

TEST(weeklydisk, unar_meeting_a_full_diffpath_is_named_as_such)
{
    std::string arj = pack("arj", "NODEDIFF.332", real(tqwnet + "tqwnet.d32"));
    if (arj.empty() || !harness::inpath("unar")) {
        GTEST_SKIP() << "arj or unar is not installed";
    }
    harness::sandbox sb;
    week325(sb);
    sb.write("inbound/NODEDIFF.A32", arj);
    faulty f(sb, "nodediff", ENOSPC);
    if (f.how != "a small file system") {
        GTEST_SKIP() << "mounting a small file system is refused here: unar writes past the preloaded fault";
    }
    harness::result r = weekly(sb, {"-i", "inbound"}, f.arm());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errout.find(expected::runner + expected::cantwritein + "nodediff/: No space left on device\n"),
              std::string::npos)
        << r.errout;
    EXPECT_EQ(r.errout.find(expected::cantreadarchive), std::string::npos) << r.errout;
}

}  // namespace
