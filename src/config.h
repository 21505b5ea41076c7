// Tarnolex: the configuration file, tarnolex.cfg.
#ifndef TARNOLEX_CONFIG_H
#define TARNOLEX_CONFIG_H

#include <string>
#include <vector>

namespace tarnolex {

// Reads tarnolex.cfg from the start directory; 0, or -1 after a console message.
int readconf();
// A keyword of tarnolex.cfg, and whether it takes the next token as its value.
struct cfgword {
    std::string name;
    bool value;
};
// The keywords the reader knows.
std::vector<cfgword> cfgwords();

}  // namespace tarnolex

#endif
