// Tarnolex: the CRC a nodelist states on its first line, checked against its
// contents, in a file, in memory or while it is being written.
#ifndef TARNOLEX_CRCVERIFY_H
#define TARNOLEX_CRCVERIFY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnolex {

// Verifies the CRC stated on a nodelist's first line; 0 after a verdict, -1 on failure.
// `good`, when given, gets the verdict: true for "Test CRC Ok".
int crcheck(const std::string& path, bool* good = nullptr);
// The verdict of crcheck on a nodelist held in memory: true for "Test CRC Ok".
bool crcgood(std::string_view nodelist);
// The CRC that a first line states: "%d" of its last five characters once its
// line end is cut; false for a line without a line feed (no nodelist).
bool stated(std::string_view first, int& crc);
// The nodelist CRC of a file being written, fed piece by piece in file order:
// it leaves out the first line and everything from the first 0x1A on. Short
// pieces (lines) are gathered and folded in large blocks.
// What the nodelist CRC takes of bytes of whole lines, folded apart from the
// rest (in another thread), for crcstream::join.
struct crcpart {
    std::uint16_t crc = 0;    // crcupdate from 0 over the bytes taken
    std::uint64_t bytes = 0;  // how many
    bool nofeed = false;      // the first line does not end in them: nothing taken
    bool marked = false;      // the 0x1A mark is in them: nothing after it taken
};
// The part of bytes that begin with the file's first line when `first`.
crcpart crcof(std::string_view bytes, bool first);

class crcstream {
public:
    // Folds the next bytes of the file.
    void feed(std::string_view bytes);
    // Takes the next bytes of the file, folded apart.
    void join(const crcpart& part);
    // The CRC of everything fed so far.
    std::uint16_t value();

private:
    void fold();
    std::uint16_t reg = 0;
    bool infirst = true;   // no line feed seen yet
    bool stopped = false;  // the 0x1A mark was seen
    std::size_t used = 0;  // bytes gathered in `pending`
    std::array<unsigned char, 32768> pending;
};

}  // namespace tarnolex

#endif
