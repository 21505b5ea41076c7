// The installed layout and the real Info-ZIP archiver end to end.
#include "harness.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string source = TARNOLEX_SOURCE_DIR;
const std::string tqwnet = "othernets/tqwnet_2025-11-21_to_2026-01-02/";

struct outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program (looked up in PATH) in a directory, with extra environment
// variables; collects both output streams.
outcome runcmd(const std::vector<std::string>& argv, const std::string& cwd,
               const std::map<std::string, std::string>& env = {})
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        for (const auto& [k, v] : env) {
            ::setenv(k.c_str(), v.c_str(), 1);
        }
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        harness::exec(argv);
    }
    ::close(out[1]);
    ::close(err[1]);
    outcome r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buf[65536];
            ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
            if (k > 0) {
                into[i]->append(buf, static_cast<std::size_t>(k));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Whether a program can be found in PATH.
bool inpath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(start, end - start);
        if (::access(((dir.empty() ? "." : dir) + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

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

// The CRC stated on a nodelist's first line agrees with its content.
bool crcholds(const std::string& bytes)
{
    std::size_t nl = bytes.find('\n');
    if (nl == std::string::npos || nl < 7) {
        return false;
    }
    return std::stoul(bytes.substr(nl - 6, 5)) == harness::nodelistcrc(bytes);
}

// ---- installation -------------------------------------------------------------

TEST(install, layout_and_the_installed_program_with_the_sample_configuration)
{
    harness::sandbox prefix;
    outcome inst = runcmd({"cmake", "--install", TARNOLEX_BUILD_DIR, "--prefix", prefix.dir()},
                          prefix.dir());
    ASSERT_EQ(inst.status, 0) << inst.out << inst.err;

    EXPECT_TRUE(executable(prefix.path("bin/tarnolex")));
    struct placed {
        const char* installed;
        const char* from;
    };
    const placed files[] = {
        {"share/man/man1/tarnolex.1", "tarnolex.1"},
        {"share/doc/tarnolex/TARNOLEX.DOC", "TARNOLEX.DOC"},
        {"share/doc/tarnolex/tarnolex.cfg", "examples/tarnolex.cfg"},
    };
    for (const placed& f : files) {
        SCOPED_TRACE(f.installed);
        ASSERT_TRUE(prefix.exists(f.installed));
        EXPECT_EQ(prefix.read(f.installed), harness::slurp(source + "/" + f.from));
    }

    // The installed program, run on the installed sample configuration: two
    // weekly nodediffs applied and verified (autocheck), nothing archived
    // (the archiving keywords are disabled by a glued '#').
    harness::sandbox sb;
    sb.copy(prefix.path("share/doc/tarnolex/tarnolex.cfg"), "tarnolex.cfg");
    weekly_files(sb, {"d32", "d39"});
    outcome r = runcmd({prefix.path("bin/tarnolex"), "-diff"}, sb.dir());
    EXPECT_EQ(r.status, 0) << r.out;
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

TEST(install, man_page_is_clean)
{
    if (!inpath("groff")) {
        GTEST_SKIP() << "groff is not installed: the man page lint is skipped";
    }
    outcome g = runcmd({"groff", "-ww", "-z", "-man", source + "/tarnolex.1"}, source);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.out + g.err, "");
}

TEST(archiver, info_zip_packs_the_new_and_the_reduced_nodelist)
{
    if (!inpath("zip") || !inpath("unzip")) {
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
            sb.write("zipnl", zipnl);
            ::chmod(sb.path("zipnl").c_str(), 0755);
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
            outcome names = runcmd({"unzip", "-Z1", p[0]}, sb.dir());
            EXPECT_EQ(names.status, 0) << names.err;
            EXPECT_EQ(names.out, member + "\n");  // one member
            outcome bytes = runcmd({"unzip", "-p", p[0], member}, sb.dir());
            EXPECT_EQ(bytes.status, 0) << bytes.err;
            EXPECT_EQ(bytes.out, sb.read(std::string("nodelist/") + p[1]));  // the file stays
        }
    }
}

}  // namespace
