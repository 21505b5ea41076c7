// Tarnolex: the page-aligned buffer and the block line reader.
#ifndef TARNOLEX_LINEREADER_H
#define TARNOLEX_LINEREADER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnolex {

// Files are read and written by blocks of this size, at page-aligned addresses.
constexpr std::size_t blocksize = 256 * 1024;
constexpr std::size_t pagesize = 4096;

// A heap buffer whose start is page-aligned: the kernel copies file data
// several times faster to and from such addresses.
class pagebuf {
public:
    explicit pagebuf(std::size_t size = 0) { resize(size); }
    // A fresh buffer of `size` bytes; the old contents are not kept.
    void resize(std::size_t size);
    char* data() { return mem; }
    const char* data() const { return mem; }
    std::size_t size() const { return len; }

private:
    std::unique_ptr<char[]> raw;
    char* mem = nullptr;
    std::size_t len = 0;
};

// Reads `n` bytes at offset `off` of a file whole, through interruptions;
// the bytes read, fewer only at the end of the file; -1 on a failure.
std::int64_t preadall(int fd, char* to, std::size_t n, std::int64_t off);

// Reads a file line by line, in large blocks; a line keeps its line feed.
// A failed read is reported once ("Erreur de lecture du fichier:" and the path).
class linereader {
public:
    linereader() = default;
    ~linereader();
    linereader(const linereader&) = delete;
    linereader& operator=(const linereader&) = delete;
    // Opens the file (looked up regardless of case); 0, or the errno of the failure.
    int open(const std::string& path);
    // The next line, line feed included; false at the end or after a read error.
    bool next(std::string_view& line) { return buffered(line) || refill(line); }
    // The next line when its line feed is among the bytes already read (no
    // read, so the lines given since the last next() stay where they are, one
    // after the other); false, `line` untouched, when it is not.
    bool buffered(std::string_view& line)
    {
        if (feeds == 0 && !scan()) {
            return false;
        }
        std::size_t nl = scanat + static_cast<std::size_t>(__builtin_ctzll(feeds));
        feeds &= feeds - 1;
        line = std::string_view(buf.data() + pos, nl + 1 - pos);
        pos = nl + 1;
        return true;
    }
    // Passes over the first n bytes ahead (whole lines, n at most
    // ahead().size()), as if they had been given.
    void skip(std::size_t n)
    {
        pos += n;
        scanat = pos;
        scanned = 0;
        feeds = 0;
    }
    // Starts again from the first byte; false (reported) when the input cannot.
    bool rewind();
    // True once a read has failed (already reported).
    bool failed() const { return bad; }
    // Reports a failed read of the file made elsewhere (once, as the reader's own).
    void readfailed();
    // The file offset of the next byte not yet given; -1 when the input
    // cannot be read from an offset (a pipe).
    std::int64_t offset() const;
    // Goes on from offset `at` of the file, nothing of what was read kept;
    // false (reported) when the input cannot.
    bool seek(std::int64_t at);
    int fd() const { return fdesc; }
    // The bytes already read and not yet given, right after the last line given.
    std::string_view ahead() const { return std::string_view(buf.data() + pos, end - pos); }
    // The bytes the buffer holds: they follow the longest line, never the file.
    std::size_t capacity() const { return buf.size(); }

private:
    bool scan();
    bool refill(std::string_view& line);
    bool fill();
    bool makeroom();
    int fdesc = -1;
    std::string name;
    pagebuf buf;           // reads go to head, the unread rest of a line before it
    std::size_t head = 0;  // a multiple of the page size
    std::size_t pos = 0, end = 0;
    // The line feeds not yet given among the `scanned` bytes from `scanat`;
    // the bytes from pos to scanat hold none.
    std::uint64_t feeds = 0;
    std::size_t scanat = 0, scanned = 0;
    bool eof = false, bad = false;
};

}  // namespace tarnolex

#endif
