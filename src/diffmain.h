// Tarnolex: start-up and the dispatch of the commands.
#ifndef TARNOLEX_DIFFMAIN_H
#define TARNOLEX_DIFFMAIN_H

#include "common.h"

#include <string>

namespace tarnolex {

// Runs one command from the argument vector; returns the exit status.
int tarnolex_main(const args& av);
// The start directory and '/'; empty when it is unknown.
std::string startdir();
// The seven lines that open every run on the console.
void banner();

}  // namespace tarnolex

#endif
