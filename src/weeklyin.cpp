// tarnolex-weekly, step 2: the week's nodediffs from the inbound into diffpath.
// Each file of the inbound is opened once, without following a symlink and
// without waiting, taken only when it is a regular file, and read through that
// one descriptor within the size limit; an archive's member is read as a
// stream. What comes in is written by the program's result writer.
#include "common.h"
#include "fileio.h"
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

std::string three(int day)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", day);
    return digits;
}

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

void toobig(run& r, const std::string& src, long long bytes)
{
    warn("trop gros pour une nodediff: " + src);
    warn("  " + std::to_string(bytes) + " octets ; une nodediff en a au plus " + std::to_string(limit));
    r.unpackfail = true;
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

// Whether a file of a directory holds exactly these bytes.
bool holds(const std::string& path, const std::string& bytes)
{
    std::string there;
    return readstart(path, static_cast<std::size_t>(limit) + 1, there) && there == bytes;
}

// Brings one nodediff into diffpath as diffname.NNN when it is wanted and
// not there yet; `from` says where it came from, `verb` how.
void bringin(run& r, const std::string& bytes, const std::string& day, const std::string& from,
             const std::string& verb)
{
    diffinfo d;
    if (!probe(bytes, 0, d)) {
        say("pas une nodediff, ignoree: " + from);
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
    std::string oldname = findci(r.diffpath + "old/", name);
    if (!oldname.empty() && holds(r.diffpath + "old/" + oldname, bytes)) {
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
        h.release(stderr);
        fail(1, "impossible d'ecrire dans " + dirname(r.diffpath) + ": " + r.diffpath + name);
    }
    out.write(bytes);
    if (out.commit() != 0) {
        h.release(stderr);
        fail(1, "impossible d'ecrire dans " + dirname(r.diffpath) + ": " + r.diffpath + name);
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
    if (::stat(r.curpath().c_str(), &cur) == 0 && st.st_mtime < cur.st_mtime) {
        return false;
    }
    std::string nn = name.substr(name.size() - 2);
    for (const diffinfo& d : diffs(r.diffpath + "old/", r.diffname)) {
        if (three(d.day).substr(1) == nn && !newer(d, r.cur)) {
            return false;
        }
    }
    return true;
}

void illegible(run& r, const std::string& src, const std::string& name, const struct stat& st,
               const std::string& why)
{
    if (!matters(r, name, st)) {
        say("archive illisible, sa nodediff est deja la: " + src);
        return;
    }
    warn("archive illisible: " + src);
    warn("  " + why);
    r.unpackfail = true;
}

// An archive: its member diffname.NNN read as a stream, within the limit.
void unarchive(run& r, int fd, archkind kind, const std::string& src, const std::string& name,
               const struct stat& st)
{
    if ((kind == archkind::arc || kind == archkind::arj) && !inpathprog("unar")) {
        warn("pas de programme pour extraire: " + src + " (" + kindname(kind) + "): installez unar");
        r.unpackfail = true;
        return;
    }
    member m;
    int got = m.open(fd, kind, r.diffname, r.diffpath, limit);
    if (got == 1) {
        fail(1, "impossible d'ecrire dans " + dirname(r.diffpath) + ": " + m.why());
    }
    if (got == 2) {
        say("pas de " + r.diffname + ".NNN dans l'archive: " + src);
        return;
    }
    if (got != 0) {
        illegible(r, src, name, st, m.why());
        return;
    }
    if (m.stated() > limit) {
        illegible(r, src, name, st,
                  m.name() + " : " + std::to_string(m.stated()) + " octets annonces ; une nodediff en a au plus " +
                      std::to_string(limit));
        return;
    }
    std::string bytes;
    char buf[65536];
    for (long n; (n = m.read(buf, sizeof buf)) != 0;) {
        if (n < 0) {
            illegible(r, src, name, st, m.name() + " : " + m.why());
            return;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
        if (static_cast<std::int64_t>(bytes.size()) > limit) {
            illegible(r, src, name, st, m.name() + " : extraction arretee a " + std::to_string(limit) + " octets");
            return;
        }
    }
    int day = 0;
    tarnolex::wanted(m.name(), r.diffname, day);
    bringin(r, bytes, three(day), src + " (" + m.name() + ")", "extrait");
}

// One file of the inbound: `plainday` its day when it is named diffname.NNN,
// else 0 (diffname, a letter and two digits).
void arrival(run& r, const std::string& name, int plainday)
{
    std::string src = r.inbound + name;
    fdhold f{::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
        warn("fichier illisible: " + src + ": " + syserr(errno));
        r.unpackfail = true;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        warn("pas un fichier ordinaire, ignore: " + src);
        r.unpackfail = true;
        return;
    }
    int flags = ::fcntl(f.fd, F_GETFL);
    ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    if (st.st_size > limit) {
        toobig(r, src, st.st_size);
        return;
    }
    unsigned char sig[8] = {};
    ssize_t n = ::pread(f.fd, sig, sizeof sig, 0);
    archkind kind = signature(sig, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (plainday == 0 && kind != archkind::none) {
        unarchive(r, f.fd, kind, src, name, st);
        return;
    }
    std::string bytes;
    if (!readall(f.fd, bytes)) {
        warn("fichier illisible: " + src + ": " + syserr(errno));
        r.unpackfail = true;
        return;
    }
    if (static_cast<std::int64_t>(bytes.size()) > limit) {
        toobig(r, src, static_cast<long long>(bytes.size()));
        return;
    }
    diffinfo d;
    if (plainday == 0 && !probe(bytes, 0, d)) {
        illegible(r, src, name, st, "format inconnu");
        return;
    }
    int day = plainday != 0 ? plainday : headerday(d.adds);
    if (day == 0) {
        warn("numero de jour absent de l'en-tete ajoute: " + src);
        r.unpackfail = true;
        return;
    }
    bringin(r, bytes, three(day), src, "copie");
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
        std::string base = n.substr(0, dot), rest = n.substr(dot + 1), want = r.diffname;
        strlow(base);
        strlow(want);
        if (base != want) {
            continue;
        }
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (rest.size() == 3 && ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')) &&
            digit(rest[1]) && digit(rest[2])) {
            arrival(r, n, 0);
        } else if (r.plain && rest.size() == 3 && digit(rest[0]) && digit(rest[1]) && digit(rest[2]) &&
                   readnum(rest) > 0) {
            arrival(r, n, readnum(rest));
        }
    }
}

}  // namespace tarnolex::weekly
