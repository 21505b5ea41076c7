// The registry of the temporaries being written, files and directories, and
// the sweep of the abandoned ones that runs before a new one is made.
#include "tempfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarnolex {

tempslot temps[tempslots];

// A free registry entry, -1 when all are taken.
int freeslot()
{
    for (int i = 0; i < static_cast<int>(sizeof temps / sizeof temps[0]); ++i) {
        if (temps[i].live == 0) {
            return i;
        }
    }
    return -1;
}

namespace {

// The entry names of a directory, read from its descriptor by the raw system
// call where there is one, so that a signal handler may list it.
class dirnames {
public:
    explicit dirnames(int dirfd) : fd(dirfd) {}
    // The next name, "." and ".." included; nullptr at the end.
    const char* next()
    {
#ifdef SYS_getdents64
        if (at >= got) {
            got = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            at = 0;
            if (got <= 0) {
                return nullptr;
            }
        }
        unsigned short reclen;  // struct linux_dirent64: the length at 16, the name at 19
        std::memcpy(&reclen, buf + at + 16, sizeof reclen);
        const char* name = buf + at + 19;
        at += reclen;
        return name;
#else
        if (d == nullptr) {
            int own = ::dup(fd);
            d = own >= 0 ? ::fdopendir(own) : nullptr;
        }
        dirent* e = d != nullptr ? ::readdir(d) : nullptr;
        return e != nullptr ? e->d_name : nullptr;
#endif
    }
#ifndef SYS_getdents64
    ~dirnames()
    {
        if (d != nullptr) {
            ::closedir(d);
        }
    }
#endif
    dirnames(const dirnames&) = delete;
    dirnames& operator=(const dirnames&) = delete;

private:
    int fd;
#ifdef SYS_getdents64
    alignas(8) char buf[4096];
    long got = 0, at = 0;
#else
    DIR* d = nullptr;
#endif
};

}  // namespace

namespace {

// Opens a directory of a tree to be removed, made the owner's to read, search
// and write first where it is not: an unpacker gives its directories the
// modes an archive states, 0 among them.
int opensub(int fd, const char* name)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int sub = ::openat(fd, name, flags);
    struct stat st;
    if (sub < 0 && errno == EACCES && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        ::fchmodat(fd, name, 0700, 0) == 0) {
        sub = ::openat(fd, name, flags);
    }
    if (sub >= 0 && ::fstat(sub, &st) == 0 && (st.st_mode & 0700) != 0700) {
        ::fchmod(sub, (st.st_mode & 07777) | 0700);
    }
    return sub;
}

// Moves a directory that lies too deep into the top of the tree, under a
// name of its own there (".deep" and a number), to be removed from there.
bool moveup(int top, int fd, const char* name, unsigned& serial)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        char to[24] = ".deep";
        char digits[12];
        int n = 0;
        unsigned v = serial++;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = 0; i < n; ++i) {
            to[5 + i] = digits[n - 1 - i];
        }
        to[5 + n] = '\0';
        struct stat st;
        if (::fstatat(top, to, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
            ::renameat(fd, name, top, to) == 0) {
            return true;
        }
    }
    return false;
}

// Passes go on while one changes something: removals during a read may hide
// entries from it. A directory `depth` levels down is moved up to `top`
// rather than looked into, so that a tree of any depth goes with a bounded
// stack. Whether something was removed or moved.
bool cleardown(int top, int fd, int depth, unsigned& serial)
{
    bool changed = false;
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            return changed;
        }
        dirnames names(fd);
        while (const char* name = names.next()) {
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                continue;
            }
            if (::unlinkat(fd, name, 0) == 0) {
                removed = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM) {
                continue;
            }
            int sub = opensub(fd, name);
            if (sub >= 0) {
                if (depth > 0) {
                    removed = cleardown(top, sub, depth - 1, serial) || removed;
                }
                ::close(sub);
                removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0 ||
                          (depth == 0 && fd != top && moveup(top, fd, name, serial)) || removed;
            }
        }
        changed = changed || removed;
    }
    return changed;
}

}  // namespace

void cleartree(int fd, int depth)
{
    unsigned serial = 0;
    cleardown(fd, fd, depth, serial);
}

// A directory's writer is killed and reaped first, so that it writes nothing
// more into what is being removed.
void droptemps()
{
    for (tempslot& t : temps) {
        if (t.live == 0) {
            continue;
        }
        if (t.isdir == 0) {
            ::unlink(t.name);
            continue;
        }
        pid_t pid = t.writer;
        if (pid > 0 && ::kill(pid, SIGKILL) == 0) {
            ::waitpid(pid, nullptr, 0);
        }
        int fd = ::open(t.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            cleartree(fd, 16);
            ::close(fd);
        }
        ::rmdir(t.name);
    }
}

namespace {

// What a directory entry is to the sweep, by its name: a temporary
// (".tarnolex-" and the six letters or digits that mkstemp chooses), a
// temporary still being created (the same and "." with its creator's process
// number, which `pid` receives), or neither.
enum class tempkind { none, temp, creating };
tempkind tempname(const char* name, long& pid)
{
    const char prefix[] = ".tarnolex-";
    if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) {
        return tempkind::none;
    }
    const char* p = name + sizeof prefix - 1;
    for (int i = 0; i < 6; ++i, ++p) {
        unsigned char c = *p;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return tempkind::none;
        }
    }
    if (*p == '\0') {
        return tempkind::temp;
    }
    pid = 0;
    const char* digits = ++p;
    for (; *p >= '0' && *p <= '9' && pid < 1000000000L; ++p) {
        pid = pid * 10 + (*p - '0');
    }
    return digits[-1] == '.' && p != digits && *p == '\0' && pid > 0 ? tempkind::creating : tempkind::none;
}

// Whether a descriptor and a name stand for the same file.
bool samefile(int fd, int dirfd, const char* name)
{
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::fstatat(dirfd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Removes a temporary when it is abandoned: a regular file that no running
// writer holds locked (a writer's temporary gets its name already locked).
// The lock is held while the name is checked and removed, so that a sweep
// that lost the race to another leaves alone what came under the name since.
bool sweeptemp(int dirfd, const char* name)
{
    // Read and write where allowed: some file systems lock only such files.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dirfd, name, O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::openat(dirfd, name, O_RDONLY | flags);
    }
    if (fd < 0) {
        return false;
    }
    bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && samefile(fd, dirfd, name) &&
                ::unlinkat(dirfd, name, 0) == 0;
    ::close(fd);
    return gone;
}

// Removes a file that a writer killed while it created its temporary left:
// still empty, and its creator is no running process. After a restart the
// number may belong to another process: a file that old is no live writer's
// (a writer locks and renames it within microseconds), so it goes unlocked.
bool sweepcreating(int dirfd, const char* name, const struct stat& st, long pid)
{
    if (st.st_size != 0) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return ::unlinkat(dirfd, name, 0) == 0;
    }
    const std::time_t stale = 60;  // seconds
    return std::time(nullptr) - st.st_mtime > stale && sweeptemp(dirfd, name);
}

// Removes a temporary directory when it is abandoned: no running tempdir
// holds it locked. The lock is held while it is checked and emptied.
bool sweeptempdir(int dirfd, const char* name)
{
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool gone = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && samefile(fd, dirfd, name)) {
        cleartree(fd, 16);
        gone = ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0;
    }
    ::close(fd);
    return gone;
}

}  // namespace

void sweep(const std::string& dir, std::vector<std::string>& swept)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (dirent* e = ::readdir(d)) {
        long pid = 0;
        tempkind kind = tempname(e->d_name, pid);
        struct stat st;
        if (kind == tempkind::none || ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (kind == tempkind::temp && sweeptempdir(::dirfd(d), e->d_name)) {
                swept.push_back(dir + e->d_name);
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            continue;
        }
        if (kind == tempkind::temp ? sweeptemp(::dirfd(d), e->d_name)
                                   : sweepcreating(::dirfd(d), e->d_name, st, pid)) {
            swept.push_back(dir + e->d_name);
        }
    }
    ::closedir(d);
}

// Gives a locked new file the name `to`, failing with EEXIST rather than
// replacing a file there; 0 or the errno of the failure.
int movetemp(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
#endif
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    // A file system without hard links: a plain rename once the name is seen free.
    struct stat st;
    if (::lstat(to, &st) == 0) {
        return EEXIST;
    }
    return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace tarnolex
