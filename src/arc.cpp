// The archiver call: the configured program, started without a shell.
#include "common.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace tarnolex {

// Starts zip_cmd with the archive and the file as its two arguments and waits;
// its status and a failure to start it are not looked at.
void zip_cmp(const std::string& archive, const std::string& file)
{
    if (zip_cmd.empty()) {
        return;
    }
    flushout();  // the archiver's own output follows our lines
    std::string a0 = zip_cmd, a1 = archive, a2 = file;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, a0.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string archname(const std::string& file)
{
    std::string a = file;
    if (a.size() >= 3) {
        a[a.size() - 3] = 'z';
    }
    return a;
}

void packfile(const std::string& file)
{
    umsg("Compactage de la nodelist:", "");
    std::string a = archname(file);
    umsg("Archive", a);
    zip_cmp(a, file);
}

}  // namespace tarnolex
