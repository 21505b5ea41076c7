// Tarnolex: names of files and entries: letter case, underscores, base names,
// day numbers and numbered names.
#ifndef TARNOLEX_NAMES_H
#define TARNOLEX_NAMES_H

#include <string>
#include <string_view>

namespace tarnolex {

// Lower-cases the letters A to Z in place.
void strlow(std::string& s);
// Turns every underscore into a blank, in place.
void nounder(std::string& s);
// Splits an entry name into its lower-case base name and day number.
void splitname(std::string_view name, std::string& base, int& day);
// Forms a numbered file name: "%s%s.%03d".
std::string numbered(const std::string& dir, const std::string& base, int day);
// The day number of a path: "%d" over at most three characters after its last '.'.
bool pathday(const std::string& path, int& day);

}  // namespace tarnolex

#endif
