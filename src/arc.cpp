// The archiver call: the configured program, started without a shell.
#include "common.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace tarnolex {

namespace {

// Spawn attributes for the archiver: every signal at its default action but
// those the program's caller had ignored, and nothing blocked.
struct spawnattr {
    posix_spawnattr_t attr;
    bool ok;
    spawnattr()
    {
        ok = posix_spawnattr_init(&attr) == 0;
        if (!ok) {
            return;
        }
        sigset_t dfl, none;
        sigfillset(&dfl);
        sigdelset(&dfl, SIGKILL);
        sigdelset(&dfl, SIGSTOP);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (startignored(sig)) {
                sigdelset(&dfl, sig);
            }
        }
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &dfl);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~spawnattr()
    {
        if (ok) {
            posix_spawnattr_destroy(&attr);
        }
    }
    spawnattr(const spawnattr&) = delete;
    spawnattr& operator=(const spawnattr&) = delete;
};

// SIGINT and SIGQUIT ignored while it lives, as a command interpreter call
// does: a Ctrl-C at the console stops the archiver, not the waiting program.
struct ignoreinterrupts {
    struct sigaction oldint {}, oldquit {};
    ignoreinterrupts()
    {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(SIGINT, &ign, &oldint);
        ::sigaction(SIGQUIT, &ign, &oldquit);
    }
    ~ignoreinterrupts()
    {
        ::sigaction(SIGINT, &oldint, nullptr);
        ::sigaction(SIGQUIT, &oldquit, nullptr);
    }
    ignoreinterrupts(const ignoreinterrupts&) = delete;
    ignoreinterrupts& operator=(const ignoreinterrupts&) = delete;
};

}  // namespace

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
    spawnattr sa;
    if (!sa.ok) {
        return;
    }
    ignoreinterrupts hold;
    pid_t pid;
    if (posix_spawnp(&pid, a0.c_str(), nullptr, &sa.attr, argv, environ) != 0) {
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
