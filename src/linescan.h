// Tarnolex: the quick walk over a block of whole lines, that reads only the
// lines worth reading: those that begin with a byte of a set, or hold one
// of a few texts regardless of ASCII case. The others are only counted.
#ifndef TARNOLEX_LINESCAN_H
#define TARNOLEX_LINESCAN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

struct passbytes;

// What makes a line worth reading, made once for many walks.
class linescan {
public:
    // Takes a line worth reading (line feed kept) and its number; true to
    // end the walk after it.
    using visitor = std::function<bool(std::string_view, std::int64_t)>;
    // `starts`: first bytes, each compared with bit 0x20 set on both sides (so
    // "z" stands for 'Z' and 'z', ":" for ':' and the end mark 0x1A);
    // `texts`: lower case, none empty, looked for with A-Z read as a-z. Up
    // to four start bytes and two texts are tested sixteen bytes at a time,
    // more byte by byte.
    linescan(std::string_view starts, const std::vector<std::string>& texts);
    // Walks `bytes` (whole lines from a line start) up to its last line
    // feed, or to the end of a line for which `visit` returns true: each
    // line worth reading goes to `visit`, the others are passed over.
    // `lines`, the number of the line before `bytes`, counts every line
    // walked. Returns the number of bytes walked (a line that the bytes do
    // not end is never walked).
    std::size_t walk(std::string_view bytes, std::int64_t& lines, const visitor& visit) const;

private:
    friend class linewalk;
    // A text and the two of its bytes that are tested first.
    struct probe {
        std::string text;
        std::size_t at[2];
        unsigned char fold[2], want[2];
    };
    bool startbyte(char c) const { return starts.find(static_cast<char>(c | 0x20)) != std::string::npos; }
    bool holds(const char* p, std::size_t room) const;
    void setup(passbytes& pb) const;
    std::string starts;
    std::vector<probe> probes;
    std::size_t longest = 0;
};

}  // namespace tarnolex

#endif
