// tarnolex-weekly: the weekly run around the program's own library, for cron.
// The run's options and state; the steps each in a module of its own, with
// its own header: weeklymsg (report lines), weeklyopts (command line),
// weeklyscan (what the directories hold), weeklyintake with weeklyclass,
// weeklyplan and weeklyseen (the inbound and the update), weeklyprod
// (verification, reductions, listings, their archiver), weeklyhooks (the
// programs of -x), weeklyretire (old/), weeklyrun (set-up, locks, the run),
// weeklymain (the program's entry).
#ifndef TARNOLEX_WEEKLY_H
#define TARNOLEX_WEEKLY_H

#include "current.h"
#include "weeklystatus.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tarnolex::weekly {

// The most a nodediff from the inbound may hold, packed or not (a real one
// holds some 40 KB).
constexpr std::int64_t limit = std::int64_t(64) << 20;

// A product asked for: 'z' zone, 'r' region, 'l' ASCII and 'a' ANSI listing,
// 'b' binkd's node lines, 'c' the week's changes, 'j' the JSON export.
struct job {
    char kind;
    int zone = 0;
    int region = 0;
};

struct options {
    std::string dir;      // -d, the working directory
    std::string inbound;  // -i, as given
    std::vector<job> jobs;
    int keep = 4;                       // -k
    int stale = 14;                     // -s, days; 0 for never
    std::vector<std::string> programs;  // -x
    int seconds = 600;                  // -t, for each program it starts
    bool dry = false;                   // -n: say what the run would do, change nothing
};

// The whole state of one run.
struct run {
    options opt;
    std::string nodepath, diffpath, inbound;  // directory prefixes as shown ("" or ending in '/')
    std::string nodename, diffname;
    bool plain = true;                  // the inbound is not diffpath: plain nodediffs come from it too
    bool plainlists = true;             // the inbound is not nodepath: plain full lists come from it too
    listinfo cur;                       // the current nodelist (no name before a first install)
    std::string before;                 // the current nodelist's name when the run began ("" for none)
    std::set<std::string> applied;      // nodediffs of diffpath applied in this run
    std::vector<std::string> products;  // the products made (or kept unchanged) in this run
    std::vector<int> dirlocks;          // the descriptors that hold nodepath's and diffpath's locks
    endstatus ends;                     // the statuses noted for the end of the run
    bool newcurrent = false;            // this run installed or made a new current list
    long long arrived = 0;              // when the current list first arrived (the record's), 0 unknown

    std::string curpath() const { return nodepath + cur.name; }
};

}  // namespace tarnolex::weekly

#endif
