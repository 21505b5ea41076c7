// Fuzz target: the configuration reader. The input is tarnolex.cfg in the
// start directory. The settings must be those of an independent reading of
// the tokens (after a UTF-8 byte-order mark, if the file starts with one):
// keywords without regard to letter case, a text keyword taking the next
// token verbatim, every other token ignored.
#include "common.h"
#include "config.h"
#include "fuzzutil.h"

namespace {

struct settings {
    std::string zip, diffp, diffn, nlpath, nlname, tolist;
    int pck = 0, pckn = 0, indic = 1, ver = 0;
};

bool sep(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string> tokens(std::string_view s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && sep(s[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < s.size() && !sep(s[i])) {
            ++i;
        }
        if (i > start) {
            out.emplace_back(s.substr(start, i - start));
        }
    }
    return out;
}

settings expected(std::string_view cfg)
{
    settings s;
    if (cfg.substr(0, 3) == "\xEF\xBB\xBF") {
        cfg.remove_prefix(3);  // a byte-order mark is no part of the first token
    }
    std::vector<std::string> t = tokens(cfg);
    for (std::size_t i = 0; i < t.size(); ++i) {
        std::string k = t[i];
        for (char& c : k) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        std::string* text = k == "zippack"      ? &s.zip
                            : k == "diffpath"   ? &s.diffp
                            : k == "diffname"   ? &s.diffn
                            : k == "nodepath"   ? &s.nlpath
                            : k == "nodename"   ? &s.nlname
                            : k == "tolistname" ? &s.tolist
                                                : nullptr;
        if (text != nullptr) {
            if (i + 1 < t.size()) {
                *text = t[++i];
            }
        } else if (k == "packred") {
            s.pck = 1;
        } else if (k == "packnew") {
            s.pckn = 1;
        } else if (k == "noindic") {
            s.indic = 0;
        } else if (k == "autocheck") {
            s.ver = 1;
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view cfg(reinterpret_cast<const char*>(data), size);
    fuzzutil::clean();
    fuzzutil::put("tarnolex.cfg", cfg);
    tarnolex::apath = fuzzutil::scratch() + "/";
    FUZZ_CHECK(tarnolex::readconf() == 0);

    settings s = expected(cfg);
    FUZZ_CHECK(tarnolex::zip_cmd == s.zip);
    FUZZ_CHECK(tarnolex::diffp == s.diffp);
    FUZZ_CHECK(tarnolex::diffn == s.diffn);
    FUZZ_CHECK(tarnolex::nlpath == s.nlpath);
    FUZZ_CHECK(tarnolex::nlname == s.nlname);
    FUZZ_CHECK(tarnolex::tolist == s.tolist);
    FUZZ_CHECK(tarnolex::pckflag == s.pck);
    FUZZ_CHECK(tarnolex::pcknflag == s.pckn);
    FUZZ_CHECK(tarnolex::indicflag == s.indic);
    FUZZ_CHECK(tarnolex::verflag == s.ver);
    fuzzutil::clean();
    return 0;
}
