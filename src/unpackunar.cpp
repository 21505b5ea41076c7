// The inbound's archive reader for ARC and ARJ: the archive copied into a
// private temporary directory, unpacked there by unar, which is watched while
// it writes, and the member found among what it wrote.
#include "arc.h"
#include "holdsig.h"
#include "messages.h"
#include "tempdir.h"
#include "texts.h"
#include "unpack.h"
#include "unpackimpl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace tarnolex {

namespace {

// Whether a program can be started by that name from PATH.
bool haveprog(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        std::string file = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

// Copies the file open on `from`, from its start, into the new file `name` of
// the directory `dirfd`, at most `most` bytes. 0; else the errno of the
// failure and whether it was the reading; EFBIG with `reading` when the file
// holds more.
int copyin(int from, int dirfd, const char* name, std::int64_t most, bool& reading)
{
    reading = false;
    int to = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        return errno;
    }
    std::vector<char> buf(unpackchunk);
    off_t pos = 0;
    int e = 0;
    while (e == 0) {
        ssize_t k = ::pread(from, buf.data(), buf.size(), pos);
        if (k < 0) {
            if (errno != EINTR) {
                e = errno;
                reading = true;
            }
            continue;
        }
        if (k == 0) {
            break;
        }
        if (k > most - pos) {
            e = EFBIG;
            reading = true;
            break;
        }
        pos += k;
        for (const char* p = buf.data(); e == 0 && k > 0;) {
            ssize_t w = ::write(to, p, static_cast<std::size_t>(k));
            if (w < 0 && errno != EINTR) {
                e = errno;
            } else if (w > 0) {
                p += w;
                k -= w;
            }
        }
    }
    if (::close(to) != 0 && e == 0) {
        e = errno;
    }
    return e;
}

// The member's own name in the name unar gave its file: unar writes a member
// that an ARJ archive holds in a directory ("sub/nodediff.332") as one name,
// its separators made '_' ("sub_nodediff.332"). The name as it is otherwise.
std::string unflat(const std::string& name, const std::string& base)
{
    std::size_t own = base.size() + 4;
    if (name.size() > own && name[name.size() - own - 1] == '_') {
        return name.substr(name.size() - own);
    }
    return name;
}

// The first regular file (in byte order of its path) named base.NNN under a
// directory, looked for at most `depth` levels down without following links:
// its path relative to `dirfd` in `found`, empty when none is there. 0; else
// the errno of a directory that failed while it was read (a match may be
// among the entries not read). A directory that cannot be opened holds none.
int findwanted(int dirfd, const std::string& rel, const std::string& base, int depth, std::string& found)
{
    found.clear();
    int fd = ::openat(dirfd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return 0;
    }
    std::vector<std::string> files, dirs;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (e == nullptr) {
            break;
        }
        std::string n = e->d_name;
        struct stat st;
        int day;
        if (n == "." || n == ".." || ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode) && wanted(unflat(n, base), base, day)) {
            files.push_back(n);
        } else if (S_ISDIR(st.st_mode)) {
            dirs.push_back(n);
        }
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) {
        return err;
    }
    std::vector<std::string> all;
    for (const std::string& f : files) {
        all.push_back(rel + "/" + f);
    }
    for (std::size_t i = 0; depth > 0 && i < dirs.size(); ++i) {
        const std::string& sub = dirs[i];
        std::string inside;
        if (int e = findwanted(dirfd, rel + "/" + sub, base, depth - 1, inside)) {
            return e;
        }
        if (!inside.empty()) {
            all.push_back(inside);
        }
    }
    if (!all.empty()) {
        found = *std::min_element(all.begin(), all.end());
    }
    return 0;
}

// The bytes of the regular files under a directory, at any depth, without
// following links.
std::int64_t written(int dirfd, const char* rel)
{
    int fd = ::openat(dirfd, rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (d == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return 0;
    }
    std::int64_t sum = 0;
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
            ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            sum += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            sum += written(::dirfd(d), e->d_name);
        }
    }
    ::closedir(d);
    return sum;
}

// The pattern of unar's that selects the members whose names end in
// base.NNN, letter case aside, whatever comes before: it is matched against
// the whole path. Letters and wildcard characters are given in brackets.
std::string unarpattern(const std::string& base)
{
    std::string p = "*";
    for (char c : base) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            p += {'[', static_cast<char>(lower(u)), static_cast<char>(lower(u) - 'a' + 'A'), ']'};
        } else if (c != '\0' && std::strchr("*?[]\\", c) != nullptr) {
            p += {'[', c, ']'};
        } else {
            p += c;
        }
    }
    return p + ".[0-9][0-9][0-9]";
}

// What unar said, at most a few lines of it, without the blanks around it.
std::string saying(int dirfd, const char* name)
{
    int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string text(4096, '\0');
    ssize_t k = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    text.resize(k > 0 ? static_cast<std::size_t>(k) : 0);
    std::size_t from = text.find_first_not_of(" \t\r\n");
    std::size_t to = text.find_last_not_of(" \t\r\n");
    return from == std::string::npos ? "" : text.substr(from, to + 1 - from);
}

// Whether the file system of a directory has no room left.
bool full(int dirfd)
{
    struct statvfs v;
    return ::fstatvfs(dirfd, &v) == 0 && (v.f_bavail == 0 || v.f_favail == 0);
}

// SIGCHLD at its default action while it lives: ignored (as a caller may
// leave it), it would have the system reap unar before its status is read.
struct childstatus {
    struct sigaction old {};
    childstatus()
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGCHLD, &dfl, &old);
    }
    ~childstatus() { ::sigaction(SIGCHLD, &old, nullptr); }
    childstatus(const childstatus&) = delete;
    childstatus& operator=(const childstatus&) = delete;
};

// How unar ended, when it failed and said nothing.
std::string ending(int status)
{
    if (WIFSIGNALED(status)) {
        return "unar termine par le signal " + std::to_string(WTERMSIG(status));
    }
    return "unar a echoue (statut " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace

// Copies the archive into a private temporary directory of `scratch` and
// unpacks it there with unar, each file it writes cut a byte past the limit.
int member::impl::openunar(int fd, archkind kind, const std::string& base, const std::string& scratch)
{
    if (!haveprog("unar")) {
        return fail(7, std::string("pas de programme pour extraire les archives ") + kindname(kind) +
                           ": installez unar");
    }
    dir.reset(new tempdir);
    if (int e = dir->create(scratch)) {
        return fail(1, syserr(e));
    }
    bool reading;
    if (int e = copyin(fd, dir->fd(), "archive", limit, reading)) {
        if (e == EFBIG && reading) {  // it has grown since it was checked
            return fail(7, texts::stoppedat(limit));
        }
        return fail(reading ? 7 : 1, syserr(e));
    }
    if (::mkdirat(dir->fd(), "out", 0700) != 0) {
        return fail(1, syserr(errno));
    }
    return rununar(base);
}

// Runs unar on the copy, for the members that may be base.NNN only, then
// looks for the member among what it wrote.
int member::impl::rununar(const std::string& base)
{
    int said = ::openat(dir->fd(), "said", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (said < 0) {
        return fail(1, syserr(errno));
    }
    // the paths never begin with '-': unar would take them for options
    std::string at = dir->path()[0] == '-' ? "./" + dir->path() : dir->path();
    spawnio io;
    io.nullin = true;
    io.out = io.err = said;
    io.fsize = limit + 1;  // a member cut there is over the limit
    childstatus keep;
    pid_t pid;
    int e;
    {
        holdsignals hold;  // a signal's handler finds unar known as the directory's writer
        // unar holds the directory's lock too, on a descriptor of its own: when
        // this process is killed outright, a sweep leaves what unar still
        // writes alone until unar ends as well
        int lock = ::fcntl(dir->fd(), F_DUPFD, 3);
        pid = spawnprog({"unar", "-q", "-nr", "-D", "-s", "-k", "skip", "-o", at + "out", at + "archive",
                         unarpattern(base)},
                        io);
        e = errno;
        if (lock >= 0) {
            ::close(lock);
        }
        if (pid > 0) {
            dir->writer(pid);
        }
    }
    ::close(said);
    if (pid < 0) {
        return fail(7, "unar: " + syserr(e));
    }
    // unar is known gone before it is reaped: its number is not reused while
    // a signal may still take it for unar's. Meanwhile what it writes is
    // measured: past the limit (a byte more being one file cut there), it is
    // stopped; each file is held to the limit, but not their number.
    bool over = false, late = false;
    const std::time_t until = seconds > 0 ? std::time(nullptr) + seconds : 0;
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (over ? 0 : WNOHANG));
        if (r != 0 ? errno != EINTR : info.si_pid != 0) {
            break;
        }
        if (r == 0 && !over) {
            late = until != 0 && std::time(nullptr) > until;
            over = late || written(dir->fd(), "out") > limit + 1;
            if (over) {
                ::kill(pid, SIGKILL);
            } else {
                struct timespec pause = {0, 2000000};  // 2 ms
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    dir->writer(0);
    int status = waitprog(pid);
    int werr = errno;
    if (late) {
        return fail(7, "unar " + texts::stoppedafter(seconds));
    }
    if (over || written(dir->fd(), "out") > limit + 1) {
        return fail(7, texts::stoppedat(limit));
    }
    std::string rel;
    if (int e = findwanted(dir->fd(), "out", base, 16, rel)) {
        return fail(7, syserr(e));  // what unar wrote cannot be read
    }
    bool ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    struct stat st;
    if (!rel.empty() && (file = ::openat(dir->fd(), rel.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) >= 0 &&
        ::fstat(file, &st) == 0 && (ok || st.st_size > limit)) {
        name = unflat(std::string(basepart(rel)), base);
        ready = true;
        return 0;  // one cut at the limit is refused by read()
    }
    if (!ok && full(dir->fd())) {  // what unar says of it names no cause
        return fail(1, syserr(ENOSPC));
    }
    if (!ok) {
        std::string text = saying(dir->fd(), "said");
        return fail(7, !text.empty() ? text : status < 0 ? "unar: " + syserr(werr) : ending(status));
    }
    return rel.empty() ? 2 : fail(7, syserr(errno));
}

long member::impl::readfile(char* p, std::size_t n)
{
    for (;;) {
        ssize_t k = ::read(file, p, n);
        if (k >= 0) {
            return static_cast<long>(k);
        }
        if (errno != EINTR) {
            broken = true;
            why = syserr(errno);
            return -1;
        }
    }
}

}  // namespace tarnolex
