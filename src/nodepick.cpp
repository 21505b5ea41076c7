// The current nodelist of the network: header dates, then the nodediffs' chain.
#include "nodepick.h"

#include "common.h"
#include "dirscan.h"
#include "names.h"
#include "numbers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <set>

namespace tarnolex {

namespace {

// First lines are looked for within this many bytes; a nodediff's added
// header within this many.
constexpr std::size_t headmax = 4096;
constexpr std::size_t probemax = 65536;

bool isdigit(char c)
{
    return c >= '0' && c <= '9';
}

// The date "Month D, YYYY" that begins at `at`, as yyyymmdd; 0 for none.
long dateat(std::string_view l, std::size_t at)
{
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    for (int m = 0; m < 12; ++m) {
        std::string_view name = months[m];
        if (l.substr(at, name.size()) != name) {
            continue;
        }
        std::size_t i = at + name.size();
        if (i >= l.size() || l[i] != ' ') {
            return 0;
        }
        while (i < l.size() && l[i] == ' ') {
            ++i;
        }
        long day = 0;
        std::size_t from = i;
        for (; i < l.size() && isdigit(l[i]) && i - from < 2; ++i) {
            day = day * 10 + (l[i] - '0');
        }
        if (i == from || i + 6 > l.size() || l[i] != ',' || l[i + 1] != ' ') {
            return 0;
        }
        std::string_view y = l.substr(i + 2, 4);
        if (!std::all_of(y.begin(), y.end(), isdigit)) {
            return 0;
        }
        return readnum(y) * 10000L + (m + 1) * 100L + day;
    }
    return 0;
}

// The day number a header states ("Day number 299"), 0 for none.
int statedday(std::string_view line)
{
    const std::string_view key = "Day number ";
    std::size_t at = line.find(key);
    return at == std::string_view::npos ? 0 : readnum(line.substr(at + key.size(), 9));
}

// The first line of a start of file, line end kept; empty when it does not end within headmax.
std::string firstline(std::string_view start)
{
    std::size_t nl = start.substr(0, headmax).find('\n');
    return nl == std::string_view::npos ? "" : std::string(start.substr(0, nl + 1));
}

}  // namespace

long pickkey(std::string_view header, long fallback)
{
    for (std::size_t at = header.find_first_of("ADFJMNOS"); at != std::string_view::npos;
         at = header.find_first_of("ADFJMNOS", at + 1)) {
        if (long date = dateat(header, at)) {
            return date;
        }
    }
    int day = statedday(header);
    return day > 0 ? day : fallback;
}

bool pickprobe(std::string_view start, pickdiff& d)
{
    d.expects = firstline(start);
    d.adds.clear();
    if (d.expects.compare(0, 2, ";A") != 0) {
        return false;
    }
    bool take = false;  // the next line is the first one added
    for (std::size_t at = d.expects.size(), nl; at < start.size(); at = nl + 1) {
        nl = start.find('\n', at);
        if (nl == std::string_view::npos) {
            return false;
        }
        std::string_view line = start.substr(at, nl + 1 - at);
        if (take) {
            d.adds = line.compare(0, 2, ";A") == 0 ? std::string(line) : "";
            return !d.adds.empty();
        }
        int n = readnum(line.substr(1));
        if (line[0] == 'A' && n > 0) {
            take = true;
        } else if (line[0] == 'C' && n > 0) {
            d.adds = d.expects;  // the old first line is kept
            return true;
        }
    }
    return false;
}

int pickcurrent(const std::vector<picklist>& lists, const std::vector<pickdiff>& diffs)
{
    if (lists.empty()) {
        return -1;
    }
    std::vector<int> order(lists.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return lists[a].key != lists[b].key ? lists[a].key < lists[b].key : lists[a].day < lists[b].day;
    });
    int best = order.back();
    std::set<int> seen{best};
    for (bool moved = true; moved;) {
        moved = false;
        for (const pickdiff& d : diffs) {
            for (int j = 0; !moved && j < static_cast<int>(lists.size()); ++j) {
                if (d.expects == lists[best].first && lists[j].day == d.day && lists[j].first == d.adds &&
                    seen.insert(j).second) {
                    best = j;
                    moved = true;
                }
            }
        }
    }
    return best;
}

namespace {

// Up to `most` bytes from the start of a file; false when it cannot be read.
bool readstart(const std::string& path, std::size_t most, std::string& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out.assign(most, '\0');
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < most && (n = ::read(fd, &out[got], most - got)) > 0) {
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return n >= 0;
}

// The day of an entry named base.NNN (digits only after its one dot), base as
// splitname gives it; 0 for another entry.
int entryday(const std::string& name, const std::string& base)
{
    std::string b;
    int day;
    splitname(name, b, day);
    std::size_t dot = name.find('.');
    std::string_view rest = std::string_view(name).substr(dot == std::string::npos ? name.size() : dot + 1);
    bool digits = !rest.empty() && rest.size() <= 9 && std::all_of(rest.begin(), rest.end(), isdigit);
    return b == base && digits ? day : 0;
}

// The entries of dir named base.NNN, with their days; false after the
// message when the directory could not be read.
bool numberedin(const std::string& dir, const std::string& base, std::vector<std::pair<std::string, int>>& out)
{
    std::string name;
    for (lookfor(&dir, &name); !name.empty(); lookfor(nullptr, &name)) {
        if (int day = entryday(name, base); day > 0) {
            out.emplace_back(name, day);
        }
    }
    return scanend() == 0;
}

// The nodediffs of diffname in a directory that can be read as such.
bool diffsin(const std::string& dir, std::vector<pickdiff>& out)
{
    std::vector<std::pair<std::string, int>> names;
    if (!numberedin(dir, diffn, names)) {
        return false;
    }
    std::string start;
    for (const auto& [name, day] : names) {
        pickdiff d;
        d.day = day;
        if (readstart(dir + name, probemax, start) && pickprobe(start, d)) {
            out.push_back(d);
        }
    }
    return true;
}

}  // namespace

int currentlist(std::string& path)
{
    path.clear();
    std::vector<std::pair<std::string, int>> names;
    if (!numberedin(nlpath, nlname, names)) {
        return -1;
    }
    std::vector<picklist> lists;
    std::string start;
    for (const auto& [name, day] : names) {
        if (readstart(nlpath + name, headmax, start)) {
            picklist l{name, day, firstline(start), 0};
            l.key = pickkey(l.first, day);
            lists.push_back(l);
        }
    }
    std::vector<pickdiff> diffs;
    if (!lists.empty() && !diffp.empty() && (!diffsin(diffp, diffs) || !diffsin(diffp + "old/", diffs))) {
        return -1;
    }
    int best = pickcurrent(lists, diffs);
    if (best >= 0) {
        path = nlpath + lists[best].name;
    }
    return 0;
}

}  // namespace tarnolex
