// tarnolex-weekly: step 2, the arrivals: the inbound into diffpath, and the
// full lists held for the update.
#ifndef TARNOLEX_WEEKLYIN_H
#define TARNOLEX_WEEKLYIN_H

#include "weekly.h"

namespace tarnolex::weekly {

// Step 2: the nodediffs of the inbound into diffpath, its full lists into r.fulls.
void arrivals(run& r);

}  // namespace tarnolex::weekly

#endif
