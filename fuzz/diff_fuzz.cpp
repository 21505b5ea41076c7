// Fuzz target: the nodediff application. The input is a nodelist and a
// nodediff separated by the first NUL byte (without one, the whole input is
// both). The result is compared with an independent application of the
// commands: the same new nodelist byte for byte, or no new nodelist at all;
// the old nodelist never changes and no temporary file stays behind.
#include "fuzzutil.h"

namespace {

// The new nodelist the commands make, or false when the files do not belong
// together or a count runs past the end of its file.
bool apply(std::string_view list, std::string_view nd, std::string& out)
{
    std::vector<std::string_view> old = fuzzutil::lines(list), cmds = fuzzutil::lines(nd);
    if (old.empty() || cmds.empty() || old[0] != cmds[0]) {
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
    out += '\x1A';
    return true;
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
    tarnolex::pcknflag = 1;  // the packing messages, with no archiver configured
    tarnolex::verflag = 1;   // and the verification of the new nodelist
    fuzzutil::put("nodelist.001", list);
    fuzzutil::put("nodediff.008", nd);
    tarnolex::openlog();
    int r = tarnolex::diff(fuzzutil::path("nodediff.008"), fuzzutil::path("nodelist.001"));
    tarnolex::closelog();

    std::string want;
    bool ok = apply(list, nd, want);
    FUZZ_CHECK(r == (ok ? 0 : -1));
    FUZZ_CHECK(fuzzutil::exists("nodelist.008") == ok);
    if (ok) {
        FUZZ_CHECK(fuzzutil::get("nodelist.008") == want);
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
