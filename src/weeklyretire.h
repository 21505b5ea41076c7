// tarnolex-weekly: step 8, the files of other days into old/.
#ifndef TARNOLEX_WEEKLYRETIRE_H
#define TARNOLEX_WEEKLYRETIRE_H

#include "weekly.h"

namespace tarnolex::weekly {

// Step 8: retires into old/ and prunes old/ to -k generations.
void retire(run& r);

}  // namespace tarnolex::weekly

#endif
