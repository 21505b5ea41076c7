// Fuzz target: the entry-name split and the number readers (splitname,
// pathday, readnum), checked against the C library's own "%d" reading; the
// numbered-name round trip; the archive-name rule; and the case-insensitive
// lookup of a file name built from the input.
#include "arc.h"
#include "fuzzutil.h"
#include "lookup.h"
#include "names.h"
#include "numbers.h"

#include <algorithm>
#include <set>

namespace {

std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::string upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// Every other letter in capitals, starting with the first.
std::string mixed(std::string s)
{
    bool up = true;
    for (char& c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            c = up ? upper(std::string(1, c))[0] : lower(std::string(1, c))[0];
            up = !up;
        }
    }
    return s;
}

void names(std::string_view s)
{
    std::string base;
    int day = -12345;
    tarnolex::splitname(s, base, day);
    std::size_t dot = s.find('.');
    FUZZ_CHECK(base == lower(std::string(s.substr(0, dot))));
    FUZZ_CHECK(day == (dot == std::string_view::npos ? 0 : fuzzutil::refnum(s.substr(dot + 1))));

    // The numbered name of the split parts splits back into them.
    std::string again;
    int day2 = -1;
    tarnolex::splitname(tarnolex::numbered("", base, day), again, day2);
    FUZZ_CHECK(again == base && day2 == day);

    std::string p(s);
    int pd = -12345;
    bool got = tarnolex::pathday(p, pd);
    std::size_t last = p.rfind('.');
    if (last == std::string::npos) {
        FUZZ_CHECK(!got && pd == 0);
    } else {
        bool digits = false;
        int want = fuzzutil::refnum(std::string_view(p).substr(last + 1, 3), &digits);
        FUZZ_CHECK(got == digits && pd == want);
    }

    bool digits = false;
    int want = fuzzutil::refnum(s, &digits);
    int v = -12345;
    FUZZ_CHECK(tarnolex::readnum(s, v) == digits && v == want);
    FUZZ_CHECK(tarnolex::readnum(s) == want);

    std::string a = tarnolex::archname(p);
    FUZZ_CHECK(a.size() == p.size());
    if (p.size() >= 3) {
        FUZZ_CHECK(a[p.size() - 3] == 'z');
        FUZZ_CHECK(a.substr(0, p.size() - 3) == p.substr(0, p.size() - 3));
    } else {
        FUZZ_CHECK(a == p);
    }
}

// The name the lookup must give for `want` among the scratch directory's entries.
std::string expect(const std::set<std::string>& present, const std::string& want)
{
    if (present.count(want) != 0) {
        return want;
    }
    for (const std::string& e : present) {  // in byte order: the first match wins
        if (lower(e) == lower(want)) {
            return e;
        }
    }
    return want;
}

void lookup(std::string_view s)
{
    std::string name(s.substr(0, 100));
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == "..") {
        return;
    }
    // The name as given and, when they differ, its lower-case form.
    std::set<std::string> present{name, lower(name)};
    for (const std::string& n : present) {
        fuzzutil::put(n, "x");
    }
    const std::string dir = fuzzutil::scratch() + "/";
    for (const std::string& q : {name, lower(name), upper(name), mixed(name)}) {
        FUZZ_CHECK(tarnolex::findname(dir + q) == dir + expect(present, q));
        FUZZ_CHECK(tarnolex::canopen(dir + q) == (lower(q) == lower(name) ? 1 : 0));
    }
    FUZZ_CHECK(tarnolex::findname(dir + name + "x") == dir + name + "x");
    FUZZ_CHECK(tarnolex::canopen(dir + name + "x") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view s(reinterpret_cast<const char*>(data), size);
    fuzzutil::clean();
    names(s);
    lookup(s);
    fuzzutil::clean();
    return 0;
}
