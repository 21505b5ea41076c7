// tarnolex-weekly: the weekly run around the program's own library, for cron.
// The run's options and state, its messages, and the steps, each in a module
// of its own: weeklyopts (command line), weeklyscan (what the directories
// hold), weeklyin (the inbound), weeklyupd (the update), weeklyprod
// (verification, reductions, listings), weeklyretire (old/), weeklyrun (set-up, locks, the run),
// weeklymain (the program's entry).
#ifndef TARNOLEX_WEEKLY_H
#define TARNOLEX_WEEKLY_H

#include "common.h"
#include "weeklyrules.h"

#include <cstdint>
#include <cstdio>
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

// The whole run: its exit status.
int runweek(int argc, char** argv);

// Reads the command line; -1 to run, else the status to exit with (after -h,
// --version or a usage error).
int parseoptions(int argc, char** argv, options& o);

// The end of a run at a step: thrown with its status after its message.
struct stop {
    int status;
};

// A line of the runner's report: "tarnolex-weekly: " and the text, on the
// console (stdout) and in the log.
void say(const std::string& text);
// A problem: the same on stderr and in the log.
void warn(const std::string& text);
// A problem that ends the run with this status.
[[noreturn]] void fail(int status, const std::string& text);

// The library's console lines of a step, kept until the step has ended: then
// on stdout when it went well, on stderr (beside the problem) when it did not.
class held {
public:
    held();
    ~held();
    held(const held&) = delete;
    held& operator=(const held&) = delete;
    // Stops holding and writes what was held to this stream.
    void release(std::FILE* to);

private:
    std::string text;
    std::string* before;
    bool holding = true;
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
    std::set<std::string> reported;     // nodediffs already reported as not applied
    std::vector<std::string> products;  // the products made (or kept unchanged) in this run
    std::vector<int> dirlocks;          // the descriptors that hold nodepath's and diffpath's locks
    bool unpackfail = false;            // status 7 at the end
    bool unmatched = false;             // status 8 at the end
    bool badfull = false;               // status 3 at the end: a full list refused
    bool prodfail = false;              // status 4 at the end: a product or a program failed
    bool difffail = false;              // status 2 at the end: a nodediff failed, a full list mended it
    bool madebydiff = false;            // the current list was made by a nodediff in this run
    bool newcurrent = false;            // this run installed or made a new current list
    long long arrived = 0;              // when the current list first arrived (the record's), 0 unknown

    std::string curpath() const { return nodepath + cur.name; }
};

// ---- what the directories hold (weeklyscan) ----------------------------------
// A directory prefix as opendir takes it ("" is ".").
std::string dirname(const std::string& prefix);
// The entry names of a directory, in byte order; false (errno set) when it
// cannot be read.
bool entries(const std::string& prefix, std::vector<std::string>& names);
// The same for a directory the run relies on: none when it is not there, the
// end of the run (status 1) when it cannot be read to its end.
std::vector<std::string> listing(const std::string& prefix);
// The first bytes of a regular file, opened without following a symlink and
// without waiting; false (errno set) when it is none or cannot be read.
bool readstart(const std::string& path, std::size_t most, std::string& bytes);
// The nodelists of `base` in a directory, and the nodediffs, read within
// their first lines.
std::vector<listinfo> lists(const std::string& prefix, const std::string& base);
std::vector<diffinfo> diffs(const std::string& prefix, const std::string& base);
// A nodelist as listinfo; false when it cannot be read.
bool readlist(const std::string& prefix, const std::string& name, listinfo& l);
// The entry of a directory named `name` regardless of letter case (the exact
// name first); empty when there is none.
std::string findci(const std::string& prefix, const std::string& name);
// Moves a file into the directory's old/, saying so; a failure is reported
// (false) and does not change the status.
bool retire1(const std::string& prefix, const std::string& name);
// Reports once a nodediff of diffpath that is not applied, against a list.
void unapplied(run& r, const diffinfo& d, const listinfo& list);

// ---- the steps ------------------------------------------------------------------
// After the run (weeklyhooks): the programs of -x that have not yet succeeded
// for the current list and products, as the record of the working directory
// says; then the record.
void programs(run& r);
// Control characters of a program's line shown as \xNN.
std::string escaped(const std::string& line);
// A started program's output, line by line and escaped, behind "who: ", into
// the run's record: on stderr when it failed (before the failure it explains),
// else on stdout; and that it was cut, when it was.
void tell(const std::string& who, const progrun& p, bool failed);
// After the run (weeklyprod): the age of the current list.
bool stale(run& r);
// What the result writer's last failure was: "impossible d'ecrire dans", the
// directory, the file and the system's text.
std::string unwritten(const std::string& prefix);
// The archiver of the run's new and reduced lists (packnew, packred): in the
// file's directory, bounded, and what it made checked.
void packer(run& r);
void verify(run& r);   // step 6
void produce(run& r);  // step 7
void retire(run& r);   // step 8

}  // namespace tarnolex::weekly

#endif
