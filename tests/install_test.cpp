// The installed layout, the Debian package, the real Info-ZIP archiver end to
// end, and the examples of the manual and the man page.
#include "harness.h"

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

// The nodelist and nodediff directories of the sample configuration, holding
// the real tqwNet list of day 325 as nodelist.325 and the given real diffs as
// nodediff.NNN: "d39" is tqwnet.d39 under its own day (339; d02 is day 2,
// across the year end), "d39:332" the same file under another day.
void weekly_files(const harness::sandbox& sb, const std::vector<std::string>& diffs)
{
    sb.mkdir("nodelist");
    sb.mkdir("nodediff");
    sb.copy(harness::realdata(tqwnet + "tqwnet.325"), "nodelist/nodelist.325");
    for (const std::string& d : diffs) {
        std::string file = d.substr(0, 3);
        std::string day = d.size() > 4 ? d.substr(4) : (d == "d02" ? "0" : "3") + d.substr(1);
        sb.copy(harness::realdata(tqwnet + "tqwnet." + file), "nodediff/nodediff." + day);
    }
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

// A source file as installed under a prefix: its @BINDIR@ and @DOCDIR@
// replaced by the full paths under that prefix, quoted for a shell script's
// single quotes or for the text of a man page.
std::string filled(const std::string& rel, const std::string& prefix)
{
    std::string text = harness::slurp(source + "/" + rel);
    const std::map<char, std::string> as = rel.rfind("src/", 0) == 0
                                               ? std::map<char, std::string>{{'\'', "'\\''"}}
                                               : std::map<char, std::string>{{'\\', "\\e"},
                                                                             {'-', "\\-"},
                                                                             {' ', "\\ "},
                                                                             {'"', "\\(dq"},
                                                                             {'\'', "\\(aq"}};
    const std::pair<std::string, std::string> subst[] = {
        {"@BINDIR@", escaped(prefix + "/bin", as)}, {"@DOCDIR@", escaped(prefix + "/share/doc/tarnolex", as)}};
    for (const auto& [from, to] : subst) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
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
    EXPECT_EQ(harness::slurp(root + "/bin/tarnolex-weekly"), filled("src/tarnolex-weekly.sh", prefix));
    for (const char* page : {"tarnolex.1", "tarnolex-weekly.1"}) {
        SCOPED_TRACE(page);
        std::string text = gunzip(root + "/share/man/man1/" + page + ".gz");
        EXPECT_EQ(text, filled(page, prefix));
        EXPECT_EQ(text.find('@'), std::string::npos);
    }
}

// A man page as installed, rendered as plain text on long lines, without
// hyphenation; its warnings in errout.
harness::result rendered(const harness::sandbox& sb, const std::string& gz)
{
    sb.write("page", gunzip(gz));
    return harness::command({"groff", "-ww", "-man", "-Tascii", "-P-cbou", "-rLL=200n", "-rHY=0", "page"}, sb.dir());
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
        harness::result inst = harness::command(
            {"cmake", "--install", TARNOLEX_BUILD_DIR, "--prefix", c.relative ? c.prefix : prefix}, sb.dir());
        ASSERT_EQ(inst.status, 0) << inst.console << inst.errout;
        check_installed(prefix, prefix);

        // the installed runner finds the installed program (which the kernel
        // must start by its installed path: not under an emulator)
        if (!harness::emulated()) {
            harness::sandbox run;
            run.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
            run.mkdir("nodelist");
            run.copy(harness::realdata(tqwnet + "tqwnet.325"), "nodelist/nodelist.325");
            harness::result r = harness::command({prefix + "/bin/tarnolex-weekly"}, run.dir(), {{"TARNOLEX", ""}});
            EXPECT_EQ(r.status, 0) << r.errout;
            EXPECT_EQ(r.errout, "");
            EXPECT_NE(r.console.find("\ntarnolex-weekly: nodelist courante: nodelist/nodelist.325\n"),
                      std::string::npos)
                << r.console;
            EXPECT_NE(r.console.find("\nVerification du fichier nodelist/nodelist.325\nTest CRC Ok"),
                      std::string::npos);
        }

        // the man pages as installed are clean and show the paths as they are
        if (!harness::inpath("groff")) {
            continue;
        }
        const std::pair<const char*, std::string> shows[] = {
            {"tarnolex.1", " " + prefix + "/bin/tarnolex-weekly -d /home/bbs/fido >/dev/null\n"},
            {"tarnolex.1", " " + prefix + "/share/doc/tarnolex/copyright.\n"},
            {"tarnolex-weekly.1", " " + prefix + "/bin/tarnolex).\n"},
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
    harness::result inst =
        harness::command({"cmake", "--install", TARNOLEX_BUILD_DIR, "--prefix", prefix.dir()}, prefix.dir());
    ASSERT_EQ(inst.status, 0) << inst.console << inst.errout;

    // Two weekly nodediffs applied and verified (autocheck), nothing archived
    // (the archiving keywords are disabled by a glued '#').
    harness::sandbox sb;
    sb.copy(prefix.path("share/doc/tarnolex/tarnolex.cfg"), "tarnolex.cfg");
    weekly_files(sb, {"d32", "d39"});
    harness::result r = harness::command({prefix.path("bin/tarnolex"), "-diff"}, sb.dir());
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(sb.read("nodelist/nodelist.332"), harness::slurp(harness::realdata(tqwnet + "tqwnet.332")));
    EXPECT_EQ(sb.read("nodelist/nodelist.339"), harness::slurp(harness::realdata(tqwnet + "tqwnet.339")));
    EXPECT_EQ(harness::stamps(sb.read("tarnolex.log")),
              "--- Tarnolex ! DATE\n"
              "hh:mm:ss- Commande -diff\n"
              "hh:mm:ss- Generation de la nodelist: nodelist/nodelist.332\n"
              "hh:mm:ss- Nouvelle Nodelist generee avec succes \n"
              "hh:mm:ss- Verification du fichier nodelist/nodelist.332\n"
              "hh:mm:ss- Test CRC Ok \n"
              "hh:mm:ss- Generation de la nodelist: nodelist/nodelist.339\n"
              "hh:mm:ss- Nouvelle Nodelist generee avec succes \n"
              "hh:mm:ss- Verification du fichier nodelist/nodelist.339\n"
              "hh:mm:ss- Test CRC Ok \n");
    EXPECT_EQ(sb.list("nodelist"),
              (std::vector<std::string>{"nodelist.325", "nodelist.332", "nodelist.339"}));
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
    harness::result conf = harness::command({"cmake", "-S", source, "-B", "build", "-DTARNOLEX_TESTS=OFF"}, sb.dir());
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
        expected += std::string(f.rfind("bin/", 0) == 0 ? "-rwxr-xr-x" : "-rw-r--r--") +
                    " root/root ./usr/" + f + "\n";
    }
    EXPECT_EQ(rows, expected);

    harness::result info = harness::command({"dpkg-deb", "-I", deb, "control"}, "/");
    ASSERT_EQ(info.status, 0) << info.errout;
    const std::string& control = info.console;
    EXPECT_EQ(field(control, "Package"), "tarnolex");
    EXPECT_EQ(field(control, "Version"), version());
    EXPECT_EQ(field(control, "Architecture"), arch);
    EXPECT_EQ(field(control, "Maintainer"), "Tarnolex developers <developers@tarnolex.example.org>");
    EXPECT_EQ(field(control, "Recommends"), "unar, unzip, zip");
    std::string depends = field(control, "Depends");
    EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
    EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
    std::string description = field(control, "Description");
    EXPECT_GT(description.find('\n'), 20u) << description;  // a summary, then a text

    // Unpacked: the files of the layout under /usr, no path of another prefix.
    harness::result x = harness::command({"dpkg-deb", "-x", deb, sb.path("root")}, "/");
    ASSERT_EQ(x.status, 0) << x.errout;
    check_installed(sb.path("root/usr"), "/usr");
    for (const std::string& f : layout) {
        std::string path = sb.path("root/usr/" + f);
        std::string text = f.size() > 3 && f.substr(f.size() - 3) == ".gz" ? gunzip(path) : harness::slurp(path);
        EXPECT_EQ(text.find("/usr/local"), std::string::npos) << f;
    }

    // The unpacked program does the demo's work as the built one does.
    harness::sandbox built, unpacked;
    for (const harness::sandbox* d : {&built, &unpacked}) {
        d->mkdir("nodelist");
        d->mkdir("nodediff");
        for (const char* f : {"tarnolex.cfg", "nodelist/nodelist.340", "nodediff/nodediff.347",
                              "nodediff/nodediff.354"}) {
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
              (std::vector<std::string>{"nodelist.340", "nodelist.347", "nodelist.354"}));
    for (const char* f : {"nodelist/nodelist.347", "nodelist/nodelist.354"}) {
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
const char* const zipnl =
    "#!/bin/sh\n"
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
                                 "diffname nodediff\nzippack " + zippack + "\npacknew packred autocheck\n");
        weekly_files(sb, {"d32"});

        harness::result d = sb.run({"-diff"});
        ASSERT_EQ(d.status, 0) << d.console;
        harness::result r = sb.run({"-red", "-z", "1337"});
        ASSERT_EQ(r.status, 0) << r.console;
        if (!c.wrapper) {  // zip's own line follows ours: the console was flushed first
            EXPECT_NE(d.console.find("Archive nodelist/nodelist.z32\n"
                                     "  adding: nodelist/nodelist.332 ("), std::string::npos)
                << d.console;
            EXPECT_NE(r.console.find("Archive nodelist/zone_1337.z32\n"
                                     "  adding: nodelist/zone_1337.332 ("), std::string::npos)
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

// ---- the examples of the manual and the man page ----------------------------------

// The tqwNet chain of the first steps: the sample configuration, nodelist
// 325 and the nodediffs 332 and 339.
void first_steps(const harness::sandbox& sb)
{
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    weekly_files(sb, {"d32", "d39"});
}

TEST(manual, examples_of_setup_configuration_and_listings)
{
    const std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    const std::string nodes = "nodelist/nodelist.339";
    struct Case {
        const char* name;
        std::function<void(const harness::sandbox&)> setup;
        std::vector<std::string> args;
        const char* indent;  // of the example in the manual
        int banner;          // 0: none printed, 1: printed, not shown, 2: shown
        std::string console;
        int status;
        std::string listing;  // how nodelist/nodelist.asc begins, or ""
    };
    const std::string comments =
        "nodepath nodelist/\nnodename nodelist\ntolistname nodelist\n"
        "# autocheck verifies; the nodepath must end with a slash\n";
    const Case cases[] = {
        {"first steps: two nodediffs applied and verified", first_steps, {"-diff"}, "    ", 2,
         "Commande -diff\n"
         "Generation de la nodelist: nodelist/nodelist.332\n"
         "Veuillez patienter...\n"
         "Nouvelle Nodelist generee avec succes\n"
         "Verification du fichier nodelist/nodelist.332\n"
         "Test CRC Ok\n"
         "Generation de la nodelist: nodelist/nodelist.339\n"
         "Veuillez patienter...\n"
         "Nouvelle Nodelist generee avec succes\n"
         "Verification du fichier nodelist/nodelist.339\n"
         "Test CRC Ok\n", 0, ""},
        {"no configuration", [](const harness::sandbox&) {}, {"-lis"}, "    ", 0,
         "Erreur a l'ouverture de la configuration: No such file or directory\n", 255, ""},
        {"a nodepath without its slash",
         [](const harness::sandbox& sb) {
             weekly_files(sb, {"d32"});
             sb.write("tarnolex.cfg", "nodepath nodelist\nnodename nodelist\n"
                                      "diffpath nodediff/\ndiffname nodediff\n");
         },
         {"-diff"}, "          ", 1,
         "Commande -diff\nErreur a l'ouverture de la nodelist : No such file or directory\n", 255, ""},
        {"a remark that holds keywords",
         [&](const harness::sandbox& sb) {
             sb.write("tarnolex.cfg", comments);
             sb.mkdir("nodelist");
             sb.copy(harness::realdata(tqwnet + "tqwnet.339"), "nodelist/nodelist.339");
         },
         {"-lis"}, "    ", 1,
         "Commande -lis\nAucune nodelist a convertir en ASCII n'a ete trouvee\n", 0, ""},
        {"the listing of the newest nodelist",
         [&](const harness::sandbox& sb) {
             sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
             sb.mkdir("nodelist");
             sb.copy(harness::realdata(tqwnet + "tqwnet.339"), nodes);
         },
         {"-lis"}, "    ", 1,
         "Commande -lis\nGeneration de la liste ASCII nodelist/nodelist.asc\n", 0,
         "*** Nodelist ASCII extraite par Tarnolex ***\n\n"
         "Net 1337:1/* (tqwNet_R1_HQ)\n***\n"
         "|100 |tqwNet UK HQ        |Ramsgate UK    |Christian Sacks     |Unpublished |\n"
         "|101 |The Quantum Wormhole|Ramsgate UK    |Christian Sacks     |Unpublished |\n"},
        {"nothing to list",
         [](const harness::sandbox& sb) { sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg"); },
         {"-lis"}, "    ", 1,
         "Commande -lis\nAucune nodelist a convertir en ASCII n'a ete trouvee\n", 0, ""},
    };
    EXPECT_NE(doc.find(harness::indented(comments, "    ")), std::string::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd = "$ tarnolex";
        for (const std::string& a : c.args) {
            cmd += " " + a;
        }
        std::string text = cmd + "\n" + (c.banner == 2 ? harness::banner : "") + c.console;
        EXPECT_NE(doc.find(harness::indented(text, c.indent)), std::string::npos) << text;
        harness::sandbox sb;
        c.setup(sb);
        harness::result r = sb.run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(harness::shown(r.console), harness::shown((c.banner > 0 ? harness::banner : "") + c.console));
        if (!c.listing.empty()) {
            EXPECT_NE(doc.find(harness::indented(c.listing, "  ")), std::string::npos);
            EXPECT_EQ(sb.read("nodelist/nodelist.asc").rfind(c.listing, 0), 0u);
        }
    }
}

// The rows of a listing: its lines that begin with the row's first separator.
std::size_t rows(const std::string& listing, const std::string& separator)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = listing.find("\n" + separator, at)) != std::string::npos; ++at) {
        ++n;
    }
    return n;
}

TEST(manual, what_the_listings_hold_and_cut_on_real_fidonet_lists)
{
    const std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    // The FidoNet list of 3 January 1997: 32686 nodes, 30803 of them listed.
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath nodelist/\ntolistname nodelist\n");
    sb.mkdir("nodelist");
    sb.copy(harness::realdata("fidonet/1996-1997_fidonet-nodepatch/nodelist.003"), "nodelist/nodelist.003");
    ASSERT_EQ(sb.run({"-lis"}).status, 0);
    ASSERT_EQ(sb.run({"-ans"}).status, 0);
    std::string asc = sb.read("nodelist/nodelist.asc");
    std::string ans = sb.read("nodelist/nodelist.ans");
    EXPECT_EQ(rows(asc, "|"), 30803u);
    EXPECT_EQ(rows(ans, "\033[1;34;44m\263"), 30803u);
    for (const char* figure : {"32686 noeuds", "30803 lignes", "1361 noeuds Down ou Hold", "522\nnoeuds",
                               "Zone (100)", "Region (422, dont 10"}) {
        EXPECT_NE(doc.find(figure), std::string::npos) << figure;
    }
    const std::string line = ",1,UUCP_Gateway_Orange_County,Orange_CA,Ben_Conner,1-714-997-0559,9600,";
    const std::string row = "|1   |UUCP Gateway Orange |Orange CA      |Ben Conner          |1-714-997-05|\n";
    EXPECT_NE(doc.find("  " + line + "...\n  " + row), std::string::npos);
    EXPECT_NE(sb.read("nodelist/nodelist.003").find("\n" + line), std::string::npos);
    EXPECT_NE(asc.find("\n" + row), std::string::npos);
    EXPECT_NE(ans.find("\033[1;32;44mBen Conner         \033[1;34;44m\263\033[1;33;44m1-714-997-05\033[1;34;44m\263\n"),
              std::string::npos);

    // The phone column with and without noindic, on the FidoNet list of day
    // 122 of 2014.
    const char* const phone[][2] = {
        {"", "|111 |Capital City        |Haninge        |Christer Jonson     |46-8-5304308|\n"},
        {"noindic\n", "|111 |Capital City        |Haninge        |Christer Jonson     |8-5304308   |\n"},
    };
    for (const auto& p : phone) {
        SCOPED_TRACE(p[0]);
        harness::sandbox s;
        s.write("tarnolex.cfg", std::string("nodepath nodelist/\ntolistname nodelist\n") + p[0]);
        s.mkdir("nodelist");
        s.copy(harness::realdata("fidonet/2014_node-fidonet-nodelist/NODELIST.122"), "nodelist/NODELIST.122");
        ASSERT_EQ(s.run({"-lis"}).status, 0);
        EXPECT_NE(s.read("nodelist/nodelist.asc").find("\n" + std::string(p[1])), std::string::npos);
        EXPECT_NE(doc.find("  " + std::string(p[1])), std::string::npos);
    }
}

// The example blocks (.EX to .EE) of a man page, with "\-" read as '-'.
std::vector<std::string> manexamples(const std::string& page)
{
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while ((at = page.find("\n.EX\n", at)) != std::string::npos) {
        std::size_t end = page.find("\n.EE\n", at);
        std::string text = page.substr(at + 5, end - at - 4);
        for (std::size_t p = text.find("\\-"); p != std::string::npos; p = text.find("\\-", p)) {
            text.erase(p, 1);
        }
        blocks.push_back(text);
        at = end;
    }
    return blocks;
}

TEST(manual, examples_of_the_man_page)
{
    std::vector<std::string> blocks = manexamples(harness::slurp(source + "/tarnolex.1"));
    std::string config, commands;
    for (const std::string& b : blocks) {
        if (b.rfind("tarnolex ", 0) == 0) {
            commands += b;
        } else if (b.rfind("nodepath ", 0) == 0) {
            config = b;
        }
    }
    // Run one after the other in one directory, with the page's configuration.
    struct Step {
        std::vector<std::string> args;
        const char* made;  // the file the command writes ("" for -ver: its verdict)
        std::string real;  // the real file it must equal, or "" for a CRC that holds
    };
    const std::string fido = "fidonet/1996-1997_fidonet-nodepatch/";
    const Step steps[] = {
        {{"-diff"}, "nodelist/nodelist.339", tqwnet + "tqwnet.339"},
        {{"-ver", "nodelist/nodelist.339"}, "", ""},
        {{"-diff", "nodediff/nodediff.003", "nodelist/nodelist.362"}, "nodelist/nodelist.003",
         fido + "nodelist.003"},
        {{"-red", "-z", "2"}, "nodelist/zone_2.362", ""},
        {{"-red", "-z", "2", "-r", "24", "nodelist/nodelist.003"}, "nodelist/reg_24.003", ""},
    };
    std::string expected;
    for (const Step& s : steps) {
        std::string line = "tarnolex";
        for (const std::string& a : s.args) {
            line += " " + a;
        }
        expected += line + "\n";
    }
    ASSERT_EQ(commands, expected);
    ASSERT_NE(config, "");

    harness::sandbox sb;
    sb.write("tarnolex.cfg", config);
    sb.mkdir("nodelist");
    sb.mkdir("nodediff");
    sb.copy(harness::realdata(tqwnet + "tqwnet.332"), "nodelist/nodelist.332");
    sb.copy(harness::realdata(tqwnet + "tqwnet.d39"), "nodediff/nodediff.339");
    sb.copy(harness::realdata(fido + "nodelist.362"), "nodelist/nodelist.362");
    sb.copy(harness::realdata(fido + "nodediff.003"), "nodediff/nodediff.003");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args[0] + " " + s.made);
        harness::result r = sb.run(s.args);
        EXPECT_EQ(r.status, 0) << r.console;
        if (*s.made == '\0') {
            EXPECT_EQ(harness::shown(harness::afterbanner(r)),
                      "Commande -ver\nVerification du fichier nodelist/nodelist.339\nTest CRC Ok\n");
        } else if (!s.real.empty()) {
            EXPECT_EQ(sb.read(s.made), harness::slurp(harness::realdata(s.real)));
        } else {
            EXPECT_TRUE(crcholds(sb.read(s.made)));
        }
    }
}

}  // namespace
