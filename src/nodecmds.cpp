// The node commands' arguments: which entries each takes, and the list it
// works on when no file is named.
#include "nodecmds.h"

#include "common.h"
#include "messages.h"
#include "nodechk.h"
#include "nodeexp.h"
#include "nodefind.h"
#include "nodepick.h"
#include "texts.h"

namespace tarnolex {

namespace {

// The nodelist of a command: entry `at` when given, else the current list of
// nodename; "" after the message when there is none or the scan failed.
std::string listof(const args& av, std::size_t at)
{
    if (av.size() > at) {
        return av[at];
    }
    std::string path;
    if (currentlist(path) == 0 && path.empty()) {
        umsg("Aucune nodelist n'a ete trouvee dans nodepath:", nlname);
    }
    return path;
}

// The usage message of a command whose arguments are wrong; -1.
int wrongargs()
{
    umsg(texts::badparams, texts::seedoc);
    return -1;
}

// Runs a command's work on its list, then closes the log.
int finish(int r)
{
    closelog();
    return r;
}

}  // namespace

int findparse(const args& av)
{
    umsg(texts::command, "-find");
    if (av.size() < 3 || av.size() > 4) {
        return finish(wrongargs());
    }
    std::string path = listof(av, 3);
    return finish(path.empty() ? -1 : findnodes(path, av[2]));
}

int expparse(const args& av)
{
    umsg(texts::command, "-exp");
    if (av.size() < 3 || av.size() > 4 || (av[2] != "json" && av[2] != "csv")) {
        return finish(wrongargs());
    }
    std::string path = listof(av, 3);
    return finish(path.empty() ? -1 : mkexp(path, av[2] == "json" ? expformat::json : expformat::csv));
}

int chkparse(const args& av)
{
    umsg(texts::command, "-chk");
    if (av.size() > 3) {
        return finish(wrongargs());
    }
    std::string path = listof(av, 2);
    return finish(path.empty() ? -1 : chknodes(path));
}

}  // namespace tarnolex
