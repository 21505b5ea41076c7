// tarnolex-weekly, steps 6 and 7: the current nodelist verified, then reduced
// and listed, each by the program's own functions.
#include "common.h"
#include "weekly.h"

namespace tarnolex::weekly {

void verify(run& r)
{
    std::string list = r.curpath();
    umsg("Commande", "-ver");
    held h;
    bool good = false;
    if (crcheck(list, &good) != 0) {
        h.release(stderr);
        fail(3, "tarnolex -ver " + list + " a echoue (statut 255)");
    }
    if (!good) {
        h.release(stderr);
        fail(3, "tarnolex -ver " + list + ": Mauvais CRC");
    }
    h.release(stdout);
}

void produce(run& r)
{
    std::string list = r.curpath();
    for (const job& j : r.opt.jobs) {
        std::string command;
        int status;
        held h;
        if (j.kind == 'l' || j.kind == 'a') {
            command = j.kind == 'l' ? "-lis" : "-ans";
            umsg("Commande", command);
            status = j.kind == 'l' ? mklis(list) : mkans(list);
        } else {
            umsg("Commande", "-red");
            zone = j.zone;
            region = j.kind == 'r' ? j.region : 0;
            command = "-red -z " + std::to_string(j.zone);
            if (j.kind == 'r') {
                command += " -r " + std::to_string(j.region);
            }
            status = reduct(list);
        }
        if (status != 0) {
            h.release(stderr);
            fail(4, "tarnolex " + command + " " + list + " a echoue (statut 255)");
        }
        h.release(stdout);
    }
}

}  // namespace tarnolex::weekly
