// The installed layout, the Debian package and the real Info-ZIP archiver end
// to end.
#include "harness.h"

#include "expected.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string source = TARNOLEX_SOURCE_DIR;
const std::string tqwnet = "othernets/tqwnet_2025-11-21_to_2026-01-02/";

using harness::crcholds;
using harness::inpath;

bool executable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// ---- installation -------------------------------------------------------------

// The project's version, from the project() line of CMakeLists.txt.
std::string version()
{
    std::string top = harness::slurp(source + "/CMakeLists.txt");
    std::size_t at = top.find("project(tarnolex VERSION ");
    if (at == std::string::npos) {
        return "";
    }
    at += std::string("project(tarnolex VERSION ").size();
    return top.substr(at, top.find_first_of(" )", at) - at);
}

// Each of these characters of a text replaced by its string.
std::string escaped(const std::string& text, const std::map<char, std::string>& as)
{
    std::string out;
    for (char c : text) {
        auto it = as.find(c);
        out += it == as.end() ? std::string(1, c) : it->second;
    }
    return out;
}

// A man page as installed under a prefix: its @BINDIR@ and @DOCDIR@
// replaced by the full paths under that prefix, quoted as the text of a man page.
std::string filled(const std::string& rel, const std::string& prefix)
{
    std::string text = harness::slurp(source + "/" + rel);
    const std::map<char, std::string> as = {
        {'\\', "\\e"}, {'-', "\\-"}, {' ', "\\ "}, {'"', "\\(dq"}, {'\'', "\\(aq"}};
    const std::pair<std::string, std::string> subst[] = {{"@BINDIR@", escaped(prefix + "/bin", as)},
                                                         {"@DOCDIR@",
                                                          escaped(prefix + "/share/doc/tarnolex", as)}};
    for (const auto& [from, to] : subst) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// A systemd unit as installed under a prefix: the runner's path in it, in
// double quotes when it holds a blank or a quote, '%' doubled.
std::string unitfilled(const std::string& rel, const std::string& prefix)
{
    std::string text = harness::slurp(source + "/" + rel);
    std::string bin = escaped(prefix + "/bin/tarnolex-weekly", {{'%', "%%"}});
    if (bin.find_first_of(" \t\"'\\") != std::string::npos) {
        bin = "\"" + escaped(bin, {{'\\', "\\\\"}, {'"', "\\\""}}) + "\"";
    }
    const std::string from = "@BINDIR@/tarnolex-weekly";
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + bin.size())) {
        text.replace(at, from.size(), bin);
    }
    return text;
}

// The content of a gzip file; empty when gzip fails on it.
std::string gunzip(const std::string& path)
{
    harness::result r = harness::command({"gzip", "-dc", path}, "/");
    return r.status == 0 ? r.console : "";
}

// Every file (and symbolic link) under a directory, relative to it, sorted.
std::vector<std::string> tree(const std::string& dir)
{
    harness::result r = harness::command({"find", ".", "!", "-type", "d", "-printf", "%P\\n"}, dir);
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < r.console.size()) {
        std::size_t nl = r.console.find('\n', pos);
        names.push_back(r.console.substr(pos, nl - pos));
        pos = nl + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What an install puts under its prefix.
const std::vector<std::string> layout = {
    "bin/tarnolex",
    "bin/tarnolex-weekly",
    "lib/systemd/system/tarnolex-weekly@.service",
    "lib/systemd/system/tarnolex-weekly@.timer",
    "share/doc/tarnolex/TARNOLEX.DOC",
    "share/doc/tarnolex/changelog.gz",
    "share/doc/tarnolex/copyright",
    "share/doc/tarnolex/tarnolex.cfg",
    "share/man/man1/tarnolex-weekly.1.gz",
    "share/man/man1/tarnolex.1.gz",
};

// The files of an install under `prefix` (in `root`, as the files are found
// there: the prefix itself, or a DESTDIR in front of it) against the sources.
void check_installed(const std::string& root, const std::string& prefix)
{
    EXPECT_EQ(tree(root), layout);
    EXPECT_TRUE(executable(root + "/bin/tarnolex"));
    EXPECT_TRUE(executable(root + "/bin/tarnolex-weekly"));
    const std::string doc = root + "/share/doc/tarnolex/";
    EXPECT_EQ(harness::slurp(doc + "TARNOLEX.DOC"), harness::slurp(source + "/TARNOLEX.DOC"));
    EXPECT_EQ(harness::slurp(doc + "tarnolex.cfg"), harness::slurp(source + "/examples/tarnolex.cfg"));
    EXPECT_EQ(harness::slurp(doc + "copyright"), harness::slurp(source + "/LICENSE"));
    EXPECT_EQ(gunzip(doc + "changelog.gz").rfind("tarnolex (" + version() + ") ", 0), 0u);
    harness::result v = harness::command({root + "/bin/tarnolex-weekly", "--version"}, "/");
    EXPECT_EQ(v.console, "tarnolex-weekly 1.3\n");
    for (const char* page : {"tarnolex.1", "tarnolex-weekly.1"}) {
        SCOPED_TRACE(page);
        std::string text = gunzip(root + "/share/man/man1/" + page + ".gz");
        EXPECT_EQ(text, filled(page, prefix));
        for (const char* placeholder : {"@BINDIR@", "@DOCDIR@"}) {  // the units' names hold an '@'
            EXPECT_EQ(text.find(placeholder), std::string::npos) << placeholder;
        }
    }
    for (const char* unit : {"tarnolex-weekly@.service", "tarnolex-weekly@.timer"}) {
        SCOPED_TRACE(unit);
        std::string text = harness::slurp(root + "/lib/systemd/system/" + unit);
        EXPECT_EQ(text, unitfilled(std::string("systemd/") + unit, prefix));
        EXPECT_EQ(text.find("@BINDIR@"), std::string::npos);
    }
}

// A man page as installed, rendered as plain text on long lines, without
// hyphenation; its warnings in errout.
harness::result rendered(const harness::sandbox& sb, const std::string& gz)
{
    sb.write("page", gunzip(gz));
    return harness::command({"groff", "-ww", "-man", "-Tascii", "-P-cbou", "-rLL=200n", "-rHY=0", "page"},
                            sb.dir());
}

TEST(install, each_prefix_gets_its_own_paths)
{
    harness::sandbox sb;
    struct Case {
        const char* prefix;  // the prefix given to cmake --install
        bool relative;       // to the directory it runs in
    };
    for (const Case c : {Case{"first", false}, Case{"second one/usr", false}, Case{"o'k-x/usr", true}}) {
        SCOPED_TRACE(c.prefix);
        std::string prefix = sb.path(c.prefix);
        harness::result inst = harness::command({"cmake", "--install", TARNOLEX_BUILD_DIR, "--prefix",
                                                 c.relative ? c.prefix : prefix},
                                                sb.dir());
        ASSERT_EQ(inst.status, 0) << inst.console << inst.errout;
        check_installed(prefix, prefix);

        // the installed runner works from its prefix
        harness::sandbox run;
        run.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
        run.mkdir("nodelist");
        run.copy(harness::realdata(tqwnet + "tqwnet.325"), "nodelist/nodelist.325");
        run.mkdir("nodediff");
        harness::result r = harness::command({prefix + "/bin/tarnolex-weekly", "-s", "0"}, run.dir());
        EXPECT_EQ(r.status, 0) << r.errout;
        EXPECT_EQ(r.errout, "");
        EXPECT_NE(r.console.find("\n" + expected::runner + expected::current + "nodelist/nodelist.325\n"),
                  std::string::npos)
            << r.console;
        EXPECT_NE(r.console.find(harness::verification("nodelist/nodelist.325").console()), std::string::npos);

        // the man pages as installed are clean and show the paths as they are
        if (!harness::inpath("groff")) {
            continue;
        }
        const std::pair<const char*, std::string> shows[] = {
            {"tarnolex.1", " " + prefix + "/bin/tarnolex-weekly -d /home/bbs/fido -i"},
            {"tarnolex.1", " " + prefix + "/share/doc/tarnolex/copyright.\n"},
            {"tarnolex-weekly.1", " " + prefix + "/bin/tarnolex-weekly -d /home/bbs/fido"},
            {"tarnolex-weekly.1", " " + prefix + "/share/doc/tarnolex/TARNOLEX.DOC\n"},
        };
        for (const auto& [page, text] : shows) {
            SCOPED_TRACE(page);
            harness::result g = rendered(sb, prefix + "/share/man/man1/" + page + ".gz");
            EXPECT_EQ(g.status, 0);
            EXPECT_EQ(g.errout, "");
            EXPECT_NE(g.console.find(text), std::string::npos) << text;
        }
    }
    if (harness::emulated()) {
        GTEST_SKIP() << "emulator artefact: without binfmt_misc the installed runner cannot start the installed "
                        "program by its path (the rest of the installation was checked)";
    }
}

TEST(install, the_installed_program_with_the_sample_configuration)
{
    harness::sandbox prefix;
    harness::result inst = harness::command({"cmake", "--install", TARNOLEX_BUILD_DIR, "--prefix", prefix.dir()},
                                            prefix.dir());
    ASSERT_EQ(inst.status, 0) << inst.console << inst.errout;

    // Two weekly nodediffs applied and verified (autocheck), nothing archived
    // (the archiving keywords are disabled by a glued '#').
    harness::sandbox sb;
    sb.copy(prefix.path("share/doc/tarnolex/tarnolex.cfg"), "tarnolex.cfg");
    harness::weekly_files(sb, {"d32", "d39"});
    harness::result r = harness::command({prefix.path("bin/tarnolex"), "-diff"}, sb.dir());
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), harness::slurp(harness::realdata(tqwnet + "tqwnet.332")));
    EXPECT_EQ(sb.read("nodelist/nodelist.339"), harness::slurp(harness::realdata(tqwnet + "tqwnet.339")));
    EXPECT_EQ(harness::stamps(sb.read("tarnolex.log")),
              harness::header +
                  (harness::command("-diff") + harness::update("nodelist/nodelist.332", false, true) +
                   harness::update("nodelist/nodelist.339", false, true))
                      .log());
    EXPECT_EQ(sb.list("nodelist"), (std::vector<std::string>{"nodelist.325", "nodelist.332", "nodelist.339"}));
}

// ---- the systemd units ---------------------------------------------------------

TEST(install, systemd_accepts_the_units_of_the_staged_package_tree)
{
    if (!inpath("systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is missing: apt-get install systemd";
    }
    // The package's tree, as CPack stages it: the prefix /usr under DESTDIR.
    harness::sandbox sb;
    harness::result inst = harness::command({"cmake", "--install", TARNOLEX_BUILD_DIR, "--prefix", "/usr"},
                                            sb.dir(), {{"DESTDIR", sb.path("root")}});
    ASSERT_EQ(inst.status, 0) << inst.console << inst.errout;
    // systemd-analyze loads the units as the system would, inside the tree
    // (--root): the program they start is the staged one. The tree gets the
    // system's own targets and slices beside it, which every unit depends on.
    sb.mkdir("root/lib");
    sb.mkdir("root/lib/systemd");
    sb.mkdir("root/lib/systemd/system");
    harness::result targets = harness::command(
        {"sh", "-c", "cp /lib/systemd/system/*.target /lib/systemd/system/*.slice root/lib/systemd/system/"},
        sb.dir());
    ASSERT_EQ(targets.status, 0) << targets.errout;
    // Documentation= is looked up in the tree's man pages when man is there.
    std::vector<std::string> verify = {"systemd-analyze", "verify", "--root=" + sb.path("root")};
    if (!inpath("man")) {
        verify.push_back("--man=no");
    }
    for (const char* unit : {"tarnolex-weekly@bbs.service", "tarnolex-weekly@bbs.timer"}) {
        verify.push_back(std::string("/usr/lib/systemd/system/") + unit);
    }
    harness::result r = harness::command(verify, sb.dir(), {{"MANPATH", sb.path("root/usr/share/man")}});
    EXPECT_EQ(r.status, 0) << r.console << r.errout;
    EXPECT_EQ(r.errout, "");

    // A unit with a fault is refused the same way: the check is a real one.
    std::string service = sb.read("root/usr/lib/systemd/system/tarnolex-weekly@.service");
    sb.write("root/usr/lib/systemd/system/tarnolex-weekly@.service",
             service.replace(service.find("/usr/bin/tarnolex-weekly"), 24, "/usr/bin/tarnolex-weeklx"));
    verify.pop_back();
    harness::result bad = harness::command(verify, sb.dir(), {{"MANPATH", sb.path("root/usr/share/man")}});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.errout.find("tarnolex-weeklx is not executable"), std::string::npos) << bad.errout;
}

// ---- the Debian package -----------------------------------------------------------

// The value of a field of a Debian control file ("" when it is missing); a
// multi-line value keeps its continuation lines.
std::string field(const std::string& control, const std::string& name)
{
    std::size_t at = ("\n" + control).find("\n" + name + ": ");
    if (at == std::string::npos) {
        return "";
    }
    at += name.size() + 2;
    std::size_t end = at;
    do {
        end = control.find('\n', end);
        end = end == std::string::npos ? control.size() : end + 1;
    } while (end < control.size() && control[end] == ' ');
    return control.substr(at, end - at - (control[end - 1] == '\n' ? 1 : 0));
}

TEST(package, debian_package_from_a_default_build_tree)
{
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "file"}) {
        if (!harness::inpath(tool)) {
            GTEST_SKIP() << tool << " is missing: apt-get install cmake dpkg-dev file";
        }
    }
    harness::sandbox sb;
    harness::result conf = harness::command({"cmake", "-S", source, "-B", "build", "-DTARNOLEX_TESTS=OFF"},
                                            sb.dir());
    ASSERT_EQ(conf.status, 0) << conf.console << conf.errout;
    harness::result build = harness::command({"cmake", "--build", "build", "-j2"}, sb.dir());
    ASSERT_EQ(build.status, 0) << build.console << build.errout;
    harness::result pack = harness::command({"cpack", "-G", "DEB"}, sb.path("build"));
    ASSERT_EQ(pack.status, 0) << pack.console << pack.errout;
    std::string arch = harness::command({"dpkg", "--print-architecture"}, "/").console;
    arch = arch.substr(0, arch.find('\n'));
    const std::string deb = sb.path("build/tarnolex_" + version() + "_" + arch + ".deb");
    ASSERT_TRUE(::access(deb.c_str(), F_OK) == 0) << pack.console;

    // Contents: owned by root, programs 0755, the rest 0644, under /usr.
    harness::result list = harness::command({"dpkg-deb", "-c", deb}, "/");
    ASSERT_EQ(list.status, 0) << list.errout;
    std::string rows;
    std::size_t pos = 0;
    while (pos < list.console.size()) {
        std::size_t nl = list.console.find('\n', pos);
        std::string line = list.console.substr(pos, nl - pos);
        pos = nl + 1;
        if (line[0] != 'd') {
            rows += line.substr(0, line.find(' ')) + " " + line.substr(line.find(' ') + 1, 9) + " " +
                    line.substr(line.rfind(' ') + 1) + "\n";
        }
    }
    std::string expected;
    for (const std::string& f : layout) {
        expected += std::string(f.rfind("bin/", 0) == 0 ? "-rwxr-xr-x" : "-rw-r--r--") + " root/root ./usr/" + f +
                    "\n";
    }
    EXPECT_EQ(rows, expected);

    harness::result info = harness::command({"dpkg-deb", "-I", deb, "control"}, "/");
    ASSERT_EQ(info.status, 0) << info.errout;
    const std::string& control = info.console;
    EXPECT_EQ(field(control, "Package"), "tarnolex");
    EXPECT_EQ(field(control, "Version"), version());
    EXPECT_EQ(field(control, "Architecture"), arch);
    EXPECT_EQ(field(control, "Maintainer"), "Tarnolex developers <developers@tarnolex.example.org>");
    EXPECT_EQ(field(control, "Recommends"), "unar, zip");
    std::string depends = field(control, "Depends");
    EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
    EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
    EXPECT_NE(depends.find("libarchive13 (>= "), std::string::npos) << depends;  // the runner's
    std::string description = field(control, "Description");
    EXPECT_GT(description.find('\n'), 20u) << description;  // a summary, then a text

    // Unpacked: the files of the layout under /usr, no path of another prefix in the
    // texts (the programs name none; the runner's search path for unar has its own).
    harness::result x = harness::command({"dpkg-deb", "-x", deb, sb.path("root")}, "/");
    ASSERT_EQ(x.status, 0) << x.errout;
    check_installed(sb.path("root/usr"), "/usr");
    for (const std::string& f : layout) {
        if (f.rfind("bin/", 0) == 0) {
            continue;
        }
        std::string path = sb.path("root/usr/" + f);
        std::string text = f.size() > 3 && f.substr(f.size() - 3) == ".gz" ? gunzip(path) : harness::slurp(path);
        EXPECT_EQ(text.find("/usr/local"), std::string::npos) << f;
    }

    // The unpacked program does the demo's work as the built one does.
    harness::sandbox built, unpacked;
    for (const harness::sandbox* d : {&built, &unpacked}) {
        d->mkdir("nodelist");
        d->mkdir("nodediff");
        for (const char* f :
             {"tarnolex.cfg", "nodelist/nodelist.339", "nodediff/nodediff.346", "nodediff/nodediff.353"}) {
            d->copy(source + "/demo/" + f, f);
        }
    }
    harness::result want = built.run({"-diff"});
    harness::result got = harness::command({sb.path("root/usr/bin/tarnolex"), "-diff"}, unpacked.dir());
    EXPECT_EQ(want.status, 0);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.console, want.console);
    EXPECT_EQ(harness::stamps(unpacked.read("tarnolex.log")), harness::stamps(built.read("tarnolex.log")));
    EXPECT_EQ(unpacked.list("nodelist"),
              (std::vector<std::string>{"nodelist.339", "nodelist.346", "nodelist.353"}));
    for (const char* f : {"nodelist/nodelist.346", "nodelist/nodelist.353"}) {
        EXPECT_EQ(unpacked.read(f), built.read(f)) << f;
        EXPECT_TRUE(crcholds(unpacked.read(f))) << f;
    }

    if (inpath("lintian")) {
        harness::result lint = harness::command({"lintian", deb}, "/");
        EXPECT_EQ(lint.status, 0) << lint.console << lint.errout;
        EXPECT_EQ(lint.console.find("E: "), std::string::npos) << lint.console;
    }
}

// ---- a real archiver: Info-ZIP zip ----------------------------------------------

// The wrapper of TARNOLEX.DOC: a fresh archive holding the file alone, without
// its directory.
const char* const zipnl = "#!/bin/sh\n"
                          "# zipnl ARCHIVE FICHIER : archive neuve qui ne contient que FICHIER\n"
                          "rm -f \"$1\" && exec zip -j -q \"$1\" \"$2\"\n";

// The text of TARNOLEX.DOC indented by four blanks from the line `first` to
// the line `last`, without the indent; empty when it is not there.
std::string quoted(const std::string& doc, const std::string& first, const std::string& last)
{
    std::size_t a = doc.find("\n    " + first + "\n");
    std::size_t b = doc.find("\n    " + last + "\n", a);
    if (a == std::string::npos || b == std::string::npos) {
        return "";
    }
    std::string text;
    std::size_t pos = a + 1, end = b + 1 + 4 + last.size() + 1;
    while (pos < end) {
        std::size_t nl = doc.find('\n', pos);
        text += doc.substr(pos + 4, nl - pos - 4) + "\n";
        pos = nl + 1;
    }
    return text;
}

TEST(install, manual_is_plain_ascii_and_quotes_the_shipped_files)
{
    std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    std::size_t line = 1;
    for (char c : doc) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            ++line;
            continue;
        }
        ASSERT_TRUE(u >= 0x20 && u < 0x7F) << "TARNOLEX.DOC line " << line << ": byte " << int(u);
    }
    EXPECT_EQ(quoted(doc, "# tarnolex.cfg : exemple de configuration de Tarnolex (voir TARNOLEX.DOC).",
                     "#noindic"),
              harness::slurp(source + "/examples/tarnolex.cfg"));
    EXPECT_EQ(quoted(doc, "#!/bin/sh", "rm -f \"$1\" && exec zip -j -q \"$1\" \"$2\""), zipnl);
}

TEST(archiver, info_zip_packs_the_new_and_the_reduced_nodelist)
{
    if (!harness::inpath("zip") || !harness::inpath("unzip")) {
        GTEST_SKIP() << "Info-ZIP zip and unzip are needed (apt-get install zip unzip)";
    }
    struct Case {
        const char* name;
        bool wrapper;        // zippack names the wrapper script instead of zip itself
        const char* folder;  // what zip stores in front of the member's file name
    };
    const Case cases[] = {
        {"zip itself stores the path it is given", false, "nodelist/"},
        {"the wrapper stores the bare file name", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        std::string zippack = "zip";
        if (c.wrapper) {
            harness::executable(sb, "zipnl", zipnl);
            zippack = sb.path("zipnl");
        }
        sb.write("tarnolex.cfg", "nodepath nodelist/\nnodename nodelist\ndiffpath nodediff/\n"
                                 "diffname nodediff\nzippack " +
                                     zippack + "\npacknew packred autocheck\n");
        harness::weekly_files(sb, {"d32"});

        harness::result d = sb.run({"-diff"});
        ASSERT_EQ(d.status, 0) << d.console;
        harness::result r = sb.run({"-red", "-z", "1337"});
        ASSERT_EQ(r.status, 0) << r.console;
        if (!c.wrapper) {  // zip's own line follows ours: the console was flushed first
            EXPECT_NE(d.console.find(harness::packing("nodelist/nodelist.z32").console() +
                                     "  adding: nodelist/nodelist.332 ("),
                      std::string::npos)
                << d.console;
            EXPECT_NE(r.console.find(harness::packing("nodelist/zone_1337.z32").console() +
                                     "  adding: nodelist/zone_1337.332 ("),
                      std::string::npos)
                << r.console;
        }
        EXPECT_EQ(sb.read("nodelist/nodelist.332"), harness::slurp(harness::realdata(tqwnet + "tqwnet.332")));
        EXPECT_TRUE(crcholds(sb.read("nodelist/zone_1337.332")));

        const char* const packed[][2] = {{"nodelist/nodelist.z32", "nodelist.332"},
                                         {"nodelist/zone_1337.z32", "zone_1337.332"}};
        for (const auto& p : packed) {
            SCOPED_TRACE(p[0]);
            std::string member = std::string(c.folder) + p[1];
            harness::result names = harness::command({"unzip", "-Z1", p[0]}, sb.dir());
            EXPECT_EQ(names.status, 0) << names.errout;
            EXPECT_EQ(names.console, member + "\n");  // one member
            harness::result bytes = harness::command({"unzip", "-p", p[0], member}, sb.dir());
            EXPECT_EQ(bytes.status, 0) << bytes.errout;
            EXPECT_EQ(bytes.console, sb.read(std::string("nodelist/") + p[1]));  // the file stays
        }
    }
}

}  // namespace
