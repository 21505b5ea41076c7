// Tarnolex: programs started without a shell, and the archiver of results.
#ifndef TARNOLEX_ARC_H
#define TARNOLEX_ARC_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnolex {

// What a started program gets besides its arguments: its standard input on
// /dev/null or this program's; descriptors for its standard output and errors
// (-1: this program's); the size its files may reach (-1: any; a write past
// it fails, SIGXFSZ being ignored in the program).
struct spawnio {
    bool nullin = false;
    int out = -1;
    int err = -1;
    std::int64_t fsize = -1;
};
// Starts a program without a shell (argv[0] looked up in PATH when it has no
// '/'): every signal at its default action but those ignored when this
// program started, none blocked. Its process number, or -1 with errno.
pid_t spawnprog(const std::vector<std::string>& argv, const spawnio& io);
// Waits for a started program; its wait status, or -1 with errno.
int waitprog(pid_t pid);
// Runs the archiver on a file: zip_cmd archive file, without a shell.
void zip_cmp(const std::string& archive, const std::string& file);
// Archive name of a file: its third character from the end becomes 'z'.
std::string archname(const std::string& file);
// The packing step after a result file is complete: two messages, then zip_cmp.
void packfile(const std::string& file);

}  // namespace tarnolex

#endif
