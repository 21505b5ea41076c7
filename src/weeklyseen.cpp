// tarnolex-weekly: the record of arrivals and the digest of bytes it keys them by.
#include "weeklyseen.h"

#include "outfile.h"
#include "textline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <sstream>

namespace tarnolex::weekly {

namespace {

// A left rotation.
std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

}  // namespace

// Two lanes, each a multiply-rotate of the little-endian 64-bit words.
void digest::word(std::uint64_t w)
{
    a = rotl((a ^ w) * 0x9FB21C651E98DF25ULL, 29);
    b = rotl((b + w) * 0xFF51AFD7ED558CCDULL, 31) ^ a;
}

void digest::feed(std::string_view bytes)
{
    size += bytes.size();
    while (used > 0 && used < sizeof pending && !bytes.empty()) {
        pending[used++] = bytes[0];
        bytes.remove_prefix(1);
        if (used == 8) {
            word(textbytes::load8(pending));
            used = 0;
        }
    }
    for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
        word(textbytes::load8(bytes.data()));
    }
    // fewer than 8 bytes are left, and nothing is pending unless none are
    for (std::size_t i = 0; i < bytes.size() && used < sizeof pending; ++i) {
        pending[used++] = bytes[i];
    }
}

std::string digest::hex()
{
    std::uint64_t x = a, y = b;
    if (used > 0) {
        std::uint64_t w = textbytes::loadpart(pending, used);
        x = rotl((x ^ w) * 0x9FB21C651E98DF25ULL, 29);
        y = rotl((y + w) * 0xFF51AFD7ED558CCDULL, 31) ^ x;
    }
    x ^= size * 0xC4CEB9FE1A85EC53ULL;
    y = rotl(y ^ x, 17) * 0x94D049BB133111EBULL;
    x ^= y >> 29;
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(x),
                  static_cast<unsigned long long>(y));
    return text;
}

std::string filekey(const std::string& path, const std::string& hex)
{
    digest d;
    d.feed(path);
    d.feed(hex);
    return "F" + d.hex();
}

std::string listkey(std::string_view first)
{
    digest d;
    d.feed(first);
    return "L" + d.hex();
}

namespace {

// The record's bytes, when it is a regular file of at most `recordlimit`
// bytes (a FIFO, a device or a link is never opened for reading); false
// when there is such a name that is not that.
bool recordbytes(const std::string& path, std::string& bytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(recordlimit);
    bytes.resize(ok ? std::size_t(st.st_size) + 1 : 0);
    std::size_t got = 0;
    for (ssize_t n = 1; ok && n != 0 && got < bytes.size();) {
        n = ::read(fd, &bytes[got], bytes.size() - got);
        ok = n >= 0 || errno == EINTR;
        got += n > 0 ? std::size_t(n) : 0;
    }
    ::close(fd);
    ok = ok && got <= std::size_t(st.st_size);  // grown while read: not taken
    bytes.resize(ok ? got : 0);
    return ok;
}

}  // namespace

bool record::load(const std::string& path, long long now)
{
    std::string bytes;
    bool ok = recordbytes(path, bytes);
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        sight s;
        // an order past half its range could not grow; a sight ahead of the clock
        // (a damaged record) counts from now, so it cannot keep a dead feed alive
        if (fields >> key >> s.order >> s.when && key.size() == 33 && s.order > 0 &&
            s.order <= std::numeric_limits<long>::max() / 2) {
            s.when = std::min(s.when, now);
            if (!(fields >> s.lines) || s.lines < 0) {
                s.lines = -1;
            }
            old[key] = s;
            last = std::max(last, s.order);
        }
    }
    return ok;
}

sight record::note(const std::string& key, long long now)
{
    if (const sight* s = find(key)) {
        return *s;
    }
    return kept[key] = sight{++last, now, -1};
}

sight record::noteas(const std::string& key, const sight& when)
{
    if (const sight* s = find(key)) {
        return *s;
    }
    return kept[key] = sight{++last, when.when, -1};
}

void record::setlines(const std::string& key, long long lines)
{
    if (auto k = kept.find(key); k != kept.end()) {
        k->second.lines = lines;
    }
}

const sight* record::find(const std::string& key)
{
    if (auto k = kept.find(key); k != kept.end()) {
        return &k->second;
    }
    auto o = old.find(key);
    if (o == old.end()) {
        return nullptr;
    }
    return &(kept[key] = o->second);
}

bool record::save(const std::string& path) const
{
    outfile out;
    if (out.create(path) != 0) {
        return false;
    }
    for (const auto& [key, s] : kept) {
        std::string lines = s.lines >= 0 ? " " + std::to_string(s.lines) : "";
        out.write(key + " " + std::to_string(s.order) + " " + std::to_string(s.when) + lines + "\n");
    }
    return out.commit() == 0;
}

}  // namespace tarnolex::weekly
