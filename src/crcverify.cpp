// The nodelist's CRC checked: the CRC a first line states, -ver's verdict on
// a file, and the CRC of a file being written, taken from its bytes on the way.
#include "common.h"
#include "crc16.h"
#include "crcverify.h"
#include "linereader.h"
#include "messages.h"
#include "numbers.h"
#include "textline.h"
#include "texts.h"

#include <sys/stat.h>

#include <cstring>

namespace tarnolex {

// The stated CRC as "%d" reads the last five characters.
bool stated(std::string_view first, int& crc)
{
    if (first.empty() || first.back() != '\n') {
        return false;
    }
    first = chompall(first);
    crc = readnum(first.substr(first.size() < 5 ? 0 : first.size() - 5));
    return true;
}

bool crcgood(std::string_view nodelist)
{
    std::size_t nl = nodelist.find('\n');
    int want;
    if (nl == std::string_view::npos || !stated(nodelist.substr(0, nl + 1), want)) {
        return false;
    }
    crcstream crc;
    crc.feed(nodelist);
    return crc.value() == want;
}

namespace {

// Whether the input can be opened and read again for its CRC: a regular file,
// not a pipe or a device that the first line has already drained.
bool rereadable(const linereader& in)
{
    struct stat st;
    return ::fstat(in.fd(), &st) == 0 && S_ISREG(st.st_mode);
}

// The CRC into fcrc from the reading already begun: the first line, then the
// rest of the input; 0, or -1 after a reported read failure.
int crcofrest(linereader& in, std::string_view first)
{
    crcstream crc;
    crc.feed(first);
    std::string_view line;
    while (in.next(line)) {
        crc.feed(line);
    }
    if (in.failed()) {
        return -1;
    }
    fcrc = crc.value();
    return 0;
}

}  // namespace

// Reads the stated CRC from the last five characters of the first line and
// compares it with the computed one.
int crcheck(const std::string& path, bool* good)
{
    if (good != nullptr) {
        *good = false;
    }
    umsg(texts::verifying, path);
    linereader in;
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    std::string_view first;
    bool got = in.next(first);
    if (in.failed()) {
        return -1;
    }
    int want;
    if (!got || !stated(first, want)) {  // no first line: no nodelist
        umsg(texts::badcrc, "");
        return 0;
    }
    if (rereadable(in) ? crc16file(path) != 0 : crcofrest(in, first) != 0) {
        return -1;
    }
    umsg(want == fcrc ? texts::crcok : texts::badcrc, "");
    if (good != nullptr) {
        *good = want == fcrc;
    }
    return 0;
}

// Folds a piece of the output: bytes up to the first line feed and from the
// first 0x1A on are left out.
void crcstream::feed(std::string_view bytes)
{
    if (stopped || bytes.empty()) {
        return;
    }
    if (infirst) {
        std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            return;
        }
        infirst = false;
        bytes.remove_prefix(nl + 1);
    }
    const void* mark = std::memchr(bytes.data(), 0x1A, bytes.size());
    if (mark != nullptr) {
        stopped = true;
        bytes = bytes.substr(0, static_cast<const char*>(mark) - bytes.data());
    }
    bool large = bytes.size() > pending.size() / 2;  // folded where it is
    if (large || used + bytes.size() > pending.size()) {
        fold();
    }
    if (large) {
        reg = crcupdate(reg, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return;
    }
    std::memcpy(pending.data() + used, bytes.data(), bytes.size());
    used += bytes.size();
}

// The first line left out, the bytes from the 0x1A mark on too, the rest folded from 0.
crcpart crcof(std::string_view bytes, bool first)
{
    crcpart part;
    if (first) {
        std::size_t nl = bytes.find('\n');
        part.nofeed = nl == std::string_view::npos;
        bytes.remove_prefix(part.nofeed ? bytes.size() : nl + 1);
    }
    if (const void* mark = std::memchr(bytes.data(), 0x1A, bytes.size())) {
        part.marked = true;
        bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data()));
    }
    part.bytes = bytes.size();
    part.crc = crcupdate(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return part;
}

// The gathered bytes folded first, then the part joined after them.
void crcstream::join(const crcpart& part)
{
    if (stopped || part.nofeed) {
        return;
    }
    fold();
    reg = crcjoin(reg, part.crc, part.bytes);
    infirst = false;
    stopped = part.marked;
}

// Folds the gathered bytes into the register.
void crcstream::fold()
{
    reg = crcupdate(reg, pending.data(), used);
    used = 0;
}

std::uint16_t crcstream::value()
{
    fold();
    return reg;
}

}  // namespace tarnolex
