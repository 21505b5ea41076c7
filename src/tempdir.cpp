// The private temporary directory: made, locked and registered for the signal
// handler as a result writer's temporary file is, and removed whole.
#include "holdsig.h"
#include "outfile.h"
#include "tempdir.h"
#include "tempfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarnolex {

namespace {

// Whether a descriptor and a path stand for the same file.
bool samefile(int fd, const char* path)
{
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

tempdir::~tempdir()
{
    remove();
}

// Creates the directory under a name of mkdtemp's, then locks it. A sweep of
// another run may take the new directory for abandoned before it is locked
// and remove it: that is seen (the lock is taken, or the name no longer
// leads to it) and another name is tried.
int tempdir::create(const std::string& dir)
{
    sweepsaid(dir);
    const std::string name = dir + ".tarnolex-XXXXXX";
    if (name.size() >= sizeof temps[0].name) {
        return ENAMETOOLONG;
    }
    holdsignals hold;  // a few system calls, none of which waits
    for (int attempt = 0; attempt < 16; ++attempt) {
        slot = freeslot();
        if (slot < 0) {
            return EMFILE;
        }
        char* held = temps[slot].name;
        std::memcpy(held, name.c_str(), name.size() + 1);
        if (::mkdtemp(held) == nullptr) {
            return errno;
        }
        temps[slot].isdir = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        temps[slot].live = 1;
        int e = 0;
        fdesc = ::open(held, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fdesc < 0 || ::flock(fdesc, LOCK_EX | LOCK_NB) != 0) {
            e = errno;
        } else if (samefile(fdesc, held)) {
            where = std::string(held) + "/";
            return 0;
        }
        if (fdesc >= 0) {
            ::close(fdesc);
            fdesc = -1;
        }
        temps[slot].live = 0;  // what is left under the name is another run's to remove
        std::atomic_signal_fence(std::memory_order_seq_cst);
        temps[slot].isdir = 0;
        if (e != 0 && e != ENOENT && e != EWOULDBLOCK) {
            return e;
        }
    }
    return EEXIST;
}

void tempdir::writer(pid_t pid)
{
    if (fdesc >= 0) {
        temps[slot].writer = pid;
    }
}

// Empties and removes the directory while its lock still shows it taken.
void tempdir::remove()
{
    if (fdesc < 0) {
        return;
    }
    cleartree(fdesc, 16);
    {
        holdsignals hold;
        ::rmdir(temps[slot].name);
        temps[slot].live = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        temps[slot].writer = 0;
        temps[slot].isdir = 0;
    }
    ::close(fdesc);
    fdesc = -1;
    where.clear();
}

}  // namespace tarnolex
