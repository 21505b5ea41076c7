// Case-insensitive lookup of a file name in its directory.
#include "lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tarnolex {

namespace {

// ASCII letters compared without regard to case; other bytes as they are.
bool sameicase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = x - 'A' + 'a';
        }
        if (y >= 'A' && y <= 'Z') {
            y = y - 'A' + 'a';
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Splits a path into its directory part (with the separator) and its file name.
void splitpath(const std::string& path, std::string& dir, std::string& file)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir.clear();
        file = path;
    } else {
        dir = path.substr(0, slash + 1);
        file = path.substr(slash + 1);
    }
}

// The name to open: the path itself, or its case-insensitive match in its directory.
std::string findname(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
        return path;
    }
    std::string dir, file;
    splitpath(path, dir, file);
    if (file.empty()) {
        return path;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        return path;
    }
    std::string best;
    bool found = false;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (e == nullptr) {
            break;
        }
        std::string_view n = e->d_name;
        if (sameicase(n, file) && (!found || n < best)) {
            best = n;
            found = true;
        }
    }
    int e = errno;
    ::closedir(d);
    if (e != 0) {  // a match may be among the entries not read
        errno = e;
        return "";
    }
    return found ? dir + best : path;
}

int openfound(const std::string& path, int flags)
{
    std::string name = findname(path);
    return name.empty() ? -1 : ::open(name.c_str(), flags);
}

int canopen(const std::string& path)
{
    std::string name = findname(path);
    if (name.empty()) {
        return -1;
    }
    // without blocking, so that a FIFO under the name cannot hold the run
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    ::close(fd);
    return 1;
}

// Only a name that is certainly free or another file is "not the same": a
// name that cannot be looked up or examined counts as the same file, so that
// the caller refuses to write its result there rather than risk its input.
bool samefile(const std::string& path, int fd)
{
    std::string name = findname(path);
    struct stat a, b;
    if (name.empty() || ::fstat(fd, &b) != 0) {
        return true;
    }
    if (::stat(name.c_str(), &a) != 0) {
        return errno != ENOENT;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace tarnolex
