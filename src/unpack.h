// Tarnolex: the archives that arrive in the inbound, read in-process. ZIP, 7z,
// RAR and LHA are read with libarchive from the descriptor they were opened
// on; ARC and ARJ, which libarchive does not read, are unpacked by unar (when
// it is installed) into a private temporary of the destination directory.
#ifndef TARNOLEX_UNPACK_H
#define TARNOLEX_UNPACK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnolex {

// The kinds of archive the inbound may hold, told by their first bytes.
enum class archkind { none, zip, arc, arj, lha, rar, sevenz };

// The kind of archive that a file's first bytes show (none when they show none).
archkind signature(const unsigned char* p, std::size_t n);
// The kind's name as reports give it: "zip", "arc", "arj", "lha", "rar", "7z".
const char* kindname(archkind kind);
// Whether a member's name, any directory part aside, is base.NNN (three
// digits), letter case aside; `day` gets NNN when it is.
bool wanted(std::string_view member, std::string_view base, int& day);

// One member of an archive, read as a stream. The archive is read through the
// descriptor it was opened on, never opened again by name; a member's name is
// only data, never a path.
class member {
public:
    member();
    ~member();
    member(const member&) = delete;
    member& operator=(const member&) = delete;
    // Opens the archive of this kind on `fd` (read from its start) and finds its
    // first member named base.NNN (a directory part ends at '/' or '\'; for
    // ARC and ARJ, the first by the path unar gives it, in byte order).
    // `scratch` is the directory (a path prefix, "" or ending with '/') where
    // unar may unpack, at most `limit` bytes a file, the copy of the archive
    // it reads among them (an ARC or ARJ archive over the limit is 7, why():
    // "extraction arretee a LIMIT octets"); so is a 7z or RAR archive with
    // more than `limit` bytes of other members to unpack before it, and an
    // ARC or ARJ archive of which unar writes more than a byte past the limit
    // in all (unar is stopped there).
    // 0 found; 2 no such member; 7 the archive cannot be read or no unpacker
    // is installed (why() says which, in the unpacker's own words), or what
    // unar wrote cannot be read (why() has the system's text); 1 the scratch
    // directory cannot be written (why() has the system's text).
    int open(int fd, archkind kind, const std::string& base, const std::string& scratch, std::int64_t limit);
    // The member's name as the archive stores it, any directory part aside.
    const std::string& name() const;
    // The seconds unar may run for one archive, 0 for no limit (the default):
    // past them it is stopped and the archive is 7 ("unar arrete apres N
    // secondes (-t)").
    static int seconds;
    // The size the archive states for the member, or -1 when it states none
    // (always for ARC and ARJ, which unar unpacks).
    std::int64_t stated() const;
    // Reads the member's next bytes: their count, 0 at its end, -1 when the
    // archive is damaged there or once more than `limit` bytes have come
    // (why(): "extraction arretee a LIMIT octets"); after -1, always -1.
    long read(char* p, std::size_t n);
    const std::string& why() const;

private:
    struct impl;
    std::unique_ptr<impl> d;
};

}  // namespace tarnolex

#endif
