// Tarnolex: the registry of the temporaries that result writers are writing,
// and the sweep of the abandoned ones; beneath outfile.
#ifndef TARNOLEX_TEMPFILES_H
#define TARNOLEX_TEMPFILES_H

#include <climits>
#include <csignal>
#include <string>
#include <vector>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

namespace tarnolex {

// The temporaries being written, in storage that a signal handler can read
// without allocating: a name is complete before its entry turns live.
struct tempslot {
    volatile std::sig_atomic_t live;
    char name[PATH_MAX];
};
constexpr int tempslots = 8;
extern tempslot temps[tempslots];

// A free registry entry, -1 when all are taken.
int freeslot();
// Removes the abandoned temporaries of a directory, adding their paths to
// `swept`; only regular files are looked at. A directory that cannot be read
// is not swept.
void sweep(const std::string& dir, std::vector<std::string>& swept);
// Gives a locked new file the name `to`, failing with EEXIST rather than
// replacing a file there; 0 or the errno of the failure.
int movetemp(const char* from, const char* to);

}  // namespace tarnolex

#endif
