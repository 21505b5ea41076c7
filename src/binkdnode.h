// Tarnolex: what binkd's file says of each node: one node line per node that
// binkp reaches, a comment for each node the rules cannot reach and for each
// defect a rule worked around; and the lines that open the file.
#ifndef TARNOLEX_BINKDNODE_H
#define TARNOLEX_BINKDNODE_H

#include "nodes.h"

#include <string>
#include <string_view>

namespace tarnolex {

// The binkd domain of a network's name: its lower case; empty when it holds a
// character that a binkd domain cannot (anything but letters, digits, '-',
// '_' and '.').
std::string binkddomain(std::string_view network);
// Appends to `out` what the file says for one node: its comment lines, then
// its node line when binkp reaches it; nothing for a node that takes no
// binkp, nor for a Down or Hold one. Whether a node line was written.
bool binkdnode(std::string& out, const node& n, const std::string& domain);
// The lines that open every binkd file, naming the network (not the list's day).
std::string binkdhead(std::string_view network, const std::string& domain);

}  // namespace tarnolex

#endif
