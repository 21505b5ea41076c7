// tarnolex-weekly: the rules of the week as pure functions of what the
// directories hold (names and first lines), no file touched: the order of
// nodelists by their headers, which list is current, which nodediff is newer,
// and what retires to old/ (the next list itself is weeklyplan's).
#ifndef TARNOLEX_WEEKLYRULES_H
#define TARNOLEX_WEEKLYRULES_H

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex::weekly {

// First lines are read within this many bytes, never as lines of unknown length.
constexpr std::size_t headmax = 4096;
// A nodediff is read as far as the header it adds within this many bytes.
constexpr std::size_t probemax = 65536;

// The ordering key of a nodelist header: yyyymmdd of the date it states
// ("December 26, 2025"), else the day number it states, else `fallback`.
long headerkey(std::string_view line, long fallback);
// The day number a header states ("Day number 360"), else 0.
int headerday(std::string_view line);
// A day number with at least three digits ("%03d"), as in the names of nodelists.
std::string threedigits(int day);
// A line as it is shown: without its line end.
std::string shown(std::string_view line);
// Whether two first lines differ only in their line ends (CR LF against LF).
bool onlylineends(std::string_view a, std::string_view b);

// A nodelist of nodename: its entry name, the day of its name, its first line
// (line end kept) and its key.
struct listinfo {
    std::string name;
    int day = 0;
    std::string first;
    long key = 0;
};

// A nodediff: its entry name, the day of its name, the first line it expects
// (line end kept), the first line of the list it makes (empty when that is
// not known) and the key of that line.
struct diffinfo {
    std::string name;
    int day = 0;
    std::string expects;
    std::string adds;
    long addkey = 0;
};

// Reads the start of a file as a nodediff: its first line a nodelist header,
// then the commands up to the one that gives the new list its first line, as
// the edit loop reads them (lines that are no command are skipped, "A 0" adds
// nothing). False when it is no nodediff. `fallback` is the key of a header
// that states neither date nor day number.
bool probe(std::string_view start, long fallback, diffinfo& d);
// The first line of a file's start, line end kept, when it ends within
// headmax bytes; empty otherwise.
std::string firstof(std::string_view start);

// The day number of an entry named base.NNN (digits only after the one dot,
// base compared regardless of letter case); 0 when it is not so named.
int dayof(std::string_view name, std::string_view base);

// Which of these nodelists is current: the newest by key (then by day), then
// along the chain that the known nodediffs make, a list of which a nodediff
// made the next one (a list without a date across a year end, a header of the
// wrong year). -1 when there is none.
int current(const std::vector<listinfo>& lists, const std::vector<diffinfo>& diffs);

// Whether a nodediff of diffpath is newer than the current list.
bool newer(const diffinfo& d, const listinfo& cur);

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
