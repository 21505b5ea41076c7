// Tarnolex: the reduced nodelist of a zone or a region.
#ifndef TARNOLEX_REDUCT_H
#define TARNOLEX_REDUCT_H

#include <string>
#include <string_view>

namespace tarnolex {

// Writes the reduced nodelist of `zone` (and `region` when above 0); 0 or -1.
int reduct(const std::string& path);
// The network a distribution nodelist's first line names, as the reducer reads
// it (";A <network> Nodelist ...:"); false when the line is not of that form.
bool headnetwork(std::string_view line, std::string& network);

}  // namespace tarnolex

#endif
