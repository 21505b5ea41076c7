// Tarnolex: the commands' arguments, each command's handler.
#ifndef TARNOLEX_GRAMMAR_H
#define TARNOLEX_GRAMMAR_H

#include "common.h"

namespace tarnolex {

// Handler of -diff (explicit and automatic form).
int diffparse(const args& av);
// Handlers of -lis and -ans.
int lisparse(const args& av);
int ansparse(const args& av);
// Handler of -red.
int redparse(const args& av);
// Handler of -ver.
int verparse(const args& av);

}  // namespace tarnolex

#endif
