// Tarnolex: which nodelist of a network is current, as a pure function of
// names and first lines: newest by the date its header states, then along
// the chain that the nodediffs make. The weekly runner and the node commands
// both take the current list by this one rule.
#ifndef TARNOLEX_CURRENT_H
#define TARNOLEX_CURRENT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// First lines are read within this many bytes, never as lines of unknown length.
constexpr std::size_t headmax = 4096;
// A nodediff is read as far as the header it adds within this many bytes.
constexpr std::size_t probemax = 65536;

// A nodelist: its entry name, the day of its name, its first line (line end
// kept) and its key.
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

// The ordering key of a nodelist header: yyyymmdd of the first date it states
// ("December 26, 2025", a day of one or two digits), else the day number it
// states, else `fallback`.
long headerkey(std::string_view line, long fallback);
// The day number a header states ("Day number 360"), else 0.
int headerday(std::string_view line);
// The first line of a file's start, line end kept, when it ends within
// headmax bytes; empty otherwise.
std::string firstof(std::string_view start);
// Reads the start of a file as a nodediff: its first line a nodelist header,
// then the commands up to the one that gives the new list its first line, as
// the edit loop reads them (lines that are no command are skipped, "A 0" adds
// nothing). False when it is no nodediff. `fallback` is the key of a header
// that states neither date nor day number.
bool probediff(std::string_view start, long fallback, diffinfo& d);
// The day number of an entry named base.NNN (digits only after the one dot,
// base compared regardless of letter case); 0 when it is not so named.
int dayof(std::string_view name, std::string_view base);
// The nodediffs of one directory in the order the chain tries them: by the
// key of the list each makes, then by day, then by name.
void chainorder(std::vector<diffinfo>& diffs);

// Whether a nodediff makes a list newer than `cur`, by their keys.
bool newer(const diffinfo& d, const listinfo& cur);

// Which of these nodelists is current: the newest by key (then by day, then
// by name), then along the chain that the nodediffs make, in their order: a
// list of which a nodediff made the next one (a list without a date across a
// year end, a header of the wrong year). -1 when there is none.
int current(const std::vector<listinfo>& lists, const std::vector<diffinfo>& diffs);

}  // namespace tarnolex

#endif
