// Tarnolex: the file layer, beneath the modules: case-insensitive lookup, the
// page-aligned buffer, the block line reader, the atomic result writer and the
// registry of its temporary files.
#ifndef TARNOLEX_FILEIO_H
#define TARNOLEX_FILEIO_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnolex {

// The name to open for `path`: itself when it exists, else the entry of its
// directory that matches its file name regardless of letter case (the first
// in byte order), else `path` unchanged.
std::string findname(const std::string& path);
// Whether a file can be opened for reading (looked up regardless of case).
bool canopen(const std::string& path);
// Whether a path (looked up regardless of case) names the file open on `fd`.
bool samefile(const std::string& path, int fd);
// Removes every temporary file that a result writer is writing; the one file
// operation that a signal handler may call.
void droptemps();

// A heap buffer whose start is page-aligned: the kernel copies file data
// several times faster to and from such addresses.
class pagebuf {
public:
    explicit pagebuf(std::size_t size = 0) { resize(size); }
    // A fresh buffer of `size` bytes; the old contents are not kept.
    void resize(std::size_t size);
    char* data() { return mem; }
    std::size_t size() const { return len; }

private:
    std::unique_ptr<char[]> raw;
    char* mem = nullptr;
    std::size_t len = 0;
};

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
    // Starts again from the first byte; false (reported) when the input cannot.
    bool rewind();
    // True once a read has failed (already reported).
    bool failed() const { return bad; }
    int fd() const { return fdesc; }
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

// Flushes a result's data to the disk in a thread of its own, one flush at a
// time, so that the disk works beside the program and the final fsync finds
// little left. The thread takes no signal.
class syncer {
public:
    syncer() = default;
    ~syncer() { finish(); }
    syncer(const syncer&) = delete;
    syncer& operator=(const syncer&) = delete;
    // Starts a flush of the data written to `fd`, unless the last one still runs.
    void start(int fd);
    // Waits for the flush that runs; 0, or the errno of the first that failed.
    int finish();

private:
    std::thread worker;
    std::atomic<bool> busy{false};
    std::atomic<int> err{0};
};

// A result file written whole or not at all: a temporary ".tarnolex-" file in
// the destination directory, renamed over the final name by commit(). The
// temporary is locked (flock) from its creation to its rename or removal, so
// that create() can tell the abandoned temporaries of its directory, which it
// removes ("Fichier temporaire abandonne supprime:"), from those of running
// writers. Its writeback starts every few MiB, and a syncer flushes it to the
// disk meanwhile, so that commit() waits little.
class outfile {
public:
    outfile() = default;
    ~outfile();
    outfile(const outfile&) = delete;
    outfile& operator=(const outfile&) = delete;
    // Creates the temporary file for `path`; 0, or -1 after
    // "Erreur a l'ouverture de la nodelist:" with the system's text.
    int create(const std::string& path);
    void write(std::string_view data);
    // Writes everything buffered; 0, or -1 after "Erreur d'ecriture du fichier:".
    int flush();
    // Overwrites bytes at an offset of the flushed file; 0 or -1 as flush().
    int patch(long offset, std::string_view data);
    // Flushes, syncs, closes and renames into place; 0 or -1 (nothing left behind).
    int commit();
    const std::string& tmpname() const { return tmp; }
    // The name the file takes at commit().
    const std::string& finalname() const { return final; }

private:
    int maketemp(const std::string& dir, std::vector<std::string>& swept);
    int put(const char* p, std::size_t n);
    int fail(int err);
    void discard();
    int fdesc = -1;
    int err = 0;
    int slot = -1;  // the registry entry that holds tmp
    std::string tmp, final;
    pagebuf buf;
    std::size_t used = 0;
    std::size_t written = 0, flushed = 0;  // bytes in the file; those sent to writeback
    syncer sync;
};

}  // namespace tarnolex

#endif
