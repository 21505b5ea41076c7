// tarnolex-weekly: the products of a run, one row each: its option, the file
// it makes, its maker, and how (or whether) its files of other days are
// retired. Adding a product is adding a row and its maker.
#ifndef TARNOLEX_WEEKLYPRODUCTS_H
#define TARNOLEX_WEEKLYPRODUCTS_H

#include "weekly.h"

#include "texts.h"
#include <string>

namespace tarnolex::weekly {

// A product the run can make.
struct product {
    char option;      // its letter on the command line
    bool takesvalue;  // -z ZONE and -r ZONE:REGION take one; the others none
    // Reads the option's value into the job; false for a value it refuses.
    bool (*read)(const std::string& value, job& j);
    const char* badvalue;  // the usage error for a value it refuses
    // The command as the report names it ("-red -z 2", "-lis", ...).
    std::string (*command)(const job& j);
    // The file it makes in nodepath in this run, without nodepath; "" when
    // this run makes none (the changes without a new list).
    std::string (*output)(const run& r, const job& j);
    // Makes it from the current list: 0, or -1 after its message; nnod then
    // names the file.
    int (*make)(run& r, const job& j);
    // The base name whose files of other days go to old/ (zone_2 for
    // zone_2.339); nullptr for a stable name, which is never retired.
    std::string (*dated)(const job& j);
};

// The row of an option; nullptr when it is no product's.
const product* productof(char option);
// The options of every product, for getopt ("z:r:lab..." ).
std::string productoptions();

}  // namespace tarnolex::weekly

#endif
