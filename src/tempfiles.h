// Tarnolex: the registry of the temporaries that result writers are writing
// and of the temporary directories, and the sweep of the abandoned ones;
// beneath outfile and tempdir.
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
// without allocating: a name is complete before its entry turns live. A
// tempdir marks its entry as a directory before it turns live and clears the
// mark after: other entries are files.
struct tempslot {
    volatile std::sig_atomic_t live;
    volatile std::sig_atomic_t isdir;
    volatile std::sig_atomic_t writer;  // the process writing into the directory, 0: none
    char name[PATH_MAX];
};
constexpr int tempslots = 8;
extern tempslot temps[tempslots];

// Removes every temporary file that a result writer is writing and every
// temporary directory of a tempdir (killing first the program that writes
// into it); the one file operation that a signal handler may call.
void droptemps();
// A free registry entry, -1 when all are taken.
int freeslot();
// Removes the abandoned temporaries of a directory, adding their paths to
// `swept`; only regular files and directories are looked at. A directory
// that cannot be read is not swept.
void sweep(const std::string& dir, std::vector<std::string>& swept);
// Removes all that the directory open on `fd` holds, however deep and
// whatever the modes of its directories, by async-signal-safe calls only:
// what lies more than `depth` levels down is moved up into it first.
void cleartree(int fd, int depth);
// Gives a locked new file the name `to`, failing with EEXIST rather than
// replacing a file there; 0 or the errno of the failure.
int movetemp(const char* from, const char* to);

}  // namespace tarnolex

#endif
