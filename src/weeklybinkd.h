// tarnolex-weekly: the products for the mailer and the sysop's mail: binkd's
// node lines (-b), the week's changes (-c) and the JSON export (-j), each
// under a stable name in nodepath (the nodelist's base name, then .binkd,
// .changes or .json) that other programs can rely on.
#ifndef TARNOLEX_WEEKLYBINKD_H
#define TARNOLEX_WEEKLYBINKD_H

#include "weekly.h"

#include <string>

namespace tarnolex::weekly {

// The stable name of a product in nodepath: nodename plus the extension.
std::string stablename(const run& r, const std::string& ext);
// The stable file of a product of these (b, c, j), whether this run makes it
// or one before did and it stays; "" for another product.
std::string stablefile(const run& r, char kind);
// Whether a product is one of these (b, c, j); `name`, the file it would
// make in this run ("" for the changes of a run that brings no new list).
bool mailerfile(const run& r, char kind, std::string& name);
// -b: binkd's node lines of the current list; 0, or -1 after the message.
int binkdproduct(run& r);
// -c: the changes from the list that was current when the run began to the
// current one, in the run's record and in the file; nothing when the run
// brought no new current list. 0, or -1 after the message.
int changesproduct(run& r);
// -j: the JSON export of the current list; 0, or -1 after the message.
int jsonproduct(run& r);

}  // namespace tarnolex::weekly

#endif
