// Tarnolex: the listings of a nodelist, and the row of a node line in one, on
// its own so that it can be checked without a file.
#ifndef TARNOLEX_LIST_H
#define TARNOLEX_LIST_H

#include <string>
#include <string_view>

namespace tarnolex {

// Writes the ASCII listing of a nodelist beside it; 0 or -1.
int mklis(const std::string& path);
// Writes the ANSI listing of a nodelist beside it; 0 or -1.
int mkans(const std::string& path);

// The two forms of a listing.
enum class listkind { ascii, ansi };

// Appends to `out` the row that a node line (its line end removed) gives in a
// listing of that form, with the country prefix as indicflag says; a line
// without any token gives no row. What `out` held before is kept.
void listrow(std::string& out, listkind kind, std::string_view line);

}  // namespace tarnolex

#endif
