// Fuzz target: the listing walk, in both forms. The input is a nodelist; the
// parity of its size chooses whether phone numbers keep their country prefix.
// Each listing must be written whole, beginning with its header and ending
// with its closing text, and no temporary file may stay behind.
#include "fuzzutil.h"

namespace {

bool startswith(const std::string& s, std::string_view p)
{
    return s.size() >= p.size() && std::string_view(s).substr(0, p.size()) == p;
}

bool endswith(const std::string& s, std::string_view p)
{
    return s.size() >= p.size() && std::string_view(s).substr(s.size() - p.size()) == p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    fuzzutil::clean();
    tarnolex::apath = fuzzutil::scratch() + "/";
    tarnolex::indicflag = static_cast<int>(size % 2);
    fuzzutil::put("nodelist.123", in);

    FUZZ_CHECK(tarnolex::mklis(fuzzutil::path("nodelist.123")) == 0);
    std::string asc = fuzzutil::get("nodelist.asc");
    FUZZ_CHECK(startswith(asc, "*** Nodelist ASCII extraite par Tarnolex ***\n"));

    FUZZ_CHECK(tarnolex::mkans(fuzzutil::path("nodelist.123")) == 0);
    std::string ans = fuzzutil::get("nodelist.ans");
    FUZZ_CHECK(startswith(ans, "\033[1;33;44m*** Nodelist ANSI extraite par Tarnolex ***\n"));
    FUZZ_CHECK(endswith(ans, "\033[0m\n"));

    // The two forms have the same rows and net headers, line for line; an
    // ASCII line is empty, a net header, its underline or a row.
    std::vector<std::string_view> a = fuzzutil::lines(asc), b = fuzzutil::lines(ans);
    FUZZ_CHECK(b.size() == a.size() + 1);
    for (std::size_t i = 1; i < a.size(); ++i) {
        std::string_view l = a[i];
        FUZZ_CHECK(l == "\n" || l == "***\n" || l.substr(0, 4) == "Net " || l[0] == '|');
        FUZZ_CHECK((l[0] == '|') == (b[i].substr(0, 11) == "\033[1;34;44m\263"));
    }

    FUZZ_CHECK(fuzzutil::get("nodelist.123") == in);
    FUZZ_CHECK(fuzzutil::notemp());
    fuzzutil::clean();
    return 0;
}
