// tarnolex-weekly: steps 3 to 5: the nodediffs applied, full lists to mend,
// and what stays unapplied explained.
#ifndef TARNOLEX_WEEKLYUPD_H
#define TARNOLEX_WEEKLYUPD_H

#include "weekly.h"

namespace tarnolex::weekly {

// Steps 3 to 5: apply, by content, full lists to mend, explain.
void advance(run& r);

}  // namespace tarnolex::weekly

#endif
