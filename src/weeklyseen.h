// tarnolex-weekly: the record of arrivals. The runner notes, in a small file
// of the working directory, when it first saw each file (by its bytes) and
// each list (by its first line); the order of arrivals breaks ties between
// two copies for the same day, and the time of the current list's arrival
// tells a live feed from a stale one. Losing the record only loses that.
#ifndef TARNOLEX_WEEKLYSEEN_H
#define TARNOLEX_WEEKLYSEEN_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarnolex::weekly {

// A 128-bit digest of bytes fed piece by piece; the same bytes give the same
// digest on every platform, however they are cut into pieces.
class digest {
public:
    void feed(std::string_view bytes);
    // The digest of everything fed, as 32 hexadecimal digits.
    std::string hex();

private:
    void word(std::uint64_t w);
    std::uint64_t a = 0x9E3779B97F4A7C15ULL, b = 0xC2B2AE3D27D4EB4FULL, size = 0;
    char pending[8] = {};
    std::size_t used = 0;
};

// The key of a file in the record: the digest of its bytes, and with a path
// (not empty) of that file (the same list renamed is another arrival); the
// key of a list, by its first line.
std::string filekey(const std::string& path, const std::string& hex);
std::string listkey(std::string_view first);

// When something was first seen: its place in the order of arrivals and the
// time; for a list, its lines when they were counted (-1 when not).
struct sight {
    long order = 0;
    long long when = 0;
    long long lines = -1;
};

// The largest record read, far above what the files of one run note.
constexpr std::size_t recordlimit = std::size_t(1) << 20;

class record {
public:
    // Reads the record; one that is missing or cannot be read is empty; false
    // when the name holds what is not a record (not a regular file, or over
    // recordlimit bytes), which is then not read. A time after `now` is read as `now`.
    bool load(const std::string& path, long long now);
    // The first sight of a key, noted now (at `now`) when it is new; kept at save.
    sight note(const std::string& key, long long now);
    // The same with the time of another sight (a list made by a nodediff arrives with it).
    sight noteas(const std::string& key, const sight& when);
    // The first sight of a key, or nullptr; a key found is kept at save.
    const sight* find(const std::string& key);
    // Notes a list's lines under its key, when the key is there.
    void setlines(const std::string& key, long long lines);
    // Writes the keys noted or found in this run; false (said) when it cannot.
    bool save(const std::string& path) const;

private:
    std::map<std::string, sight> old, kept;
    long last = 0;
};

}  // namespace tarnolex::weekly

#endif
