// tarnolex-weekly: the run from its command line to its status. One run at a time per working directory (a lock
// there), and one at a time in each directory it changes (a lock on nodepath
// and on diffpath, waited for within a bound).
#include "common.h"
#include "config.h"
#include "current.h"
#include "diffmain.h"
#include "messages.h"
#include "names.h"
#include "outfile.h"
#include "texts.h"
#include "unpack.h"
#include "weekly.h"
#include "weeklycfg.h"
#include "weeklyhooks.h"
#include "weeklyintake.h"
#include "weeklymsg.h"
#include "weeklyopts.h"
#include "weeklyprod.h"
#include "weeklyretire.h"
#include "weeklyrun.h"
#include "weeklyscan.h"
#include "weeklystatus.h"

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

// The size past which the log starts anew (the old one kept as tarnolex.log.1).
constexpr off_t logmax = off_t(1) << 20;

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

// Opens a file of the working directory for the run, for appending, never
// through a symlink nor waiting (a named pipe): a regular file only. Its
// descriptor; else the end of the run (1), saying what the file is.
int ownfile(const std::string& name, const std::string& what)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0666);
    struct stat st;
    int err = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? ENXIO : 0;
    if (err != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        fail(status::refused, what + ": " + apath + name + ": " +
                                  (err == ELOOP   ? "lien symbolique"
                                   : err == ENXIO ? "pas un fichier ordinaire"
                                                  : syserr(err)));
    }
    return fd;
}

// The working directory's lock: a second run there ends at once with 6.
void lockwork()
{
    const std::string name = "tarnolex-weekly.lock";
    int fd = ownfile(name, "verrou impossible");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            fail(status::busy, "deja en cours dans " + cwd() + " (" + name + ")");
        }
        fail(status::refused, "verrou impossible: " + apath + name + ": " + syserr(errno));
    }
    // held until the process ends; the system releases it when the run dies
}

// The log, opened under the working directory's lock: past 1 MiB it becomes
// tarnolex.log.1 (in place of the one before) and a new one begins.
void worklog()
{
    const std::string name = "tarnolex.log", why = "journal impossible";
    int fd = ownfile(name, why);
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > logmax) {
        err = ::rename(name.c_str(), (name + ".1").c_str()) == 0 ? 0 : errno;
        if (err == 0) {
            ::close(fd);
            fd = ownfile(name, why);
        }
    }
    openlog(fd);
    if (err != 0) {
        warn("journal non renouvele: " + apath + name + ": " + syserr(err));
    }
}

// The locks on the directories this run changes, each taken once, in the order
// of their device and inode so that two runs never wait for each other.
void lockdirs(run& r)
{
    std::vector<std::pair<std::pair<dev_t, ino_t>, std::string>> dirs;
    for (const std::string* p : {&r.nodepath, &r.diffpath}) {
        struct stat st;
        int err = ::stat(dirname(*p).c_str(), &st) != 0 ? errno : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
        if (err != 0) {
            fail(status::refused, texts::cantreaddir + dirname(*p) + ": " + syserr(err));
        }
        dirs.push_back({{st.st_dev, st.st_ino}, *p});
    }
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end(), [](auto& a, auto& b) { return a.first == b.first; }),
               dirs.end());
    for (const auto& d : dirs) {
        int fd = ::open(dirname(d.second).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fail(status::refused, texts::cantreaddir + dirname(d.second) + ": " + syserr(errno));
        }
        r.dirlocks.push_back(fd);
        bool said = false;
        // held until unlockdirs (or the run's end); a file system without locks
        // leaves the directory unlocked
        for (int tries = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++tries) {
            if (tries >= dirwait * 20) {
                fail(status::busy, "repertoire occupe par une autre execution: " + dirname(d.second));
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
        fail(status::refused, "tarnolex.cfg illisible dans " + cwd());
    }
    h.release(stdout);
    std::string text;
    if (readstart(apath + "tarnolex.cfg", std::size_t(1) << 20, text)) {
        for (const std::string& remark : cfgremarks(text)) {
            warn(remark);
        }
    }
    for (const std::string* p : {&nlpath, &diffp}) {
        if (!p->empty() && p->back() != '/') {
            fail(status::refused, "tarnolex.cfg: le repertoire doit se terminer par /: " + *p);
        }
    }
    if (nlname.empty()) {
        fail(status::refused, "tarnolex.cfg: nodename manque");
    }
    if (diffn.empty()) {
        fail(status::refused, "tarnolex.cfg: diffname manque");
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
        fail(status::refused, "tarnolex.cfg: nodelists et nodediffs du meme nom dans le meme repertoire");
    }
}

// Enters the working directory, reads the settings, takes the locks.
void setup(run& r)
{
    std::string start = startdir();
    if (!r.opt.dir.empty()) {
        std::string dir = r.opt.dir[0] == '/' ? r.opt.dir : "./" + r.opt.dir;
        if (::chdir(dir.c_str()) != 0) {
            fail(status::refused, "repertoire de travail introuvable: " + r.opt.dir + ": " + syserr(errno));
        }
        if (!r.opt.inbound.empty() && r.opt.inbound[0] != '/') {
            r.opt.inbound = start + r.opt.inbound;
        }
    }
    apath = startdir();
    if (!r.opt.dry) {  // -n writes nothing, not even the lock or the log
        lockwork();
        worklog();
    }
    settings(r);
    banner();
    r.inbound = r.opt.inbound.empty() ? r.diffpath : safe(r.opt.inbound);
    if (!r.inbound.empty() && r.inbound.back() != '/') {
        r.inbound += '/';
    }
    if (!r.opt.dry) {
        lockdirs(r);
    }
    struct stat a, b;
    if (::stat(dirname(r.inbound).c_str(), &a) != 0) {
        fail(status::refused, texts::cantreadinbound + dirname(r.inbound) + ": " + syserr(errno));
    }
    r.plain = !(::stat(dirname(r.diffpath).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino);
    r.plainlists = !(::stat(dirname(r.nodepath).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino);
    std::string x = r.nodename, y = r.diffname;
    strlow(x);
    strlow(y);
    if (x == y && (!r.plain || !r.plainlists)) {  // only the directory tells a list from a nodediff
        fail(status::refused,
             "tarnolex.cfg: nodelists et nodediffs du meme nom: nodepath, diffpath et le repertoire d'arrivee "
             "doivent etre trois repertoires");
    }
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
        r.before = r.cur.name;
    }  // else a first install, from a full list of the inbound
}

// Releases nodepath's and diffpath's locks: the programs of -x run without
// them, so that a run of another working directory need not wait for them.
void unlockdirs(run& r)
{
    for (int fd : r.dirlocks) {
        ::close(fd);
    }
    r.dirlocks.clear();
}

}  // namespace

int runweek(int argc, char** argv)
{
    stdopen();
    catchsignals();
    outfile::keepsame = true;  // a product whose bytes do not change keeps its file
    run r;
    int code = parseoptions(argc, argv, r.opt);
    if (code >= 0) {
        return code;
    }
    try {
        setup(r);
        packer(r);
        member::seconds = r.opt.seconds;
        findcurrent(r);
        takein(r);
        if (r.opt.dry) {
            wouldmake(r);
            throw stop{status::ok};
        }
        verify(r);
        produce(r);
        retire(r);
        unlockdirs(r);
        programs(r);
        if (stale(r)) {
            r.ends.raise(status::stale);
        }
        code = number(r.ends.end());
    } catch (const stop& s) {
        code = number(s.code);
    }
    if (logf != nullptr) {  // the run's last line in the log, there only
        held quiet;
        say("fin, statut " + std::to_string(code));
    }
    closelog();
    return code;
}

}  // namespace tarnolex::weekly
