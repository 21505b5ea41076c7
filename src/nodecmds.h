// Tarnolex: the node commands' argument grammars: -find, -exp and -chk.
#ifndef TARNOLEX_NODECMDS_H
#define TARNOLEX_NODECMDS_H

#include "common.h"

namespace tarnolex {

// Handler of -find WHAT [FILE].
int findparse(const args& av);
// Handler of -exp json|csv [FILE].
int expparse(const args& av);
// Handler of -chk [FILE].
int chkparse(const args& av);

}  // namespace tarnolex

#endif
