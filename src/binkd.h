// Tarnolex: binkd's node lines for a nodelist (-bnk), written beside it whole
// or not at all.
#ifndef TARNOLEX_BINKD_H
#define TARNOLEX_BINKD_H

#include "common.h"

#include <string>

namespace tarnolex {

// Handler of -bnk [FILE [DOMAIN]].
int bnkparse(const args& av);
// Writes FILE.binkd beside the nodelist (or `to` when given), for binkd's
// domain `domain` (empty: the network's name on the first line, in lower
// case). 0, or -1 after its message.
int mkbinkd(const std::string& path, const std::string& domain, const std::string& to = "");

}  // namespace tarnolex

#endif
