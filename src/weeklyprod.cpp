// tarnolex-weekly, steps 6, 7 and after: the current nodelist verified, then
// reduced and listed, each by the program's own functions; a list that has
// grown too old reported.
#include "arc.h"
#include "common.h"
#include "crcverify.h"
#include "messages.h"
#include "names.h"
#include "outfile.h"
#include "texts.h"
#include "weekly.h"
#include "weeklyhooks.h"
#include "weeklymsg.h"
#include "weeklyprod.h"
#include "weeklyproducts.h"
#include "weeklyscan.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

namespace tarnolex::weekly {

namespace {

// The run whose products the archiver packs.
run* packing = nullptr;

// The bytes of the archiver's output kept for the run's record.
constexpr std::size_t packmost = 16384;

// Splits a path into its directory prefix ("" or ending in '/') and its name,
// shown behind "./" when it begins with '-' (the archiver must not take it
// for an option).
void splitfile(const std::string& path, std::string& dir, std::string& name)
{
    std::size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!name.empty() && name[0] == '-') {
        name = "./" + name;
    }
}

// Whether the archive is there and was made after the file.
bool madeafter(const std::string& archive, const std::string& file)
{
    struct stat a, f;
    if (::stat(archive.c_str(), &a) != 0 || ::stat(file.c_str(), &f) != 0 || !S_ISREG(a.st_mode)) {
        return false;
    }
    return a.st_mtim.tv_sec != f.st_mtim.tv_sec ? a.st_mtim.tv_sec > f.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec >= f.st_mtim.tv_nsec;
}

// The archiver of the runner's products: run in the file's directory on the
// bare names, so that the archive holds the file's name alone, bounded in
// output and time (-t). An archive that is then missing or older than the
// file is a problem (4), with the archiver's own words.
void checkedpack(const std::string& archive, const std::string& file)
{
    std::string dir, aname, fname;
    splitfile(archive, dir, aname);
    splitfile(file, dir, fname);
    std::string prog = zip_cmd.find('/') != std::string::npos && zip_cmd[0] != '/' ? apath + zip_cmd : zip_cmd;
    proglimits lim;
    lim.most = packmost;
    lim.seconds = packing->opt.seconds;
    lim.dir = dir.empty() ? "." : dir;
    flushout();
    progrun p = prog.empty() ? progrun{} : runprog({prog, aname, fname}, lim);
    bool ok = p.status >= 0 && !p.timedout && WIFEXITED(p.status) && madeafter(archive, file);
    const std::string zippack = "zippack " + zip_cmd;
    tell(zippack, p, !ok);
    if (ok) {
        return;
    }
    std::string why = prog.empty()   ? "zippack manque dans tarnolex.cfg"
                      : p.status < 0 ? zippack + ": " + syserr(p.err)
                      : p.timedout   ? zippack + " " + texts::stoppedafter(lim.seconds)
                                     : zippack + ": " + ended(p.status);
    warn("archive non faite: " + archive + " (" + why + ")");
    packing->ends.raise(status::product);
}

}  // namespace

std::string unwritten(const std::string& prefix)
{
    return texts::cantwritein + dirname(prefix) + ": " + outfile::lastpath + ": " + syserr(outfile::lasterr);
}

void packer(run& r)
{
    packing = &r;
    packwith = checkedpack;
}

void verify(run& r)
{
    std::string list = r.curpath();
    umsg(texts::command, "-ver");
    held h;
    bool good = false;
    if (crcheck(list, &good) != 0) {
        h.release(stderr);
        fail(status::badcrc, texts::failed("-ver", list));
    }
    if (!good) {
        h.release(stderr);
        fail(status::badcrc, "tarnolex -ver " + list + ": " + texts::badcrc);
    }
    h.release(stdout);
}

void produce(run& r)
{
    std::string list = r.curpath();
    for (const job& j : r.opt.jobs) {
        const product* p = productof(j.kind);
        std::string command = p->command(j);
        held h;
        outfile::lasterr = 0;
        int status = p->make(r, j);
        if (status != 0) {  // reported; the other products are still made
            if (outfile::lasterr == 0) {
                h.release(stderr);
            }
            warn(outfile::lasterr != 0 ? unwritten(r.nodepath) : texts::failed(command, list));
            r.ends.raise(status::product);
            continue;
        }
        h.release(stdout);
        r.products.push_back(nnod);
    }
}

namespace {

// The local date of a time as yyyymmdd and as shown ("2026-01-02").
long ymd(std::time_t t, std::string* shown)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    if (shown != nullptr) {
        *shown = text;
    }
    return (tm.tm_year + 1900) * 10000L + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// Days from the civil date yyyymmdd to 1970-01-01.
long daynumber(long date)
{
    long y = date / 10000, m = date / 100 % 100, d = date % 100;
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

bool stale(run& r)
{
    if (r.opt.stale <= 0) {
        return false;
    }
    std::string path = r.curpath(), shown;
    long date = r.cur.key;
    struct stat st;
    if (date < 10000101) {  // no date in its header: the file's time
        date = ::stat(path.c_str(), &st) == 0 ? ymd(st.st_mtime, nullptr) : 0;
    }
    long today = ymd(std::time(nullptr), nullptr);
    long age = daynumber(today) - daynumber(date);
    // the feed is alive while its list arrived within the days, whatever its header says (a
    // network that renames an unchanged list each week); without the record, by the header
    std::string came;
    long since = r.arrived > 0 ? daynumber(today) - daynumber(ymd(static_cast<std::time_t>(r.arrived), &came))
                               : age;
    // a list dated far ahead (a year mistyped) is as bad: every real list after it
    // is older than it and never comes in
    if (date == 0 || (since <= r.opt.stale && -age <= r.opt.stale)) {
        return false;
    }
    char day[32];
    std::snprintf(day, sizeof day, "%04ld-%02ld-%02ld", date / 10000, date / 100 % 100, date % 100);
    if (-age <= r.opt.stale) {
        warn("nodelist trop ancienne: " + path + " du " + day + (came.empty() ? "" : ", arrivee le " + came) +
             ", " + std::to_string(since) + " jours (-s " + std::to_string(r.opt.stale) + ")");
    } else {
        warn("nodelist datee dans le futur: " + path + " du " + day + ", " + std::to_string(-age) +
             " jours d'avance (-s " + std::to_string(r.opt.stale) + ")");
    }
    // the newest file of the inbound that could bring a list
    std::string last;
    long when = 0;
    std::vector<std::string> names;
    entries(r.inbound, names);
    for (const std::string& n : names) {
        std::string low = n, a = r.diffname + ".", b = r.nodename + ".";
        strlow(low);
        strlow(a);
        strlow(b);
        if ((low.compare(0, a.size(), a) == 0 || low.compare(0, b.size(), b) == 0) &&
            ::stat((r.inbound + n).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime > when) {
            when = st.st_mtime;
            last = n;
        }
    }
    if (last.empty()) {
        warn("derniere arrivee: aucune dans " + dirname(r.inbound));
    } else {
        ymd(when, &shown);
        warn("derniere arrivee: " + r.inbound + last + " du " + shown);
    }
    return true;
}

}  // namespace tarnolex::weekly
