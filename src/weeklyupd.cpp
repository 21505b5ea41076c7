// tarnolex-weekly, steps 3 to 5: the nodediffs of diffpath applied to the
// current nodelist, one after the other, each at most once a run; the list
// that an application made is the current one from then on, whatever its
// header states. What is left and newer than the current list is reported.
#include "common.h"
#include "outfile.h"
#include "textline.h"
#include "weekly.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tarnolex::weekly {

namespace {

// Whether a nodediff can be applied to the current list now (see due()); a
// list of an earlier year under the result's name goes to old/ first (the end of
// the run, status 1, when it cannot: it is never written over).
bool ready(run& r, const diffinfo& d)
{
    std::string there = findci(r.nodepath, dotstem(r.cur.name) + threedigits(d.day));
    listinfo l;
    bool read = !there.empty() && readlist(r.nodepath, there, l);
    if (!there.empty() && !read) {
        return false;
    }
    switch (due(d, r.cur, r.applied.count(d.name) != 0, read ? &l : nullptr)) {
    case duty::apply:
        return true;
    case duty::moveapply:
        if (!retire1(r.nodepath, there)) {
            throw stop{1};
        }
        return findci(r.nodepath, there).empty();
    default:
        return false;
    }
}

// Applies one nodediff to the current list; the list it made becomes current.
// False when the program could not apply it (said): a full list may still mend
// the week.
bool apply(run& r, const diffinfo& d)
{
    std::string nd = r.diffpath + d.name, list = r.curpath();
    r.applied.insert(d.name);
    umsg("Commande", "-diff");
    held h;
    outfile::lasterr = 0;
    if (diff(nd, list) != 0) {
        if (outfile::lasterr != 0) {  // no fault of the nodediff's: nodepath refused the list
            fail(1, unwritten(r.nodepath));
        }
        h.release(stderr);
        warn("tarnolex -diff " + nd + " " + list + " a echoue (statut 255)");
        r.difffail = true;
        return false;
    }
    h.release(stdout);
    r.madebydiff = r.newcurrent = true;
    std::string made = nnod;
    say("applique: " + nd + " -> " + made);
    listinfo l;
    if (!readlist(r.nodepath, made.substr(r.nodepath.size()), l)) {
        fail(2, "nouvelle nodelist illisible: " + made + ": " + syserr(errno));
    }
    r.cur = l;
    return true;
}

// Applies the nodediffs that chain from the current list, each at most once; the
// key of the list that one that failed would have made, else 0.
long chain(run& r)
{
    // each round applies one nodediff or ends: at most one round per nodediff
    std::size_t rounds = diffs(r.diffpath, r.diffname).size() + 1;
    for (std::size_t i = 0; i < rounds; ++i) {
        std::vector<diffinfo> ds = diffs(r.diffpath, r.diffname);
        const diffinfo* next = nullptr;
        for (const diffinfo& d : ds) {  // the week after the current list first
            if (d.day == r.cur.day + 7 && ready(r, d)) {
                next = &d;
                break;
            }
        }
        for (std::size_t k = 0; next == nullptr && k < ds.size(); ++k) {
            if (ready(r, ds[k])) {
                next = &ds[k];
            }
        }
        if (next == nullptr) {
            break;
        }
        if (!apply(r, *next)) {
            return next->addkey;
        }
    }
    return 0;
}

}  // namespace

void update(run& r)
{
    // the nodediffs first; a full list where they stop, then the nodediffs after it (each
    // full list is installed at most once)
    long failed = 0;  // the newest list that a nodediff failed to make
    for (std::size_t i = 0; i <= r.fulls.size(); ++i) {
        failed = std::max(failed, chain(r));
        if (!mend(r)) {
            break;
        }
    }
    if (failed != 0 && (r.cur.name.empty() || r.cur.key < failed)) {
        throw stop{2};  // no full list mended it: the run ends here
    }
    if (r.cur.name.empty()) {
        fail(5, "aucune nodelist " + r.nodename + " dans " + dirname(r.nodepath));
    }
    fullreport(r);
    say("nodelist courante: " + r.curpath());
    for (const diffinfo& d : diffs(r.diffpath, r.diffname)) {
        if (r.applied.count(d.name) == 0 && newer(d, r.cur)) {
            unapplied(r, d, r.cur);
        }
    }
}

}  // namespace tarnolex::weekly
