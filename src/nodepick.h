// Tarnolex: which nodelist the node commands (-find, -exp, -chk, -bnk) take
// when no file is named: the network's current list, as the weekly runner
// takes it (newest by the date its header states, then along the chain that
// the nodediffs make), not merely the highest day number.
#ifndef TARNOLEX_NODEPICK_H
#define TARNOLEX_NODEPICK_H

#include <string>

namespace tarnolex {

// The path of the current list of nodename in nodepath, the nodediffs of
// diffname in diffpath and diffpath/old/ making the chain; names are matched
// regardless of letter case and the path is the stored name; "" when there
// is none. -1 after the message when a directory could not be read, else 0.
int currentlist(std::string& path);

}  // namespace tarnolex

#endif
