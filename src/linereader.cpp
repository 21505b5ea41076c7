// The page-aligned buffer and the block line reader.
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "textline.h"
#include "texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace tarnolex {

void pagebuf::resize(std::size_t size)
{
    std::unique_ptr<char[]> fresh(new char[size + pagesize]);
    auto addr = reinterpret_cast<std::uintptr_t>(fresh.get());
    char* aligned = fresh.get() + (pagesize - addr % pagesize) % pagesize;
    raw.swap(fresh);
    mem = aligned;
    len = size;
}

std::int64_t preadall(int fd, char* to, std::size_t n, std::int64_t off)
{
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = ::pread(fd, to + got, n - got, static_cast<off_t>(off + static_cast<std::int64_t>(got)));
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return k < 0 ? -1 : static_cast<std::int64_t>(got);
        }
        got += static_cast<std::size_t>(k);
    }
    return static_cast<std::int64_t>(got);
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
    fdesc = openfound(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
            umsg(texts::cantread, name);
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
        umsg(texts::nomemory, "");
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
    return seek(0);
}

bool linereader::seek(std::int64_t at)
{
    pos = end = scanat = head;
    scanned = 0;
    feeds = 0;
    eof = false;
    if (::lseek(fdesc, static_cast<off_t>(at), SEEK_SET) !=
        static_cast<off_t>(at)) {  // a pipe cannot be read twice
        readfailed();
    }
    return !bad;
}

void linereader::readfailed()
{
    if (!bad) {
        bad = true;
        umsg(texts::cantread, name);
    }
}

std::int64_t linereader::offset() const
{
    off_t now = ::lseek(fdesc, 0, SEEK_CUR);
    return now < 0 ? -1 : static_cast<std::int64_t>(now) - static_cast<std::int64_t>(end - pos);
}

}  // namespace tarnolex
