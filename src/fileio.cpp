// The file layer: case-insensitive lookup, the line reader, the atomic result
// writer and the registry of its temporaries.
#include "common.h"
#include "fileio.h"
#include "textline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

namespace tarnolex {

namespace {

constexpr std::size_t blocksize = 256 * 1024;
constexpr std::size_t pagesize = 4096;
// A result starts its writeback each time this much more has been written.
constexpr std::size_t writebackstep = 8 << 20;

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

// The temporaries being written, in storage that a signal handler can read
// without allocating: a name is complete before its entry turns live.
struct tempslot {
    volatile std::sig_atomic_t live;
    char name[PATH_MAX];
};
tempslot temps[8];

// Holds SIGINT, SIGTERM and SIGHUP back while a temporary comes into being or
// goes, so that the registry and the directory always agree for the handler.
class holdsignals {
public:
    holdsignals()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        sigaddset(&s, SIGTERM);
        sigaddset(&s, SIGHUP);
        sigprocmask(SIG_BLOCK, &s, &old);
    }
    ~holdsignals() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    holdsignals(const holdsignals&) = delete;
    holdsignals& operator=(const holdsignals&) = delete;

private:
    sigset_t old;
};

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

}  // namespace

void droptemps()
{
    for (tempslot& t : temps) {
        if (t.live != 0) {
            ::unlink(t.name);
        }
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
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (sameicase(n, file) && (!found || n < best)) {
            best = n;
            found = true;
        }
    }
    ::closedir(d);
    return found ? dir + best : path;
}

// A file exists for the automatic update when it can be opened for reading.
bool canopen(const std::string& path)
{
    // without blocking, so that a FIFO under the name cannot hold the run
    int fd = ::open(findname(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool samefile(const std::string& path, int fd)
{
    struct stat a, b;
    return ::stat(findname(path).c_str(), &a) == 0 && ::fstat(fd, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void pagebuf::resize(std::size_t size)
{
    std::unique_ptr<char[]> fresh(new char[size + pagesize]);
    auto addr = reinterpret_cast<std::uintptr_t>(fresh.get());
    char* aligned = fresh.get() + (pagesize - addr % pagesize) % pagesize;
    raw.swap(fresh);
    mem = aligned;
    len = size;
}

linereader::~linereader()
{
    if (fdesc >= 0) {
        ::close(fdesc);
    }
}

// Opens the input; the caller reports a failure with its own text.
int linereader::open(const std::string& path)
{
    name = path;
    // A FIFO without a writer must not hold the run: open without waiting,
    // then read as usual.
    fdesc = ::open(findname(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fdesc < 0) {
        return errno;
    }
    int flags = ::fcntl(fdesc, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fdesc, F_SETFL, flags & ~O_NONBLOCK);
    }
    head = pagesize;
    buf.resize(head + blocksize);
    pos = end = scanat = head;
    scanned = 0;
    feeds = 0;
    return 0;
}

// Reads the next block after the unread rest. The rest of a short line moves
// to end at `head`, so that reads go to the same aligned address; a longer
// line goes to the front (makeroom). False at the end or on a failure.
bool linereader::fill()
{
    if (eof || bad) {
        return false;
    }
    std::size_t rest = end - pos;
    if (rest <= head) {
        std::memmove(buf.data() + head - rest, buf.data() + pos, rest);
        pos = head - rest;
        end = head;
    } else if (!makeroom()) {
        return false;
    }
    std::size_t room = std::min(blocksize, buf.size() - end);
    for (;;) {
        ssize_t k = ::read(fdesc, buf.data() + end, room);
        if (k > 0) {
            end += static_cast<std::size_t>(k);
            return true;
        }
        if (k == 0) {
            eof = true;
            return false;
        }
        if (errno != EINTR) {
            bad = true;
            umsg("Erreur de lecture du fichier:", name);
            return false;
        }
    }
}

// Room for a read after a line longer than `head`. The line moves to the
// front, ending on a page boundary so that reads stay aligned, unless it
// already starts in the first page (then it stays, and a line of any length
// is moved once). The buffer grows only when the line itself leaves less than
// half a block, at least doubling, so that memory follows the longest line
// and a long line costs linear time. False (reported) when memory runs out.
bool linereader::makeroom()
{
    std::size_t rest = end - pos;
    if (pos >= pagesize) {
        std::size_t start = (pagesize - rest % pagesize) % pagesize;
        std::memmove(buf.data() + start, buf.data() + pos, rest);
        pos = start;
        end = start + rest;
    }
    if (buf.size() - end >= blocksize / 2) {
        return true;
    }
    pagebuf bigger;
    try {
        bigger.resize(std::max(2 * buf.size(), end + blocksize));
    } catch (const std::bad_alloc&) {
        bad = true;
        umsg("Memoire insuffisante", "");
        return false;
    }
    std::memcpy(bigger.data() + pos, buf.data() + pos, rest);
    std::swap(buf, bigger);
    return true;
}

// Masks the line feeds of the next 64 bytes read that hold one; false when
// none is left among the bytes read.
bool linereader::scan()
{
    while (feeds == 0) {
        std::size_t from = scanat + scanned;
        if (from >= end) {
            return false;
        }
        scanat = from;
        scanned = std::min<std::size_t>(64, end - from);
        feeds = bytemask(buf.data() + from, scanned, '\n');
    }
    return true;
}

// The next line once more has been read; a last line without a line feed
// counts as a line.
bool linereader::refill(std::string_view& line)
{
    do {
        std::size_t done = end - pos;  // bytes of this line already searched
        if (!fill()) {
            if (bad || pos == end) {
                return false;
            }
            line = std::string_view(buf.data() + pos, end - pos);
            pos = end;
            return true;
        }
        scanat = pos + done;  // fill() has moved the line
        scanned = 0;
    } while (!buffered(line));
    return true;
}

// Goes back to the start of the file.
bool linereader::rewind()
{
    pos = end = scanat = head;
    scanned = 0;
    feeds = 0;
    eof = false;
    if (::lseek(fdesc, 0, SEEK_SET) != 0) {  // a pipe cannot be read twice
        bad = true;
        umsg("Erreur de lecture du fichier:", name);
    }
    return !bad;
}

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
            if (::fdatasync(fd) != 0) {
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
    struct stat st;
    if (::stat(final.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(EISDIR));
        return -1;
    }
    std::string dir, file;
    splitpath(final, dir, file);
    std::vector<std::string> swept;
    int e = maketemp(dir, swept);
    for (const std::string& s : swept) {
        umsg("Fichier temporaire abandonne supprime:", s);
    }
    if (e == 0 && ::fchmod(fdesc, creationmode()) != 0) {
        e = errno;
        discard();
    }
    if (e != 0) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    buf.resize(blocksize);
    used = written = flushed = 0;
    return 0;
}

// Sweeps the directory, then makes the temporary: created under a name with
// this process's number, which the sweeps of other runs leave alone while the
// process lives, locked, then renamed to its own name without replacing
// anything, so that it never stands there unlocked. 0, or the errno of the
// failure.
int outfile::maketemp(const std::string& dir, std::vector<std::string>& swept)
{
    sweep(dir, swept);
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
#ifdef SYNC_FILE_RANGE_WRITE
    if (written - flushed >= writebackstep) {
        ::sync_file_range(fdesc, static_cast<off_t>(flushed), static_cast<off_t>(written - flushed),
                          SYNC_FILE_RANGE_WRITE);
        flushed = written;
        sync.start(fdesc);
    }
#endif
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

// Reports the first write failure, removes the temporary file; returns -1.
int outfile::fail(int e)
{
    umsg("Erreur d'ecriture du fichier:", syserr(e));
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
