// tarnolex-weekly: the full lists' part of the update.
#ifndef TARNOLEX_WEEKLYFULL_H
#define TARNOLEX_WEEKLYFULL_H

#include "weekly.h"

namespace tarnolex::weekly {

// Installs the full list that brings the current list furthest when no
// nodediff can; false when none does.
bool mend(run& r);
// Reports the full lists that were refused or that contradict a nodediff.
void fullreport(run& r);

}  // namespace tarnolex::weekly

#endif
