// tarnolex-weekly: the rules of the week, pure functions of names and first lines.
#include "weeklyrules.h"

#include "current.h"
#include "names.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tarnolex::weekly {

namespace {

// Unlike the C library's isdigit, this is defined for a negative char, which a byte of a file name
// can be.
bool isdigit(char c)
{
    return c >= '0' && c <= '9';
}

bool alldigits(std::string_view s)
{
    // std::all_of is true of an empty range, hence the separate test for empty.
    return !s.empty() && std::all_of(s.begin(), s.end(), isdigit);
}

std::string lower(std::string_view s)
{
    std::string l(s);
    strlow(l);
    return l;
}

}  // namespace

std::string threedigits(int day)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", day);
    return digits;
}

std::string shown(std::string_view line)
{
    // The LF goes first, since the CR of a CR LF is last only once it is gone. At most one of each
    // is removed.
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

bool companionof(const std::string& name, const std::string& nodename, companion& c)
{
    std::string low = lower(name);
    // Name and mine are set even when the answer is false; kind and day are not. The caller
    // decides mine, as that needs the file's first line.
    c.name = name;
    c.mine = false;
    if (int d = dayof(name, nodename); d > 0) {
        c.kind = 'l';
        c.day = threedigits(d);
        return true;
    }
    // An archive carries only the last two digits of its day: with nodename "nodelist",
    // "nodelist.z39" gives day "39".
    std::string p = lower(nodename) + ".z";
    if (low.size() == p.size() + 2 && low.compare(0, p.size(), p) == 0 && alldigits(low.substr(p.size()))) {
        c.kind = 'z';
        c.day = low.substr(p.size());
        return true;
    }
    // For "zone_2.339", us is 4 and dot is 6, leaving "2" between them. Without an underscore head
    // is empty, and the test ends before us + 1 can wrap round.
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
        // Day "339" is kept as "339" and as "39", so one set serves lists and archives. An archive
        // of day 239 therefore also counts as kept. An empty day would make substr() throw.
        kept.insert(d);
        kept.insert(d.substr(1));
    }
    // Both directories count, as an archive may lie in one while its nodelist or reduced list is
    // in the other.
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
            // The key has the two-digit day, so that "zone_2.z39" finds "zone_2.339". Another
            // network's list is entered as false, which holds its archive back too.
            red[base(c.name) + "\t" + c.day.substr(1)] = c.mine && kept.count(c.day) == 0;
        }
    }
    std::vector<std::string> out;
    for (const companion& c : here) {
        bool go = false;
        bool keptday = kept.count(c.day) != 0;
        switch (c.kind) {
        case 'l':
            // retire() passes the current name, so another list of the same day still goes;
            // prune() passes "" and goes by the days kept.
            go = !cur.empty() ? c.name != cur : !keptday;
            break;
        case 'z':
            go = !keptday;
            break;
        case 'r':
            go = c.mine && !keptday;
            break;
        default:
            // An archive follows its reduced list when that is here. Alone, "zone_2.z32" goes only
            // if "zone_2" is a known name, a nodelist of a day ending in 32 is in either
            // directory, and "32" is not kept.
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
