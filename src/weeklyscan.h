// tarnolex-weekly: what the directories hold, and moves to old/.
#ifndef TARNOLEX_WEEKLYSCAN_H
#define TARNOLEX_WEEKLYSCAN_H

#include "current.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tarnolex::weekly {

// A directory prefix as opendir takes it ("" is ".").
std::string dirname(const std::string& prefix);
// The entry names of a directory, in byte order; false (errno set) when it
// cannot be read.
bool entries(const std::string& prefix, std::vector<std::string>& names);
// The same for a directory the run relies on: none when it is not there, the
// end of the run (status 1) when it cannot be read to its end.
std::vector<std::string> listing(const std::string& prefix);
// The first bytes of a regular file, opened without following a symlink and
// without waiting; false (errno set) when it is none or cannot be read.
bool readstart(const std::string& path, std::size_t most, std::string& bytes);
// The nodelists of `base` in a directory, and the nodediffs, read within
// their first lines.
std::vector<listinfo> lists(const std::string& prefix, const std::string& base);
std::vector<diffinfo> diffs(const std::string& prefix, const std::string& base);
// A nodelist as listinfo; false when it cannot be read.
bool readlist(const std::string& prefix, const std::string& name, listinfo& l);
// The entry of a directory named `name` regardless of letter case (the exact
// name first); empty when there is none.
std::string findci(const std::string& prefix, const std::string& name);
// Moves a file into the directory's old/, saying so; a failure is reported
// (false) and does not change the status.
bool retire1(const std::string& prefix, const std::string& name);

}  // namespace tarnolex::weekly

#endif
