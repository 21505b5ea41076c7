// Tarnolex: a nodediff applied to its nodelist.
#ifndef TARNOLEX_UPDATE_H
#define TARNOLEX_UPDATE_H

#include <string>

namespace tarnolex {

// Applies a nodediff to its nodelist, writing the next nodelist; 0 or -1.
int diff(const std::string& diffpath, const std::string& listpath);

}  // namespace tarnolex

#endif
