// The file layer: case-insensitive lookup, the line reader and the atomic result writer.
#include "common.h"
#include "fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace tarnolex {

namespace {

constexpr std::size_t blocksize = 256 * 1024;
constexpr std::size_t pagesize = 4096;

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

mode_t creationmode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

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
    pos = end = head;
    return 0;
}

// Reads the next block after the unread rest. The rest of a line is moved to
// end at `head`, so that every read goes to the same aligned address; a line
// longer than that room stays where it is and the buffer doubles when it is
// full, so a line of any length costs linear time. False at the end or on a
// failure.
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
    } else if (buf.size() - end < blocksize) {
        pagebuf bigger;
        try {
            bigger.resize(std::max(2 * buf.size(), head + rest + blocksize));
        } catch (const std::bad_alloc&) {
            bad = true;
            umsg("Memoire insuffisante", "");
            return false;
        }
        std::memcpy(bigger.data() + head, buf.data() + pos, rest);
        std::swap(buf, bigger);
        pos = head;
        end = head + rest;
    }
    for (;;) {
        ssize_t k = ::read(fdesc, buf.data() + end, blocksize);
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

// The next line with its line feed; a last line without one counts as a line.
bool linereader::next(std::string_view& line)
{
    std::size_t scanned = pos;
    for (;;) {
        const void* nl = std::memchr(buf.data() + scanned, '\n', end - scanned);
        if (nl != nullptr) {
            std::size_t len = static_cast<const char*>(nl) - (buf.data() + pos) + 1;
            line = std::string_view(buf.data() + pos, len);
            pos += len;
            return true;
        }
        std::size_t done = end - pos;  // bytes of this line already searched
        if (!fill()) {
            if (bad || pos == end) {
                return false;
            }
            line = std::string_view(buf.data() + pos, end - pos);
            pos = end;
            return true;
        }
        scanned = pos + done;  // fill() has moved the line
    }
}

// Goes back to the start of the file.
bool linereader::rewind()
{
    pos = end = head;
    eof = false;
    if (::lseek(fdesc, 0, SEEK_SET) != 0) {  // a pipe cannot be read twice
        bad = true;
        umsg("Erreur de lecture du fichier:", name);
    }
    return !bad;
}

outfile::~outfile()
{
    discard();
}

// Removes the temporary file when the result was not committed.
void outfile::discard()
{
    if (fdesc >= 0) {
        ::close(fdesc);
        fdesc = -1;
    }
    if (!tmp.empty()) {
        ::unlink(tmp.c_str());
        tmp.clear();
    }
}

// Creates the temporary file beside the final name, with a plain file's permissions.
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
    std::string templ = dir + ".tarnolex-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fdesc = ::mkostemp(name.data(), O_CLOEXEC);
    if (fdesc < 0) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(errno));
        return -1;
    }
    tmp = name.data();
    if (::fchmod(fdesc, creationmode()) != 0) {
        int e = errno;
        discard();
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    buf.resize(blocksize);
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
            err = writeall(fdesc, buf.data(), used);
            used = 0;
        }
        if (err == 0 && data.size() >= buf.size()) {
            err = writeall(fdesc, data.data(), data.size());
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
        err = writeall(fdesc, buf.data(), used);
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
int outfile::commit()
{
    if (flush() != 0) {
        return -1;
    }
    if (::fsync(fdesc) != 0) {
        return fail(errno);
    }
    int fd = fdesc;
    fdesc = -1;
    if (::close(fd) != 0) {
        return fail(errno);
    }
    if (::rename(tmp.c_str(), final.c_str()) != 0) {
        return fail(errno);
    }
    tmp.clear();
    syncdir(final);
    return 0;
}

}  // namespace tarnolex
