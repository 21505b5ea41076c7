// Tarnolex: a private temporary directory, for a program that unpacks.
#ifndef TARNOLEX_TEMPDIR_H
#define TARNOLEX_TEMPDIR_H

#include <sys/types.h>

#include <string>

namespace tarnolex {

// A private temporary directory: ".tarnolex-" and six letters or digits in a
// directory, mode 700, locked (flock) while it lives, removed with all it
// holds (at any depth, whatever the modes within) at its destruction or by
// droptemps(). The sweep of a later result writer or tempdir in the same
// directory removes it once it is abandoned (no longer locked).
class tempdir {
public:
    tempdir() = default;
    ~tempdir();
    tempdir(const tempdir&) = delete;
    tempdir& operator=(const tempdir&) = delete;
    // Creates it in `dir` ("" or ending with '/') after sweeping the abandoned
    // temporaries there ("Fichier temporaire abandonne supprime:"); 0, or the
    // errno of the failure.
    int create(const std::string& dir);
    // Its path, ending with '/'.
    const std::string& path() const { return where; }
    // Its descriptor, open while it lives.
    int fd() const { return fdesc; }
    // The process that writes into it (0: none), which droptemps() kills
    // before it removes the directory. Set 0 before the process is reaped.
    void writer(pid_t pid);

private:
    void remove();
    int fdesc = -1;
    int slot = -1;  // the registry entry that holds its name
    std::string where;
};

}  // namespace tarnolex

#endif
