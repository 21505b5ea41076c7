// The archiver call: the configured program, started without a shell.
#include "arc.h"
#include "common.h"
#include "messages.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

extern char** environ;

namespace tarnolex {

namespace {

// Spawn attributes: every signal at its default action but those the
// program's caller had ignored (and SIGXFSZ when `keepxfsz`: the parent
// ignores it for the child), and nothing blocked.
struct spawnattr {
    posix_spawnattr_t attr;
    bool ok;
    spawnattr(bool keepxfsz, bool group)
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
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (group) {
            posix_spawnattr_setpgroup(&attr, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr, flags);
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
        if (ok && !io.dir.empty()) {
            ok = posix_spawn_file_actions_addchdir_np(&acts, io.dir.c_str()) == 0;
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
    spawnattr sa(io.fsize >= 0, io.group);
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

namespace {

// The most read of a program's output once it has ended: what it left running
// (a daemon it started) may hold the pipe and write without end.
constexpr std::size_t latemax = std::size_t(1) << 20;

// How long a program ended at its limit has after SIGTERM, before SIGKILL.
constexpr int gracems = 2000;

// The signal that ends the run, noted while a program runs.
volatile std::sig_atomic_t caught = 0;

extern "C" void noteend(int sig)
{
    caught = sig;
}

// SIGINT, SIGTERM and SIGHUP noted while it lives, where they are not
// ignored; SIGCHLD at its default action (ignored, it would have the system
// reap the program before its status is read).
struct notesignals {
    static constexpr int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old[3]{}, oldchld{};
    bool set[3] = {};
    notesignals()
    {
        caught = 0;
        struct sigaction sa {};
        sa.sa_handler = noteend;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 3; ++i) {
            if (::sigaction(sigs[i], nullptr, &old[i]) == 0 && old[i].sa_handler != SIG_IGN) {
                set[i] = ::sigaction(sigs[i], &sa, nullptr) == 0;
            }
        }
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGCHLD, &dfl, &oldchld);
    }
    ~notesignals()
    {
        restore();
        ::sigaction(SIGCHLD, &oldchld, nullptr);
    }
    // The run's own handlers back.
    void restore()
    {
        for (int i = 0; i < 3; ++i) {
            if (set[i]) {
                ::sigaction(sigs[i], &old[i], nullptr);
                set[i] = false;
            }
        }
    }
    notesignals(const notesignals&) = delete;
    notesignals& operator=(const notesignals&) = delete;
};

// Milliseconds of a clock that never goes back.
std::int64_t msnow()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Whether the program has ended (and is reaped): its status into `st`.
bool reaped(pid_t pid, int& st)
{
    pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w < 0 && errno != EINTR) {
        st = -1;
        return true;
    }
    return w == pid;
}

// Ends a program that still runs and its process group: SIGTERM, then SIGKILL
// once the grace is over. The program is reaped only after both, so that its
// number, which names the group, cannot have been taken meanwhile.
int stopgroup(pid_t pid)
{
    if (::kill(-pid, SIGTERM) != 0) {  // no group of its own after all
        ::kill(pid, SIGTERM);
    }
    for (std::int64_t until = msnow() + gracems; msnow() < until;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
            break;
        }
        struct timespec pause = {0, 20000000};
        ::nanosleep(&pause, nullptr);
    }
    if (::kill(-pid, SIGKILL) != 0) {
        ::kill(pid, SIGKILL);
    }
    return waitprog(pid);
}

// Keeps the first `most` bytes of the output, counts the rest.
void keep(progrun& r, const char* p, std::size_t n, std::size_t most)
{
    std::size_t room = r.output.size() < most ? most - r.output.size() : 0;
    r.output.append(p, n < room ? n : room);
    r.cut += static_cast<std::int64_t>(n > room ? n - room : 0);
}

// Reads the program's output until it has ended and what it wrote is read,
// ending it with its group at the time limit or when the run is told to end.
void watch(pid_t pid, int fd, const proglimits& lim, progrun& r)
{
    const std::int64_t deadline = lim.seconds > 0 ? msnow() + std::int64_t(lim.seconds) * 1000 : -1;
    bool ended = false, eof = false;
    std::size_t late = 0;
    std::vector<char> buf(65536);
    while (!(ended && eof)) {
        if (!ended) {
            ended = reaped(pid, r.status);
        }
        if (!ended && (caught != 0 || (deadline >= 0 && msnow() >= deadline))) {
            r.timedout = caught == 0;
            r.status = stopgroup(pid);
            ended = true;
        }
        if (eof) {  // its output closed while it still runs
            ::poll(nullptr, 0, 50);
            continue;
        }
        struct pollfd p = {fd, POLLIN, 0};
        int ready = ::poll(&p, 1, ended ? 0 : 100);
        if (ready <= 0) {  // nothing more once it has ended
            eof = ready == 0 ? ended : errno != EINTR;
            continue;
        }
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) {
            eof = n == 0 || (errno != EINTR && errno != EAGAIN);
            continue;
        }
        keep(r, buf.data(), static_cast<std::size_t>(n), lim.most);
        late += ended ? static_cast<std::size_t>(n) : 0;
        eof = late >= latemax;
    }
}

}  // namespace

progrun runprog(const std::vector<std::string>& argv, const proglimits& lim)
{
    progrun r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        r.err = errno;
        return r;
    }
    notesignals note;
    spawnio io;
    io.nullin = true;
    io.out = io.err = fds[1];
    io.group = true;
    io.dir = lim.dir;
    pid_t pid = spawnprog(argv, io);
    r.err = pid < 0 ? errno : 0;
    ::close(fds[1]);
    if (pid > 0) {
        watch(pid, fds[0], lim, r);
    }
    ::close(fds[0]);
    if (caught != 0) {  // the program is gone: the run's own handler ends the run
        int sig = caught;
        note.restore();
        ::raise(sig);
    }
    return r;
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

void (*packwith)(const std::string& archive, const std::string& file) = nullptr;

void packfile(const std::string& file)
{
    umsg("Compactage de la nodelist:", "");
    std::string a = archname(file);
    umsg("Archive", a);
    (packwith != nullptr ? packwith : zip_cmp)(a, file);
}

}  // namespace tarnolex
