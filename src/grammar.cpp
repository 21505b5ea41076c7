// The argument grammars of the commands: which entries of the argument vector
// each one takes, and what it runs on them.
#include "common.h"
#include "crcverify.h"
#include "grammar.h"
#include "list.h"
#include "messages.h"
#include "names.h"
#include "numbers.h"
#include "reduct.h"
#include "scans.h"
#include "texts.h"
#include "update.h"

namespace tarnolex {

int verparse(const args& av)
{
    umsg(texts::command, "-ver");
    int r = crcheck(av[2]);
    closelog();
    return r;
}

namespace {

// -lis and -ans: the named nodelist, or the newest of base tolist in nlpath.
int listparse(const args& av, const char* option, int (*writer)(const std::string&), const char* none)
{
    umsg(texts::command, option);
    int r = 0;
    if (av.size() > 2) {
        r = writer(av[2]);
    } else if (int best = newest(tolist); best < 0) {
        r = -1;
    } else if (best == 0) {
        umsg(none, "");
    } else {
        r = writer(numbered(nlpath, tolist, best));
    }
    closelog();
    return r;
}

int reduce(const std::string& path)
{
    int r = reduct(path);
    closelog();
    return r;
}

}  // namespace

int diffparse(const args& av)
{
    umsg(texts::command, "-diff");
    int r = av.size() > 3 ? diff(av[2], av[3]) : autodiff();
    closelog();
    return r;
}

int lisparse(const args& av)
{
    return listparse(av, "-lis", mklis, "Aucune nodelist a convertir en ASCII n'a ete trouvee");
}

int ansparse(const args& av)
{
    return listparse(av, "-ans", mkans, "Aucune nodelist a convertir en ANSI n'a ete trouvee");
}

// -red -z <zone> [-r <region>] [file]; the scan runs before entries 4 to 6 are read.
int redparse(const args& av)
{
    umsg(texts::command, "-red");
    auto has = [&](std::size_t i) { return i < av.size(); };
    if (av[2] == "-z" && has(3)) {
        zone = readnum(av[3]);
    }
    int best = newest(nlname);
    if (best < 0) {
        closelog();
        return -1;
    }
    if (best == 0) {
        umsg("Aucune nodelist a reduire n'a ete trouvee", "");
        closelog();
        return 0;
    }
    std::string latest = numbered(nlpath, nlname, best);
    if (zone > 0) {
        if (!has(4)) {
            return reduce(latest);
        }
        if (av[4] == "-r" && has(5)) {
            region = readnum(av[5]);
        } else if (av[4][0] != '-') {
            return reduce(av[4]);
        }
    }
    if (region <= 0) {
        return -1;
    }
    if (!has(6)) {
        return reduce(latest);
    }
    return av[6][0] == '-' ? -1 : reduce(av[6]);
}

}  // namespace tarnolex
