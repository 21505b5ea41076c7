// tarnolex-weekly: after the run, the programs of -x and the record of what
// each last succeeded for.
#ifndef TARNOLEX_WEEKLYHOOKS_H
#define TARNOLEX_WEEKLYHOOKS_H

#include "arc.h"
#include "weekly.h"

#include <string>
#include <vector>

namespace tarnolex::weekly {

// Step 9: the programs of -x that have not yet succeeded for the current list
// and products, as the record of the working directory says; then the record.
void programs(run& r);
// Whether a program of -x would run: the record has it succeeded for another
// current list or other products (paths) than these, or not at all.
bool due(const run& r, const std::string& prog, const std::vector<std::string>& products);
// Control characters of a program's line shown as \xNN.
std::string escaped(const std::string& line);
// A started program's output, line by line and escaped, behind "who: ", into
// the run's record: on stderr when it failed (before the failure it explains),
// else on stdout; and that it was cut, when it was.
void tell(const std::string& who, const progrun& p, bool failed);
// How a program ended, from its wait status: "signal N" or "statut N" (-1 when
// it could not be waited for).
std::string ended(int status);

}  // namespace tarnolex::weekly

#endif
