// End-to-end harness: sandboxes and runs of the built program.
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace harness {

namespace {

void removetree(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") {
                    removetree(path + "/" + n);
                }
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Reads a descriptor to its end.
std::string drain(int fd)
{
    std::string s;
    char buf[65536];
    ssize_t k;
    while ((k = ::read(fd, buf, sizeof buf)) > 0) {
        s.append(buf, static_cast<std::size_t>(k));
    }
    return s;
}

}  // namespace

sandbox::sandbox()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnolex-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = buf.data();
}

sandbox::~sandbox()
{
    removetree(root);
}

void sandbox::write(const std::string& rel, const std::string& bytes) const
{
    std::ofstream f(path(rel), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        throw std::runtime_error("cannot write " + rel);
    }
}

std::string sandbox::read(const std::string& rel) const
{
    return slurp(path(rel));
}

bool sandbox::exists(const std::string& rel) const
{
    struct stat st;
    return ::lstat(path(rel).c_str(), &st) == 0;
}

void sandbox::mkdir(const std::string& rel) const
{
    ::mkdir(path(rel).c_str(), 0777);
}

void sandbox::copy(const std::string& from, const std::string& rel) const
{
    write(rel, slurp(from));
}

std::vector<std::string> sandbox::list(const std::string& rel) const
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(rel.empty() ? root.c_str() : path(rel).c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

result sandbox::run(const std::vector<std::string>& args, const runopts& opts) const
{
    std::string logpath = path("tarnolex.log");
    std::size_t before = exists("tarnolex.log") ? read("tarnolex.log").size() : 0;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> av{TARNOLEX_BIN};
    av.insert(av.end(), args.begin(), args.end());
    std::string cwd = opts.cwd.empty() ? root : path(opts.cwd);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        if (opts.child) {
            opts.child();
        }
        std::vector<char*> argv;
        for (std::string& a : av) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    result r;
    // stderr is small; read stdout first, then stderr (the archiver may use both).
    r.console = drain(out[0]);
    r.errout = drain(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (exists("tarnolex.log")) {
        std::string log = read("tarnolex.log");
        r.log = log.size() >= before ? log.substr(before) : log;
    }
    return r;
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string realdata(const std::string& rel)
{
    return std::string(TEST_DATA) + "/real/" + rel;
}

std::string stamps(const std::string& log)
{
    static const std::regex time("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]- ", std::regex::multiline);
    static const std::regex date("^--- Tarnolex ! (Sun|Mon|Tue|Wed|Thu|Fri|Sat) [0-3][0-9] [A-Z][a-z]+ [0-9]{4}$",
                                 std::regex::multiline);
    std::string s = std::regex_replace(log, time, "hh:mm:ss- ");
    return std::regex_replace(s, date, "--- Tarnolex ! DATE");
}

unsigned nodelistcrc(const std::string& bytes)
{
    std::size_t start = bytes.find('\n');
    if (start == std::string::npos) {
        return 0;
    }
    unsigned crc = 0;
    for (std::size_t i = start + 1; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]) << 8;
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return crc;
}

}  // namespace harness
