// Shared pieces of the fuzz targets: a private scratch directory, quiet
// console, independent references for the number reading and the CRC, and a
// check that stops the fuzzer with a message when an invariant breaks.
#ifndef TARNOLEX_FUZZUTIL_H
#define TARNOLEX_FUZZUTIL_H

#include "common.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// An invariant of the program that does not hold: reported, then a crash for libFuzzer.
#define FUZZ_CHECK(cond)                                                                                          \
    do {                                                                                                          \
        if (!(cond)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            std::abort();                                                                                         \
        }                                                                                                         \
    } while (0)

namespace fuzzutil {

inline void removetree(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") {
                    removetree(path + "/" + n);
                }
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

inline std::string& scratchname()
{
    static std::string name;
    return name;
}

inline void removescratch()
{
    if (!scratchname().empty()) {
        removetree(scratchname());
    }
}

// The process's scratch directory (created on first use, removed at exit);
// stdout goes to /dev/null from then on, so the program's messages cost nothing.
inline const std::string& scratch()
{
    std::string& name = scratchname();
    if (name.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnolex-fuzz-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        name = buf.data();
        std::atexit(removescratch);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::perror("/dev/null");
            std::abort();
        }
    }
    return name;
}

inline std::string path(const std::string& rel)
{
    return scratch() + "/" + rel;
}

inline void put(const std::string& rel, std::string_view bytes)
{
    int fd = ::open(path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(k > 0);
        done += static_cast<std::size_t>(k);
    }
    ::close(fd);
}

inline bool exists(const std::string& rel)
{
    struct stat st;
    return ::lstat(path(rel).c_str(), &st) == 0;
}

inline std::string get(const std::string& rel)
{
    std::string s;
    int fd = ::open(path(rel).c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0);
    char buf[65536];
    ssize_t k;
    while ((k = ::read(fd, buf, sizeof buf)) > 0) {
        s.append(buf, static_cast<std::size_t>(k));
    }
    ::close(fd);
    return s;
}

inline std::vector<std::string> entries()
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(scratch().c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(d);
    }
    return names;
}

// No temporary file of the result writer is left in the scratch directory.
inline bool notemp()
{
    for (const std::string& n : entries()) {
        if (n.rfind(".tarnolex-", 0) == 0) {
            return false;
        }
    }
    return true;
}

// Empties the scratch directory after an input, and puts the settings back.
inline void clean()
{
    for (const std::string& n : entries()) {
        removetree(path(n));
    }
    tarnolex::resetglobals();
}

// "%d" as the C library reads it (through strtoll), saturated to int.
inline int refnum(std::string_view s, bool* digits = nullptr)
{
    std::string copy(s.substr(0, s.find('\0')));
    const char* start = copy.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(start, &end, 10);
    if (digits != nullptr) {
        *digits = end != start;
    }
    if (end == start) {
        return 0;
    }
    return static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
}

// The nodelist CRC, bit by bit: CRC-16/XMODEM after the first line feed up to the first 0x1A.
inline unsigned refcrc(std::string_view bytes)
{
    std::size_t start = bytes.find('\n');
    if (start == std::string_view::npos) {
        return 0;
    }
    unsigned crc = 0;
    for (std::size_t i = start + 1; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]) << 8;
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return crc;
}

// Lines with their line feeds; a last line without one is a line.
inline std::vector<std::string_view> lines(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t nl = s.find('\n', i);
        std::size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace fuzzutil

#endif
