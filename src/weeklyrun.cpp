// tarnolex-weekly: the run from its command line to its status. One run at a time per working directory (a lock
// there), and one at a time in each directory it changes (a lock on nodepath
// and on diffpath, waited for within a bound).
#include "common.h"
#include "outfile.h"
#include "weeklyintake.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

namespace tarnolex::weekly {

namespace {

// How long a run waits for another run that changes the same directory.
constexpr int dirwait = 600;

std::string cwd()
{
    std::string dir = apath;
    if (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

// A relative path that starts with '-' is shown behind "./".
std::string safe(const std::string& p)
{
    return !p.empty() && p[0] == '-' ? "./" + p : p;
}

// The working directory's lock: a second run there ends at once with 6.
void lockwork()
{
    const std::string name = "tarnolex-weekly.lock";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        fail(1, "verrou impossible: " + apath + name + ": " + syserr(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            fail(6, "deja en cours dans " + cwd() + " (" + name + ")");
        }
        fail(1, "verrou impossible: " + apath + name + ": " + syserr(errno));
    }
    // held until the process ends; the system releases it when the run dies
}

// The locks on the directories this run changes, each taken once, in the order
// of their device and inode so that two runs never wait for each other.
void lockdirs(const run& r)
{
    std::vector<std::pair<std::pair<dev_t, ino_t>, std::string>> dirs;
    for (const std::string* p : {&r.nodepath, &r.diffpath}) {
        struct stat st;
        int err = ::stat(dirname(*p).c_str(), &st) != 0 ? errno : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
        if (err != 0) {
            fail(1, "repertoire illisible: " + dirname(*p) + ": " + syserr(err));
        }
        dirs.push_back({{st.st_dev, st.st_ino}, *p});
    }
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end(), [](auto& a, auto& b) { return a.first == b.first; }),
               dirs.end());
    for (const auto& d : dirs) {
        int fd = ::open(dirname(d.second).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fail(1, "repertoire illisible: " + dirname(d.second) + ": " + syserr(errno));
        }
        bool said = false;
        // held until the run ends (the descriptor stays open); a file system without
        // locks leaves the directory unlocked
        for (int tries = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++tries) {
            if (tries >= dirwait * 20) {
                fail(6, "repertoire occupe par une autre execution: " + dirname(d.second));
            }
            if (!said) {
                say("attend la fin d'une autre execution dans " + dirname(d.second));
                said = true;
            }
            struct timespec t {
                0, 50'000'000
            };
            ::nanosleep(&t, nullptr);
        }
    }
}

// Reads tarnolex.cfg as the program does and checks what the run needs.
void settings(run& r)
{
    held h;
    if (readconf() != 0) {
        h.release(stderr);
        fail(1, "tarnolex.cfg illisible dans " + cwd());
    }
    h.release(stdout);
    for (const std::string* p : {&nlpath, &diffp}) {
        if (!p->empty() && p->back() != '/') {
            fail(1, "tarnolex.cfg: le repertoire doit se terminer par /: " + *p);
        }
    }
    if (nlname.empty()) {
        fail(1, "tarnolex.cfg: nodename manque");
    }
    if (diffn.empty()) {
        fail(1, "tarnolex.cfg: diffname manque");
    }
    r.nodepath = safe(nlpath);
    r.diffpath = safe(diffp);
    r.nodename = nlname;
    r.diffname = diffn;
    struct stat a, b;
    std::string x = nlname, y = diffn;
    strlow(x);
    strlow(y);
    if (::stat(dirname(r.nodepath).c_str(), &a) == 0 && ::stat(dirname(r.diffpath).c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino && x == y) {
        fail(1, "tarnolex.cfg: nodelists et nodediffs du meme nom dans le meme repertoire");
    }
}

// Enters the working directory, reads the settings, takes the locks.
void setup(run& r)
{
    std::string start = startdir();
    if (!r.opt.dir.empty()) {
        std::string dir = r.opt.dir[0] == '/' ? r.opt.dir : "./" + r.opt.dir;
        if (::chdir(dir.c_str()) != 0) {
            fail(1, "repertoire de travail introuvable: " + r.opt.dir + ": " + syserr(errno));
        }
        if (!r.opt.inbound.empty() && r.opt.inbound[0] != '/') {
            r.opt.inbound = start + r.opt.inbound;
        }
    }
    apath = startdir();
    settings(r);
    openlog();
    lockwork();
    banner();
    r.inbound = r.opt.inbound.empty() ? r.diffpath : safe(r.opt.inbound);
    if (!r.inbound.empty() && r.inbound.back() != '/') {
        r.inbound += '/';
    }
    lockdirs(r);
    struct stat a, b;
    if (::stat(dirname(r.inbound).c_str(), &a) != 0) {
        fail(1, "repertoire d'arrivee illisible: " + dirname(r.inbound) + ": " + syserr(errno));
    }
    r.plain = !(::stat(dirname(r.diffpath).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino);
    r.plainlists = !(::stat(dirname(r.nodepath).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino);
}

// The current nodelist among those of nodepath.
void findcurrent(run& r)
{
    std::vector<listinfo> ls = lists(r.nodepath, r.nodename);
    std::vector<diffinfo> known = diffs(r.diffpath, r.diffname);
    for (const diffinfo& d : diffs(r.diffpath + "old/", r.diffname)) {
        known.push_back(d);
    }
    int i = current(ls, known);
    if (i >= 0) {
        r.cur = ls[i];
    }  // else a first install, from a full list of the inbound
}

}  // namespace

int runweek(int argc, char** argv)
{
    stdopen();
    catchsignals();
    outfile::keepsame = true;  // a product whose bytes do not change keeps its file
    run r;
    int status = parseoptions(argc, argv, r.opt);
    if (status >= 0) {
        return status;
    }
    try {
        setup(r);
        findcurrent(r);
        takein(r);
        verify(r);
        produce(r);
        retire(r);
        programs(r);
        bool old = stale(r);
        status = r.difffail     ? 2
                 : r.prodfail   ? 4
                 : r.badfull    ? 3
                 : r.unmatched  ? 8
                 : r.unpackfail ? 7
                 : old          ? 9
                                : 0;
    } catch (const stop& s) {
        status = s.status;
    }
    closelog();
    return status;
}

}  // namespace tarnolex::weekly
