// tarnolex-weekly, step 2: the week's nodediffs from the inbound into diffpath.
// Each file of the inbound is opened once, without following a symlink and
// without waiting, taken only when it is a regular file, and read through that
// one descriptor within the size limit; an archive's member is read as a
// stream. What comes in is written by the program's result writer.
#include "common.h"
#include "fileio.h"
#include "textline.h"
#include "unpack.h"
#include "weekly.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tarnolex::weekly {

namespace {

// A descriptor closed when it goes.
struct fdhold {
    int fd;
    ~fdhold()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Whether a program can be found in PATH.
bool inpathprog(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = std::min(dirs.find(':', at), dirs.size());
        std::string dir = dirs.substr(at, end - at);
        if (::access(((dir.empty() ? "." : dir) + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// Reads the rest of a descriptor, at most limit + 1 bytes; false (errno) on a failed read.
bool readall(int fd, std::string& bytes)
{
    while (static_cast<std::int64_t>(bytes.size()) <= limit) {
        char buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Brings one nodediff into diffpath as diffname.NNN when it is wanted and
// not there yet; `from` says where it came from, `verb` how.
void bringin(run& r, const std::string& bytes, const std::string& day, const std::string& from,
             const std::string& verb)
{
    diffinfo d;
    if (!probe(bytes, 0, d)) {  // the callers probe first: never a silent drop all the same
        warn("archive illisible: " + from);
        warn("  pas une nodediff");
        r.unpackfail = true;
        return;
    }
    if (!wanted(d, r.cur)) {
        return;
    }
    std::string name = findci(r.diffpath, r.diffname + "." + day);
    bool replaces = !name.empty();
    if (name.empty()) {
        name = r.diffname + "." + day;
    }
    if (replaces && holds(r.diffpath + name, bytes)) {
        return;
    }
    // retired with the same bytes: skipped, unless it is this list's next one (another
    // working directory that shares diffpath applied and retired it)
    std::string oldname = findci(r.diffpath + "old/", name);
    if (!oldname.empty() && holds(r.diffpath + "old/" + oldname, bytes) &&
        !(d.expects == r.cur.first && findci(r.nodepath, dotstem(r.cur.name) + day).empty())) {
        return;
    }
    // its result already there, unless that is a list of an earlier year under the same name
    std::string result = findci(r.nodepath, r.nodename + "." + day);
    listinfo made;
    if (!result.empty() && readlist(r.nodepath, result, made) && !(made.key < r.cur.key && made.first != d.adds)) {
        warn("nodediff differente de celle deja appliquee: " + from + " (" + r.nodename + "." + day +
             " existe deja)");
        warn("elle attend: " + shown(d.expects));
        r.unmatched = true;
        return;
    }
    held h;
    outfile out;
    if (out.create(r.diffpath + name) != 0) {
        fail(1, unwritten(r.diffpath));  // the writer's own line stays in the log
    }
    out.write(bytes);
    if (out.commit() != 0) {
        fail(1, unwritten(r.diffpath));  // the writer's own line stays in the log
    }
    h.release(stdout);
    say((replaces ? std::string("remplace") : verb) + ": " + from + " -> " + r.diffpath + name);
}

// Whether a problem with an archive still matters: not once it is older than
// the current nodelist, nor once a nodediff of its day (its two digits) that
// is not newer than the current list has been applied from another copy.
bool matters(const run& r, const std::string& name, const struct stat& st)
{
    struct stat cur;
    if (!r.cur.name.empty() && ::stat(r.curpath().c_str(), &cur) == 0 && st.st_mtime < cur.st_mtime) {
        return false;
    }
    std::string nn = name.substr(name.size() - 2);
    for (const diffinfo& d : diffs(r.diffpath + "old/", r.diffname)) {
        if (threedigits(d.day).substr(1) == nn && !newer(d, r.cur)) {
            return false;
        }
    }
    return true;
}

// A file of the inbound that cannot be taken (status 7) while that matters;
// else a line on the console only. `detail`, when there is one, on a line of its own.
void problem(run& r, const std::string& what, const std::string& src, const std::string& name,
             const struct stat& st, const std::string& detail)
{
    if (!matters(r, name, st)) {
        say(what + ", sans objet: " + src);
        return;
    }
    warn(what + ": " + src);
    if (!detail.empty()) {
        warn("  " + detail);
    }
    r.unpackfail = true;
}

// What a file of the inbound named after `base` should be.
std::string kindof(const run& r, const std::string& base)
{
    return base == r.diffname ? "une nodediff" : "une nodelist";
}

void illegible(run& r, const std::string& src, const std::string& name, const struct stat& st,
               const std::string& why)
{
    problem(r, "archive illisible", src, name, st, why);
}

void toobig(run& r, const std::string& base, const std::string& src, const std::string& name,
            const struct stat& st, long long bytes)
{
    problem(r, "trop gros pour " + kindof(r, base), src, name, st,
            std::to_string(bytes) + " octets ; " + kindof(r, base) + " en a au plus " + std::to_string(limit));
}

// What one file of the inbound brings: the bytes of a plain file, or of the
// member base.NNN of an archive.
struct brought {
    std::string bytes;
    std::string from;    // the file, and the member in brackets
    std::string member;  // the member's name; empty for a plain file
};

// An archive: its member base.NNN read as a stream, within the limit; false
// when there is none to take (reported).
bool unarchive(run& r, int fd, archkind kind, const std::string& base, const std::string& src,
               const std::string& name, const struct stat& st, brought& b)
{
    if ((kind == archkind::arc || kind == archkind::arj) && !inpathprog("unar")) {
        warn("pas de programme pour extraire: " + src + " (" + kindname(kind) + "): installez unar");
        r.unpackfail = true;
        return false;
    }
    member m;
    int got = m.open(fd, kind, base, r.diffpath, limit);
    if (got == 1) {
        fail(1, "impossible d'ecrire dans " + dirname(r.diffpath) + ": " + m.why());
    }
    if (got == 2) {
        problem(r, "pas de " + base + ".NNN dans l'archive", src, name, st, "");
        return false;
    }
    if (got != 0) {
        illegible(r, src, name, st, m.why());
        return false;
    }
    if (m.stated() > limit) {
        illegible(r, src, name, st,
                  m.name() + " : " + std::to_string(m.stated()) + " octets annonces ; " + kindof(r, base) +
                      " en a au plus " + std::to_string(limit));
        return false;
    }
    char buf[65536];
    for (long n; (n = m.read(buf, sizeof buf)) != 0;) {
        if (n < 0) {
            illegible(r, src, name, st, m.name() + " : " + m.why());
            return false;
        }
        b.bytes.append(buf, static_cast<std::size_t>(n));
        if (static_cast<std::int64_t>(b.bytes.size()) > limit) {
            illegible(r, src, name, st, m.name() + " : extraction arretee a " + std::to_string(limit) + " octets");
            return false;
        }
    }
    b.member = m.name();
    b.from = src + " (" + m.name() + ")";
    return true;
}

// Reads one file of the inbound through the one descriptor it is opened on:
// `plain` when it is named base.NNN (never taken for an archive); false when
// it brings nothing (reported).
bool fetch(run& r, const std::string& name, const std::string& base, bool plain, brought& b, struct stat& st)
{
    std::string src = r.inbound + name;
    fdhold f{::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
        warn("fichier illisible: " + src + ": " + syserr(errno));
        r.unpackfail = true;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        warn("pas un fichier ordinaire, ignore: " + src);
        r.unpackfail = true;
        return false;
    }
    int flags = ::fcntl(f.fd, F_GETFL);
    ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    if (st.st_size > limit) {
        toobig(r, base, src, name, st, st.st_size);
        return false;
    }
    unsigned char sig[8] = {};
    ssize_t n = ::pread(f.fd, sig, sizeof sig, 0);
    archkind kind = signature(sig, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!plain && kind != archkind::none) {
        return unarchive(r, f.fd, kind, base, src, name, st, b);
    }
    if (!readall(f.fd, b.bytes)) {
        warn("fichier illisible: " + src + ": " + syserr(errno));
        r.unpackfail = true;
        return false;
    }
    if (static_cast<std::int64_t>(b.bytes.size()) > limit) {
        toobig(r, base, src, name, st, static_cast<long long>(b.bytes.size()));
        return false;
    }
    b.from = src;
    return true;
}

// A nodediff of the inbound: `plainday` its day when it is named
// diffname.NNN, else 0 (diffname, a letter and two digits).
void diffarrival(run& r, const std::string& name, int plainday)
{
    brought b;
    struct stat st;
    if (!fetch(r, name, r.diffname, plainday != 0, b, st)) {
        return;
    }
    int day = plainday;
    diffinfo d;
    if (!probe(b.bytes, 0, d)) {  // an empty or cut transfer, under a nodediff's name
        illegible(r, b.from, name, st, day == 0 && b.member.empty() ? "format inconnu" : "pas une nodediff");
        return;
    }
    if (!b.member.empty()) {
        tarnolex::wanted(b.member, r.diffname, day);
    } else if (day == 0) {
        day = headerday(d.adds);
        if (day == 0) {
            warn("numero de jour absent de l'en-tete ajoute: " + b.from);
            r.unpackfail = true;
            return;
        }
    }
    bringin(r, b.bytes, threedigits(day), b.from, b.member.empty() ? "copie" : "extrait");
}

// A full nodelist of the inbound, kept for the update: named nodename.NNN
// (`plainday`), or nodename, a letter and two digits.
void listarrival(run& r, const std::string& name, int plainday)
{
    brought b;
    struct stat st;
    if (!fetch(r, name, r.nodename, plainday != 0, b, st)) {
        return;
    }
    fulllist f;
    f.from = b.from;
    f.mtime = st.st_mtime;
    f.info.first = firstof(b.bytes);
    if (f.info.first.compare(0, 2, ";A") != 0) {  // an empty or cut transfer
        illegible(r, b.from, name, st, "pas une nodelist");
        return;
    }
    int day = plainday;
    if (!b.member.empty()) {
        tarnolex::wanted(b.member, r.nodename, day);
        f.info.name = b.member.substr(b.member.find_last_of('/') + 1);
    } else {
        if (day == 0) {
            day = headerday(f.info.first);
        }
        f.info.name = plainday != 0 ? name : r.nodename + "." + threedigits(day);
    }
    if (day == 0) {
        warn("numero de jour absent de l'en-tete: " + b.from);
        r.unpackfail = true;
        return;
    }
    f.info.day = day;
    f.info.key = headerkey(f.info.first, day);
    // Without dates the day numbers say nothing across a year end: a list that arrived
    // before the current list was made is older (last year's, left in the inbound), and
    // one that arrived since with a day more than half a year before the current one's
    // is of the next year.
    struct stat cur;
    if (!r.cur.name.empty() && f.info.key < 1000 && r.cur.key < 1000 && ::stat(r.curpath().c_str(), &cur) == 0) {
        if (st.st_mtime < cur.st_mtime && f.info.key != r.cur.key) {
            return;
        }
        if (r.cur.key - f.info.key > 183) {
            f.info.key += 1000;
        }
    }
    if (!r.cur.name.empty() && f.info.key < r.cur.key) {
        return;  // older than the current list: last year's, or long replaced
    }
    // one inbound for two networks whose lists have one name: the other's is not ours
    std::string ours, theirs;
    if (!r.cur.name.empty() && headnetwork(r.cur.first, ours) && headnetwork(f.info.first, theirs) &&
        !ours.empty() && !theirs.empty()) {
        strlow(ours);
        std::string low = theirs;
        strlow(low);
        if (low != ours) {
            say("nodelist d'un autre reseau, ignoree: " + b.from + ": " + theirs);
            return;
        }
    }
    f.good = crcgood(b.bytes);
    f.bytes = std::move(b.bytes);
    r.fulls.push_back(std::move(f));
}

}  // namespace

void unpack(run& r)
{
    std::vector<std::string> names;
    if (!entries(r.inbound, names)) {
        fail(1, "repertoire d'arrivee illisible: " + dirname(r.inbound) + ": " + syserr(errno));
    }
    for (const std::string& n : names) {
        std::size_t dot = n.find('.');
        if (dot == std::string::npos) {
            continue;
        }
        std::string base = n.substr(0, dot), rest = n.substr(dot + 1), diff = r.diffname, list = r.nodename;
        strlow(base);
        strlow(diff);
        strlow(list);
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        bool lettered = rest.size() == 3 &&
                        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')) &&
                        digit(rest[1]) && digit(rest[2]);
        bool numbered = rest.size() == 3 && digit(rest[0]) && digit(rest[1]) && digit(rest[2]) &&
                        readnum(rest) > 0;
        if (base == diff) {
            if (lettered) {
                diffarrival(r, n, 0);
            } else if (r.plain && numbered) {
                diffarrival(r, n, readnum(rest));
            }
        } else if (base == list) {
            if (lettered) {
                listarrival(r, n, 0);
            } else if (r.plainlists && numbered) {
                listarrival(r, n, readnum(rest));
            }
        }
    }
}

}  // namespace tarnolex::weekly
