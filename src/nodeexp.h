// Tarnolex: the export of every node of a nodelist, for jq, spreadsheets and
// databases: one JSON object a line, or CSV (RFC 4180) under a header row,
// every field of the node model, the raw flags beside the understood ones.
#ifndef TARNOLEX_NODEEXP_H
#define TARNOLEX_NODEEXP_H

#include "nodes.h"

#include <string>

namespace tarnolex {

// The two forms of the export.
enum class expformat { json, csv };

// The header row of the CSV form, CR LF ended.
std::string csvheader();
// Appends to `out` the row of a node in that form (line end included). Text
// is UTF-8: the line's own bytes when they are valid UTF-8, else read as
// code page 437.
void exprow(std::string& out, expformat f, const node& n);
// Writes the export of a nodelist beside it, under its name plus ".json" or
// ".csv" (or under `to` when given); 0 or -1.
int mkexp(const std::string& path, expformat f, const std::string& to = "");

}  // namespace tarnolex

#endif
