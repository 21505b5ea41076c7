// tarnolex-weekly: the command line.
#include "texts.h"
#include "weekly.h"
#include "weeklyopts.h"
#include "weeklyproducts.h"
#include "weeklystatus.h"

#include <getopt.h>

#include <iostream>

namespace tarnolex::weekly {

namespace {

// Written by -h on stdout and by badusage on stderr. The defaults it quotes are plain text, so a
// changed default must be changed here too.
const char* const usage =
    "usage: tarnolex-weekly [-d DIR] [-i INBOUND] [-z ZONE]... [-r ZONE:REGION]... [-l] [-a] [-b] [-c] [-j]\n"
    "                       [-k N] [-s DAYS] [-x PROGRAM]... [-t SECONDS] [-n]\n"
    "  -d DIR            repertoire de travail, celui de tarnolex.cfg (defaut : le courant)\n"
    "  -i INBOUND        repertoire d'arrivee des nodediffs et nodelists (defaut : diffpath)\n"
    "  -z ZONE           nodelist reduite de cette zone (repetable)\n"
    "  -r ZONE:REGION    nodelist reduite de cette region (repetable)\n"
    "  -l                liste ASCII de la nodelist courante\n"
    "  -a                liste ANSI de la nodelist courante\n"
    "  -b                lignes node de binkd de la nodelist courante (NODENAME.binkd)\n"
    "  -c                changements de la semaine : compte rendu et NODENAME.changes\n"
    "  -j                export JSON de la nodelist courante (NODENAME.json)\n"
    "  -k N              generations gardees dans old/ (defaut 4)\n"
    "  -s DAYS           signale une nodelist de plus de DAYS jours (defaut 14 ; 0 : jamais)\n"
    "  -x PROGRAM        lance apres une nouvelle nodelist, avec son chemin (repetable)\n"
    "  -t SECONDS        duree maximale de chaque programme lance (defaut 600 ; 0 : sans limite)\n"
    "  -n                dit ce que ferait l'execution, sans rien changer\n"
    "  -h                ce texte\n";

// A decimal number of digits only; false when it is not one (or too large).
bool number(const std::string& s, int& n)
{
    // At most nine digits, so the largest value, 999999999, fits a 32-bit int and stoi cannot
    // throw. Leading zeros count: "0000000014" is refused. A sign is refused as well, so n is
    // never negative, and it keeps its old value on failure.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    n = std::stoi(s);
    return true;
}

// Returns the status rather than exiting, so that parseoptions can hand it straight to its caller.
int badusage(const std::string& text)
{
    std::cerr << texts::runner << " " << text << "\n" << usage;
    return number(status::refused);
}

}  // namespace

int parseoptions(int argc, char** argv, options& o)
{
    // Each long name yields the character in its last field, so --help runs the same case as -h.
    static const struct option longs[] = {{"help", no_argument, nullptr, 'h'},
                                          {"version", no_argument, nullptr, 'V'},
                                          {nullptr, 0, nullptr, 0}};
    std::vector<job> lists;
    // The "+" stops the parsing at the first word that is not an option; the ":" makes a missing
    // value come back as ':' instead of '?'. With opterr at 0 getopt prints nothing itself, and
    // badusage gives the only message.
    const std::string letters = "+:d:i:" + productoptions() + "k:s:x:t:nh";
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, letters.c_str(), longs, nullptr)) != -1) {
        std::string arg = optarg != nullptr ? optarg : "";
        job j{};
        // Looked up before the switch, so a letter found here never reaches the cases below.
        if (const product* p = productof(static_cast<char>(c))) {
            if (p->takesvalue && !p->read(arg, j)) {
                return badusage(p->badvalue + arg);
            }
            j.kind = p->option;
            (p->takesvalue ? o.jobs : lists).push_back(j);  // the reductions first
            continue;
        }
        switch (c) {
        case 'd':
            o.dir = arg;
            break;
        case 'i':
            o.inbound = arg;
            break;
        case 'k':
            // Stored straight into o, so the last of several -k wins.
            if (!number(arg, o.keep)) {
                return badusage("nombre de generations invalide: " + arg);
            }
            break;
        case 's':
            if (!number(arg, o.stale)) {
                return badusage("nombre de jours invalide: " + arg);
            }
            break;
        case 'x':
            if (arg.empty()) {
                return badusage("programme vide apres -x");
            }
            o.programs.push_back(arg);
            break;
        case 't':
            if (!number(arg, o.seconds)) {
                return badusage("nombre de secondes invalide: " + arg);
            }
            break;
        case 'n':
            o.dry = true;
            break;
        case 'h':
            std::cout << usage << statushelp();
            return number(status::ok);
        case 'V':
            std::cout << "tarnolex-weekly 1.3\n";
            return number(status::ok);
        case ':':
            return badusage(std::string("valeur manquante apres -") + static_cast<char>(optopt));
        default:
            // For an unknown letter getopt leaves it in optopt; for an unknown long name optopt is
            // 0, and the word is the one just passed, argv[optind - 1].
            return badusage(optopt != 0 ? std::string("option inconnue: -") + static_cast<char>(optopt)
                                        : std::string("option inconnue: ") + argv[optind - 1]);
        }
    }
    // In "-l foo -a" the parsing stops at foo, which is refused here, and -a is never read.
    if (optind < argc) {
        return badusage(std::string("argument en trop: ") + argv[optind]);
    }
    // "-l -z 2 -a" gives the jobs -z 2, -l, -a: each group keeps the order of the command line.
    o.jobs.insert(o.jobs.end(), lists.begin(), lists.end());
    return -1;
}

}  // namespace tarnolex::weekly
