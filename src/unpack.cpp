// The inbound's archive reader: the signatures and the member name rule, ZIP,
// 7z, RAR and LHA read through libarchive from the archive's descriptor, and
// the member's reading; ARC and ARJ go to unar (unpackunar.cpp).
#include "messages.h"
#include "texts.h"
#include "unpack.h"
#include "unpackimpl.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarnolex {

namespace {

// Reads at the source's own position with pread, so the descriptor's file offset is neither used
// nor moved. The block handed out is the source's buffer, which stays valid until the next call
// overwrites it.
la_ssize_t readcb(struct archive* a, void* data, const void** out)
{
    auto* s = static_cast<unpacksource*>(data);
    for (;;) {
        ssize_t k = ::pread(s->fd, s->buf.data(), s->buf.size(), static_cast<off_t>(s->pos));
        if (k >= 0) {
            s->pos += k;
            *out = s->buf.data();
            // Zero bytes tells libarchive that the archive ends here.
            return k;
        }
        int e = errno;  // syserr() may change errno
        if (e != EINTR) {
            archive_set_error(a, e, "%s", syserr(e).c_str());
            return -1;
        }
    }
}

// Turns the offset into an absolute position and only records it; the next readcb() reads from
// there.
la_int64_t seekcb(struct archive* a, void* data, la_int64_t offset, int whence)
{
    auto* s = static_cast<unpacksource*>(data);
    std::int64_t from = 0;
    if (whence == SEEK_CUR) {
        from = s->pos;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (::fstat(s->fd, &st) != 0) {
            int e = errno;
            archive_set_error(a, e, "%s", syserr(e).c_str());
            return ARCHIVE_FATAL;
        }
        from = st.st_size;
    }
    // A target before the first byte is refused and leaves the position alone: from 100, an offset
    // of -100 gives 0, but -101 fails. A target past the end is accepted, and the next read then
    // finds the end of the file.
    if (offset < -from) {
        archive_set_error(a, EINVAL, "%s", syserr(EINVAL).c_str());
        return ARCHIVE_FATAL;
    }
    s->pos = from + offset;
    return s->pos;
}

la_int64_t skipcb(struct archive*, void* data, la_int64_t request)
{
    auto* s = static_cast<unpacksource*>(data);
    struct stat st;
    if (request <= 0 || ::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;  // libarchive reads over what cannot be skipped
    }
    // The skip stops at the file's end: with 1000 bytes, position 900 and a request for 300, it
    // moves 100 and returns 100.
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

// A number of `n` bytes stored least significant first.
std::uint64_t little(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

// RAR 5's variable-length number at `at`, moved past it; false when cut.
bool vint(const unsigned char* p, std::size_t n, std::size_t& at, std::uint64_t& v)
{
    v = 0;
    for (int shift = 0; at < n && shift < 64; shift += 7) {
        unsigned char c = p[at++];
        v |= std::uint64_t(c & 0x7f) << shift;
        if ((c & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// Whether a RAR archive's main header says it is one volume of several.
bool rarvolume(const unsigned char* p, std::size_t n)
{
    if (n >= 12 && std::memcmp(p, "Rar!\x1a\x07\x00", 7) == 0) {
        return p[9] == 0x73 && (little(p + 10, 2) & 0x0001) != 0;
    }
    std::size_t at = 12;  // past the signature and the header's CRC
    std::uint64_t size, type, flags, archflags;
    if (n < at || std::memcmp(p, "Rar!\x1a\x07\x01\x00", 8) != 0 || !vint(p, n, at, size) ||
        !vint(p, n, at, type) || !vint(p, n, at, flags) || type != 1) {
        return false;
    }
    if ((flags & 0x0001) != 0 && !vint(p, n, at, size)) {  // an extra area's size
        return false;
    }
    return vint(p, n, at, archflags) && (archflags & 0x0001) != 0;
}

// Whether the archive open on `fd` is one volume of an archive made of
// several (which the inbound cannot take): a 7z whose next header lies past
// its end, a RAR marked as a volume, a ZIP whose end record is not on its
// first disk.
bool onevolume(int fd, archkind kind)
{
    struct stat st;
    unsigned char head[64] = {};
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0 || ::fstat(fd, &st) != 0) {
        return false;
    }
    auto got = static_cast<std::size_t>(n);
    if (kind == archkind::sevenz && got >= 32) {
        std::uint64_t end = 32 + little(head + 12, 8) + little(head + 20, 8);
        return end > static_cast<std::uint64_t>(st.st_size);
    }
    if (kind == archkind::rar) {
        return rarvolume(head, got);
    }
    unsigned char tail[22] = {};
    if (kind == archkind::zip && (std::memcmp(head, "PK\7\x08", 4) == 0 ||
                                  (st.st_size >= 22 && ::pread(fd, tail, 22, st.st_size - 22) == 22 &&
                                   std::memcmp(tail, "PK\5\6", 4) == 0 && little(tail + 4, 2) != 0))) {
        return true;
    }
    return false;
}

// The reason for a failure to read the archive: that it is one volume of
// several, when it is, else libarchive's.
std::string openreason(struct archive* a, int fd, archkind kind)
{
    return onevolume(fd, kind) ? "archive en plusieurs volumes : ce fichier n'en est qu'un" : reason(a);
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
        // Both RAR readers must register, because signature() tests only the six bytes that the
        // two generations of the format share.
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
    // An empty name matches nothing: wanted() needs at least five bytes, one of base and four for
    // ".NNN".
    return n != nullptr ? n : "";
}

}  // namespace

archkind signature(const unsigned char* p, std::size_t n)
{
    auto starts = [&](const char* sig, std::size_t len) { return n >= len && std::memcmp(p, sig, len) == 0; };
    // A ZIP without members starts directly with its end record, "PK\5\6".
    if (starts("PK\3\4", 4) || starts("PK\5\6", 4) || starts("PK\7\x08", 4)) {
        return archkind::zip;
    }
    if (n >= 2 && p[0] == 0x1a && p[1] >= 0x01 && p[1] <= 0x0b) {
        return archkind::arc;
    }
    if (n >= 2 && p[0] == 0x60 && p[1] == 0xea) {
        return archkind::arj;
    }
    // The method name sits at offset 2, as in "-lh5-"; its digit, p[5], may be anything. Requiring
    // seven bytes keeps p[6] within the buffer.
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

// With base "0000abcd", the member "OUT\0000ABCD.045" matches and `day` becomes 45. `day` is
// written only on a match, so a caller must not read it after false.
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
    // The size test above leaves exactly three characters here, so the result lies between 0 and
    // 999.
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
        return fail(7, openreason(ar, fd, kind));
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
            return fail(7, openreason(ar, src.fd, kind));
        }
        int day;
        std::string n = entryname(e);
        if (archive_entry_filetype(e) == AE_IFREG && wanted(n, base, day)) {
            name = std::string(basepart(n));
            stated = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
            ready = true;
            return 0;
        }
        junk.resize(solid ? unpackchunk : 0);
        for (la_ssize_t k = 1; solid && k > 0;) {
            k = archive_read_data(ar, junk.data(), junk.size());
            if (k == ARCHIVE_FATAL) {
                return fail(7, reason(ar));
            }
            before += k > 0 ? k : 0;  // another failure is left to the next header, as a skip would
            if (before > limit) {
                return fail(7, texts::stoppedat(limit));
            }
        }
    }
}

// Any negative result ends the reading for good, even a mere warning, which the header loop would
// let pass.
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

// The reader is freed while `src`, which its callbacks use, still exists. The archive's own
// descriptor is left open, as it belongs to the caller.
member::impl::~impl()
{
    if (ar != nullptr) {
        archive_read_free(ar);
    }
    if (file >= 0) {
        ::close(file);
    }
}

int member::seconds = 0;

// An impl exists from the start, so the accessors work before open().
member::member() : d(new impl) {}

// Defined here because unique_ptr needs the complete impl to delete it.
member::~member() = default;

int member::open(int fd, archkind kind, const std::string& base, const std::string& scratch, std::int64_t limit)
{
    // A fresh state lets one object open several archives in turn, but it invalidates references
    // got earlier from name() and why().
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
            d->why = texts::stoppedat(d->limit);
            return -1;
        }
    }
    return k;
}

// Stays empty when open() returns 2, since a missing member sets no text.
const std::string& member::why() const
{
    return d->why;
}

}  // namespace tarnolex
