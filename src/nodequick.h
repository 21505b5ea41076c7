// Tarnolex: the quick reading of a data line for what it breaks. A line of
// the usual form (at most 157 bytes, seven fields or more, a known keyword,
// a node number of plain digits, flags of the plain forms) gives its
// findings and its place exactly as the node model's full reading gives
// them, without a node being made; any other line is left to the full
// reading. The bytes are read 64 at a time: the line's end and its commas
// in one pass, each flag's name in one word.
#ifndef TARNOLEX_NODEQUICK_H
#define TARNOLEX_NODEQUICK_H

#include "nodes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnolex {

// The bytes from a line's start that the quick reading reads: its line and
// what follows it, past its end when it is shorter.
constexpr std::size_t quickroom = 192;

// The commas of the first quickroom bytes from a line's start, a bit per byte.
using commabits = std::uint64_t[quickroom / 64];

// Finds the line feed of the line at p (quickroom bytes readable from p)
// and the commas before it: where the line feed is, or quickroom when it is
// not within those bytes.
std::size_t scanline(const char* p, commabits& commas);

// What a data line breaks and where its node is, as the quick reading gives them.
struct quickline {
    static constexpr std::size_t most = 16;  // findings at most: a line with more is left to the full reading
    finding found[most];
    std::size_t nfound = 0;
    int number = 0;        // the node's number, 0 for a Zone, Region or Host line
    bool heading = false;  // a Zone, Region or Host line
};

// Reads a data line (its line end removed; not blank, a comment or the end
// mark) at place `at`, moved on as parseline moves it; quickroom bytes are
// readable from its start, and `commas` are scanline's for it (those past
// its end are not read). The findings are parseline's, in its order, each
// text a view into the line of at most 100 bytes, all below 0x80 (shown as
// they are). False, `at` untouched, for a line left to the full reading.
bool quickfindings(std::string_view line, const commabits& commas, nodeplace& at, quickline& q);
// The same for a line anywhere: read from a copy when it is short enough.
bool quickfindings(std::string_view line, nodeplace& at, quickline& q);

}  // namespace tarnolex

#endif
