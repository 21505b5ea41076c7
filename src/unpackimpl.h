// The archive reader's parts shared by its two halves: the member's state,
// and the name rules both apply. Only unpack.cpp and unpackunar.cpp include it.
#ifndef TARNOLEX_UNPACKIMPL_H
#define TARNOLEX_UNPACKIMPL_H

#include "tempdir.h"
#include "unpack.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct archive;

namespace tarnolex {

// The size of the blocks read and copied.
constexpr std::size_t unpackchunk = 64 * 1024;

// The name after its last directory separator: '/', and '\' as DOS archivers
// store it.
inline std::string_view basepart(std::string_view name)
{
    std::size_t cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// An ASCII letter in lower case, any other byte as it is.
inline unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The archive as libarchive reads it: the descriptor with an offset of its own,
// read by pread from the start, whatever the descriptor's own offset.
struct unpacksource {
    int fd = -1;
    std::int64_t pos = 0;
    std::vector<char> buf = std::vector<char>(unpackchunk);
};

// The member's state: the libarchive reader (unpack.cpp), or the file that
// unar unpacked (unpackunar.cpp).
struct member::impl {
    struct archive* ar = nullptr;
    unpacksource src;
    std::unique_ptr<tempdir> dir;  // where unar unpacked
    int file = -1;                 // the member unar unpacked
    std::string name, why;
    std::int64_t stated = -1;
    std::int64_t limit = 0;
    std::int64_t got = 0;  // bytes given by read()
    bool ready = false;    // open() has found the member
    bool broken = false;   // read() has failed: it fails from now on

    ~impl();
    int fail(int status, std::string text)
    {
        why = std::move(text);
        return status;
    }
    int openarchive(int fd, archkind kind, const std::string& base);
    int openunar(int fd, archkind kind, const std::string& base, const std::string& scratch);
    int rununar(const std::string& base);
    long readarchive(char* p, std::size_t n);
    long readfile(char* p, std::size_t n);
};

}  // namespace tarnolex

#endif
