// A write fault for the end-to-end tests, preloaded (LD_PRELOAD) into the program under
// test where no small file system can be mounted to fill up or make read-only. With
// TARNOLEX_FAULT=ENOSPC every write into a file under TARNOLEX_FAULT_DIR fails as on a
// full disk; with TARNOLEX_FAULT=EROFS nothing can be created, written, renamed or
// removed there, as on a read-only file system. Everything else goes to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The fault asked for: 0 for none.
int fault()
{
    const char* f = std::getenv("TARNOLEX_FAULT");
    if (f == nullptr) {
        return 0;
    }
    return std::strcmp(f, "ENOSPC") == 0 ? ENOSPC : std::strcmp(f, "EROFS") == 0 ? EROFS : 0;
}

// The path a descriptor is open on; empty when it cannot be told.
std::string fdpath(int fd)
{
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A path as seen from a directory descriptor, made absolute.
std::string full(int dirfd, const char* name)
{
    if (name == nullptr) {
        return "";
    }
    if (name[0] == '/') {
        return name;
    }
    char cwd[4096];
    std::string base = dirfd == AT_FDCWD ? (::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") : fdpath(dirfd);
    return base + "/" + name;
}

// Whether an absolute path lies in the faulty directory (or is it).
bool inside(const std::string& path)
{
    const char* dir = std::getenv("TARNOLEX_FAULT_DIR");
    if (dir == nullptr || *dir == '\0' || path.empty()) {
        return false;
    }
    std::size_t n = std::strlen(dir);
    return path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/');
}

// The fault for a change at this path (the kind given), or 0.
int hit(const std::string& path, int kind)
{
    int f = fault();
    return f == kind && inside(path) ? f : 0;
}

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int refuse(int e)
{
    errno = e;
    return -1;
}

bool writes(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* p, size_t n)
{
    if (n > 0 && fd > 2 && (hit(fdpath(fd), ENOSPC) != 0)) {
        return refuse(ENOSPC);
    }
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, p, n);
}

ssize_t pwrite64(int fd, const void* p, size_t n, off64_t at)
{
    if (n > 0 && hit(fdpath(fd), ENOSPC) != 0) {
        return refuse(ENOSPC);
    }
    return real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, p, n, at);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    va_end(ap);
    if (writes(flags) && hit(full(AT_FDCWD, path), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    va_end(ap);
    if (writes(flags) && hit(full(dirfd, path), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(int, const char*, int, ...)>("openat64")(dirfd, path, flags, mode);
}

int mkostemps64(char* tmpl, int suffix, int flags)
{
    if (hit(full(AT_FDCWD, tmpl), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(char*, int, int)>("mkostemps64")(tmpl, suffix, flags);
}

int rename(const char* from, const char* to)
{
    if (hit(full(AT_FDCWD, from), EROFS) != 0 || hit(full(AT_FDCWD, to), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags)
{
    if (hit(full(fromdir, from), EROFS) != 0 || hit(full(todir, to), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromdir, from, todir, to,
                                                                                    flags);
}

int renameat(int fromdir, const char* from, int todir, const char* to)
{
    if (hit(full(fromdir, from), EROFS) != 0 || hit(full(todir, to), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(int, const char*, int, const char*)>("renameat")(fromdir, from, todir, to);
}

int link(const char* from, const char* to)
{
    if (hit(full(AT_FDCWD, to), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(const char*, const char*)>("link")(from, to);
}

int unlink(const char* path)
{
    if (hit(full(AT_FDCWD, path), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    if (hit(full(dirfd, path), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode)
{
    if (hit(full(AT_FDCWD, path), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    if (hit(full(dirfd, path), EROFS) != 0) {
        return refuse(EROFS);
    }
    return real<int (*)(int, const char*, mode_t)>("mkdirat")(dirfd, path, mode);
}

}  // extern "C"
