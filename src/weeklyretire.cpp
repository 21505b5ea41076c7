// tarnolex-weekly, step 8: the older generations to old/, and each old/
// pruned to its newest generations. Only what is in old/ is ever deleted, and
// another network's reduced lists in the same nodepath are left alone.
#include "current.h"
#include "messages.h"
#include "names.h"
#include "numbers.h"
#include "reduct.h"
#include "weekly.h"
#include "weeklymsg.h"
#include "weeklyproducts.h"
#include "weeklyretire.h"
#include "weeklyrules.h"
#include "weeklyscan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tarnolex::weekly {

namespace {

// Whether a reduced list is of the current network: its first line is the
// reducer's ";A <network>_Zone_N Nodelist" (or "_Region_N") for its name.
bool ours(const std::string& network, const std::string& prefix, const std::string& name)
{
    std::string start;
    // With no network name nothing is claimed, so the reduced lists stay where they are; a file
    // that cannot be read is not claimed either.
    if (network.empty() || !readstart(prefix + name, headmax, start)) {
        return false;
    }
    std::string low = name;
    strlow(low);
    bool zone = low.compare(0, 5, "zone_") == 0;
    std::size_t us = low.find('_');
    int n = readnum(low.substr(us + 1));
    // For zone_2.360 and network Net the header must start with ";A Net_Zone_2 Nodelist". The word
    // after the number matters: without it zone 2 would also match the header of zone 21.
    std::string want = ";A " + network + (zone ? "_Zone_" : "_Region_") + std::to_string(n) + " Nodelist";
    return start.compare(0, want.size(), want) == 0;
}

std::vector<companion> companions(const run& r, const std::string& network, const std::string& prefix)
{
    std::vector<companion> out;
    std::vector<std::string> names = listing(prefix);
    for (const std::string& n : names) {
        companion c;
        if (companionof(n, r.nodename, c)) {
            c.mine = c.kind == 'r' && ours(network, prefix, n);
            out.push_back(c);
        }
    }
    return out;
}

std::set<std::string> asked(const run& r)
{
    std::set<std::string> names;
    for (const job& j : r.opt.jobs) {
        const product* p = productof(j.kind);
        if (p->dated != nullptr) {  // a stable name is never retired
            names.insert(p->dated(j));
        }
    }
    return names;
}

void drop(const std::string& prefix, const std::string& name)
{
    if (::unlink((prefix + name).c_str()) == 0) {
        say("supprime: " + prefix + name);
    } else {
        warn("impossible de supprimer " + prefix + name + ": " + syserr(errno));
    }
}

// Keeps the newest generations in nodepath/old/ and diffpath/old/.
void prune(const run& r, const std::string& network)
{
    std::string nold = r.nodepath + "old/", dold = r.diffpath + "old/";
    std::vector<std::string> names;
    if (entries(nold, names)) {
        std::vector<listinfo> ls = lists(nold, r.nodename);
        std::stable_sort(ls.begin(), ls.end(), [](const listinfo& a, const listinfo& b) {
            return a.key != b.key ? a.key < b.key : a.day < b.day;
        });
        std::set<std::string> kept;
        for (std::size_t i = ls.size() > std::size_t(r.opt.keep) ? ls.size() - r.opt.keep : 0; i < ls.size();
             ++i) {
            kept.insert(threedigits(ls[i].day));
        }
        for (const std::string& n :
             going(companions(r, network, nold), companions(r, network, r.nodepath), kept, "", asked(r))) {
            drop(nold, n);
        }
    }
    if (entries(dold, names)) {
        std::vector<diffinfo> ds = diffs(dold, r.diffname);
        for (std::size_t i = 0; i + r.opt.keep < ds.size(); ++i) {
            drop(dold, ds[i].name);
        }
    }
}

}  // namespace

void retire(run& r)
{
    std::string network;
    if (!headnetwork(r.cur.first, network)) {
        network.clear();
    }
    for (const std::string& n :
         going(companions(r, network, r.nodepath), companions(r, network, r.nodepath + "old/"),
               {threedigits(r.cur.day)}, r.cur.name, asked(r))) {
        retire1(r.nodepath, n);
    }
    for (const diffinfo& d : diffs(r.diffpath, r.diffname)) {
        if (r.applied.count(d.name) != 0 || !newer(d, r.cur)) {
            retire1(r.diffpath, d.name);
        }
    }
    prune(r, network);
}

}  // namespace tarnolex::weekly
