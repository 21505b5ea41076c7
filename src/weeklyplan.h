// tarnolex-weekly: the one rule that chooses the next list. Every file that
// may be ours has been classified by its bytes (a full nodelist or a
// nodediff, where it lies, its first lines, whether it verifies, when it
// first arrived); from those and the current list, a pure function gives the
// plan: the full list that starts or mends the chain, the nodediffs to apply
// in their order, and what is said about the others and why.
#ifndef TARNOLEX_WEEKLYPLAN_H
#define TARNOLEX_WEEKLYPLAN_H

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex::weekly {

// What a nodelist header states, checked: the ordering key (yyyymmdd of its
// date, else its day number), whether the date exists and agrees with the day
// number, and whether the weekday it names is that date's.
struct headinfo {
    long key = 0;
    bool ok = false;      // a real date whose day of the year is its Day number, or a day number alone
    bool weekday = true;  // the weekday named (if any) is the date's
    std::string why;      // when not ok: what is wrong, as said
};
headinfo headercheck(std::string_view line);

// Where a candidate lies.
enum class origin { inbound, diffpath, diffold, nodepath, nodeold };

// A file (or an archive's member) that is a full nodelist or a nodediff of this network.
struct cand {
    char kind = 'f';  // 'f' a full nodelist, 'd' a nodediff
    origin at = origin::inbound;
    std::string from;      // its path as shown, an archive's member in brackets
    std::string first;     // 'f': its first line; 'd': the first line it expects (line ends kept)
    std::string adds;      // 'd': the first line of the list it makes; 'f': its first line
    long long lines = -1;  // 'f': its lines before the 0x1A mark (-1: not read yet); 'd': the old lines it takes
    long long makes = 0;   // 'd': the lines of the list it makes
    bool good = true;      // 'f': its CRC verifies (when read); 'd': it arrived whole
    std::string why;       // when not good: why, as said
    long arrival = 0;      // its place in the order of arrivals, higher is later; 0 unknown
};

// The current list: its first line (empty when there is none), its lines
// (-1 unknown), whether its CRC verifies, the first lines of the lists
// already passed (nodepath/old/ and the other lists of nodepath), and when it
// arrived.
struct standing {
    std::string first;
    long long lines = -1;
    bool good = true;
    std::set<std::string> passed;
    long arrival = 0;  // its place in the order of arrivals; 0 unknown
};

// One step: 'i' install a full list (or bring an old one back to start the
// chain from it), 'a' apply a nodediff; `cand` indexes the candidates.
struct step {
    char what;
    int cand;
};

// A word about a candidate the plan does not take: 's' said on stdout, 'w' a
// problem with what arrived (7), 'f' a full list refused (3), 'u' a nodediff
// or list not applied or kept out (8), 'n' a newer nodediff that does not
// apply (8, reported with the lines it expects).
struct note {
    int cand;
    char level;
    std::string text;
};

struct plan {
    std::vector<step> steps;
    std::vector<note> notes;
    std::string end;  // the first line of the list current after the steps
};

// The ordering of a header against the current list's: its key, and for a
// list without a date one day more than half a year before a dateless current
// list's is of the next year.
long rank(std::string_view line, std::string_view curfirst);

// The plan for the next list.
plan choose(const standing& cur, const std::vector<cand>& cs);

}  // namespace tarnolex::weekly

#endif
