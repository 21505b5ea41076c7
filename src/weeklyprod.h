// tarnolex-weekly: verification, reductions and listings, their archiver, and
// the age of the current list.
#ifndef TARNOLEX_WEEKLYPROD_H
#define TARNOLEX_WEEKLYPROD_H

#include "weekly.h"

#include <string>

namespace tarnolex::weekly {

// Step 6: the current list's CRC.
void verify(run& r);
// Step 7: the reductions and listings asked for.
void produce(run& r);
// What the result writer's last failure was: "impossible d'ecrire dans", the
// directory, the file and the system's text.
std::string unwritten(const std::string& prefix);
// The archiver of the run's new and reduced lists (packnew, packred): in the
// file's directory, bounded, and what it made checked.
void packer(run& r);
// Step 10: whether the current list is older (or newer) than -s allows, said.
bool stale(run& r);

}  // namespace tarnolex::weekly

#endif
