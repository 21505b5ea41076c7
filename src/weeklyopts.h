// tarnolex-weekly: the command line.
#ifndef TARNOLEX_WEEKLYOPTS_H
#define TARNOLEX_WEEKLYOPTS_H

#include "weekly.h"

namespace tarnolex::weekly {

// Reads the command line; -1 to run, else the status to exit with (after -h,
// --version or a usage error).
int parseoptions(int argc, char** argv, options& o);

}  // namespace tarnolex::weekly

#endif
