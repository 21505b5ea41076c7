// The atomic result writer: a locked temporary beside the final name,
// renamed over it once complete and synced.
#include "holdsig.h"
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "outfile.h"
#include "tempfiles.h"
#include "texts.h"

#include <fcntl.h>
#include <stdlib.h>  // mkostemps (glibc, the BSDs)
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>  // mkostemps (macOS)

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarnolex {

namespace {

// A result starts its writeback each time this much more has been written.
constexpr std::size_t writebackstep = 8 << 20;

// Writes all of a span to a descriptor; 0 or the errno of the failure.
int writeall(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return 0;
}

// Syncs the directory that holds a path, so that a rename survives a power cut.
void syncdir(const std::string& path)
{
    std::string dir, file;
    splitpath(path, dir, file);
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The permissions of a plain new file under the umask.
mode_t creationmode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Whether the file open on `fd` holds the bytes of the file at `path`.
bool samebytes(int fd, const std::string& path, std::size_t size)
{
    struct stat st;
    int other = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) {
        return false;
    }
    bool same = ::fstat(other, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == size;
    std::vector<char> a(1 << 16), b(1 << 16);
    for (off_t at = 0; same && static_cast<std::size_t>(at) < size;) {
        ssize_t n = ::pread(fd, a.data(), a.size(), at);
        ssize_t m = n > 0 ? ::pread(other, b.data(), static_cast<std::size_t>(n), at) : -1;
        same = n > 0 && m == n && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)) == 0;
        at += n;
    }
    ::close(other);
    return same;
}

}  // namespace

// The sweep of a directory, each removal said.
void sweepsaid(const std::string& dir)
{
    std::vector<std::string> swept;
    sweep(dir, swept);
    for (const std::string& s : swept) {
        umsg("Fichier temporaire abandonne supprime:", s);
    }
}

bool outfile::keepsame = false;
int outfile::lasterr = 0;
std::string outfile::lastpath;

outfile::~outfile()
{
    discard();
}

// Removes the temporary file when the result was not committed: the name goes
// first, while the lock still shows the file as taken.
void outfile::discard()
{
    if (!tmp.empty()) {
        holdsignals hold;
        ::unlink(tmp.c_str());
        temps[slot].live = 0;
        tmp.clear();
    }
    sync.finish();  // before the descriptor it flushes is closed
    if (fdesc >= 0) {
        ::close(fdesc);
        fdesc = -1;
    }
}

// Creates the temporary file beside the final name, with a plain file's
// permissions, after sweeping the abandoned ones of its directory.
int outfile::create(const std::string& path)
{
    final = findname(path);
    if (final.empty()) {  // its directory could not be read
        int e = errno;
        final = path;
        return refused(e);
    }
    struct stat st;
    if (::stat(final.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return refused(EISDIR);
    }
    std::string dir, file;
    splitpath(final, dir, file);
    sweepsaid(dir);
    int e = maketemp(dir);
    if (e == 0 && ::fchmod(fdesc, creationmode()) != 0) {
        e = errno;
        discard();
    }
    if (e != 0) {
        return refused(e);
    }
    buf.resize(blocksize);
    used = written = flushed = 0;
    return 0;
}

// Makes the temporary (the caller has swept its directory): created under a name with
// this process's number, which the sweeps of other runs leave alone while the
// process lives, locked, then renamed to its own name without replacing
// anything, so that it never stands there unlocked. 0, or the errno of the
// failure.
int outfile::maketemp(const std::string& dir)
{
    const std::string name = dir + ".tarnolex-XXXXXX";
    const std::string suffix = "." + std::to_string(::getpid());
    if (name.size() + suffix.size() >= sizeof temps[0].name) {
        return ENAMETOOLONG;
    }
    holdsignals hold;  // a few system calls, none of which waits
    for (int attempt = 0; attempt < 16; ++attempt) {
        slot = freeslot();
        if (slot < 0) {
            return EMFILE;
        }
        char* held = temps[slot].name;
        std::memcpy(held, (name + suffix).c_str(), name.size() + suffix.size() + 1);
        fdesc = ::mkostemps(held, static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fdesc < 0) {
            return errno;
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
        temps[slot].live = 1;
        ::flock(fdesc, LOCK_EX | LOCK_NB);  // no one else knows the file yet; without locks, no sweeps
        std::string creating = held;
        std::string own = creating.substr(0, name.size());
        int e = movetemp(creating.c_str(), own.c_str());
        if (e == 0) {
            held[name.size()] = '\0';
            tmp = own;
            return 0;
        }
        ::unlink(creating.c_str());
        temps[slot].live = 0;
        ::close(fdesc);
        fdesc = -1;
        if (e != EEXIST) {
            return e;
        }
    }
    return EEXIST;
}

// Writes a span at the end of the file and starts the writeback of every full
// step behind it; 0 or the errno of the failure.
int outfile::put(const char* p, std::size_t n)
{
    int e = writeall(fdesc, p, n);
    if (e != 0) {
        return e;
    }
    written += n;
    if (written - flushed >= writebackstep) {
#ifdef SYNC_FILE_RANGE_WRITE
        ::sync_file_range(fdesc, static_cast<off_t>(flushed), static_cast<off_t>(written - flushed),
                          SYNC_FILE_RANGE_WRITE);
#endif
        flushed = written;
        sync.start(fdesc);
    }
    return 0;
}

// Buffers output; a large span goes straight to the file.
void outfile::write(std::string_view data)
{
    if (err != 0 || data.empty()) {
        return;
    }
    if (used + data.size() > buf.size()) {
        if (used > 0) {
            err = put(buf.data(), used);
            used = 0;
        }
        if (err == 0 && data.size() >= buf.size()) {
            err = put(data.data(), data.size());
            return;
        }
    }
    std::memcpy(buf.data() + used, data.data(), data.size());
    used += data.size();
}

// Reports a temporary file that could not be made; returns -1.
int outfile::refused(int e)
{
    umsg(texts::cantopen, syserr(e));
    lasterr = e;
    lastpath = final;
    return -1;
}

// Reports the first write failure, removes the temporary file; returns -1.
int outfile::fail(int e)
{
    umsg("Erreur d'ecriture du fichier:", syserr(e));
    lasterr = e;
    lastpath = final;
    discard();
    return -1;
}

int outfile::flush()
{
    if (err == 0 && used > 0) {
        err = put(buf.data(), used);
        used = 0;
    }
    return err != 0 ? fail(err) : 0;
}

int outfile::patch(long offset, std::string_view data)
{
    if (flush() != 0) {
        return -1;
    }
    ssize_t k = ::pwrite(fdesc, data.data(), data.size(), offset);
    if (k < 0 || static_cast<std::size_t>(k) != data.size()) {
        return fail(k < 0 ? errno : EIO);
    }
    return 0;
}

// The result appears under its final name only complete, synced and closed.
// A second descriptor keeps the lock from the close to the rename, so that
// no sweep takes the finished temporary for an abandoned one.
int outfile::commit()
{
    if (flush() != 0) {
        return -1;
    }
    // A flush of the syncer's that failed has taken the error from this file:
    // fsync would not see it again.
    if (int e = sync.finish()) {
        return fail(e);
    }
    if (keepsame && samebytes(fdesc, final, written)) {
        discard();
        same = true;
        return 0;
    }
    if (::fsync(fdesc) != 0) {
        return fail(errno);
    }
    int keep = ::fcntl(fdesc, F_DUPFD_CLOEXEC, 0);
    if (keep < 0) {
        return fail(errno);
    }
    int fd = fdesc;
    fdesc = keep;
    if (::close(fd) != 0) {
        return fail(errno);
    }
    {
        holdsignals hold;
        if (::rename(tmp.c_str(), final.c_str()) != 0) {
            return fail(errno);
        }
        temps[slot].live = 0;
        tmp.clear();
    }
    ::close(fdesc);
    fdesc = -1;
    syncdir(final);
    return 0;
}

}  // namespace tarnolex
