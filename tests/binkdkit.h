// The tests' own reading of binkd's node lines: the mailer's program, and the
// rules of tarnolex -bnk written once more, apart from the program, against
// which its files are checked.
#ifndef TARNOLEX_BINKDKIT_H
#define TARNOLEX_BINKDKIT_H

#include <string>
#include <vector>

namespace binkdkit {

// binkd's program: in PATH, else where Debian installs it; empty when missing.
std::string binkdprog();
// The node lines binkd must get from a nodelist, in its order (line ends
// removed): each entry with IBN (glued into INA too) that is neither Down nor
// Hold; the addresses by the order of the Zone, Region and Host lines.
std::vector<std::string> nodelines(const std::string& list, const std::string& domain);
// The node lines of a file (its comment lines left out), line ends removed.
std::vector<std::string> written(const std::string& text);

}  // namespace binkdkit

#endif
