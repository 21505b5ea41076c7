// Scans: the newest list of a base name in the nodelist directory, and the
// automatic update over every due nodediff.
#include "common.h"
#include "dirscan.h"
#include "lookup.h"
#include "messages.h"
#include "names.h"
#include "scans.h"
#include "texts.h"
#include "update.h"

#include <algorithm>
#include <set>

namespace tarnolex {

// The highest day number among the entries of nlpath with base name `want`;
// -1 after the message when the directory could not be read to its end.
int newest(const std::string& want)
{
    int best = 0;
    std::string name, base;
    int day;
    for (lookfor(&nlpath, &name); !name.empty(); lookfor(nullptr, &name)) {
        splitname(name, base, day);
        if (base == want && day > best) {
            best = day;
        }
    }
    return scanend() == 0 ? best : -1;
}

namespace {

// Whether a file is there for the automatic form (canopen), the directory it
// was looked up in reported when it could not be read: 1, 0, or -1.
int present(const std::string& path)
{
    int r = canopen(path);
    if (r < 0) {
        std::string dir, file;
        splitpath(path, dir, file);
        umsg(texts::cantread, dir.empty() ? "." : dir);
    }
    return r;
}

// Whether the nodediff after an entry of nlpath is due: the entry is a
// nodelist of base nlname, its successor is missing and the nodediff, not yet
// applied in this run, is there. Leaves the nodediff's path in `nd`. 1 or 0;
// -1 after the message when a directory could not be read.
int due(const std::string& entry, const std::set<std::string>& applied, std::string& nd)
{
    std::string base;
    int n;
    splitname(entry, base, n);
    // A name with a second '.' would be renamed to something the next scan does
    // not take for its successor; above 992 the successor has no 3-digit name.
    if (base != nlname || n <= 0 || n > 999 - 7 || std::count(entry.begin(), entry.end(), '.') != 1) {
        return 0;
    }
    if (int next = present(numbered(nlpath, nlname, n + 7)); next != 0) {
        return next < 0 ? -1 : 0;
    }
    nd = numbered(diffp, diffn, n + 7);
    int there = present(nd);
    return there <= 0 ? there : applied.count(nd) == 0 ? 1 : 0;
}

}  // namespace

// The automatic form: every due weekly nodediff, the scan restarted after each.
int autodiff()
{
    int result = 0;
    std::set<std::string> applied;
    std::string name, nd;
    lookfor(&nlpath, &name);
    while (!name.empty()) {
        int d = due(name, applied, nd);
        if (d < 0) {
            result = -1;
            break;
        }
        if (d == 0) {
            lookfor(nullptr, &name);
            continue;
        }
        applied.insert(nd);
        result = diff(nd, nlpath + name);
        if (result != 0) {
            break;
        }
        lookfor(&nlpath, &name);  // the new nodelist is the next candidate
    }
    if (name.empty()) {  // not when a failure ended the run above
        result = scanend();
    }
    lookfor(nullptr, nullptr);
    return result;
}

}  // namespace tarnolex
