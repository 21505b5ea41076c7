// tarnolex-weekly: the exit statuses, in one table: each one's number and
// text, and the order in which the end of a run chooses among those that a
// run notes on its way. --help, the man page and the manual list them.
#ifndef TARNOLEX_WEEKLYSTATUS_H
#define TARNOLEX_WEEKLYSTATUS_H

#include <cstdint>
#include <string>

namespace tarnolex::weekly {

// The statuses of a run (an interrupted run ends by its signal: 128 and the
// signal's number).
enum class status : int {
    ok = 0,          // all went well, also when nothing was new
    refused = 1,     // the command line, the configuration, a directory, a lock or a write
    update = 2,      // a nodediff could not be applied
    badcrc = 3,      // the current list's CRC is bad, or an arrived full list's
    product = 4,     // a reduction, a listing, an archive or a program of -x failed
    nolist = 5,      // no nodelist at all
    busy = 6,        // another run holds the working directory
    unreadable = 7,  // an arrival could not be read
    unmatched = 8,   // a nodediff matches no list, or a full list contradicts one
    stale = 9,       // the current list is older (or newer) than -s allows
};
// The number of a status.
constexpr int number(status s)
{
    return static_cast<int>(s);
}

// A status and its line in --help.
struct statusrow {
    status code;
    const char* text;
};
// Every status, by number.
extern const statusrow statuses[10];
// The statuses that a run notes and returns at its end, in the order in which
// the end chooses: the first one noted is the run's.
extern const status atend[6];

// The statuses noted along a run.
class endstatus {
public:
    // Notes a status for the end of the run.
    void raise(status s) { bits |= std::uint32_t(1) << number(s); }
    // Whether it was noted.
    bool has(status s) const { return (bits >> number(s) & 1) != 0; }
    // The status the run ends with: the first of atend that was noted, else ok.
    status end() const;

private:
    std::uint32_t bits = 0;
};

// The statuses' part of --help: a line per status, then the order at the end.
std::string statushelp();

}  // namespace tarnolex::weekly

#endif
