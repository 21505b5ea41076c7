// The inbound's archive reader: ZIP, 7z, RAR and LHA through libarchive, read
// from the archive's descriptor; ARC and ARJ through unar in a private
// temporary directory.
#include "unpack.h"

#include "common.h"
#include "fileio.h"
#include "holdsig.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace tarnolex {

namespace {

constexpr std::size_t chunk = 64 * 1024;

// The name after its last directory separator: '/', and '\' as DOS archivers
// store it.
std::string_view basepart(std::string_view name)
{
    std::size_t cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The archive as libarchive reads it: the descriptor with an offset of its own,
// read by pread from the start, whatever the descriptor's own offset.
struct source {
    int fd = -1;
    std::int64_t pos = 0;
    std::vector<char> buf = std::vector<char>(chunk);
};

la_ssize_t readcb(struct archive* a, void* data, const void** out)
{
    auto* s = static_cast<source*>(data);
    for (;;) {
        ssize_t k = ::pread(s->fd, s->buf.data(), s->buf.size(), static_cast<off_t>(s->pos));
        if (k >= 0) {
            s->pos += k;
            *out = s->buf.data();
            return k;
        }
        if (errno != EINTR) {
            archive_set_error(a, errno, "%s", syserr(errno).c_str());
            return -1;
        }
    }
}

la_int64_t seekcb(struct archive* a, void* data, la_int64_t offset, int whence)
{
    auto* s = static_cast<source*>(data);
    std::int64_t from = 0;
    if (whence == SEEK_CUR) {
        from = s->pos;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (::fstat(s->fd, &st) != 0) {
            archive_set_error(a, errno, "%s", syserr(errno).c_str());
            return ARCHIVE_FATAL;
        }
        from = st.st_size;
    }
    if (offset < -from) {
        archive_set_error(a, EINVAL, "%s", syserr(EINVAL).c_str());
        return ARCHIVE_FATAL;
    }
    s->pos = from + offset;
    return s->pos;
}

la_int64_t skipcb(struct archive*, void* data, la_int64_t request)
{
    auto* s = static_cast<source*>(data);
    struct stat st;
    if (request <= 0 || ::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;  // libarchive reads over what cannot be skipped
    }
    std::int64_t left = st.st_size > s->pos ? st.st_size - s->pos : 0;
    std::int64_t n = request < left ? request : left;
    s->pos += n;
    return n;
}

// libarchive's reason for its last failure.
std::string reason(struct archive* a)
{
    const char* text = archive_error_string(a);
    if (text != nullptr && *text != '\0') {
        return text;
    }
    return archive_errno(a) != 0 ? syserr(archive_errno(a)) : "erreur inconnue";
}

// The formats that libarchive reads for a kind; false for the others.
bool support(struct archive* a, archkind kind)
{
    switch (kind) {
    case archkind::zip:
        return archive_read_support_format_zip(a) == ARCHIVE_OK;
    case archkind::sevenz:
        return archive_read_support_format_7zip(a) == ARCHIVE_OK;
    case archkind::rar:
        return archive_read_support_format_rar(a) == ARCHIVE_OK &&
               archive_read_support_format_rar5(a) == ARCHIVE_OK;
    case archkind::lha:
        return archive_read_support_format_lha(a) == ARCHIVE_OK;
    default:
        return false;
    }
}

// The entry's name as stored: in the locale's form, else as UTF-8; empty when
// it has none that can be given.
std::string entryname(struct archive_entry* e)
{
    const char* n = archive_entry_pathname(e);
    if (n == nullptr) {
        n = archive_entry_pathname_utf8(e);
    }
    return n != nullptr ? n : "";
}

// Whether a program can be started by that name from PATH.
bool haveprog(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        std::string file = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

// Copies the file open on `from`, from its start, into the new file `name` of
// the directory `dirfd`, at most `most` bytes. 0; else the errno of the
// failure and whether it was the reading; EFBIG with `reading` when the file
// holds more.
int copyin(int from, int dirfd, const char* name, std::int64_t most, bool& reading)
{
    reading = false;
    int to = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        return errno;
    }
    std::vector<char> buf(chunk);
    off_t pos = 0;
    int e = 0;
    while (e == 0) {
        ssize_t k = ::pread(from, buf.data(), buf.size(), pos);
        if (k < 0) {
            if (errno != EINTR) {
                e = errno;
                reading = true;
            }
            continue;
        }
        if (k == 0) {
            break;
        }
        if (k > most - pos) {
            e = EFBIG;
            reading = true;
            break;
        }
        pos += k;
        for (const char* p = buf.data(); e == 0 && k > 0;) {
            ssize_t w = ::write(to, p, static_cast<std::size_t>(k));
            if (w < 0 && errno != EINTR) {
                e = errno;
            } else if (w > 0) {
                p += w;
                k -= w;
            }
        }
    }
    if (::close(to) != 0 && e == 0) {
        e = errno;
    }
    return e;
}

// The first regular file (in byte order of its path) named base.NNN under a
// directory, looked for at most `depth` levels down without following links;
// its path relative to `dirfd`, empty when none is there.
std::string findwanted(int dirfd, const std::string& rel, const std::string& base, int depth)
{
    int fd = ::openat(dirfd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return "";
    }
    std::vector<std::string> files, dirs;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        struct stat st;
        int day;
        if (n == "." || n == ".." || ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode) && wanted(n, base, day)) {
            files.push_back(n);
        } else if (S_ISDIR(st.st_mode)) {
            dirs.push_back(n);
        }
    }
    ::closedir(d);
    std::vector<std::string> found;
    for (const std::string& f : files) {
        found.push_back(rel + "/" + f);
    }
    for (const std::string& sub : dirs) {
        std::string inside = depth > 0 ? findwanted(dirfd, rel + "/" + sub, base, depth - 1) : "";
        if (!inside.empty()) {
            found.push_back(inside);
        }
    }
    return found.empty() ? "" : *std::min_element(found.begin(), found.end());
}

// The bytes of the regular files under a directory, at any depth, without
// following links.
std::int64_t written(int dirfd, const char* rel)
{
    int fd = ::openat(dirfd, rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (d == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return 0;
    }
    std::int64_t sum = 0;
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
            ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            sum += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            sum += written(::dirfd(d), e->d_name);
        }
    }
    ::closedir(d);
    return sum;
}

// The pattern of unar's that selects the members whose names end in
// base.NNN, letter case aside, whatever comes before: it is matched against
// the whole path. Letters and wildcard characters are given in brackets.
std::string unarpattern(const std::string& base)
{
    std::string p = "*";
    for (char c : base) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            p += {'[', static_cast<char>(lower(u)), static_cast<char>(lower(u) - 'a' + 'A'), ']'};
        } else if (c != '\0' && std::strchr("*?[]\\", c) != nullptr) {
            p += {'[', c, ']'};
        } else {
            p += c;
        }
    }
    return p + ".[0-9][0-9][0-9]";
}

// What unar said, at most a few lines of it, without the blanks around it.
std::string saying(int dirfd, const char* name)
{
    int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string text(4096, '\0');
    ssize_t k = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    text.resize(k > 0 ? static_cast<std::size_t>(k) : 0);
    std::size_t from = text.find_first_not_of(" \t\r\n");
    std::size_t to = text.find_last_not_of(" \t\r\n");
    return from == std::string::npos ? "" : text.substr(from, to + 1 - from);
}

// SIGCHLD at its default action while it lives: ignored (as a caller may
// leave it), it would have the system reap unar before its status is read.
struct childstatus {
    struct sigaction old {};
    childstatus()
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGCHLD, &dfl, &old);
    }
    ~childstatus() { ::sigaction(SIGCHLD, &old, nullptr); }
    childstatus(const childstatus&) = delete;
    childstatus& operator=(const childstatus&) = delete;
};

// How unar ended, when it failed and said nothing.
std::string ending(int status)
{
    if (WIFSIGNALED(status)) {
        return "unar termine par le signal " + std::to_string(WTERMSIG(status));
    }
    return "unar a echoue (statut " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace

archkind signature(const unsigned char* p, std::size_t n)
{
    auto starts = [&](const char* sig, std::size_t len) { return n >= len && std::memcmp(p, sig, len) == 0; };
    if (starts("PK\3\4", 4) || starts("PK\5\6", 4) || starts("PK\7\x08", 4)) {
        return archkind::zip;
    }
    if (n >= 2 && p[0] == 0x1a && p[1] >= 0x01 && p[1] <= 0x0b) {
        return archkind::arc;
    }
    if (n >= 2 && p[0] == 0x60 && p[1] == 0xea) {
        return archkind::arj;
    }
    if (n >= 7 && p[2] == '-' && p[3] == 'l' && (p[4] == 'h' || p[4] == 'z') && p[6] == '-') {
        return archkind::lha;
    }
    if (starts("Rar!\x1a\x07", 6)) {
        return archkind::rar;
    }
    if (starts("7z\xbc\xaf\x27\x1c", 6)) {
        return archkind::sevenz;
    }
    return archkind::none;
}

const char* kindname(archkind kind)
{
    switch (kind) {
    case archkind::zip:
        return "zip";
    case archkind::arc:
        return "arc";
    case archkind::arj:
        return "arj";
    case archkind::lha:
        return "lha";
    case archkind::rar:
        return "rar";
    case archkind::sevenz:
        return "7z";
    default:
        return "";
    }
}

bool wanted(std::string_view member, std::string_view base, int& day)
{
    std::string_view n = basepart(member);
    if (base.empty() || n.size() != base.size() + 4 || n[base.size()] != '.') {
        return false;
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (lower(static_cast<unsigned char>(n[i])) != lower(static_cast<unsigned char>(base[i]))) {
            return false;
        }
    }
    int d = 0;
    for (char c : n.substr(base.size() + 1)) {
        if (c < '0' || c > '9') {
            return false;
        }
        d = d * 10 + (c - '0');
    }
    day = d;
    return true;
}

struct member::impl {
    struct archive* ar = nullptr;
    source src;
    std::unique_ptr<tempdir> dir;  // where unar unpacked
    int file = -1;                 // the member unar unpacked
    std::string name, why;
    std::int64_t stated = -1;
    std::int64_t limit = 0;
    std::int64_t got = 0;  // bytes given by read()
    bool ready = false;    // open() has found the member
    bool broken = false;   // read() has failed: it fails from now on

    ~impl()
    {
        if (ar != nullptr) {
            archive_read_free(ar);
        }
        if (file >= 0) {
            ::close(file);
        }
    }
    int fail(int status, std::string text)
    {
        why = std::move(text);
        return status;
    }
    int openarchive(int fd, archkind kind, const std::string& base);
    int openunar(int fd, archkind kind, const std::string& base, const std::string& scratch);
    int rununar(const std::string& base);
    long readarchive(char* p, std::size_t n);
    long readfile(char* p, std::size_t n);
};

// Opens the archive with libarchive and reads headers up to the member.
int member::impl::openarchive(int fd, archkind kind, const std::string& base)
{
    ar = archive_read_new();
    if (ar == nullptr) {
        return fail(7, "memoire insuffisante");
    }
    if (!support(ar, kind)) {
        return fail(7, reason(ar));
    }
    src.fd = fd;
    src.pos = 0;
    archive_read_set_callback_data(ar, &src);
    archive_read_set_read_callback(ar, readcb);
    archive_read_set_seek_callback(ar, seekcb);
    archive_read_set_skip_callback(ar, skipcb);
    if (archive_read_open1(ar) != ARCHIVE_OK) {
        return fail(7, reason(ar));
    }
    // 7z and RAR pass over a member of a solid block by unpacking it: the
    // members before the one wanted are read here, and count against the limit
    const bool solid = kind == archkind::sevenz || kind == archkind::rar;
    std::vector<char> junk;
    std::int64_t before = 0;
    for (;;) {
        struct archive_entry* e = nullptr;
        int r = archive_read_next_header(ar, &e);
        if (r == ARCHIVE_EOF) {
            return 2;
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            return fail(7, reason(ar));
        }
        int day;
        std::string n = entryname(e);
        if (archive_entry_filetype(e) == AE_IFREG && wanted(n, base, day)) {
            name = std::string(basepart(n));
            stated = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
            ready = true;
            return 0;
        }
        junk.resize(solid ? chunk : 0);
        for (la_ssize_t k = 1; solid && k > 0;) {
            k = archive_read_data(ar, junk.data(), junk.size());
            if (k == ARCHIVE_FATAL) {
                return fail(7, reason(ar));
            }
            before += k > 0 ? k : 0;  // another failure is left to the next header, as a skip would
            if (before > limit) {
                return fail(7, "extraction arretee a " + std::to_string(limit) + " octets");
            }
        }
    }
}

// Copies the archive into a private temporary directory of `scratch` and
// unpacks it there with unar, each file it writes cut a byte past the limit.
int member::impl::openunar(int fd, archkind kind, const std::string& base, const std::string& scratch)
{
    if (!haveprog("unar")) {
        return fail(7, std::string("pas de programme pour extraire les archives ") + kindname(kind) +
                           ": installez unar");
    }
    dir.reset(new tempdir);
    if (int e = dir->create(scratch)) {
        return fail(1, syserr(e));
    }
    bool reading;
    if (int e = copyin(fd, dir->fd(), "archive", limit, reading)) {
        if (e == EFBIG && reading) {  // it has grown since it was checked
            return fail(7, "extraction arretee a " + std::to_string(limit) + " octets");
        }
        return fail(reading ? 7 : 1, syserr(e));
    }
    if (::mkdirat(dir->fd(), "out", 0700) != 0) {
        return fail(1, syserr(errno));
    }
    return rununar(base);
}

// Runs unar on the copy, for the members that may be base.NNN only, then
// looks for the member among what it wrote.
int member::impl::rununar(const std::string& base)
{
    int said = ::openat(dir->fd(), "said", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (said < 0) {
        return fail(1, syserr(errno));
    }
    // the paths never begin with '-': unar would take them for options
    std::string at = dir->path()[0] == '-' ? "./" + dir->path() : dir->path();
    spawnio io;
    io.nullin = true;
    io.out = io.err = said;
    io.fsize = limit + 1;  // a member cut there is over the limit
    childstatus keep;
    pid_t pid;
    int e;
    {
        holdsignals hold;  // a signal's handler finds unar known as the directory's writer
        // unar holds the directory's lock too, on a descriptor of its own: when
        // this process is killed outright, a sweep leaves what unar still
        // writes alone until unar ends as well
        int lock = ::fcntl(dir->fd(), F_DUPFD, 3);
        pid = spawnprog({"unar", "-q", "-nr", "-D", "-s", "-k", "skip", "-o", at + "out", at + "archive",
                         unarpattern(base)},
                        io);
        e = errno;
        if (lock >= 0) {
            ::close(lock);
        }
        if (pid > 0) {
            dir->writer(pid);
        }
    }
    ::close(said);
    if (pid < 0) {
        return fail(7, "unar: " + syserr(e));
    }
    // unar is known gone before it is reaped: its number is not reused while
    // a signal may still take it for unar's. Meanwhile what it writes is
    // measured: past the limit (a byte more being one file cut there), it is
    // stopped; each file is held to the limit, but not their number.
    bool over = false;
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (over ? 0 : WNOHANG));
        if (r != 0 ? errno != EINTR : info.si_pid != 0) {
            break;
        }
        if (r == 0 && !over) {
            over = written(dir->fd(), "out") > limit + 1;
            if (over) {
                ::kill(pid, SIGKILL);
            } else {
                struct timespec pause = {0, 2000000};  // 2 ms
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    dir->writer(0);
    int status = waitprog(pid);
    int werr = errno;
    if (over || written(dir->fd(), "out") > limit + 1) {
        return fail(7, "extraction arretee a " + std::to_string(limit) + " octets");
    }
    std::string rel = findwanted(dir->fd(), "out", base, 16);
    bool ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    struct stat st;
    if (!rel.empty() && (file = ::openat(dir->fd(), rel.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) >= 0 &&
        ::fstat(file, &st) == 0 && (ok || st.st_size > limit)) {
        name = std::string(basepart(rel));
        ready = true;
        return 0;  // one cut at the limit is refused by read()
    }
    if (!ok) {
        std::string text = saying(dir->fd(), "said");
        return fail(7, !text.empty() ? text : status < 0 ? "unar: " + syserr(werr) : ending(status));
    }
    return rel.empty() ? 2 : fail(7, syserr(errno));
}

long member::impl::readfile(char* p, std::size_t n)
{
    for (;;) {
        ssize_t k = ::read(file, p, n);
        if (k >= 0) {
            return static_cast<long>(k);
        }
        if (errno != EINTR) {
            broken = true;
            why = syserr(errno);
            return -1;
        }
    }
}

long member::impl::readarchive(char* p, std::size_t n)
{
    la_ssize_t k = archive_read_data(ar, p, n);
    if (k < 0) {
        broken = true;
        why = reason(ar);
        return -1;
    }
    return static_cast<long>(k);
}

member::member() : d(new impl) {}

member::~member() = default;

int member::open(int fd, archkind kind, const std::string& base, const std::string& scratch, std::int64_t limit)
{
    d.reset(new impl);
    // one byte past the limit must be countable
    d->limit = limit < 0 ? 0 : limit < INT64_MAX ? limit : INT64_MAX - 1;
    switch (kind) {
    case archkind::zip:
    case archkind::sevenz:
    case archkind::rar:
    case archkind::lha:
        return d->openarchive(fd, kind, base);
    case archkind::arc:
    case archkind::arj:
        return d->openunar(fd, kind, base, scratch);
    default:
        return d->fail(7, "format d'archive inconnu");
    }
}

const std::string& member::name() const
{
    return d->name;
}

std::int64_t member::stated() const
{
    return d->stated;
}

long member::read(char* p, std::size_t n)
{
    if (d->broken) {
        return -1;
    }
    if (!d->ready) {
        d->broken = true;
        d->why = "aucun membre ouvert";
        return -1;
    }
    long k = d->ar != nullptr ? d->readarchive(p, n) : d->readfile(p, n);
    if (k > 0) {
        d->got += k;
        if (d->got > d->limit) {
            d->broken = true;
            d->why = "extraction arretee a " + std::to_string(d->limit) + " octets";
            return -1;
        }
    }
    return k;
}

const std::string& member::why() const
{
    return d->why;
}

}  // namespace tarnolex
