// tarnolex-weekly: the rules of the week as pure functions of what the
// directories hold (names and first lines), no file touched: what retires to
// old/ (which list is current and which nodediff is newer are the library's,
// the next list itself is weeklyplan's).
#ifndef TARNOLEX_WEEKLYRULES_H
#define TARNOLEX_WEEKLYRULES_H

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex::weekly {

// A day number with at least three digits ("%03d"), as in the names of nodelists.
std::string threedigits(int day);
// A line as it is shown: without its line end.
std::string shown(std::string_view line);
// Whether two first lines differ only in their line ends (CR LF against LF).
bool onlylineends(std::string_view a, std::string_view b);

// The companions of nodelists in a directory, as the retiring sees them.
struct companion {
    char kind;        // 'l' nodelist, 'z' its archive, 'r' reduced list, 's' its archive
    std::string day;  // three digits ('l', 'r') or the two of an archive
    bool mine;        // a reduced list of the current network
    std::string name;
};
// The kind and day of an entry, given nodename; false when it is no companion.
bool companionof(const std::string& name, const std::string& nodename, companion& c);
// The companions of `here` that go, in their order: a nodelist other than `cur`
// (or, without `cur`, of a day not kept), the archive of a nodelist of a day not
// kept, a reduced list of the current network of a day not kept, the archive of
// a reduced list that goes and, where its reduced list is not there, an archive
// of a name (in `asked` or of the current network's reduced lists) and a day
// of the nodelists that is not kept. `other` is the companions of the other
// directory (nodepath against its old/); `keep` the days kept (three digits).
std::vector<std::string> going(const std::vector<companion>& here, const std::vector<companion>& other,
                               const std::set<std::string>& keep, const std::string& cur,
                               const std::set<std::string>& asked);

}  // namespace tarnolex::weekly

#endif
