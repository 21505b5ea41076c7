// Fuzz target: the reduction. The input's first two bytes are the zone and
// the next two the region (signed, little-endian; a region not above 0 asks
// for a zone reduction); the rest is the nodelist. A reduced nodelist, when
// one is written, must carry the right CRC on its first line and hold only
// lines of the input, in their order, after its four header lines; otherwise
// nothing may stand under its name. No temporary file may stay behind.
#include "common.h"
#include "fuzzutil.h"
#include "names.h"
#include "reduct.h"

namespace {

int le16(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Whether every line of `part` is a line of `whole`, in the same order.
bool subsequence(const std::vector<std::string_view>& part, const std::vector<std::string_view>& whole)
{
    std::size_t j = 0;
    for (std::string_view l : part) {
        while (j < whole.size() && whole[j] != l) {
            ++j;
        }
        if (j == whole.size()) {
            return false;
        }
        ++j;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    std::string_view list(reinterpret_cast<const char*>(data) + 4, size - 4);
    fuzzutil::clean();
    tarnolex::apath = fuzzutil::scratch() + "/";
    tarnolex::pckflag = 1;  // the packing messages, with no archiver configured
    tarnolex::zone = le16(data);
    tarnolex::region = le16(data + 2);
    fuzzutil::put("nodelist.123", list);
    int r = tarnolex::reduct(fuzzutil::path("nodelist.123"));

    bool reg = tarnolex::region > 0;
    std::string name = tarnolex::numbered(
        "", (reg ? "reg_" : "zone_") + std::to_string(reg ? tarnolex::region : tarnolex::zone), 123);
    FUZZ_CHECK(r == 0 || r == -1);
    FUZZ_CHECK(fuzzutil::exists(name) == (r == 0));
    if (r == 0) {
        std::string out = fuzzutil::get(name);
        std::vector<std::string_view> got = fuzzutil::lines(out);
        FUZZ_CHECK(got.size() >= 5 && out.back() == '\x1A');
        std::string_view head = got[0];
        FUZZ_CHECK(head.substr(0, 3) == ";A " && head.size() >= 9);
        std::string_view stated = head.substr(head.size() - 7, 5);
        char crc[8];
        std::snprintf(crc, sizeof crc, "%05u", fuzzutil::refcrc(out));
        FUZZ_CHECK(stated == crc);
        // The body: the lines after the header, the final 0x1A taken off.
        std::string_view body(out);
        body = body.substr(0, body.size() - 1);
        std::size_t start = got[0].size() + got[1].size() + got[2].size() + got[3].size();
        FUZZ_CHECK(subsequence(fuzzutil::lines(body.substr(start)), fuzzutil::lines(list)));
    }
    FUZZ_CHECK(fuzzutil::get("nodelist.123") == list);
    FUZZ_CHECK(fuzzutil::notemp());
    fuzzutil::clean();
    return 0;
}
