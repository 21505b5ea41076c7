// tarnolex-weekly: verification, reductions and listings, the programs of -x
// and the age of the current list.
#ifndef TARNOLEX_WEEKLYPROD_H
#define TARNOLEX_WEEKLYPROD_H

#include "weekly.h"

namespace tarnolex::weekly {

// Step 6: the current list's CRC.
void verify(run& r);
// Step 7: the reductions and listings asked for.
void produce(run& r);
// Step 9: the programs of -x, after a new current list.
void programs(run& r);
// Step 10: whether the current list is older (or newer) than -s allows, said.
bool stale(run& r);

}  // namespace tarnolex::weekly

#endif
