// The inbound's archive reader: every archive form of the real nodediffs and
// nodelists, damaged archives, missing and oversized members, names that are
// only data, and private temporaries that never stay behind, not even after a
// signal or a SIGKILL.
#include "expected.h"
#include "harness.h"
#include "messages.h"
#include "outfile.h"
#include "unpack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tarnolex;

namespace {

const std::string tqwnet = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
const std::string fixtures = std::string(TEST_DATA) + "/archives/";
constexpr std::int64_t cap = 64 << 20;

using files = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// The archive that a packer makes of these files (their names as paths
// relative to where it runs); empty when the packer is not installed.
std::string pack(const std::string& packer, const files& in)
{
    std::vector<std::string> argv;
    std::string out;
    if (packer == "zip") {
        argv = {"zip", "-q", out = "archive.zip"};
    } else if (packer == "7z") {
        argv = {"7zz", "a", "-bd", out = "archive.7z", "--"};
    } else if (packer == "arc") {
        argv = {"arc", "a", out = "archive.arc"};
    } else if (packer == "arj") {
        argv = {"arj", "a", out = "archive.arj", "--"};
    }
    if (argv.empty() || !harness::inpath(argv[0])) {
        return "";
    }
    harness::sandbox sb;
    for (const auto& [name, bytes] : in) {
        std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            harness::command({"mkdir", "-p", "--", name.substr(0, slash)}, sb.dir());
        }
        sb.write(name, bytes);
        // zip takes a leading '-' for an option even after the archive
        argv.push_back(packer == "zip" || packer == "arc" ? "./" + name : name);
    }
    harness::result r = harness::command(argv, sb.dir());
    EXPECT_EQ(r.status, 0) << packer << ": " << r.console << r.errout;
    return sb.exists(out) ? sb.read(out) : "";
}

std::string real(const std::string& rel)
{
    return harness::slurp(harness::realdata(rel));
}

// What reading an archive gave.
struct outcome {
    int status = -1;   // open()
    std::string name;  // name()
    std::int64_t stated = -2;
    std::string bytes;  // what read() gave
    long last = 0;      // read()'s last result: 0 at the end, -1 on a failure
    std::string why;
    archkind kind = archkind::none;
    std::vector<std::string> during;  // the temporaries of the scratch directory while the member was open
};

// Reads the member base.NNN of an archive the way the runner does: the file
// opened once, its name removed before the reading (the reader never opens
// it again), the descriptor's offset left at its end; `scratch` the
// sandbox's directory "diff/".
outcome unpack(const harness::sandbox& sb, const std::string& archive, const std::string& base,
               std::int64_t limit = cap)
{
    sb.mkdir("diff");
    sb.write("arrived", archive);
    int fd = ::open(sb.path("arrived").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::unlink(sb.path("arrived").c_str());
    ::lseek(fd, 0, SEEK_END);
    outcome o;
    unsigned char head[16];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    o.kind = signature(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    {
        member m;
        o.status = m.open(fd, o.kind, base, sb.path("diff/"), limit);
        o.name = m.name();
        o.stated = m.stated();
        o.during = harness::temporaries(sb, "diff");
        if (o.status == 0) {
            char buf[100];  // small reads: the member comes in many pieces
            while ((o.last = m.read(buf, sizeof buf)) > 0) {
                o.bytes.append(buf, static_cast<std::size_t>(o.last));
            }
        }
        o.why = m.why();
    }
    ::close(fd);
    EXPECT_EQ(harness::temporaries(sb, "diff"), std::vector<std::string>{}) << "a temporary stayed behind";
    return o;
}

// Whether unar is there for ARC and ARJ.
bool unar()
{
    return harness::inpath("unar");
}

// PATH set to a directory without unar while it lives.
struct nounar {
    std::string old = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    explicit nounar(const harness::sandbox& sb)
    {
        sb.mkdir("emptybin");
        ::setenv("PATH", sb.path("emptybin").c_str(), 1);
    }
    ~nounar() { ::setenv("PATH", old.c_str(), 1); }
};

TEST(signature, each_kind_by_its_first_bytes)
{
    struct tcase {
        std::string bytes;
        archkind kind;
    };
    const tcase cases[] = {
        {std::string("PK\3\4\x14\0", 6), archkind::zip},
        {std::string("PK\5\6\0\0", 6), archkind::zip},  // an empty ZIP
        {std::string("PK\7\x08PK", 6), archkind::zip},  // a spanned ZIP
        {std::string("PK\1\2", 4), archkind::none},
        {std::string("\x1a\x01", 2), archkind::arc},
        {std::string("\x1a\x08nodediff", 10), archkind::arc},
        {std::string("\x1a\x0b", 2), archkind::arc},
        {std::string("\x1a\x00", 2), archkind::none},
        {std::string("\x1a\x0c", 2), archkind::none},
        {std::string("\x60\xea\x2a\x00", 4), archkind::arj},
        {std::string("\x60\xeb", 2), archkind::none},
        {std::string("\x28\x5f-lh5-", 7), archkind::lha},
        {std::string("\x28\x5f-lh0-", 7), archkind::lha},
        {std::string("\x28\x5f-lzs-", 7), archkind::lha},
        {std::string("\x28\x5f-lh5", 6), archkind::none},  // cut before the last '-'
        {std::string("\x28\x5f-lx5-", 7), archkind::none},
        {std::string("Rar!\x1a\x07\x00", 7), archkind::rar},
        {std::string("Rar!\x1a\x07\x01\x00", 8), archkind::rar},
        {std::string("Rar!\x1a", 5), archkind::none},
        {std::string("7z\xbc\xaf\x27\x1c\0\4", 8), archkind::sevenz},
        {std::string("7z\xbc\xaf\x27", 5), archkind::none},
        {";A FidoNet Nodelist for Friday", archkind::none},
        {"", archkind::none},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(signature(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.kind);
    }
    const std::pair<archkind, std::string> names[] = {
        {archkind::zip, "zip"}, {archkind::arc, "arc"},   {archkind::arj, "arj"}, {archkind::lha, "lha"},
        {archkind::rar, "rar"}, {archkind::sevenz, "7z"}, {archkind::none, ""},
    };
    for (const auto& [kind, name] : names) {
        EXPECT_EQ(kindname(kind), name);
    }
}

TEST(wanted, base_dot_three_digits_in_any_case_the_directory_aside)
{
    struct tcase {
        const char* member;
        const char* base;
        bool yes;
        int day;
    };
    const tcase cases[] = {
        {"nodediff.332", "nodediff", true, 332},
        {"NODEDIFF.002", "nodediff", true, 2},
        {"NodeDiff.360", "NODEDIFF", true, 360},
        {"week/51/NODEDIFF.332", "nodediff", true, 332},
        {"a\nb/NODEDIFF.332", "nodediff", true, 332},
        {"C:\\FIDO\\NODEDIFF.332", "nodediff", true, 332},  // a DOS archiver's separators
        {"-x/-diff.332", "-diff", true, 332},
        {"tqw.net.332", "tqw.net", true, 332},
        {"NODEDIFF.332\n", "nodediff", false, 0},
        {"NODEDIFF.33", "nodediff", false, 0},
        {"NODEDIFF.3321", "nodediff", false, 0},
        {"NODEDIFF.33a", "nodediff", false, 0},
        {"NODEDIFF.Z32", "nodediff", false, 0},
        {"NODEDIF.332", "nodediff", false, 0},
        {"XNODEDIFF.332", "nodediff", false, 0},
        {"NODEDIFF.332/", "nodediff", false, 0},
        {"NODEDIFF_332", "nodediff", false, 0},
        {".332", "", false, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.member);
        int day = -1;
        EXPECT_EQ(wanted(c.member, c.base, day), c.yes);
        EXPECT_EQ(day, c.yes ? c.day : -1);
    }
}

// Every form in which the real data arrives: the member's exact bytes, its
// name as stored (directory aside) and the size stated where the format
// states one; ZIP, 7z, ARC and ARJ packed now, RAR and LHA from committed
// fixtures, the FidoNet and RetroX archives as distributed.
TEST(member, every_archive_form_of_the_real_data_gives_the_exact_bytes)
{
    const std::string d32 = real(tqwnet + "tqwnet.d32"), d39 = real(tqwnet + "tqwnet.d39");
    const std::string d46 = real(tqwnet + "tqwnet.d46"), d53 = real(tqwnet + "tqwnet.d53");
    const std::string note = "The week's nodediff.\r\n";
    struct tcase {
        const char* what;
        std::string archive;
        archkind kind;
        const char* base;
        const char* name;
        std::string bytes;
        bool statesize;
    };
    const tcase cases[] = {
        {"zip, upper case", pack("zip", {{"FILE_ID.DIZ", note}, {"NODEDIFF.332", d32}}), archkind::zip, "nodediff",
         "NODEDIFF.332", d32, true},
        {"zip, lower case", pack("zip", {{"nodediff.339", d39}}), archkind::zip, "NODEDIFF", "nodediff.339", d39,
         true},
        {"7z", pack("7z", {{"README", note}, {"nodediff.353", d53}}), archkind::sevenz, "nodediff", "nodediff.353",
         d53, true},
        {"arc", pack("arc", {{"README", note}, {"nodediff.339", d39}}), archkind::arc, "nodediff", "nodediff.339",
         d39, false},
        {"arj", pack("arj", {{"README", note}, {"NODEDIFF.346", d46}}), archkind::arj, "nodediff", "NODEDIFF.346",
         d46, false},
        {"zip, of two the first in the archive", pack("zip", {{"NODEDIFF.332", d32}, {"NODEDIFF.339", d39}}),
         archkind::zip, "nodediff", "NODEDIFF.332", d32, true},
        {"arj, of two the first by name", pack("arj", {{"NODEDIFF.339", d39}, {"NODEDIFF.332", d32}}),
         archkind::arj, "nodediff", "NODEDIFF.332", d32, false},
        {"rar 4, stored", harness::slurp(fixtures + "rar4.rar"), archkind::rar, "nodediff", "NODEDIFF.332", d32,
         true},
        {"rar 5, stored, in a directory", harness::slurp(fixtures + "rar5.rar"), archkind::rar, "nodediff",
         "nodediff.339", d39, true},
        {"lha -lh0-", harness::slurp(fixtures + "lh0.lzh"), archkind::lha, "nodediff", "NODEDIFF.346", d46, true},
        {"FidoNet 2014, zip", real("fidonet/2014_node-fidonet-nodelist/nodelist.zip"), archkind::zip, "nodelist",
         "NODELIST.122", real("fidonet/2014_node-fidonet-nodelist/NODELIST.122"), true},
        {"FidoNet 2024, zip", real("fidonet/2024_gossiped/nodelist.z99"), archkind::zip, "nodelist",
         "NODELIST.299", real("fidonet/2024_gossiped/NODELIST.299"), true},
        {"RetroX, zip", real("othernets/retrox_2022/retrox.z70"), archkind::zip, "retrox", "retrox.070",
         real("othernets/retrox_2022/retrox.070"), true},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.archive.empty()) {
            std::cout << c.what << ": its packer is not installed, not tried\n";
            continue;
        }
        harness::sandbox sb;
        outcome o = unpack(sb, c.archive, c.base);
        EXPECT_EQ(o.kind, c.kind);
        if (!unar() && (c.kind == archkind::arc || c.kind == archkind::arj)) {
            EXPECT_EQ(o.status, 7);
            continue;
        }
        ASSERT_EQ(o.status, 0) << o.why;
        EXPECT_EQ(o.name, c.name);
        EXPECT_EQ(o.stated, c.statesize ? static_cast<std::int64_t>(c.bytes.size()) : -1);
        EXPECT_EQ(o.last, 0) << o.why;
        EXPECT_TRUE(o.bytes == c.bytes) << o.bytes.size() << " bytes, not " << c.bytes.size();
        EXPECT_EQ(o.why, "");
        // unar's work is done in one private directory of the scratch directory
        EXPECT_EQ(o.during.size(), c.kind == archkind::arc || c.kind == archkind::arj ? 1U : 0U);
        EXPECT_EQ(sb.list("diff"), std::vector<std::string>{});
    }
}

// A damaged archive is refused with its reader's own reason: when the
// headers are, by open() (7), when the data is, by read() (-1).
TEST(member, a_damaged_archive_is_refused_with_the_cause)
{
    const std::string d32 = real(tqwnet + "tqwnet.d32"), d39 = real(tqwnet + "tqwnet.d39");
    std::string zip = pack("zip", {{"NODEDIFF.332", d32}});
    std::string sevenz = pack("7z", {{"NODEDIFF.332", d32}});
    std::string arj = pack("arj", {{"NODEDIFF.339", d39}});
    std::string arc = pack("arc", {{"NODEDIFF.339", d39}});
    std::string rar = harness::slurp(fixtures + "rar4.rar");
    auto flipped = [](std::string s, std::size_t at) {
        if (at < s.size()) {
            s[at] = static_cast<char>(s[at] ^ 0x55);
        }
        return s;
    };
    struct tcase {
        const char* what;
        std::string archive;
        bool needsunar;
    };
    const tcase cases[] = {
        {"zip cut short", zip.substr(0, zip.size() / 2), false},
        {"zip data changed", flipped(zip, 30 + 12 + 100), false},
        {"7z cut short", sevenz.substr(0, sevenz.size() - 40), false},
        {"7z data changed", flipped(sevenz, 32 + 50), false},
        {"rar header changed", flipped(rar, 7 + 13 + 97 + 10), false},  // the second member's size
        {"rar cut short", rar.substr(0, rar.size() - 300), false},
        {"lha cut short", harness::slurp(fixtures + "lh0.lzh").substr(0, 300), false},
        {"arj cut short", arj.substr(0, arj.size() / 2), true},
        {"arj data changed", flipped(arj, arj.size() - 150), true},
        {"arc data changed", flipped(arc, arc.size() - 150), true},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.archive.empty() || (c.needsunar && !unar())) {
            std::cout << c.what << ": its packer or unar is not installed, not tried\n";
            continue;
        }
        harness::sandbox sb;
        outcome o = unpack(sb, c.archive, "nodediff");
        std::cout << c.what << ": " << o.status << ", " << o.last << ", " << o.why << "\n";
        EXPECT_TRUE(o.status == 7 || (o.status == 0 && o.last == -1)) << o.status << " " << o.last;
        EXPECT_NE(o.why, "");
        EXPECT_EQ(o.why.find("erreur inconnue"), std::string::npos);
        EXPECT_EQ(sb.list("diff"), std::vector<std::string>{});
    }
}

// An archive without base.NNN is 2, whatever else it holds; ARC and ARJ
// without unar are 7, saying that unar is needed for that kind.
TEST(member, no_such_member_or_no_unpacker)
{
    const std::string d32 = real(tqwnet + "tqwnet.d32");
    const files others = {{"NODEDIFF.Z32", d32}, {"NODEDIFF.33", d32}, {"NODELIST.332", d32}, {"x/NODEDIFF", d32}};
    for (const char* packer : {"zip", "7z", "arc", "arj"}) {
        SCOPED_TRACE(packer);
        std::string archive = pack(packer, std::string(packer) == "arc" ? files{{"NODEDIFF.Z32", d32}} : others);
        if (archive.empty() || ((std::string(packer) == "arc" || std::string(packer) == "arj") && !unar())) {
            continue;
        }
        harness::sandbox sb;
        outcome o = unpack(sb, archive, "nodediff");
        EXPECT_EQ(o.status, 2) << o.why;
        EXPECT_EQ(o.why, "");
        EXPECT_EQ(o.name, "");
    }
    for (const char* packer : {"arc", "arj"}) {
        std::string archive = pack(packer, {{"NODEDIFF.332", d32}});
        if (archive.empty()) {
            continue;
        }
        harness::sandbox sb;
        nounar hide(sb);
        outcome o = unpack(sb, archive, "nodediff");
        EXPECT_EQ(o.status, 7);
        EXPECT_EQ(o.why,
                  std::string("pas de programme pour extraire les archives ") + packer + ": installez unar");
        EXPECT_EQ(o.during, std::vector<std::string>{});
    }
    harness::sandbox sb;
    outcome o = unpack(sb, ";A FidoNet Nodelist\r\n", "nodediff");
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.why, "format d'archive inconnu");
}

// A member over the limit, whatever the archive states: read() gives at most
// the limit, then fails saying so; exactly the limit is read whole. unar's
// files stop a byte past the limit; an archive for unar that is itself over
// the limit, or a 7z or RAR archive with more before the member, is refused
// by open() for the same reason.
TEST(member, a_member_over_the_limit_is_refused)
{
    const std::string d32 = real(tqwnet + "tqwnet.d32");
    const std::int64_t size = static_cast<std::int64_t>(d32.size());
    std::vector<std::pair<std::string, std::string>> archives = {
        {"zip", pack("zip", {{"NODEDIFF.332", d32}})},
        {"7z", pack("7z", {{"NODEDIFF.332", d32}})},
        {"rar", harness::slurp(fixtures + "rar4.rar")},
    };
    if (unar()) {
        archives.push_back({"arj", pack("arj", {{"NODEDIFF.332", d32}})});
        archives.push_back({"arc", pack("arc", {{"NODEDIFF.332", d32}})});
    }
    for (const auto& [packer, archive] : archives) {
        SCOPED_TRACE(packer);
        if (archive.empty()) {
            continue;
        }
        for (std::int64_t limit : {size - 1, std::int64_t(100), std::int64_t(0)}) {
            SCOPED_TRACE(limit);
            harness::sandbox sb;
            outcome o = unpack(sb, archive, "nodediff", limit);
            // the copy for unar, and what RAR unpacks before the member (the
            // fixture's README.TXT of 56 bytes), are held to the limit by open()
            bool early = ((packer == "arj" || packer == "arc") &&
                          static_cast<std::int64_t>(archive.size()) > limit) ||
                         (packer == "rar" && limit < 56);
            ASSERT_EQ(o.status, early ? 7 : 0) << o.why;
            EXPECT_EQ(o.last, early ? 0 : -1);
            EXPECT_LE(static_cast<std::int64_t>(o.bytes.size()), limit);
            EXPECT_EQ(o.why, expected::stoppedat + std::to_string(limit) + " octets");
        }
        harness::sandbox sb;
        outcome o = unpack(sb, archive, "nodediff", size);
        EXPECT_EQ(o.last, 0) << o.why;
        EXPECT_TRUE(o.bytes == d32);
    }
}

// 7z unpacks a solid block's members in turn to reach the one wanted: what
// comes before it counts against the limit too, so that a few bytes of
// archive cannot keep a run unpacking for long (a block of zeros packs some
// 7,000 to 1). The member itself is then not read.
TEST(member, what_is_unpacked_before_the_member_counts_against_the_limit)
{
    const std::string d53 = real(tqwnet + "tqwnet.d53");
    std::string sevenz = pack("7z", {{"README", std::string(5000, 'x')}, {"nodediff.353", d53}});
    if (sevenz.empty()) {
        GTEST_SKIP() << "7zz is not installed";
    }
    for (std::int64_t limit : {std::int64_t(4999), std::int64_t(5000)}) {
        SCOPED_TRACE(limit);
        harness::sandbox sb;
        outcome o = unpack(sb, sevenz, "nodediff", limit);
        if (limit < 5000) {
            EXPECT_EQ(o.status, 7);
            EXPECT_EQ(o.why, expected::stoppedat + "4999 octets");
        } else {
            ASSERT_EQ(o.status, 0) << o.why;
            EXPECT_TRUE(o.bytes == d53);
        }
    }
}

// unar unpacks every member that may be the one wanted, each held to the
// limit: what it writes in all is held to it too, so that many members of a
// few bytes packed cannot fill the disk.
TEST(member, what_unar_writes_in_all_is_held_to_the_limit)
{
    const std::string x(3000, 'x');
    std::string arj = pack("arj", {{"NODEDIFF.001", x}, {"NODEDIFF.002", x}, {"NODEDIFF.003", x}});
    if (arj.empty() || !unar()) {
        GTEST_SKIP() << "arj or unar is not installed";
    }
    for (std::int64_t limit : {std::int64_t(5000), std::int64_t(9000)}) {
        SCOPED_TRACE(limit);
        harness::sandbox sb;
        outcome o = unpack(sb, arj, "nodediff", limit);
        if (limit < 9000) {
            EXPECT_EQ(o.status, 7);
            EXPECT_EQ(o.why, expected::stoppedat + "5000 octets");
        } else {
            ASSERT_EQ(o.status, 0) << o.why;
            EXPECT_EQ(o.name, "NODEDIFF.001");
            EXPECT_TRUE(o.bytes == x);
        }
    }
    // an unar still writing is stopped there, not waited for
    harness::sandbox sb;
    sb.mkdir("bin");
    harness::executable(
        sb, "bin/unar",
        "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8; do head -c 1000 /dev/zero >\"$8/NODEDIFF.00$i\"; done\n"
        "sleep 5 </dev/null >/dev/null 2>&1\ntouch \"" +
            sb.path("unar.finished") + "\"\n");
    std::string old = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (sb.path("bin") + ":" + old).c_str(), 1);
    outcome o = unpack(sb, arj, "nodediff", 5000);
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.why, expected::stoppedat + "5000 octets");
    EXPECT_FALSE(sb.exists("unar.finished"));
}

// A member's name is only data: line feeds, a leading '-' and directory parts
// are looked past to the base name, and nothing is made under any of them.
TEST(member, names_are_only_data)
{
    const std::string d32 = real(tqwnet + "tqwnet.d32");
    struct tcase {
        const char* packer;
        const char* path;  // the member as the packer stores it
        const char* base;
        int status;
        const char* name;
    };
    const tcase cases[] = {
        {"zip", "a\nb/NODEDIFF.332", "nodediff", 0, "NODEDIFF.332"},
        {"zip", "-x/nodediff.332", "nodediff", 0, "nodediff.332"},
        {"zip", "-DIFF.332", "-diff", 0, "-DIFF.332"},
        {"zip", "NODEDIFF.332\n", "nodediff", 2, ""},
        {"zip", "\nNODEDIFF.332", "nodediff", 2, ""},
        {"zip", "NODEDIFF.332/x", "nodediff", 2, ""},
        {"7z", "a\nb/NODEDIFF.332", "nodediff", 0, "NODEDIFF.332"},
        {"7z", "-x/-DIFF.332", "-diff", 0, "-DIFF.332"},
        // (ARJ of Unix stores '/' not marked as a separator: unar makes it '_')
        {"arj", "-DIFF.332", "-diff", 0, "-DIFF.332"},
        {"arj", "a\nNODEDIFF.332", "nodediff", 2, ""},
        {"arj", "NODEDIFF.332\n", "nodediff", 2, ""},
        {"arc", "-DIFF.332", "-diff", 0, "-DIFF.332"},
    };
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    for (const tcase& c : cases) {
        SCOPED_TRACE(std::string(c.packer) + " " + c.path);
        std::string archive = pack(c.packer, {{c.path, d32}});
        if (archive.empty() || ((std::string(c.packer) == "arc" || std::string(c.packer) == "arj") && !unar())) {
            continue;
        }
        harness::sandbox sb;
        ASSERT_EQ(::chdir(sb.dir().c_str()), 0);  // a name taken for a path would show here
        outcome o = unpack(sb, archive, c.base);
        ASSERT_EQ(::chdir(cwd), 0);
        EXPECT_EQ(o.status, c.status) << o.why;
        EXPECT_EQ(o.name, c.name);
        if (c.status == 0) {
            EXPECT_TRUE(o.bytes == d32);
        }
        EXPECT_EQ(sb.list(), std::vector<std::string>{"diff"});
        EXPECT_EQ(sb.list("diff"), std::vector<std::string>{});
    }
}

// Where unar cannot work: a scratch directory that is not there or a copy
// that does not fit (1, the system's text), nothing left behind.
TEST(member, a_scratch_directory_that_cannot_be_written_is_1)
{
    std::string arj = pack("arj", {{"NODEDIFF.339", real(tqwnet + "tqwnet.d39")}});
    if (arj.empty() || !unar()) {
        GTEST_SKIP() << "arj or unar is not installed";
    }
    harness::sandbox sb;
    sb.write("arj", arj);
    int fd = ::open(sb.path("arj").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        member m;
        EXPECT_EQ(m.open(fd, archkind::arj, "nodediff", sb.path("none/"), cap), 1);
        EXPECT_EQ(m.why(), syserr(ENOENT));
    }
    sb.mkdir("diff");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // a file system with room for 100 bytes a file
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
            100, RLIM_INFINITY
        };
        ::setrlimit(RLIMIT_FSIZE, &lim);
        bool right;
        {
            member m;
            right = m.open(fd, archkind::arj, "nodediff", sb.path("diff/"), cap) == 1 && m.why() == syserr(EFBIG);
        }
        ::_exit(right ? 0 : 1);
    }
    int status;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(sb.list("diff"), std::vector<std::string>{});
    ::close(fd);
}

// A tar whose first member's name begins with the bytes that mark an ARC
// archive: it comes to unar, which reads whatever format it recognises, with
// the directories, modes and links such an archive may hold. `then` are tar's
// arguments for what follows, appended with tar's options `opts`.
std::string tarasarc(const harness::sandbox& sb, const std::vector<std::string>& opts, const std::string& then)
{
    if (!harness::inpath("tar")) {
        return "";
    }
    sb.write(std::string("\x1a\x01", 2) + "x", "README\r\n");
    harness::result r = harness::command({"tar", "--format=ustar", "-cf", "t.tar",
                                          std::string("\x1a\x01", 2) + "x"},
                                         sb.dir());
    std::vector<std::string> argv = {"tar", "--format=ustar"};
    argv.insert(argv.end(), opts.begin(), opts.end());
    argv.insert(argv.end(), {"-rf", "t.tar", then});
    harness::result a = harness::command(argv, sb.dir());
    EXPECT_EQ(r.status + a.status, 0) << r.errout << a.errout;
    return sb.read("t.tar");
}

// What unar writes leaves nothing behind, however an archive lays it out: a
// tree deeper than a directory is looked into, a directory without the
// owner's rights. Such a directory is unremovable to anyone but root: the
// reading is done as nobody when the test runs as root.
TEST(member, what_unar_wrote_goes_whatever_its_layout)
{
    if (!unar()) {
        GTEST_SKIP() << "unar is not installed";
    }
    const std::string d32 = real(tqwnet + "tqwnet.d32");
    std::string deep;
    for (int i = 0; i < 40; ++i) {
        deep += "a/";
    }
    struct tcase {
        const char* what;
        std::string dir;  // the member's directory, made before tar runs
        std::vector<std::string> opts;
        int status;  // of open()
    };
    const tcase cases[] = {
        {"40 levels deep", deep, {}, 2},  // looked for 16 levels down only
        // (not searchable where it lies, the member is not found)
        {"a directory of mode 600", "nodediff.009/", {"--mode=600"}, 2},
        {"a directory of mode 000", "nodediff.009/", {"--mode=000"}, 2},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        harness::sandbox src;
        harness::command({"mkdir", "-p", "--", c.dir}, src.dir());
        src.write(c.dir + "NODEDIFF.332", d32);
        std::string archive = tarasarc(src, c.opts, c.dir.substr(0, c.dir.find('/')));
        ASSERT_FALSE(archive.empty());
        harness::sandbox sb;
        sb.mkdir("diff");
        sb.write("arrived", archive);
        int fd = ::open(sb.path("arrived").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chmod(sb.dir().c_str(), 0755), 0);
            ASSERT_EQ(::chown(sb.path("diff").c_str(), 65534, 65534), 0);
        }
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(125);
            }
            int status;
            {
                member m;
                status = m.open(fd, archkind::arc, "nodediff", sb.path("diff/"), cap);
                char buf[4096];
                std::string got;
                for (long k; status == 0 && (k = m.read(buf, sizeof buf)) > 0;) {
                    got.append(buf, static_cast<std::size_t>(k));
                }
                if (status == 0 && got != d32) {
                    status = 100;
                }
            }
            ::_exit(status);
        }
        int status;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(fd);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        EXPECT_EQ(sb.list("diff"), std::vector<std::string>{}) << "a temporary stayed behind";
    }
}

// The copy that unar reads is a file of the scratch directory like any
// other: an archive that has outgrown the limit since it was checked (its
// sender still writing) is not copied past it, and unar does not run.
TEST(member, an_archive_past_the_limit_is_not_copied)
{
    std::string arj = pack("arj", {{"NODEDIFF.332", real(tqwnet + "tqwnet.d32")}});
    if (arj.empty()) {
        GTEST_SKIP() << "arj is not installed";
    }
    harness::sandbox sb;
    sb.mkdir("bin");
    harness::executable(sb, "bin/unar", "#!/bin/sh\ntouch \"" + sb.path("unar.ran") + "\"\nexit 1\n");
    std::string old = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (sb.path("bin") + ":" + old).c_str(), 1);
    outcome o = unpack(sb, arj, "nodediff", static_cast<std::int64_t>(arj.size()) - 1);
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.why, expected::stoppedat + std::to_string(arj.size() - 1) + " octets");
    EXPECT_FALSE(sb.exists("unar.ran"));
}

// Waits, within a bound, until a file of the sandbox is there.
bool appears(const harness::sandbox& sb, const std::string& rel)
{
    for (int i = 0; i < 500 && !sb.exists(rel); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sb.exists(rel);
}

// unar's private directory goes with its run: a run ended by SIGTERM removes
// it (and the unar still writing there), one killed by SIGKILL leaves it
// unlocked, and the next writer's sweep of that directory removes it.
TEST(member, the_private_directory_goes_with_a_signal_or_the_next_sweep)
{
    std::string arj = pack("arj", {{"NODEDIFF.339", real(tqwnet + "tqwnet.d39")}});
    if (arj.empty() || !unar()) {
        GTEST_SKIP() << "arj or unar is not installed";
    }
    harness::sandbox sb;
    sb.mkdir("diff");
    sb.write("arj", arj);
    // an unar that writes part of the member and then waits
    sb.mkdir("bin");
    harness::executable(sb, "bin/unar",
                        "#!/bin/sh\necho $$ >\"" + sb.path("unar.pid") +
                            "\"\necho part >\"$8/NODEDIFF.339\"\n"
                            "touch \"" +
                            sb.path("unar.wrote") + "\"\nexec sleep 30\n");
    struct run {
        const char* what;
        bool fake;  // the waiting unar
        int sig;
    };
    for (const run& r : {run{"SIGTERM while unar runs", true, SIGTERM}, run{"SIGHUP once unpacked", false, SIGHUP},
                         run{"SIGKILL once unpacked", false, SIGKILL}}) {
        SCOPED_TRACE(r.what);
        ::unlink(sb.path("unar.wrote").c_str());
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (r.fake) {
                ::setenv("PATH", (sb.path("bin") + ":" + std::getenv("PATH")).c_str(), 1);
            }
            catchsignals();
            int fd = ::open(sb.path("arj").c_str(), O_RDONLY | O_CLOEXEC);
            member m;
            int status = m.open(fd, archkind::arj, "nodediff", sb.path("diff/"), cap);
            if (status == 0) {
                sb.write("unar.wrote", "");
            }
            ::pause();
            ::_exit(status);
        }
        ASSERT_TRUE(appears(sb, "unar.wrote"));
        EXPECT_EQ(harness::temporaries(sb, "diff").size(), 1U);
        ::kill(pid, r.sig);
        int status;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.sig);
        if (r.fake) {
            pid_t fake = std::atoi(sb.read("unar.pid").c_str());
            bool gone = ::kill(fake, 0) != 0;
            EXPECT_TRUE(gone) << "unar still runs";
            if (!gone) {
                ::kill(fake, SIGKILL);
            }
        }
        if (r.sig != SIGKILL) {
            EXPECT_EQ(harness::temporaries(sb, "diff"), std::vector<std::string>{});
        }
    }
    // the SIGKILLed run's directory, swept by the next result written there
    std::vector<std::string> left = harness::temporaries(sb, "diff");
    ASSERT_EQ(left.size(), 1U);
    outfile out;
    ASSERT_EQ(out.create(sb.path("diff/nodediff.339")), 0);
    EXPECT_EQ(harness::temporaries(sb, "diff").size(), 1U);  // its own temporary file
    EXPECT_FALSE(sb.exists("diff/" + left[0]));
    ASSERT_EQ(out.commit(), 0);
    EXPECT_EQ(sb.list("diff"), std::vector<std::string>{"nodediff.339"});
}

// A run killed by SIGKILL while unar writes leaves unar running: its
// directory stays locked while unar lives, so that a sweep does not remove
// it under unar's writes, and is swept once unar has ended.
TEST(member, the_directory_of_an_unar_that_outlives_its_run_waits_for_its_end)
{
    std::string arj = pack("arj", {{"NODEDIFF.339", real(tqwnet + "tqwnet.d39")}});
    if (arj.empty()) {
        GTEST_SKIP() << "arj is not installed";
    }
    harness::sandbox sb;
    sb.mkdir("diff");
    sb.write("arj", arj);
    sb.mkdir("bin");
    harness::executable(sb, "bin/unar",
                        "#!/bin/sh\necho $$ >\"" + sb.path("unar.pid") +
                            "\"\necho part >\"$8/NODEDIFF.339\"\n"
                            "touch \"" +
                            sb.path("unar.wrote") + "\"\nexec sleep 30\n");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("PATH", (sb.path("bin") + ":" + std::getenv("PATH")).c_str(), 1);
        int fd = ::open(sb.path("arj").c_str(), O_RDONLY | O_CLOEXEC);
        member m;
        ::_exit(m.open(fd, archkind::arj, "nodediff", sb.path("diff/"), cap));
    }
    ASSERT_TRUE(appears(sb, "unar.wrote"));
    ::kill(pid, SIGKILL);
    int status;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    pid_t fake = std::atoi(sb.read("unar.pid").c_str());
    std::vector<std::string> left = harness::temporaries(sb, "diff");
    ASSERT_EQ(left.size(), 1U);
    {
        outfile out;
        ASSERT_EQ(out.create(sb.path("diff/nodediff.339")), 0);
        EXPECT_TRUE(sb.exists("diff/" + left[0])) << "swept while unar still writes there";
    }
    ::kill(fake, SIGKILL);
    int dirfd = ::open(sb.path("diff/" + left[0]).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    for (int i = 0; i < 500 && ::flock(dirfd, LOCK_EX | LOCK_NB) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until its end is complete
    }
    ::close(dirfd);
    outfile out;
    ASSERT_EQ(out.create(sb.path("diff/nodediff.339")), 0);
    EXPECT_FALSE(sb.exists("diff/" + left[0]));
}

}  // namespace
