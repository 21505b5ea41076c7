// tarnolex-weekly: what of tarnolex.cfg may not be what its writer meant.
#ifndef TARNOLEX_WEEKLYCFG_H
#define TARNOLEX_WEEKLYCFG_H

#include <string>
#include <string_view>
#include <vector>

namespace tarnolex::weekly {

// The remarks on a configuration's text, read token by token as the reader
// reads it: each token in a keyword's place that is one or two letters from a
// keyword ("difpath"), and each keyword that stands after a '#' token of its
// line (which the reader still obeys; "#packnew", glued, is the way to switch
// one off). Each remark names its line.
std::vector<std::string> cfgremarks(std::string_view text);

}  // namespace tarnolex::weekly

#endif
