// tarnolex-weekly's end-to-end helpers.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <thread>

namespace weeklykit {

const std::string source = TARNOLEX_SOURCE_DIR;
const std::string tqwnet = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
const std::string firstcompile = "othernets/tqwnet_2025-12-21_first-compile/";
const std::string fidonet = "fidonet/1996-1997_fidonet-nodepatch/";

using harness::inpath;

// Runs a program in the sandbox (or a directory of it).
std::vector<std::string> runner(const std::vector<std::string>& args)
{
    // the real data's lists are years old: the age check only where a test asks for it
    std::vector<std::string> argv{TARNOLEX_WEEKLY_BIN, "-s", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

harness::result tool(const harness::sandbox& sb, const std::vector<std::string>& argv, const env& vars,
                     const std::string& cwd)
{
    return harness::command(argv, cwd.empty() ? sb.dir() : sb.path(cwd), vars);
}

// The runner's environment: its scratch directory inside the sandbox (it should stay empty).
env runnerenv(const harness::sandbox& sb, const env& more)
{
    sb.mkdir("tmp");
    env vars{{"TMPDIR", sb.path("tmp")}};
    for (const auto& [k, v] : more) {
        vars[k] = v;
    }
    return vars;
}

// Runs tarnolex-weekly.
harness::result weekly(const harness::sandbox& sb, const std::vector<std::string>& args, const env& more,
                       const std::string& cwd)
{
    return tool(sb, runner(args), runnerenv(sb, more), cwd);
}

// The runner's own lines of an output, without their "tarnolex-weekly: ".
std::vector<std::string> own(const std::string& out)
{
    const std::string me = expected::runner;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        if (line.rfind(me, 0) == 0) {
            lines.push_back(line.substr(me.size()));
        }
        at = nl == std::string::npos ? out.size() : nl + 1;
    }
    return lines;
}

std::string real(const std::string& rel)
{
    return harness::slurp(harness::realdata(rel));
}

// Every file of a directory of the sandbox and of its subdirectories, with its bytes.
std::map<std::string, std::string> snapshot(const harness::sandbox& sb, const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const std::string& n : sb.list(dir)) {
        struct stat st;
        std::string rel = dir + "/" + n;
        if (::stat(sb.path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const auto& [k, v] : snapshot(sb, rel)) {
                files[k] = v;
            }
        } else {
            files[rel] = sb.read(rel);
        }
    }
    return files;
}

// One file packed into an archive by the named packer (zip, arc, arj, 7z, lha) at test
// time; empty when the packer is not installed.
std::string pack(const std::string& format, const std::string& member, const std::string& bytes)
{
    std::vector<std::string> argv;
    if (format == "zip") {
        argv = {"zip", "-q", "archive.zip", member};
    } else if (format == "arc") {
        argv = {"arc", "a", "archive.arc", member};
    } else if (format == "arj") {
        argv = {"arj", "a", "archive.arj", member};
    } else if (format == "7z") {
        argv = {inpath("7zz") ? "7zz" : "7z", "a", "-bd", "archive.7z", member};
    } else if (format == "lha") {
        argv = {"jlha", "a", "archive.lzh", member};  // Debian's jlha-utils
    }
    if (argv.empty() || !inpath(argv[0])) {
        return "";
    }
    harness::sandbox sb;
    if (member.find('/') != std::string::npos) {
        sb.mkdir(member.substr(0, member.rfind('/')));
    }
    sb.write(member, bytes);
    harness::result r = tool(sb, argv);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.console << r.errout;
    return sb.read(argv[argv.size() - 2]);
}

// The sample configuration, the real tqwNet list of day 325 as nodelist/nodelist.325 and
// an empty inbound.
void week325(const harness::sandbox& sb)
{
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    sb.mkdir("nodelist");
    sb.mkdir("nodediff");
    sb.mkdir("inbound");
    sb.copy(harness::realdata(tqwnet + "tqwnet.325"), "nodelist/nodelist.325");
}

// A directory of links to every program of PATH except those named.
std::string pathwithout(const harness::sandbox& sb, const std::vector<std::string>& missing)
{
    sb.mkdir("bin");
    std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::size_t start = 0;
    while (start < dirs.size()) {
        std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) {
            continue;
        }
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && std::find(missing.begin(), missing.end(), n) == missing.end()) {
                ::symlink((dir + "/" + n).c_str(), sb.path("bin/" + n).c_str());  // the first one wins
            }
        }
        ::closedir(d);
    }
    return sb.path("bin");
}

// Starts tarnolex-weekly in the background, its output into files of the sandbox.
pid_t spawn(const harness::sandbox& sb, const env& vars, const std::vector<std::string>& args)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(sb.path("bg.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(sb.path("bg.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(sb.dir().c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& [k, v] : vars) {
            ::setenv(k.c_str(), v.c_str(), 1);
        }
        harness::exec(runner(args));
    }
    return pid;
}

// Waits until a file of the sandbox exists; false after 10 seconds.
bool appears(const harness::sandbox& sb, const std::string& rel)
{
    for (int i = 0; i < 1000; ++i) {
        if (sb.exists(rel)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int waitfor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool age(const harness::sandbox& sb, const std::string& rel, long seconds)
{
    struct utimbuf t;
    t.actime = t.modtime = std::time(nullptr) - seconds;
    return ::utime(sb.path(rel).c_str(), &t) == 0;
}

void backdate(const harness::sandbox& sb, long days)
{
    std::string out, in = sb.read("tarnolex-weekly.seen");
    for (std::size_t at = 0, nl; (nl = in.find('\n', at)) != std::string::npos; at = nl + 1) {
        // KEY ORDER WHEN [LINES]: the third field moved back
        std::string line = in.substr(at, nl - at);
        std::size_t from = line.find(' ', line.find(' ') + 1) + 1,
                    to = std::min(line.find(' ', from), line.size());
        long long when = std::stoll(line.substr(from, to - from)) - days * 86400LL;
        out += line.substr(0, from) + std::to_string(when) + line.substr(to) + "\n";
    }
    sb.write("tarnolex-weekly.seen", out);
}

}  // namespace weeklykit
