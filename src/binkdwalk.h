// Tarnolex: the walk through a nodelist that makes binkd's node lines, the
// lines that matter found a block at a time.
#ifndef TARNOLEX_BINKDWALK_H
#define TARNOLEX_BINKDWALK_H

#include "linereader.h"
#include "outfile.h"

#include <string>
#include <string_view>

namespace tarnolex {

// Writes the node and comment lines of the list that `in` reads, from its
// first line (already read, given as `first`) on, to `out`, for binkd's domain
// `domain`; `count` the node lines. 0, or -1 after a read error (already
// reported).
int binkdwalk(linereader& in, std::string_view first, outfile& out, const std::string& domain, long& count);

}  // namespace tarnolex

#endif
