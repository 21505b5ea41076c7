// The flush thread of a result being written.
#include "holdsig.h"
#include "syncer.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnolex {

namespace {

// Writes a file's data to the disk: fdatasync where the system declares it
// (POSIX synchronized I/O), else fsync, which also writes what the data does
// not need (macOS declares no fdatasync).
int datasync(int fd)
{
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    return ::fdatasync(fd);
#else
    return ::fsync(fd);
#endif
}

}  // namespace

int (*flushcall)(int fd) = datasync;

void syncer::start(int fd)
{
    if (busy) {
        return;
    }
    if (worker.joinable()) {
        worker.join();
    }
    busy = true;
    holdsignals hold;  // the thread starts with them blocked
    try {
        worker = std::thread([this, fd] {
            if (flushcall(fd) != 0) {
                int none = 0;
                err.compare_exchange_strong(none, errno);
            }
            busy = false;
        });
    } catch (const std::system_error&) {
        busy = false;  // no thread now: the final fsync does it all
    }
}

int syncer::finish()
{
    if (worker.joinable()) {
        worker.join();
    }
    return err;
}

}  // namespace tarnolex
