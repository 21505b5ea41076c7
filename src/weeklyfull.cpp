// tarnolex-weekly: full nodelists from the inbound. The nodediffs come first;
// a full list is installed when no nodediff brings the current list to its
// date (a missed week, a re-issued list, a network that sends only full
// lists, a first install), and the nodediffs that follow it are applied after.
#include "common.h"
#include "outfile.h"
#include "weekly.h"

#include <sys/stat.h>

#include <cerrno>

namespace tarnolex::weekly {

namespace {

std::string currentbytes(const run& r)
{
    std::string bytes;
    readstart(r.curpath(), static_cast<std::size_t>(limit) + 1, bytes);
    return bytes;
}

long mtimeof(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : 0;
}

// Whether a nodediff of diffpath, not applied in this run, applies to this first line.
bool awaited(const run& r, const std::string& first)
{
    for (const diffinfo& d : diffs(r.diffpath, r.diffname)) {
        if (r.applied.count(d.name) == 0 && d.expects == first) {
            return true;
        }
    }
    return false;
}

// Whether the current list is what a nodediff made, in this run or an earlier
// one: a nodediff of diffpath or diffpath/old/ adds its first line.
bool chainmade(const run& r)
{
    if (r.madebydiff) {
        return true;
    }
    for (const std::string& dir : {r.diffpath, r.diffpath + "old/"}) {
        for (const diffinfo& d : diffs(dir, r.diffname)) {
            if (d.adds == r.cur.first) {
                return true;
            }
        }
    }
    return false;
}

// Whether a full list is to be installed over the current one: it is newer; or
// it is of the same date with other bytes and a nodediff waits for it, or it
// arrived after the current list was made and that list is no nodediff's result
// (a re-issued list); or the current list's CRC fails.
bool better(const run& r, const fulllist& f, const std::string& curbytes)
{
    if (!f.good || f.done) {
        return false;
    }
    if (r.cur.name.empty() || f.info.key > r.cur.key) {
        return true;
    }
    if (f.info.key != r.cur.key || f.bytes == curbytes) {
        return false;
    }
    // a current list whose CRC fails (kept by a configuration without autocheck) gives way
    return !crcgood(curbytes) ||
           (!r.madebydiff && ((f.mtime > mtimeof(r.curpath()) && !chainmade(r)) || awaited(r, f.info.first)));
}

void install(run& r, fulllist& f)
{
    f.done = true;
    std::string there = findci(r.nodepath, f.info.name);
    listinfo l;
    if (!there.empty() && holds(r.nodepath + there, f.bytes)) {
        if (readlist(r.nodepath, there, l)) {  // already there: it is the current list
            r.cur = l;
            r.madebydiff = false;
        }
        return;
    }
    if (holds(r.nodepath + "old/" + findci(r.nodepath + "old/", f.info.name), f.bytes)) {
        return;  // retired before
    }
    // a list of another year, or the one re-issued; never written over when it cannot go
    if (!there.empty() && !retire1(r.nodepath, there)) {
        throw stop{1};
    }
    held h;
    outfile out;
    std::string path = r.nodepath + f.info.name;
    if (out.create(path) != 0) {
        fail(1, unwritten(r.nodepath));  // the writer's own line stays in the log
    }
    out.write(f.bytes);
    if (out.commit() != 0) {
        fail(1, unwritten(r.nodepath));  // the writer's own line stays in the log
    }
    h.release(stdout);
    say("installe: " + f.from + " -> " + path);
    if (!readlist(r.nodepath, f.info.name, l)) {
        fail(1, "nouvelle nodelist illisible: " + path + ": " + syserr(errno));
    }
    r.cur = l;
    r.madebydiff = false;
    r.newcurrent = true;
}

}  // namespace

bool mend(run& r)
{
    std::string curbytes = r.cur.name.empty() ? "" : currentbytes(r);
    fulllist* best = nullptr;
    for (fulllist& f : r.fulls) {
        if (better(r, f, curbytes) && (best == nullptr || f.info.key > best->info.key)) {
            best = &f;
        }
    }
    if (best == nullptr) {
        return false;
    }
    install(r, *best);
    return true;
}

void fullreport(run& r)
{
    std::string curbytes = r.cur.name.empty() ? "" : currentbytes(r);
    for (const fulllist& f : r.fulls) {
        if (!f.good && (r.cur.name.empty() || f.info.key > r.cur.key)) {
            warn("nodelist complete refusee, mauvais CRC: " + f.from);
            r.badfull = true;
        } else if (f.good && !f.done && f.info.key == r.cur.key && f.bytes != curbytes && chainmade(r)) {
            warn("nodelist complete differente de celle qu'a faite la nodediff: " + f.from);
            warn("gardee: " + r.curpath());
            r.unmatched = true;
        }
    }
}

}  // namespace tarnolex::weekly
