// binkd's node lines for a nodelist: "node ADDRESS@DOMAIN [-6] HOSTS -" for
// each node reachable by binkp, in the list's order.
#include "binkd.h"

#include "binkdnode.h"
#include "binkdwalk.h"
#include "common.h"
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "nodepick.h"
#include "outfile.h"
#include "reduct.h"
#include "textline.h"
#include "texts.h"

namespace tarnolex {

namespace {

// The domain of the file: the one given (checked), else the network's.
int pickdomain(const std::string& given, const std::string& network, const std::string& path, std::string& domain)
{
    // A given domain wins even when it proves unusable: the network is then not tried, and an
    // empty result means refusal.
    domain = binkddomain(given.empty() ? network : given);
    if (!domain.empty()) {
        return 0;
    }
    if (!given.empty()) {
        umsg("Domaine binkd invalide:", given);
    } else if (network.empty()) {
        umsg("Pas de reseau dans l'en-tete, donnez le domaine binkd:", path);
    } else {
        umsg("Reseau inutilisable comme domaine binkd, donnez-le:", network);
    }
    return -1;
}

}  // namespace

int mkbinkd(const std::string& path, const std::string& domain, const std::string& to)
{
    linereader in;
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    // Without `to`, nodelist.123 gives nodelist.123.binkd.
    nnod = to.empty() ? path + ".binkd" : to;
    umsg("Generation des lignes node de binkd", nnod);
    if (samefile(nnod, in.fd())) {
        umsg(texts::sameresult, path);
        return -1;
    }
    std::string_view first;
    std::string network, dom;
    bool got = in.next(first);
    // next also returns false at the end of the list, so failed() tells a read error from an empty
    // list, which goes on with no network.
    if (in.failed()) {
        return -1;
    }
    if (got && !headnetwork(chomp(first), network)) {
        network.clear();
    }
    // The domain is settled before the writer is created, so a refusal here leaves no output
    // begun.
    if (pickdomain(domain, network, path, dom) != 0) {
        return -1;
    }
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    out.write(binkdhead(network, dom));
    long written = 0;
    // The first line, already taken from the reader for its network, is handed on to the walk. An
    // empty list with a given domain skips this and yields the head alone.
    if (got && binkdwalk(in, first, out, dom, written) != 0) {
        return -1;
    }
    if (out.commit() != 0) {
        return -1;
    }
    umsg("Noeuds joignables par binkp:", std::to_string(written));
    return 0;
}

int bnkparse(const args& av)
{
    umsg(texts::command, "-bnk");
    int r = 0;
    if (av.size() > 2) {
        r = mkbinkd(av[2], av.size() > 3 ? av[3] : "");
    } else if (std::string path; currentlist(path) != 0) {
        r = -1;
    } else if (path.empty()) {
        // Finding no list is not a failure: r stays 0.
        umsg("Aucune nodelist pour binkd n'a ete trouvee", "");
    } else {
        r = mkbinkd(path, "");
    }
    // Reached on each path, failures included, since the branches only set r.
    closelog();
    return r;
}

}  // namespace tarnolex
