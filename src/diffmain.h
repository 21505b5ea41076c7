// Tarnolex: what the rooms of the command layer share among themselves: the
// dispatch (diffmain.cpp), the argument grammars (grammar.cpp), the update
// (update.cpp), and the names and scans (scans.cpp).
#ifndef TARNOLEX_DIFFMAIN_H
#define TARNOLEX_DIFFMAIN_H

#include "common.h"

#include <string>

namespace tarnolex {

class linereader;

// Handler of -ver.
int verparse(const args& av);
// Names the new nodelist in nnod from the nodediff's day number; 0, or -1
// after a message when the name is the old nodelist's or the nodediff's.
int newname(const std::string& diffpath, const std::string& listpath, const linereader& nd, const linereader& old);
// The highest day number among the entries of nlpath with base name `want`, 0
// for none; -1 after the message when the directory could not be read.
int newest(const std::string& want);
// The automatic form of -diff: every due weekly nodediff in turn; 0 or -1.
int autodiff();

}  // namespace tarnolex

#endif
