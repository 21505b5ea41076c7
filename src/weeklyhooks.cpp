// tarnolex-weekly, after the run: the programs of -x, each run until it has
// succeeded once for the current nodelist and the products as they are now.
// The working directory's record (tarnolex-weekly.done) says for what each
// program last succeeded: a program that failed, or a run killed before its
// programs, leaves it as it was, so the next run starts them again.
#include "arc.h"
#include "common.h"
#include "messages.h"
#include "outfile.h"
#include "texts.h"
#include "weekly.h"
#include "weeklyhooks.h"
#include "weeklymsg.h"
#include "weeklyscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace tarnolex::weekly {

namespace {

const char* const recordname = "tarnolex-weekly.done";

// The bytes of a program's output kept for the run's record.
constexpr std::size_t outmost = 65536;

// FNV-1a, 64 bits: a change of the bytes changes it.
struct digest {
    std::uint64_t h = 14695981039346656037ULL;
    void feed(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
        }
    }
    void feed(const std::string& s) { feed(s.data(), s.size() + 1); }  // with its end
};

// Feeds a file's name and bytes (or that it cannot be read).
void feedfile(digest& d, const std::string& path)
{
    d.feed(path);
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        d.feed("-");
    } else {
        std::vector<char> buf(65536);
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) != 0;) {
            if (n < 0 && errno != EINTR) {
                d.feed("!");
                break;
            }
            d.feed(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// What the programs are run for: the current list and the products, by their bytes.
std::string fingerprint(const std::string& list, const std::vector<std::string>& products)
{
    digest d;
    feedfile(d, list);
    for (const std::string& p : products) {
        feedfile(d, p);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(d.h));
    return text;
}

// The record: for each program, the fingerprint it last succeeded for. A
// record that cannot be read is empty (every program runs again).
std::map<std::string, std::string> readrecord()
{
    std::map<std::string, std::string> done;
    std::string bytes;
    if (!readstart(recordname, 1 << 20, bytes)) {
        return done;
    }
    for (std::size_t at = 0, nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string line = bytes.substr(at, nl - at);
        std::size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b != std::string::npos) {
            done[line.substr(b + 1)] = line.substr(0, a);
        }
    }
    return done;
}

// Writes the record anew (the programs of this run only); a failure is a problem (4).
void writerecord(run& r, const std::map<std::string, std::string>& done)
{
    std::string text;
    for (const auto& [prog, key] : done) {
        text += key + " " + r.cur.name + " " + prog + "\n";
    }
    held h;
    outfile out;
    if (out.create(recordname) == 0) {
        out.write(text);
        if (out.commit() == 0) {
            h.release(stdout);
            return;
        }
    }
    h.release(stderr);
    warn("impossible d'ecrire " + apath + recordname + ": les programmes seront relances");
    r.ends.raise(status::product);
}

// The path given to the programs: absolute, whatever directory they work in.
std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    return apath + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
}

// Runs one program on the current list; whether it succeeded.
bool runone(run& r, const std::string& prog, const std::string& list)
{
    say("lance: " + prog + " " + list);
    flushout();
    proglimits lim;
    lim.most = outmost;
    lim.seconds = r.opt.seconds;
    progrun p = runprog({prog, list}, lim);
    if (p.status < 0 && p.err != 0) {
        warn(texts::progfailed + prog + ": " + syserr(p.err));
        return false;
    }
    int st = p.status;
    bool failed = p.timedout || st < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0;
    tell(prog, p, failed);
    if (p.timedout) {
        warn("programme " + texts::stoppedafter(r.opt.seconds) + ": " + prog);
    }
    if (failed) {
        warn(texts::progfailed + prog + " (" + ended(st) + ")");
    }
    return !failed;
}

}  // namespace

std::string ended(int status)
{
    if (status >= 0 && WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "statut " + std::to_string(status >= 0 ? WEXITSTATUS(status) : -1);
}

void tell(const std::string& prog, const progrun& p, bool failed)
{
    const std::string& out = p.output;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t nl = out.find('\n', at);
        std::size_t end = nl == std::string::npos ? out.size() : nl;
        std::size_t cut = end > at && out[end - 1] == '\r' && nl != std::string::npos ? end - 1 : end;
        std::string line = prog + ": " + escaped(out.substr(at, cut - at));
        failed ? warn(line) : say(line);
        at = nl == std::string::npos ? out.size() : nl + 1;
    }
    if (p.cut > 0) {
        std::string line = prog + ": sortie coupee apres " + std::to_string(out.size()) + " octets (" +
                           std::to_string(p.cut) + " de plus ignores)";
        failed ? warn(line) : say(line);
    }
}

std::string escaped(const std::string& line)
{
    std::string out;
    for (char c : line) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool due(const run& r, const std::string& prog, const std::vector<std::string>& products)
{
    std::map<std::string, std::string> was = readrecord();
    auto it = was.find(prog);
    return it == was.end() || it->second != fingerprint(r.curpath(), products);
}

void programs(run& r)
{
    if (r.opt.programs.empty() || r.cur.name.empty()) {
        return;
    }
    std::map<std::string, std::string> was = readrecord(), done;
    std::string key = fingerprint(r.curpath(), r.products), list = absolute(r.curpath());
    for (const std::string& prog : r.opt.programs) {
        auto it = was.find(prog);
        bool ok = prog.find('\n') == std::string::npos;  // one that cannot be recorded runs every time
        if (ok && it != was.end() && it->second == key) {
            done[prog] = key;
        } else if (runone(r, prog, list)) {
            if (ok) {
                done[prog] = key;
            }
        } else {
            r.ends.raise(status::product);
        }
    }
    if (done != was) {
        writerecord(r, done);
    }
}

}  // namespace tarnolex::weekly
