// tarnolex-weekly: binkd's node lines, the week's changes and the JSON
// export of the current list, each under a stable name in nodepath.
#include "weeklybinkd.h"

#include "binkd.h"
#include "changes.h"
#include "common.h"
#include "messages.h"
#include "nodeexp.h"
#include "outfile.h"
#include "texts.h"
#include "weekly.h"
#include "weeklymsg.h"

namespace tarnolex::weekly {

std::string stablename(const run& r, const std::string& ext)
{
    // nodepath is either empty or ends in '/', so plain joining is enough: "lists/" + "nodelist" +
    // ".json" gives "lists/nodelist.json".
    return r.nodepath + r.nodename + ext;
}

std::string stablefile(const run& r, char kind)
{
    const char* ext = kind == 'b' ? ".binkd" : kind == 'c' ? ".changes" : kind == 'j' ? ".json" : nullptr;
    return ext == nullptr ? "" : stablename(r, ext);
}

bool mailerfile(const run& r, char kind, std::string& name)
{
    name = stablefile(r, kind);
    if (name.empty()) {
        return false;
    }
    // Changes need two differently named lists: a first install leaves before empty, so 'c' gets
    // an empty name yet still returns true.
    bool told = kind != 'c' || (r.newcurrent && !r.before.empty() && r.before != r.cur.name);
    if (!told) {
        name.clear();
    }
    return true;
}

int binkdproduct(run& r)
{
    umsg(texts::command, "-bnk");
    return mkbinkd(r.curpath(), "", stablename(r, ".binkd"));
}

int jsonproduct(run& r)
{
    umsg(texts::command, "-exp");
    return mkexp(r.curpath(), expformat::json, stablename(r, ".json"));
}

int changesproduct(run& r)
{
    std::string name;
    mailerfile(r, 'c', name);
    // Set ahead of the early return, so nnod names the changes file even when it is kept.
    nnod = stablename(r, ".changes");
    if (name.empty()) {
        return 0;  // no new list this run: last week's changes stay as they are
    }
    umsg(texts::command, "-chg");
    std::string old = r.nodepath + r.before, text;
    changecount count;
    // The text gathers in memory, so a failed comparison returns before the output file is
    // created.
    auto sink = [&](const change& c) { text += changetext(c); };
    if (listchanges(old, r.curpath(), sink, count) != 0) {
        return -1;
    }
    std::string head = "Changements de " + old + " a " + r.curpath() + ": " + changesum(count);
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    out.write(head + "\n" + text);
    if (out.commit() != 0) {
        return -1;
    }
    // Said only after the commit, so a failed write reports no changes.
    say(head);
    // Says one line per pass, without its line feed. The text must end in a line feed: otherwise
    // nl is npos and nl + 1 wraps to 0.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        say(text.substr(at, nl - at));
        at = nl + 1;
    }
    return 0;
}

}  // namespace tarnolex::weekly
