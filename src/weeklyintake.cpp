// tarnolex-weekly, steps 2 to 5: the plan for the next list carried out. A
// nodediff is copied into diffpath only when it is applied or waits for a
// newer list; a full list is written into nodepath by the atomic writer, and a
// list that takes the name of another has the other's bytes kept in old/
// first, so that the name always holds the old or the new list.
#include "common.h"
#include "current.h"
#include "messages.h"
#include "names.h"
#include "outfile.h"
#include "textline.h"
#include "texts.h"
#include "unpack.h"
#include "update.h"
#include "weekly.h"
#include "weeklybinkd.h"
#include "weeklyhooks.h"
#include "weeklyintake.h"
#include "weeklymsg.h"
#include "weeklyplan.h"
#include "weeklyprod.h"
#include "weeklyproducts.h"
#include "weeklyrules.h"
#include "weeklyscan.h"
#include "weeklyseen.h"
#include "weeklystatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

namespace tarnolex::weekly {

namespace {

// The record of arrivals, in the working directory.
const std::string recordname = "tarnolex-weekly.seen";

// With -n: what the plan's steps would leave to be retired (the lists made on
// the way, the nodediffs applied), as "FROM -> TO/" texts.
std::vector<std::string> wouldleave;

// Bytes into a result file.
struct tofile : sink {
    outfile& out;
    explicit tofile(outfile& o) : out(o) {}
    void take(std::string_view bytes) override { out.write(bytes); }
};

// Writes a candidate's bytes under a path by the atomic writer; the end of the
// run (1) when it cannot.
void writeout(const run& r, const source& s, const std::string& prefix, const std::string& path)
{
    held h;
    outfile out;
    if (out.create(path) != 0) {
        fail(status::refused, unwritten(prefix));  // the writer's own line stays in the log
    }
    tofile to(out);
    std::string why;
    if (!readback(r, s, to, why)) {
        h.release(stderr);
        fail(status::refused, "relecture impossible: " + s.path + ": " + (why.empty() ? syserr(errno) : why));
    }
    if (out.commit() != 0) {
        fail(status::refused, unwritten(prefix));  // the writer's own line stays in the log
    }
    h.release(stdout);
}

// Keeps the bytes under a name of a directory in its old/ (a second link, else
// a copy) before another file takes the name; false (said) when it cannot.
bool keepold(const std::string& prefix, const std::string& name)
{
    std::string old = prefix + "old/", tmp = old + ".tarnolex-keep-" + name;
    if (::mkdir(dirname(old).c_str(), 0777) != 0 && errno != EEXIST) {
        warn(texts::notretired(prefix + name, old) + ": " + syserr(errno));
        return false;
    }
    ::unlink(tmp.c_str());
    bool kept = ::link((prefix + name).c_str(), tmp.c_str()) == 0 &&
                ::rename(tmp.c_str(), (old + name).c_str()) == 0;
    ::unlink(tmp.c_str());
    if (!kept) {
        source s;
        s.path = prefix + name;
        s.fd = std::make_shared<fdhold>(::open(s.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        outfile out;
        tofile to(out);
        std::string why;
        run none;
        if (s.fd->fd < 0 || out.create(old + name) != 0 || !readback(none, s, to, why) || out.commit() != 0) {
            warn(texts::notretired(prefix + name, old) + ": " + syserr(errno));
            return false;
        }
    }
    say(texts::retired(prefix + name, old));
    return true;
}

// The run's intake: the candidates, what is known of the current list, what was said.
struct taking {
    explicit taking(run& x) : r(x) {}
    run& r;
    intake in;
    long long curlines = -1;
    bool curgood = true, curread = false;
    std::set<std::string> left;  // the lists this run has left behind
    std::map<int, note> notes;   // what is to be said, one note a candidate
    std::set<int> used;          // the candidates that steps took
    long failed = LONG_MIN;      // the rank of the newest list a nodediff failed to make
    sight arrived;               // when the current list arrived, when known

    standing state() const;
    void readcurrent();
    bool samedate() const;
    bool unread(const plan& p);
    bool carry(const step& st);
    bool carryall(const plan& p);
    bool applyone(int i);
    std::string bringin(int i, const std::string& name, bool over);
    void installone(int i);
    void became(const std::string& name, int i);
    void report();
    void waiting(int i);
    std::string target(int i) const;
    long long lastseen();
    void dry();
};

// The current list as the plan sees it, with the lists passed.
standing taking::state() const
{
    standing c;
    c.first = r.cur.first;
    c.lines = curlines;
    c.good = curgood;
    c.passed = left;
    c.arrival = arrived.order;
    for (const cand& k : in.cands) {
        if ((k.at == origin::nodeold || k.at == origin::nodepath) && k.kind == 'f' && k.first != r.cur.first) {
            c.passed.insert(k.first);
        }
    }
    return c;
}

// Reads the current list whole once: its lines and its CRC verdict.
void taking::readcurrent()
{
    curread = true;
    intake one;
    one.cands.push_back(cand{});
    one.cands[0].first = r.cur.first;
    source s;
    s.path = r.curpath();
    s.fd = std::make_shared<fdhold>(::open(s.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    one.srcs.push_back(s);
    deepen(r, one, 0);
    curlines = one.cands[0].lines;
    curgood = one.cands[0].good;
}

// The lines of a list before its 0x1A mark, as the edit loop counts them (a
// last line without its line feed too); -1 when it cannot be read.
long long countlines(const std::string& path)
{
    fdhold f(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::vector<char> buf(std::size_t(1) << 18);
    long long lines = 0;
    bool atstart = true;
    for (off_t pos = 0; f.fd >= 0;) {
        ssize_t n = ::pread(f.fd, buf.data(), buf.size(), pos);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0 ? lines + (atstart ? 0 : 1) : -1;
        }
        pos += n;
        for (const char *p = buf.data(), *end = p + n; p < end;) {
            if (atstart && *p == '\x1A') {
                return lines;
            }
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            atstart = nl != nullptr;
            lines += atstart;
            p = atstart ? nl + 1 : end;
        }
    }
    return -1;
}

// Whether a full list of the current list's date with other bytes arrived:
// then whether the current list verifies decides.
bool taking::samedate() const
{
    for (const cand& c : in.cands) {
        if (c.kind == 'f' && c.at != origin::nodepath && c.at != origin::nodeold &&
            rank(c.first, r.cur.first) == rank(r.cur.first, r.cur.first)) {
            return true;
        }
    }
    return false;
}

// Reads what the plan relies on but was not read yet; false when nothing was.
bool taking::unread(const plan& p)
{
    bool fromcur = true;
    for (const step& st : p.steps) {
        cand& c = in.cands[st.cand];
        if (st.what == 'i' && c.lines < 0) {
            deepen(r, in, st.cand);
            return true;
        }
        if (st.what == 'a' && fromcur && curlines < 0) {
            curlines = std::max(0LL, countlines(r.curpath()));  // one that cannot be read takes no nodediff
            return true;
        }
        fromcur = false;
    }
    return false;
}

// The list under this name of nodepath is current from now on.
void taking::became(const std::string& name, int i)
{
    listinfo l;
    if (!readlist(r.nodepath, name, l)) {
        fail(status::refused, "nouvelle nodelist illisible: " + r.nodepath + name + ": " + syserr(errno));
    }
    left.insert(r.cur.first);
    r.cur = l;
    r.newcurrent = true;
    const cand& c = in.cands[i];
    curlines = c.kind == 'd' ? c.makes : c.lines;
    curgood = c.kind == 'd' ? true : c.good;
    curread = c.kind != 'd' || verflag == 1;  // without autocheck, what a nodediff made is not verified yet
    if (const sight* s = in.seen.find(filekey("", in.srcs[i].hex)); s != nullptr) {
        arrived = in.seen.noteas(listkey(l.first), *s);
    }
    if (curlines >= 0) {  // the next run need not count them
        in.seen.setlines(listkey(l.first), curlines);
    }
}

// When the newest verified arrival of the current list or a newer one was
// first seen (a network that renames an unchanged list each week sends it
// anew); 0 when there is none.
long long taking::lastseen()
{
    long long last = 0;
    long now = rank(r.cur.first, r.cur.first);
    for (std::size_t i = 0; i < in.cands.size(); ++i) {
        const cand& c = in.cands[i];
        const sight* s = in.srcs[i].key.empty() ? nullptr : in.seen.find(in.srcs[i].key);
        bool arrived = c.at == origin::inbound || c.at == origin::diffpath;
        if (s != nullptr && c.kind == 'f' && c.good && arrived && rank(c.first, r.cur.first) >= now) {
            last = std::max(last, s->when);
        }
    }
    return last;
}

// The name a full list takes in nodepath: its own when it is nodename.NNN,
// else nodename and the day of its header.
std::string taking::target(int i) const
{
    const source& s = in.srcs[i];
    std::string own = s.name.substr(s.name.find_last_of('/') + 1);
    return dayof(own, r.nodename) > 0 ? own : r.nodename + "." + threedigits(headerday(in.cands[i].first));
}

// Installs a full list (or brings an old one back to start the chain from).
void taking::installone(int i)
{
    const cand& c = in.cands[i];
    const source& s = in.srcs[i];
    std::string name = target(i);
    if (c.at == origin::nodepath) {
        became(s.name, i);
        return;
    }
    std::string there = findci(r.nodepath, name);
    listinfo l;
    bool failing = there == r.cur.name && !curgood;  // the current list, whose CRC fails: mended
    if (!there.empty() && !failing && readlist(r.nodepath, there, l) && l.first == c.first) {
        became(there, i);  // already there
        return;
    }
    if (!there.empty() && !keepold(r.nodepath, there)) {
        throw stop{status::refused};  // never written over
    }
    name = there.empty() ? name : there;
    writeout(r, s, r.nodepath, r.nodepath + name);
    say((c.at == origin::nodeold ? "reprise: " : "installe: ") + c.from + " -> " + r.nodepath + name);
    became(name, i);
}

// The path a nodediff is applied from: where it lies when that is diffpath or
// its old/ under this name, else its copy in diffpath, written now (over
// another file of the name only when `over`).
std::string taking::bringin(int i, const std::string& name, bool over)
{
    const cand& c = in.cands[i];
    const source& s = in.srcs[i];
    std::string low = s.name, want = name;
    strlow(low);
    strlow(want);
    if ((c.at == origin::diffpath || c.at == origin::diffold) && s.kind == archkind::none && low == want) {
        return s.path;
    }
    std::string there = findci(r.diffpath, name);
    std::string path = r.diffpath + (there.empty() ? name : there);
    if ((!there.empty() && !over) || r.opt.dry) {
        return c.from;
    }
    writeout(r, s, r.diffpath, path);
    say((s.kind == archkind::none ? "copie: " : "extrait: ") + c.from + " -> " + path);
    return path;
}

// Applies a nodediff to the current list; false when the program could not.
bool taking::applyone(int i)
{
    cand& c = in.cands[i];
    int day = headerday(c.adds);
    std::string name = r.diffname + "." + threedigits(day);
    std::string path = bringin(i, name, true);
    if (path.compare(0, r.diffpath.size(), r.diffpath) == 0 &&
        path.find('/', r.diffpath.size()) == std::string::npos) {
        r.applied.insert(path.substr(r.diffpath.size()));
    }
    std::string result = dotstem(r.cur.name) + threedigits(day);
    std::string there = findci(r.nodepath, result);
    listinfo l;
    if (!there.empty() && readlist(r.nodepath, there, l) && l.first == c.adds) {
        became(there, i);  // made before
        return true;
    }
    if (!there.empty() && !keepold(r.nodepath, there)) {
        throw stop{status::refused};
    }
    std::string list = r.curpath();
    umsg(texts::command, "-diff");
    held h;
    outfile::lasterr = 0;
    if (diff(path, list) != 0) {
        if (outfile::lasterr != 0) {  // no fault of the nodediff's: nodepath refused the list
            fail(status::refused, unwritten(r.nodepath));
        }
        h.release(stderr);
        warn(texts::failed("-diff", path + " " + list));
        r.ends.raise(status::update);
        c.good = false;
        c.why = "tarnolex -diff a echoue";
        failed = std::max(failed, rank(c.adds, r.cur.first));
        return false;
    }
    h.release(stdout);
    std::string made = nnod;
    say("applique: " + path + " -> " + made);
    became(made.substr(r.nodepath.size()), i);
    return true;
}

// Carries out a plan's steps; false when one failed. A list brought back from
// old/ to start a chain that then failed is current no longer: the newest of
// nodepath is, as before the run.
bool taking::carryall(const plan& p)
{
    bool back = false;
    for (const step& st : p.steps) {
        notes.erase(st.cand);
        used.insert(st.cand);
        back = back || in.cands[st.cand].at == origin::nodeold;
        if (!carry(st)) {
            std::vector<listinfo> ls = lists(r.nodepath, r.nodename);
            int k = back ? current(ls, {}) : -1;
            if (k >= 0) {
                left.erase(ls[k].first);
                r.cur = ls[k];
                curlines = -1;
                curgood = true;
                curread = false;
            }
            return false;
        }
    }
    return true;
}

// Carries out one step; false when a nodediff could not be applied.
bool taking::carry(const step& st)
{
    if (st.what == 'a') {
        return applyone(st.cand);
    }
    installone(st.cand);
    return true;
}

// A newer nodediff that does not apply: kept in diffpath (one per first line
// it expects), and reported with what it expects.
void taking::waiting(int i)
{
    const cand& c = in.cands[i];
    // a copy of the current list's nodediff that lost its CRs is named where it lies, never copied
    bool damaged = onlylineends(c.first, r.cur.first) &&
                   (c.first.size() < 2 || c.first[c.first.size() - 2] != '\r');
    // one waits in diffpath for each first line: the latest arrival of those for it
    bool later = false;
    for (const auto& [k, n] : notes) {
        later = later || (n.level == 'n' && k != i && in.cands[k].first == c.first &&
                          in.cands[k].arrival > c.arrival && in.cands[k].at == origin::inbound);
    }
    std::string path = damaged || (later && c.at == origin::inbound)
                           ? c.from
                           : bringin(i, r.diffname + "." + threedigits(headerday(c.adds)), false);
    r.ends.raise(status::unmatched);
    warn("nodediff non appliquee: " + path);
    std::string nodelist = r.curpath();
    if (onlylineends(c.first, r.cur.first)) {
        bool lfdiff = c.first.size() < 2 || c.first[c.first.size() - 2] != '\r';
        warn("fins de ligne differentes: LF seul dans " + (lfdiff ? path : nodelist));
        return;
    }
    warn("elle attend: " + shown(c.first));
    warn(nodelist + " commence par: " + shown(r.cur.first));
}

// Says what the plans left, each candidate once.
void taking::report()
{
    for (const auto& [i, n] : notes) {
        std::size_t cut = n.text.find('\n');
        std::string head = n.text.substr(0, cut), rest = cut == std::string::npos ? "" : n.text.substr(cut + 1);
        switch (n.level) {
        case 's':
            say(head);
            break;
        case 'n':
            waiting(i);
            break;
        default:
            warn(head);
            if (!rest.empty()) {
                warn(rest);
            }
            if (n.level == 'u' && n.text.find("differente") != std::string::npos) {
                warn("gardee: " + r.curpath());
            }
            r.ends.raise(n.level == 'w'   ? status::unreadable
                         : n.level == 'f' ? status::badcrc
                                          : status::unmatched);
        }
    }
}

// With -n: what each file is, the steps the plan would take and what they would make.
void taking::dry()
{
    for (const cand& c : in.cands) {
        if (c.at == origin::inbound || c.at == origin::diffpath) {
            std::string bad = c.good ? "" : " (" + c.why + ")";
            say("arrivee: " + c.from + ": " +
                (c.kind == 'f' ? "nodelist complete, " + shown(c.first)
                               : "nodediff de " + shown(c.first) + " a " + shown(c.adds)) +
                bad);
        }
    }
    plan p = choose(state(), in.cands);
    for (std::size_t round = 0; round < in.cands.size() + 2 && unread(p); ++round) {
        p = choose(state(), in.cands);
    }
    std::string name = r.cur.name;
    for (const step& st : p.steps) {
        const cand& c = in.cands[st.cand];
        if (!name.empty() && name != r.cur.name) {
            wouldleave.push_back(r.nodepath + name + " -> " + r.nodepath + "old/");
        }
        name = st.what == 'i' ? target(st.cand) : dotstem(name) + threedigits(headerday(c.adds));
        say((st.what == 'i' ? "installerait: " : "appliquerait: ") + c.from + " -> " + r.nodepath + name);
        if (st.what == 'a' && c.at != origin::diffold) {
            std::string d = r.diffpath + r.diffname + "." + threedigits(headerday(c.adds));
            wouldleave.push_back(d + " -> " + r.diffpath + "old/");
        }
    }
    for (const note& n : p.notes) {
        notes.insert({n.cand, n});
    }
    r.newcurrent = !p.steps.empty();
    r.cur.name = name;
    r.cur.first = p.end;
}

}  // namespace

void wouldmake(const run& r)
{
    std::string list = r.curpath();
    std::vector<std::string> products;
    for (const job& j : r.opt.jobs) {
        std::string made = productof(j.kind)->output(r, j);
        if (made.empty()) {
            // none this run (the changes without a new list): the last one's file stays, and
            // a real run counts it among the products its programs run for
            products.push_back(stablefile(r, j.kind));
            continue;
        }
        say("ferait: " + r.nodepath + made);
        products.push_back(r.nodepath + made);
    }
    for (const listinfo& l : lists(r.nodepath, r.nodename)) {
        if (l.name != r.cur.name) {
            say(texts::wouldretire(r.nodepath + l.name + " -> " + r.nodepath + "old/"));
        }
    }
    for (const std::string& w : wouldleave) {
        say(texts::wouldretire(w));
    }
    for (const std::string& prog : r.opt.programs) {
        if (r.newcurrent || due(r, prog, products)) {  // by the record of what each succeeded for
            say("lancerait: " + prog + " " + list);
        }
    }
}

// The current list's lines as the record has them, taken only where no
// nodediff for that list takes others (a damaged record then costs a count,
// never a nodediff refused).
long long recorded(const intake& in, const std::string& first, long long lines)
{
    for (const cand& c : in.cands) {
        if (c.kind == 'd' && c.first == first && c.lines != lines) {
            return -1;
        }
    }
    return lines;
}

void takein(run& r)
{
    taking t(r);
    classify(r, t.in);
    if (const sight* s = r.cur.name.empty() ? nullptr : t.in.seen.find(listkey(r.cur.first))) {
        t.arrived = *s;
        t.curlines = recorded(t.in, r.cur.first, s->lines);  // counted when the list was made or installed
    }
    if (r.opt.dry) {
        t.dry();
        if (r.cur.first.empty()) {
            fail(status::nolist, texts::nolist(r.nodename, dirname(r.nodepath)));
        }
        t.report();
        say("serait courante: " + r.curpath());
        return;
    }
    std::size_t rounds = 2 * t.in.cands.size() + 4;
    for (std::size_t round = 0; round < rounds; ++round) {
        if (!r.cur.name.empty() && !t.curread && t.samedate()) {
            t.readcurrent();
        }
        plan p = choose(t.state(), t.in.cands);
        if (t.unread(p)) {
            continue;
        }
        bool done = t.carryall(p);
        for (const note& n : p.notes) {
            if (done && t.used.count(n.cand) == 0) {
                t.notes.insert({n.cand, n});
            }
        }
        if (done && p.steps.empty()) {
            break;
        }
    }
    if (!r.opt.dry) {
        held h;
        if (!t.in.seen.save(recordname)) {  // said; only the order of arrivals is lost
            h.release(stderr);
            warn("registre des arrivees non ecrit: " + apath + recordname);
        }
    }
    r.arrived = std::max(t.arrived.when, t.lastseen());
    if (t.failed != LONG_MIN && (r.cur.name.empty() || rank(r.cur.first, r.cur.first) < t.failed)) {
        throw stop{status::update};  // no full list mended it: the run ends here
    }
    t.report();  // a refused first install says why before it ends the run
    if (r.cur.name.empty()) {
        fail(status::nolist, texts::nolist(r.nodename, dirname(r.nodepath)));
    }
    say("nodelist courante: " + r.curpath());
}

}  // namespace tarnolex::weekly
