// Fuzz target: the nodediff application. The input is a nodelist and a
// nodediff separated by the first NUL byte (without one, the whole input is
// both). The result is compared with an independent application of the
// commands: the same new nodelist byte for byte, or no new nodelist at all
// (also when autocheck, on for inputs of odd length, finds its CRC wrong);
// the old nodelist never changes and no temporary file stays behind.
#include "common.h"
#include "crc16.h"
#include "fuzzutil.h"
#include "messages.h"
#include "update.h"

namespace {

// Whether the nodediff's lines are whole: a last line without a line feed
// holds nothing but 0x1A bytes.
bool whole(const std::vector<std::string_view>& cmds)
{
    std::string_view last = cmds.back();
    return last.back() == '\n' || last.find_first_not_of('\x1A') == std::string_view::npos;
}

// The new nodelist the commands make, or false when the files do not belong
// together, the nodediff was cut, a count runs past the end of its file or
// old lines are left after the last command.
bool apply(std::string_view list, std::string_view nd, std::string& out)
{
    std::vector<std::string_view> old = fuzzutil::lines(list), cmds = fuzzutil::lines(nd);
    if (old.empty() || cmds.empty() || old[0] != cmds[0] || !whole(cmds)) {
        return false;
    }
    std::size_t end = 0;  // the old nodelist ends at its first line that begins with 0x1A
    while (end < old.size() && old[end][0] != '\x1A') {
        ++end;
    }
    std::size_t at = 0;
    for (std::size_t i = 1; i < cmds.size(); ++i) {
        char c = cmds[i][0];
        if (c != 'A' && c != 'C' && c != 'D') {
            continue;
        }
        int n = fuzzutil::refnum(cmds[i].substr(1));
        for (int k = 0; k < n; ++k) {
            if (c == 'A') {
                if (++i >= cmds.size()) {
                    return false;
                }
                out += cmds[i];
            } else {
                if (at >= end) {
                    return false;
                }
                if (c == 'C') {
                    out += old[at];
                }
                ++at;
            }
        }
    }
    if (at < end) {  // old lines left over: the nodediff lost its last commands
        return false;
    }
    out += '\x1A';
    return true;
}

// Whether a nodelist's first line states the CRC of its bytes, as -ver reads it.
bool crcstated(const std::string& made)
{
    std::size_t nl = made.find('\n');
    if (nl == std::string::npos) {
        return false;
    }
    std::string_view first(made.data(), nl);
    while (!first.empty() && first.back() == '\r') {
        first.remove_suffix(1);
    }
    int stated = fuzzutil::refnum(first.substr(first.size() < 5 ? 0 : first.size() - 5));
    return stated == static_cast<int>(fuzzutil::refcrc(made));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::size_t cut = in.find('\0');
    std::string_view list = cut == std::string_view::npos ? in : in.substr(0, cut);
    std::string_view nd = cut == std::string_view::npos ? in : in.substr(cut + 1);

    fuzzutil::clean();
    tarnolex::apath = fuzzutil::scratch() + "/";
    tarnolex::pcknflag = 1;                          // the packing messages, with no archiver configured
    tarnolex::verflag = static_cast<int>(size & 1);  // and, for half the inputs, autocheck
    fuzzutil::put("nodelist.001", list);
    fuzzutil::put("nodediff.008", nd);
    tarnolex::openlog();
    int r = tarnolex::diff(fuzzutil::path("nodediff.008"), fuzzutil::path("nodelist.001"));
    tarnolex::closelog();

    std::string want;
    bool made = apply(list, nd, want);
    bool ok = made && (tarnolex::verflag == 0 || crcstated(want));  // autocheck rejects a bad CRC
    FUZZ_CHECK(r == (ok ? 0 : -1));
    FUZZ_CHECK(fuzzutil::exists("nodelist.008") == ok);
    if (ok) {
        FUZZ_CHECK(fuzzutil::get("nodelist.008") == want);
    }
    if (made && tarnolex::verflag == 1) {
        FUZZ_CHECK(tarnolex::fcrc == fuzzutil::refcrc(want));  // the verification's CRC
    }
    FUZZ_CHECK(fuzzutil::get("nodelist.001") == list);
    FUZZ_CHECK(fuzzutil::notemp());

    // The CRC of the old nodelist, as -ver computes it.
    FUZZ_CHECK(tarnolex::crc16file(fuzzutil::path("nodelist.001")) == 0);
    FUZZ_CHECK(tarnolex::fcrc == fuzzutil::refcrc(list));
    fuzzutil::clean();
    return 0;
}
