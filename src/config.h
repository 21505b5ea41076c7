// Tarnolex: the configuration file, tarnolex.cfg.
#ifndef TARNOLEX_CONFIG_H
#define TARNOLEX_CONFIG_H

namespace tarnolex {

// Reads tarnolex.cfg from the start directory; 0, or -1 after a console message.
int readconf();

}  // namespace tarnolex

#endif
