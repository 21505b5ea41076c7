// tarnolex-weekly: what may be ours, classified by its bytes. Each file is
// opened once, without following a symlink and without waiting, taken only
// when it is a regular file, and read as a stream through that descriptor (an
// archive's member too): nothing of it is held but its first lines and what
// is counted on the way.
#include "common.h"
#include "crcverify.h"
#include "current.h"
#include "messages.h"
#include "names.h"
#include "numbers.h"
#include "reduct.h"
#include "texts.h"
#include "unpack.h"
#include "weekly.h"
#include "weeklyintake.h"
#include "weeklymsg.h"
#include "weeklyplan.h"
#include "weeklyrules.h"
#include "weeklyscan.h"
#include "weeklyseen.h"
#include "weeklystatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tarnolex::weekly {

// Closes the descriptor.
fdhold::~fdhold()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

namespace {

// What the bytes of a file are, told as they stream by.
class content : public sink {
public:
    void take(std::string_view bytes) override;
    // After the last bytes: the kind and the verdict.
    void finish();
    char kind = 0;  // 'f' a full nodelist, 'd' a nodediff, 0 nothing of ours
    std::string first, adds, why, hex;
    long long lines = 0, needs = 0, makes = 0;
    bool good = false;
    bool cutfirst = false;  // empty, or a header cut before its line end: a transfer cut short

private:
    void line(std::string_view l, bool ended);
    void diffline(std::string_view l, bool ended);
    std::string part;       // the line being gathered, at most headmax bytes of it
    std::string headstart;  // the first two bytes
    long lineno = 0;
    char guess = 0;         // told by the second line
    bool stopped = false;   // a full list's 0x1A mark was seen
    long long pending = 0;  // lines an A command still adds
    long long cursor = 0;   // old lines taken so far
    bool cut = false;
    crcstream crc;
    digest dg;
};

// Takes the next bytes: digest, CRC, then each whole line.
void content::take(std::string_view bytes)
{
    dg.feed(bytes);
    if (guess != 'd') {
        crc.feed(bytes);
    }
    while (!bytes.empty()) {
        const char* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
        std::size_t n = nl == nullptr ? bytes.size() : static_cast<std::size_t>(nl - bytes.data()) + 1;
        if (guess == 'f' && part.empty() && nl != nullptr) {
            line(bytes.substr(0, std::min(n, headmax + 1)), true);  // a whole line at once
        } else {
            part.append(bytes.substr(0, std::min(n, headmax + 1 - std::min(part.size(), headmax + 1))));
            if (nl != nullptr) {
                line(part, true);
                part.clear();
            }
        }
        bytes.remove_prefix(n);
    }
}

// One line (at most headmax bytes of it): the first two tell the kind.
void content::line(std::string_view l, bool ended)
{
    if (lineno == 0) {
        headstart = std::string(l.substr(0, 2));
        first = ended && l.size() <= headmax ? std::string(l) : "";
    } else if (lineno == 1) {
        guess = (l[0] == 'A' || l[0] == 'C' || l[0] == 'D') && l.size() > 1 && l[1] >= '0' && l[1] <= '9' ? 'd'
                                                                                                          : 'f';
    }
    if (guess == 'd') {
        diffline(l, ended);
    } else if (!stopped && l[0] == '\x1A') {
        stopped = true;
    } else if (!stopped) {
        ++lines;
    }
    ++lineno;
}

// A nodediff's line, read as the edit loop reads it: commands, and the lines an A adds.
void content::diffline(std::string_view l, bool ended)
{
    cut = cut || !(ended || l.find_first_not_of('\x1A') == std::string_view::npos);
    if (pending > 0) {
        --pending;
        if (makes++ == 0) {
            adds = ended && l.size() <= headmax ? std::string(l) : "";
        }
        return;
    }
    long long n = std::max(0, readnum(l.substr(1)));
    switch (l[0]) {
    case 'A':
        pending = n;
        break;
    case 'C':
        if (makes == 0 && n > 0) {
            adds = cursor == 0 ? first : "";
        }
        makes += n;
        needs += n;
        cursor += n;
        break;
    case 'D':
        needs += n;
        cursor += n;
        break;
    default:
        break;
    }
}

// After the last bytes: a last line without its line feed, then the verdict.
void content::finish()
{
    if (!part.empty()) {
        line(part, false);
        part.clear();
    }
    hex = dg.hex();
    cutfirst = lineno == 0 ||
               (lineno == 1 && first.empty() &&
                std::string_view(";A").substr(0, headstart.size()) == std::string_view(headstart).substr(0, 2));
    if (first.compare(0, 2, ";A") != 0 || lineno < 2) {
        why = first.compare(0, 2, ";A") != 0 ? "pas d'en-tete de nodelist" : "rien apres l'en-tete";
        kind = 0;
        return;
    }
    kind = guess;
    if (kind == 'd') {
        good = !cut && pending == 0 && adds.compare(0, 2, ";A") == 0;
        why = cut           ? "coupee (sa derniere ligne n'a pas de fin de ligne)"
              : pending > 0 ? "coupee (il manque " + std::to_string(pending) + " lignes ajoutees)"
                            : "pas d'en-tete ajoute";
        return;
    }
    int want;
    good = stated(first, want) && crc.value() == want;
    // A list whose CR were lost on the way (a copy taken from git) fails its CRC
    // for that reason alone: the words say so.
    bool lfonly = first.size() < 2 || first[first.size() - 2] != '\r';
    why = lfonly ? "mauvais CRC (fins de ligne: LF seul)" : "mauvais CRC";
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

// Reads a plain file from its start through its descriptor; false (errno) on a failed read.
bool readplain(int fd, sink& to, std::int64_t most)
{
    std::string buf(65536, '\0');
    std::int64_t pos = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        pos += n;
        to.take(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        if (most >= 0 && pos > most) {
            errno = EFBIG;
            return false;
        }
    }
}

// A directory the candidates come from.
struct place {
    std::string prefix;
    origin at;
    bool arrivals;  // files arrive here: archives are opened, problems said
};

// The directories that may hold what is ours, each once.
std::vector<place> places(const run& r)
{
    std::vector<place> all = {{r.diffpath, origin::diffpath, true},
                              {r.diffpath + "old/", origin::diffold, false},
                              {r.nodepath, origin::nodepath, false},
                              {r.nodepath + "old/", origin::nodeold, false},
                              {r.inbound, origin::inbound, true}};
    std::vector<place> out;
    std::vector<std::pair<dev_t, ino_t>> ids;
    struct stat in;
    bool inok = ::stat(dirname(r.inbound).c_str(), &in) == 0;
    for (place p : all) {
        struct stat st;
        if (::stat(dirname(p.prefix).c_str(), &st) != 0) {
            continue;
        }
        if (std::find(ids.begin(), ids.end(), std::make_pair(st.st_dev, st.st_ino)) != ids.end()) {
            continue;
        }
        ids.push_back({st.st_dev, st.st_ino});
        p.arrivals = p.arrivals || (inok && in.st_dev == st.st_dev && in.st_ino == st.st_ino);
        out.push_back(p);
    }
    return out;
}

// Whether an entry's base name (up to its first '.') is nodename or diffname, in any case.
bool mayours(const run& r, const std::string& name)
{
    std::string base = name.substr(0, name.find('.')), a = r.nodename, b = r.diffname;
    strlow(base);
    strlow(a);
    strlow(b);
    return !base.empty() && (base == a || base == b);
}

// A name as a line of the report shows it: a control byte as '?'.
std::string printable(std::string name)
{
    for (char& c : name) {
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    return name;
}

// Whether a file's base name is that of the nodediffs (in any case).
bool diffnamed(const run& r, const std::string& name)
{
    std::string base = name.substr(0, name.find('.')), d = r.diffname;
    strlow(base);
    strlow(d);
    return base == d;
}

// What a file named after this base name should be, as its problems say it.
std::string kindof(const run& r, const std::string& name)
{
    return diffnamed(r, name) ? "une nodediff" : "une nodelist";
}

// The classifier's state for one run.
struct classifier {
    run& r;
    intake& in;
    long long now = std::time(nullptr);

    void problem(const place& p, const std::string& what, const std::string& src, int fd,
                 const std::string& detail);
    bool matters(const std::string& name, int fd);
    void file(const place& p, const std::string& name);
    bool member(const place& p, int fd, archkind kind, const std::string& src, content& c, source& s);
    void add(const place& p, content& c, source s);
};

// Whether a problem with an arrival still matters: not once it arrived before
// the current list did, nor once a nodediff of its day (its two last
// characters) that is not newer than the current list has been applied.
bool classifier::matters(const std::string& name, int fd)
{
    content raw;
    if (readplain(fd, raw, limit)) {
        raw.finish();
        sight s = in.seen.note(filekey("", raw.hex), now);
        const sight* cur = r.cur.name.empty() ? nullptr : in.seen.find(listkey(r.cur.first));
        if (cur != nullptr && s.order < cur->order) {
            return false;
        }
    }
    std::string nn = name.size() >= 2 ? name.substr(name.size() - 2) : name;
    for (const diffinfo& d : diffs(r.diffpath + "old/", r.diffname)) {
        if (threedigits(d.day).substr(1) == nn && !newer(d, r.cur)) {
            return false;
        }
    }
    return true;
}

// A file that cannot be taken (status 7) while that matters; else a line on the console.
void classifier::problem(const place& p, const std::string& what, const std::string& src, int fd,
                         const std::string& detail)
{
    std::string name = src.substr(p.prefix.size());
    name = name.substr(0, name.find(" ("));  // an archive's own name, without its member
    if (fd >= 0 && !matters(name, fd)) {
        say(what + ", sans objet: " + src);
        return;
    }
    warn(what + ": " + src);
    if (!detail.empty()) {
        warn("  " + detail);
    }
    r.ends.raise(status::unreadable);
}

// An archive's member named nodename.NNN or diffname.NNN, read as a stream; false (said) when none.
bool classifier::member(const place& p, int fd, archkind kind, const std::string& src, content& c, source& s)
{
    if ((kind == archkind::arc || kind == archkind::arj) && !inpathprog("unar")) {
        warn("pas de programme pour extraire: " + src + " (" + kindname(kind) + "): installez unar");
        r.ends.raise(status::unreadable);
        return false;
    }
    std::string why;
    s.kind = kind;
    int got = 2;
    std::int64_t stated = -1;
    for (const std::string& base : {r.diffname, r.nodename}) {
        tarnolex::member m;
        got = m.open(fd, kind, base, r.diffpath, limit);
        if (got == 1) {
            fail(status::refused, texts::cantwritein + dirname(r.diffpath) + ": " + m.why());
        }
        if (got == 0) {
            s.base = base;
            s.name = m.name();
            stated = m.stated();
            break;
        }
        why = m.why();
        if (got != 2) {
            break;
        }
    }
    if (got == 2) {
        std::string name = src.substr(p.prefix.size()), base = diffnamed(r, name) ? r.diffname : r.nodename;
        problem(p, "pas de " + base + ".NNN dans l'archive", src, fd, "");
        return false;
    }
    if (got == 0 && stated > limit) {
        problem(p, texts::cantreadarchive, src, fd,
                s.name + " : " + std::to_string(stated) + " octets annonces ; " +
                    texts::atmost(kindof(r, s.base), limit));
        return false;
    }
    if (got == 0 && !readback(r, s, c, why)) {
        got = 7;
    }
    if (got != 0) {
        problem(p, texts::cantreadarchive, src, fd, why);
        return false;
    }
    s.path = src + " (" + s.name + ")";
    return true;
}

// One file of a directory: classified, and kept when it is ours.
void classifier::file(const place& p, const std::string& name)
{
    std::string src = p.prefix + name;
    auto fd = std::make_shared<fdhold>(
        ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (fd->fd < 0 || ::fstat(fd->fd, &st) != 0) {
        if (p.arrivals) {
            warn(texts::cantreadfile + src + ": " + syserr(errno));
            r.ends.raise(status::unreadable);
        }
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        if (p.arrivals) {
            warn("pas un fichier ordinaire, ignore: " + src);
            r.ends.raise(status::unreadable);
        }
        return;
    }
    ::fcntl(fd->fd, F_SETFL, ::fcntl(fd->fd, F_GETFL) & ~O_NONBLOCK);
    unsigned char sig[8] = {};
    ssize_t n = ::pread(fd->fd, sig, sizeof sig, 0);
    archkind kind = signature(sig, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (kind != archkind::none && !p.arrivals) {
        return;  // the runner's own archives of its lists
    }
    if (p.arrivals && st.st_size > limit) {
        std::string what = kindof(r, name);
        problem(p, "trop gros pour " + what, src, -1,
                std::to_string(static_cast<long long>(st.st_size)) + " octets ; " + texts::atmost(what, limit));
        return;
    }
    source s;
    s.fd = fd;
    s.path = src;
    s.name = name;
    content c;
    if (kind != archkind::none) {
        if (!member(p, fd->fd, kind, src, c, s)) {
            return;
        }
    } else if (p.at == origin::nodepath || p.at == origin::nodeold) {
        // lists of the runner's own: their first lines now, the rest when it is needed
        std::string start(2 * headmax, '\0');
        ssize_t got = ::pread(fd->fd, start.data(), start.size(), 0);
        if (got <= 0) {
            return;
        }
        c.take(std::string_view(start.data(), static_cast<std::size_t>(got)));
    } else if (!readplain(fd->fd, c, p.arrivals ? limit : -1)) {
        warn(texts::cantreadfile + src + ": " + syserr(errno));
        r.ends.raise(status::unreadable);
        return;
    }
    add(p, c, s);
}

// Keeps a classified file: one candidate per nodediff's bytes.
void classifier::add(const place& p, content& c, source s)
{
    bool deep = p.at != origin::nodepath && p.at != origin::nodeold;
    c.finish();
    if (c.kind == 0 && c.cutfirst && p.arrivals) {
        std::string name = s.path.substr(p.prefix.size()), ext = name.substr(name.find('.') + 1);
        bool numbered = !ext.empty() && ext.find_first_not_of("0123456789") == std::string::npos;
        problem(p, texts::cantreadarchive, s.path, s.fd->fd,
                s.kind != archkind::none || numbered ? "pas " + kindof(r, s.kind != archkind::none ? s.name : name)
                                                     : "format inconnu");
        return;
    }
    if (c.kind == 0) {
        if (p.arrivals) {
            say("ni nodelist ni nodediff, ignore: " + printable(s.path) + " (" + c.why + ")");
        }
        return;
    }
    cand k;
    k.kind = c.kind;
    k.at = p.at;
    k.from = s.path;
    k.first = c.first;
    k.adds = c.kind == 'd' ? c.adds : c.first;
    k.lines = c.kind == 'd' ? c.needs : deep ? c.lines : -1;
    k.makes = c.makes;
    k.good = !deep && c.kind == 'f' ? true : c.good;
    k.why = c.why;
    if (!headnetwork(c.first, s.network)) {
        s.network = "\n";  // a header of no known form: of no network in particular
    }
    if (deep) {
        s.hex = c.hex;
        s.key = filekey(s.path, c.hex);  // this file, for the feed's age
        in.seen.note(s.key, now);
        k.arrival = in.seen.note(filekey("", c.hex), now).order;  // its bytes, for the order of arrivals
    }
    for (std::size_t i = 0; deep && c.kind == 'd' && i < in.cands.size(); ++i) {
        if (in.srcs[i].hex == s.hex) {  // the same nodediff twice: one candidate, the copy kept in the runner's
            bool plain = s.kind == archkind::none && p.at != origin::inbound;
            if (in.cands[i].at == origin::inbound || (plain && in.srcs[i].kind != archkind::none)) {
                in.srcs[i] = s;
                in.cands[i].from = k.from;
                in.cands[i].at = p.at == origin::diffold ? origin::diffpath : p.at;
            }
            return;
        }
    }
    in.cands.push_back(k);
    in.srcs.push_back(s);
}

// The network the candidates are judged against: the current list's, else the
// newest verified full list's.
std::string ournetwork(const run& r, const intake& in)
{
    std::string net;
    if (!r.cur.name.empty()) {
        return headnetwork(r.cur.first, net) ? net : "\n";
    }
    long best = 0;
    for (std::size_t i = 0; i < in.cands.size(); ++i) {
        const cand& c = in.cands[i];
        if (c.kind == 'f' && c.good && headercheck(c.first).ok && (net.empty() || rank(c.first, "") > best)) {
            best = rank(c.first, "");
            net = in.srcs[i].network;
        }
    }
    return net;
}

// Whether two network names are one, letter case aside (a header of no known form matches all).
bool samenet(std::string a, std::string b)
{
    strlow(a);
    strlow(b);
    return a == b || a == "\n" || b == "\n";
}

// Keeps the candidates of this network; the others, where they arrived, are said.
void networks(const run& r, intake& in)
{
    std::string ours = ournetwork(r, in);
    intake kept;
    for (std::size_t i = 0; i < in.cands.size(); ++i) {
        const cand& c = in.cands[i];
        if (ours.empty() || samenet(ours, in.srcs[i].network)) {
            kept.cands.push_back(c);
            kept.srcs.push_back(in.srcs[i]);
        } else if (c.at == origin::inbound || c.at == origin::diffpath) {
            say(std::string(c.kind == 'd' ? "nodediff" : "nodelist") + " d'un autre reseau, ignoree: " + c.from +
                ": " + in.srcs[i].network);
        }
    }
    in.cands = std::move(kept.cands);
    in.srcs = std::move(kept.srcs);
}

}  // namespace

bool readback(const run& r, const source& s, sink& to, std::string& why)
{
    if (s.kind == archkind::none) {
        if (s.fd) {
            return readplain(s.fd->fd, to, -1);
        }
        return false;
    }
    tarnolex::member m;
    if (m.open(s.fd->fd, s.kind, s.base, r.diffpath, limit) != 0) {
        why = m.why();
        return false;
    }
    char buf[65536];
    for (long n; (n = m.read(buf, sizeof buf)) != 0;) {
        if (n < 0) {
            why = m.name() + " : " + m.why();
            return false;
        }
        to.take(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    return true;
}

void deepen(run& r, intake& in, int i)
{
    cand& c = in.cands[i];
    const source& s = in.srcs[i];
    content k;
    std::string why;
    if (!readback(r, s, k, why)) {
        c.good = false;
        c.why = "illisible: " + syserr(errno);
        c.lines = 0;
        return;
    }
    k.finish();
    c.lines = k.kind == 'f' ? k.lines : 0;
    c.good = k.kind == 'f' && k.good && k.first == c.first;
    c.why = k.why;
    in.srcs[i].hex = k.hex;
}

void classify(run& r, intake& in)
{
    if (!in.seen.load("tarnolex-weekly.seen",
                      std::time(nullptr))) {  // the run goes on without the order of arrivals
        warn("registre des arrivees ignore (pas un fichier ordinaire, ou trop grand): " + apath +
             "tarnolex-weekly.seen");
    }
    classifier k{r, in};
    for (const place& p : places(r)) {
        std::vector<std::string> names;
        if (!entries(p.prefix, names)) {
            if (errno != ENOENT) {
                fail(status::refused,
                     std::string(p.at == origin::inbound ? texts::cantreadinbound : texts::cantreaddir) +
                         dirname(p.prefix) + ": " + syserr(errno));
            }
            continue;
        }
        for (const std::string& n : names) {
            if (mayours(r, n)) {
                k.file(p, n);
            }
        }
    }
    networks(r, in);
    for (const cand& c : in.cands) {
        if ((c.at == origin::inbound || c.at == origin::diffpath) && !headercheck(c.adds).weekday) {
            say("jour de la semaine faux dans l'en-tete: " + c.from);
        }
    }
}

}  // namespace tarnolex::weekly
