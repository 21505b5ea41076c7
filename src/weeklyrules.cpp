// tarnolex-weekly: the rules of the week, pure functions of names and first lines.
#include "names.h"
#include "numbers.h"
#include "weeklyrules.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>

namespace tarnolex::weekly {

namespace {

bool isdigit(char c)
{
    return c >= '0' && c <= '9';
}

bool alldigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isdigit);
}

std::string lower(std::string_view s)
{
    std::string l(s);
    strlow(l);
    return l;
}

// The date of "Month D, YYYY" at `at` as yyyymmdd, or 0 when none starts there.
long dateat(std::string_view l, std::size_t at)
{
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    for (int m = 0; m < 12; ++m) {
        std::string_view name = months[m];
        if (l.substr(at, name.size()) != name) {
            continue;
        }
        std::size_t i = at + name.size(), from = i;
        while (i < l.size() && l[i] == ' ') {
            ++i;
        }
        if (i == from) {
            return 0;
        }
        long day = 0;
        from = i;
        while (i < l.size() && isdigit(l[i]) && i - from < 9) {
            day = day * 10 + (l[i++] - '0');
        }
        if (i == from || i >= l.size() || l[i] != ',') {
            return 0;
        }
        ++i;
        while (i < l.size() && l[i] == ' ') {
            ++i;
        }
        if (i + 4 > l.size() || !alldigits(l.substr(i, 4))) {
            return 0;
        }
        long year = std::stol(std::string(l.substr(i, 4)));
        return year * 10000 + (m + 1) * 100 + day;
    }
    return 0;
}

}  // namespace

long headerkey(std::string_view line, long fallback)
{
    for (std::size_t at = 0; at < line.size(); ++at) {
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
        std::size_t i = at + key.size(), from = i;
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        if (i > from && i < line.size() && isdigit(line[i])) {
            return readnum(line.substr(i, 9));
        }
    }
    return 0;
}

std::string threedigits(int day)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", day);
    return digits;
}

std::string shown(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return std::string(line);
}

bool onlylineends(std::string_view a, std::string_view b)
{
    return a != b && shown(a) == shown(b);
}

std::string firstof(std::string_view start)
{
    std::size_t nl = start.substr(0, headmax).find('\n');
    return nl == std::string_view::npos ? "" : std::string(start.substr(0, nl + 1));
}

bool probe(std::string_view start, long fallback, diffinfo& d)
{
    d.expects = firstof(start);
    d.adds.clear();
    if (d.expects.compare(0, 2, ";A") != 0) {
        return false;
    }
    std::size_t at = d.expects.size();
    bool take = false;  // the next line is the first one added
    while (at < start.size()) {
        std::size_t nl = start.find('\n', at);
        if (nl == std::string_view::npos) {
            return false;
        }
        std::string_view line = start.substr(at, nl + 1 - at);
        at = nl + 1;
        if (take) {
            if (line.size() > headmax || line.compare(0, 2, ";A") != 0) {
                return false;
            }
            d.adds = std::string(line);
            break;
        }
        int n = readnum(line.substr(1));
        if (line[0] == 'A' && n > 0) {
            take = true;
        } else if (line[0] == 'C' && n > 0) {
            d.adds = d.expects;  // the old first line is kept
            break;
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

int current(const std::vector<listinfo>& lists, const std::vector<diffinfo>& diffs)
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
        for (const diffinfo& d : diffs) {
            if (d.expects != lists[best].first || d.adds.empty()) {
                continue;
            }
            for (int j = 0; j < static_cast<int>(lists.size()); ++j) {
                if (lists[j].day == d.day && lists[j].first == d.adds && seen.insert(j).second) {
                    best = j;
                    moved = true;
                    break;
                }
            }
            if (moved) {
                break;
            }
        }
    }
    return best;
}

bool newer(const diffinfo& d, const listinfo& cur)
{
    return d.addkey > cur.key;
}

bool companionof(const std::string& name, const std::string& nodename, companion& c)
{
    std::string low = lower(name);
    c.name = name;
    c.mine = false;
    if (int d = dayof(name, nodename); d > 0) {
        c.kind = 'l';
        c.day = threedigits(d);
        return true;
    }
    std::string p = lower(nodename) + ".z";
    if (low.size() == p.size() + 2 && low.compare(0, p.size(), p) == 0 && alldigits(low.substr(p.size()))) {
        c.kind = 'z';
        c.day = low.substr(p.size());
        return true;
    }
    std::size_t us = low.find('_'), dot = low.find('.');
    std::string head = low.substr(0, us == std::string::npos ? 0 : us);
    if ((head != "zone" && head != "reg") || dot == std::string::npos || dot <= us + 1 ||
        !alldigits(low.substr(us + 1, dot - us - 1))) {
        return false;
    }
    std::string ext = low.substr(dot + 1);
    if (ext.size() == 3 && alldigits(ext)) {
        c.kind = 'r';
        c.day = ext;
        return true;
    }
    if (ext.size() == 3 && ext[0] == 'z' && alldigits(ext.substr(1))) {
        c.kind = 's';
        c.day = ext.substr(1);
        return true;
    }
    return false;
}

std::vector<std::string> going(const std::vector<companion>& here, const std::vector<companion>& other,
                               const std::set<std::string>& keep, const std::string& cur,
                               const std::set<std::string>& asked)
{
    auto base = [](const std::string& n) { return lower(n.substr(0, n.find('.'))); };
    std::set<std::string> kept, names = asked, days;
    for (const std::string& d : keep) {
        kept.insert(d);
        kept.insert(d.substr(1));
    }
    for (const auto* dir : {&other, &here}) {
        for (const companion& c : *dir) {
            if (c.kind == 'l') {
                days.insert(c.day.substr(1));
            } else if (c.kind == 'r' && c.mine) {
                names.insert(base(c.name));
            }
        }
    }
    std::map<std::string, bool> red;  // reduced lists here: whether each goes
    for (const companion& c : here) {
        if (c.kind == 'r') {
            red[base(c.name) + "\t" + c.day.substr(1)] = c.mine && kept.count(c.day) == 0;
        }
    }
    std::vector<std::string> out;
    for (const companion& c : here) {
        bool go = false;
        bool keptday = kept.count(c.day) != 0;
        switch (c.kind) {
        case 'l':
            go = !cur.empty() ? c.name != cur : !keptday;
            break;
        case 'z':
            go = !keptday;
            break;
        case 'r':
            go = c.mine && !keptday;
            break;
        default:
            if (auto r = red.find(base(c.name) + "\t" + c.day); r != red.end()) {
                go = r->second;
            } else {
                go = names.count(base(c.name)) != 0 && days.count(c.day) != 0 && !keptday;
            }
        }
        if (go) {
            out.push_back(c.name);
        }
    }
    return out;
}

}  // namespace tarnolex::weekly
