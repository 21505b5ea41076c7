// tarnolex-weekly: the intake. What may be ours (files of the inbound,
// diffpath, nodepath and their old/ whose base name is nodename or diffname)
// is classified by its bytes, the plan for the next list is chosen, and the
// runner carries it out: copies in, installs, applications.
#ifndef TARNOLEX_WEEKLYINTAKE_H
#define TARNOLEX_WEEKLYINTAKE_H

#include "unpack.h"
#include "weekly.h"
#include "weeklyplan.h"
#include "weeklyseen.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnolex::weekly {

// A descriptor closed when the last holder lets it go.
struct fdhold {
    int fd = -1;
    explicit fdhold(int f) : fd(f) {}
    ~fdhold();
    fdhold(const fdhold&) = delete;
    fdhold& operator=(const fdhold&) = delete;
};

// Where a candidate's bytes are read again from: the one descriptor of a file
// of the inbound (an archive's member found again through it), or the path of
// a file of the runner's own directories.
struct source {
    std::shared_ptr<fdhold> fd;
    archkind kind = archkind::none;
    std::string base;     // the member's base name, for an archive
    std::string path;     // the file, as shown
    std::string name;     // the file's own name (the member's for an archive)
    std::string hex;      // the digest of its bytes; empty before it is read
    std::string key;      // its key in the record of arrivals
    std::string network;  // the network its header names
};

// The candidates of a run, and the sources beside them (same index).
struct intake {
    std::vector<cand> cands;
    std::vector<source> srcs;
    record seen;
};

// Reads a candidate's bytes from the start, piece by piece, into `to`; false
// (errno, or the archive's reason in `why`) when it cannot.
class sink {
public:
    virtual ~sink() = default;
    virtual void take(std::string_view bytes) = 0;
};
bool readback(const run& r, const source& s, sink& to, std::string& why);

// Classifies every file that may be ours; what is nothing of ours or of
// another network is said here, an arrival that cannot be read is a problem.
void classify(run& r, intake& in);
// Reads a list of nodepath or its old/ whole: its lines, its CRC verdict.
void deepen(run& r, intake& in, int i);

// The steps: the intake (copies, installs, applications, and what is said);
// with -n only what it would do, said.
void takein(run& r);
// With -n, after the intake: what the run would make, retire and start.
void wouldmake(const run& r);

}  // namespace tarnolex::weekly

#endif
