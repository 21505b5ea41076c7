// Tarnolex: scans: the newest list of a base name in the nodelist directory,
// and the automatic update over every due nodediff.
#ifndef TARNOLEX_SCANS_H
#define TARNOLEX_SCANS_H

#include <string>

namespace tarnolex {

// The highest day number among the entries of nlpath with base name `want`, 0
// for none; -1 after the message when the directory could not be read.
int newest(const std::string& want);
// The automatic form of -diff: every due weekly nodediff in turn; 0 or -1.
int autodiff();

}  // namespace tarnolex

#endif
