// The current nodelist of a network: header dates, then the nodediffs' chain.
#include "current.h"

#include "names.h"
#include "numbers.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace tarnolex {

namespace {

bool isdigit(char c)
{
    return c >= '0' && c <= '9';
}

bool alldigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isdigit);
}

// Position `i` moved past the spaces there.
std::size_t skipspaces(std::string_view l, std::size_t i)
{
    while (i < l.size() && l[i] == ' ') {
        ++i;
    }
    return i;
}

// The date "Month D, YYYY" that begins at `at` as yyyymmdd: spaces after the
// month's name, a day of one or two digits, a comma, spaces or none, four
// digits of the year; 0 when none starts there.
long dateat(std::string_view l, std::size_t at)
{
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    for (int m = 0; m < 12; ++m) {
        std::string_view name = months[m];
        if (l.substr(at, name.size()) != name) {
            continue;
        }
        std::size_t from = at + name.size(), i = skipspaces(l, from), digits = i;
        long day = 0;
        for (; i < l.size() && isdigit(l[i]) && i - digits < 2; ++i) {
            day = day * 10 + (l[i] - '0');
        }
        if (digits == from || i == digits || i >= l.size() || l[i] != ',') {
            return 0;
        }
        i = skipspaces(l, i + 1);
        if (i + 4 > l.size() || !alldigits(l.substr(i, 4))) {
            return 0;
        }
        return readnum(l.substr(i, 4)) * 10000L + (m + 1) * 100L + day;
    }
    return 0;
}

std::string lower(std::string_view s)
{
    std::string l(s);
    strlow(l);
    return l;
}

// The list, not yet seen, that nodediff `d` made of the list whose first
// line is `first` (the first by name among those of the same day and first
// line), marked seen; -1 when there is none.
int madeby(const std::vector<listinfo>& lists, const std::vector<int>& order, const diffinfo& d,
           const std::string& first, std::set<int>& seen)
{
    if (d.expects != first || d.adds.empty()) {
        return -1;
    }
    for (int j : order) {
        if (lists[j].day == d.day && lists[j].first == d.adds && seen.insert(j).second) {
            return j;
        }
    }
    return -1;
}

}  // namespace

long headerkey(std::string_view line, long fallback)
{
    for (std::size_t at = line.find_first_of("ADFJMNOS"); at != std::string_view::npos;
         at = line.find_first_of("ADFJMNOS", at + 1)) {
        if (long date = dateat(line, at)) {
            return date;
        }
    }
    int day = headerday(line);
    return day > 0 ? day : fallback;
}

int headerday(std::string_view line)
{
    const std::string_view key = "Day number";
    for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        std::size_t from = at + key.size(), i = skipspaces(line, from);
        if (i > from && i < line.size() && isdigit(line[i])) {
            return readnum(line.substr(i, 9));
        }
    }
    return 0;
}

std::string firstof(std::string_view start)
{
    std::size_t nl = start.substr(0, headmax).find('\n');
    return nl == std::string_view::npos ? "" : std::string(start.substr(0, nl + 1));
}

bool probediff(std::string_view start, long fallback, diffinfo& d)
{
    d.expects = firstof(start);
    d.adds.clear();
    if (d.expects.compare(0, 2, ";A") != 0) {
        return false;
    }
    bool take = false;  // the next line is the first one added
    for (std::size_t at = d.expects.size(), nl; at < start.size() && d.adds.empty(); at = nl + 1) {
        nl = start.find('\n', at);
        if (nl == std::string_view::npos) {
            return false;
        }
        std::string_view line = start.substr(at, nl + 1 - at);
        if (take) {
            if (line.size() > headmax || line.compare(0, 2, ";A") != 0) {
                return false;
            }
            d.adds = std::string(line);
        } else if (int n = readnum(line.substr(1)); line[0] == 'A' && n > 0) {
            take = true;
        } else if (line[0] == 'C' && n > 0) {
            d.adds = d.expects;  // the old first line is kept
        }
    }
    if (d.adds.empty()) {
        return false;
    }
    d.addkey = headerkey(d.adds, fallback);
    return true;
}

int dayof(std::string_view name, std::string_view base)
{
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || lower(name.substr(0, dot)) != lower(base)) {
        return 0;
    }
    std::string_view rest = name.substr(dot + 1);
    if (!alldigits(rest) || rest.size() > 9) {
        return 0;
    }
    return readnum(rest);
}

bool newer(const diffinfo& d, const listinfo& cur)
{
    return d.addkey > cur.key;
}

void chainorder(std::vector<diffinfo>& diffs)
{
    std::sort(diffs.begin(), diffs.end(), [](const diffinfo& a, const diffinfo& b) {
        if (a.addkey != b.addkey) {
            return a.addkey < b.addkey;
        }
        return a.day != b.day ? a.day < b.day : a.name < b.name;
    });
}

int current(const std::vector<listinfo>& lists, const std::vector<diffinfo>& diffs)
{
    if (lists.empty()) {
        return -1;
    }
    std::vector<int> order(lists.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const listinfo &x = lists[a], &y = lists[b];
        if (x.key != y.key) {
            return x.key < y.key;
        }
        return x.day != y.day ? x.day < y.day : x.name < y.name;
    });
    int best = order.back();
    std::set<int> seen{best};
    for (bool moved = true; moved;) {
        moved = false;
        for (const diffinfo& d : diffs) {
            if (int j = madeby(lists, order, d, lists[best].first, seen); j >= 0) {
                best = j;
                moved = true;
                break;
            }
        }
    }
    return best;
}

}  // namespace tarnolex
