// Tarnolex: the quick way through a nodelist for binkd's node lines: the
// lines that can hold IBN found 64 bytes at a time, and the usual forms of an
// IBN line turned into its node line without the node model's full reading.
#ifndef TARNOLEX_BINKDFAST_H
#define TARNOLEX_BINKDFAST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnolex {

// Whether "IBN", in any letter case, is somewhere in the text.
bool hasibn(std::string_view text);

// One bit per byte for the 64 bytes from p, bit i set where "IBN" (in any
// letter case) begins at p[i]; the 66 bytes from p must be readable.
std::uint64_t ibnmask(const char* p);

// The node line of a data line whose flags take only the usual forms (IBN,
// IBN:port, IBN:host, IBN:host:port with a host that binkd takes, INO4, no
// INA, no phone written as an address), appended to `out`, for the node
// zone:net/number; `wrote` tells whether a line was written (none for a Down
// or Hold node, nor when no IBN comes before the U flag). False, `out` untouched, for any other line: the
// node model must read it.
bool fastbinkd(std::string& out, std::string_view line, int zone, int net, int number, const std::string& domain,
               bool& wrote);

}  // namespace tarnolex

#endif
