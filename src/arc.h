// Tarnolex: programs started without a shell, and the archiver of results.
#ifndef TARNOLEX_ARC_H
#define TARNOLEX_ARC_H

#include <sys/types.h>

#include <cstddef>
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
    bool group = false;  // in a process group of its own
    std::string dir;     // the directory it starts in ("": this program's)
};
// Starts a program without a shell (argv[0] looked up in PATH when it has no
// '/'): every signal at its default action but those ignored when this
// program started, none blocked. Its process number, or -1 with errno.
pid_t spawnprog(const std::vector<std::string>& argv, const spawnio& io);
// Waits for a started program; its wait status, or -1 with errno.
int waitprog(pid_t pid);
// How far runprog lets a program go: the bytes of its output kept, the seconds
// it may run (0: no limit), the directory it starts in ("": this program's).
struct proglimits {
    std::size_t most = 65536;
    int seconds = 0;
    std::string dir;
};
// What a program run by runprog did.
struct progrun {
    int status = -1;        // its wait status; -1 when it did not start (err)
    int err = 0;            // why it did not start
    std::string output;     // its standard output and errors, the first `most` bytes
    std::int64_t cut = 0;   // the bytes of its output past those, read and dropped
    bool timedout = false;  // still running at the time limit: ended with its group
};
// Runs a program without a shell, its standard input on /dev/null, in a
// process group of its own, and reads its output until it has ended (at most
// 1 MiB more once it has: what it left running stays and may hold the pipe).
// At the time limit, and when SIGINT, SIGTERM or SIGHUP comes meanwhile, the
// program and its group are ended (SIGTERM, SIGKILL after 2 seconds); the
// signal then takes its course.
progrun runprog(const std::vector<std::string>& argv, const proglimits& lim);
// Runs the archiver on a file: zip_cmd archive file, without a shell.
void zip_cmp(const std::string& archive, const std::string& file);
// Archive name of a file: its third character from the end becomes 'z'.
std::string archname(const std::string& file);
// The packing step after a result file is complete: two messages, then zip_cmp
// (or packwith, when a caller has set it).
void packfile(const std::string& file);
// The archiver call that packfile makes instead of zip_cmp, when set (the
// runner's, which checks what the archiver made).
extern void (*packwith)(const std::string& archive, const std::string& file);

}  // namespace tarnolex

#endif
