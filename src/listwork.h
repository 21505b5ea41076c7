// Tarnolex: the lines of a nodelist worked on by several processors at once.
// The lines are cut into pieces of whole lines, each with the place and the
// number of its first line; worker threads make each piece into its output,
// and the pieces are handed back in the list's order. A regular file is read
// by the workers themselves, each block once, in two passes: the first
// finds what the block does to the place and how many lines it holds, the
// second makes its piece. Any other input, and the rest of a file from a
// line too long for the blocks on, is left to the caller's own reader.
#ifndef TARNOLEX_LISTWORK_H
#define TARNOLEX_LISTWORK_H

#include "linereader.h"
#include "nodes.h"
#include "nodework.h"

#include <cstdint>
#include <functional>

namespace tarnolex {

// What is left once listwork has made its pieces.
enum class listleft {
    none,    // every line was worked on
    rest,    // the lines from the reader's position on, for the caller's own reading
    failed,  // a read failed (reported once, as the reader's own)
};

// Works on the lines that `in` has not given yet, numbered on from `lines`
// (the lines already given) at place `at`, up to and with the list's end
// mark (the first line that begins with 0x1A), or to the end of the file.
// `make` runs on each piece in a worker thread, `done` on each piece in the
// list's order, in one thread at a time (whichever worker hands the pieces
// back); at most `most` workers. When the input is not a regular file, or
// from a line too long for the blocks on, the rest is left to the caller:
// `in` then stands at its first line, `lines` and `at` are those before it.
listleft listwork(linereader& in, std::int64_t& lines, nodeplace& at, const std::function<void(piece&)>& make,
                  const std::function<void(piece&)>& done, unsigned most);

}  // namespace tarnolex

#endif
