// Tarnolex: binkd's node lines for a nodelist (-bnk): one line per node that
// binkp reaches, a comment for each node the rules cannot reach and for each
// defect a rule worked around.
#ifndef TARNOLEX_BINKD_H
#define TARNOLEX_BINKD_H

#include "common.h"
#include "nodes.h"

#include <string>
#include <string_view>

namespace tarnolex {

// Handler of -bnk [FILE [DOMAIN]].
int bnkparse(const args& av);
// Writes FILE.binkd beside the nodelist (or `to` when given), for binkd's
// domain `domain` (empty: the network's name on the first line, in lower
// case). 0, or -1 after its message.
int mkbinkd(const std::string& path, const std::string& domain, const std::string& to = "");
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
