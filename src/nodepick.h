// Tarnolex: which nodelist the node commands (-find, -exp, -chk) take when
// no file is named: the network's current list as the weekly runner takes
// it, newest by the date its header states, then along the chain that the
// nodediffs make; not merely the highest day number.
#ifndef TARNOLEX_NODEPICK_H
#define TARNOLEX_NODEPICK_H

#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// A nodelist of nodename: the day of its name, its first line and its key.
struct picklist {
    std::string name;
    int day = 0;
    std::string first;  // line end kept
    long key = 0;
};

// A nodediff: the day of its name, the first line it expects and the first
// line of the list it makes (empty when it makes none that can be known).
struct pickdiff {
    int day = 0;
    std::string expects, adds;
};

// The key of a header: yyyymmdd of the date it states ("October 25, 2024"),
// else the day number it states ("Day number 299"), else `fallback`.
long pickkey(std::string_view header, long fallback);
// Reads the start of a nodediff: the first line it expects, and the first
// line it adds (the "A" after which it comes) or keeps (a first "C"); false
// when it is no nodediff.
bool pickprobe(std::string_view start, pickdiff& d);
// The current list: the highest key (then day), then, as long as a nodediff
// expects its first line and adds the first line of a list of the nodediff's
// day, that list. -1 when there is none.
int pickcurrent(const std::vector<picklist>& lists, const std::vector<pickdiff>& diffs);

// The path of the current list of nodename in nodepath, the nodediffs of
// diffname in diffpath and diffpath/old/ making the chain; "" when there is
// none. -1 after the message when a directory could not be read, else 0.
int currentlist(std::string& path);

}  // namespace tarnolex

#endif
