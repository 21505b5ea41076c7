// The archiver call: the configured program, started without a shell.
#include "arc.h"
#include "common.h"
#include "messages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace tarnolex {

namespace {

// Spawn attributes: every signal at its default action but those the
// program's caller had ignored (and SIGXFSZ when `keepxfsz`: the parent
// ignores it for the child), and nothing blocked.
struct spawnattr {
    posix_spawnattr_t attr;
    bool ok;
    explicit spawnattr(bool keepxfsz)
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
            if (startignored(sig) || (keepxfsz && sig == SIGXFSZ)) {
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

// The standard descriptors of the child.
struct spawnfiles {
    posix_spawn_file_actions_t acts;
    bool ok;
    explicit spawnfiles(const spawnio& io)
    {
        ok = posix_spawn_file_actions_init(&acts) == 0;
        if (ok && io.nullin) {
            ok = posix_spawn_file_actions_addopen(&acts, 0, "/dev/null", O_RDONLY, 0) == 0;
        }
        const int to[] = {1, 2};
        const int from[] = {io.out, io.err};
        for (int i = 0; ok && i < 2; ++i) {
            if (from[i] >= 0) {
                ok = posix_spawn_file_actions_adddup2(&acts, from[i], to[i]) == 0;
            }
        }
    }
    ~spawnfiles() { posix_spawn_file_actions_destroy(&acts); }
    spawnfiles(const spawnfiles&) = delete;
    spawnfiles& operator=(const spawnfiles&) = delete;
};

// The file size limit and SIGXFSZ ignored in this process while it lives,
// so that a child started meanwhile has them from its start: posix_spawn
// sets neither. This process writes nothing meanwhile.
struct sizelimit {
    bool set = false;
    struct rlimit old {};
    struct sigaction oldxfsz {};
    explicit sizelimit(std::int64_t fsize)
    {
        if (fsize < 0 || ::getrlimit(RLIMIT_FSIZE, &old) != 0) {
            return;
        }
        struct rlimit lim = old;
        auto want = static_cast<rlim_t>(fsize);
        lim.rlim_cur = old.rlim_max != RLIM_INFINITY && old.rlim_max < want ? old.rlim_max : want;
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(SIGXFSZ, &ign, &oldxfsz);
        set = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
        if (!set) {
            ::sigaction(SIGXFSZ, &oldxfsz, nullptr);
        }
    }
    ~sizelimit()
    {
        if (set) {
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::sigaction(SIGXFSZ, &oldxfsz, nullptr);
        }
    }
    sizelimit(const sizelimit&) = delete;
    sizelimit& operator=(const sizelimit&) = delete;
};

// SIGINT and SIGQUIT ignored while it lives, as a command interpreter call
// does: a Ctrl-C at the console stops the archiver, not the waiting program.
struct ignoreinterrupts {
    struct sigaction oldint {
    }, oldquit{};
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

pid_t spawnprog(const std::vector<std::string>& argv, const spawnio& io)
{
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> copy = argv;
    std::vector<char*> av;
    for (std::string& a : copy) {
        av.push_back(a.data());
    }
    av.push_back(nullptr);
    spawnattr sa(io.fsize >= 0);
    spawnfiles sf(io);
    if (!sa.ok || !sf.ok) {
        errno = ENOMEM;
        return -1;
    }
    sizelimit lim(io.fsize);
    pid_t pid;
    int e = posix_spawnp(&pid, av[0], &sf.acts, &sa.attr, av.data(), environ);
    if (e != 0) {
        errno = e;
        return -1;
    }
    return pid;
}

int waitprog(pid_t pid)
{
    int status;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

// Starts zip_cmd with the archive and the file as its two arguments and waits;
// its status and a failure to start it are not looked at.
void zip_cmp(const std::string& archive, const std::string& file)
{
    if (zip_cmd.empty()) {
        return;
    }
    flushout();  // the archiver's own output follows our lines
    ignoreinterrupts hold;
    pid_t pid = spawnprog({zip_cmd, archive, file}, spawnio());
    if (pid > 0) {
        waitprog(pid);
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
