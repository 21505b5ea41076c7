// The registry of the temporaries being written, and the sweep of the
// abandoned ones that runs before a new one is made.
#include "tempfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

void droptemps()
{
    for (tempslot& t : temps) {
        if (t.live != 0) {
            ::unlink(t.name);
        }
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
    return ::fstat(fd, &a) == 0 && ::fstatat(dirfd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

}  // namespace

// Removes the abandoned temporaries of a directory, adding their paths to
// `swept`; only regular files are looked at. A directory that cannot be read
// is not swept.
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
        if (kind == tempkind::none || ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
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
