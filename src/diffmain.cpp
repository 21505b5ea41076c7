// Start-up and dispatch: the shared values, the banner, the command table.
#include "binkd.h"
#include "changes.h"
#include "common.h"
#include "config.h"
#include "diffmain.h"
#include "dirscan.h"
#include "grammar.h"
#include "messages.h"
#include "nodecmds.h"
#include "texts.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tarnolex {

int erreur = 0;
// The CRC routines leave their result here and return just 0 or -1, so a caller such as crcheck
// has to read it before the next CRC computed this way replaces it.
std::uint16_t fcrc = 0;
int zone = 0;
int region = 0;
std::string nnod;
std::FILE* logf = nullptr;

// Puts the shared settings and results back to their starting values, so that nothing of an
// earlier run carries over into the next. A new global that a run changes needs its line here too.
void resetglobals()
{
    closelog();
    lookfor(nullptr, nullptr);
    apath.clear();
    zip_cmd.clear();
    diffp.clear();
    diffn.clear();
    nlpath.clear();
    nlname.clear();
    tolist.clear();
    pckflag = pcknflag = verflag = 0;
    // Unlike the flags above, this one starts at 1, so it can't join their chain of zeros.
    indicflag = 1;
    erreur = 0;
    fcrc = 0;
    zone = region = 0;
    nnod.clear();
}

// The working directory with a slash added, so that a file name can be appended directly:
// /home/bbs gives "/home/bbs/", and the root gives "//". An empty string means that the directory
// could not be read.
std::string startdir()
{
    std::vector<char> buf(256);
    // The buffer doubles until the path and its terminating NUL fit: a path of 300 characters
    // fails at 256 bytes and fits at 512.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        // Only ERANGE means that the buffer is too small. With another error, such as a removed
        // directory, a larger buffer would not help and the loop would never end.
        if (errno != ERANGE) {
            return "";
        }
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data()) + "/";
}

void banner()
{
    std::fputs("Tarnolex v1.3 Release 1\n"
               "Maintenance des nodelists FidoNet : nodediffs, CRC, listes et reductions\n"
               "\n"
               "Dedie aux sysops qui veillent sur leur BBS la nuit\n"
               "Merci aux coordinateurs qui publient chaque semaine nodelists et nodediffs\n"
               "---\n"
               "\n",
               stdout);
}

namespace {

// -h and --help: every command on a line, with its arguments.
void usage()
{
    std::fputs("Usage: tarnolex COMMANDE [ARGUMENTS]\n"
               "  -diff                          applique chaque nodediff en attente (diffpath)\n"
               "  -diff NODEDIFF NODELIST        applique cette nodediff a cette nodelist\n"
               "  -ver FICHIER                   verifie le CRC indique sur la premiere ligne\n"
               "  -lis [FICHIER]                 liste ASCII des noeuds (extension .asc)\n"
               "  -ans [FICHIER]                 liste ANSI des noeuds (extension .ans)\n"
               "  -red -z ZONE [-r REGION] [FICHIER]\n"
               "                                 nodelist reduite a une zone ou une region\n"
               "  -bnk [FICHIER [DOMAINE]]       lignes node de binkd (extension .binkd)\n"
               "  -find QUOI [FICHIER]           les noeuds d'une adresse (2:221/10, 2:221/*, 2:*),\n"
               "                                 d'un nom d'hote, ou dont le nom, le lieu ou le\n"
               "                                 sysop contient chaque mot de QUOI\n"
               "  -exp json|csv [FICHIER]        exporte chaque noeud (FICHIER.json, FICHIER.csv)\n"
               "  -chk [FICHIER]                 controle les entrees : defauts et notes\n"
               "  -chg [json] ANCIENNE NOUVELLE  ce qui a change d'une nodelist a l'autre\n"
               "Sans FICHIER : la nodelist de nodepath au plus grand numero de jour\n"
               "(tolistname pour -lis et -ans, nodename pour -red et -bnk) ; pour -find,\n"
               "-exp et -chk, la nodelist nodename courante (date de l'en-tete, nodediffs).\n"
               "Reglages : tarnolex.cfg du repertoire courant. Manuel : TARNOLEX.DOC.\n"
               "Le traitement de chaque semaine, pour cron : tarnolex-weekly (tarnolex-weekly -h).\n"
               "  -h, --help                     cette aide\n"
               "  --version                      la version du programme\n",
               stdout);
}

// --help, -h and --version, answered before the configuration is read.
bool infoasked(const args& av)
{
    // Entry 0 is not looked at and entry 1 holds the command, so with fewer than two entries there
    // is nothing to compare. The false returned here lets tarnolex_main go on to howto.
    if (av.size() < 2) {
        return false;
    }
    if (av[1] == "--version") {
        std::fputs("tarnolex 1.3\n", stdout);
        return true;
    }
    if (av[1] == "--help" || av[1] == "-h") {
        usage();
        return true;
    }
    return false;
}

void howto()
{
    umsg(texts::badparams, texts::seedoc);
}

struct command {
    const char* option;
    bool needsarg;  // taken only when entry 2 is present
    int (*handler)(const args&);
};

// Options are compared whole, so the order of the rows does not matter. A handler whose row says
// false can be called with just two entries and must check the size before it reads av[2].
const command commands[] = {
    {"-diff", false, diffparse}, {"-ver", true, verparse},    {"-lis", false, lisparse}, {"-ans", false, ansparse},
    {"-red", true, redparse},    {"-find", false, findparse}, {"-exp", false, expparse}, {"-chk", false, chkparse},
    {"-bnk", false, bnkparse},   {"-chg", true, chgparse},
};

}  // namespace

// Returns 0 after help or version, -1 when the configuration fails or no command is given, and
// otherwise the status of the handler that ran.
int tarnolex_main(const args& av)
{
    stdopen();
    if (infoasked(av)) {
        return 0;
    }
    catchsignals();
    apath = startdir();
    // A failure here returns ahead of banner and openlog, so that path has no log to close.
    erreur = readconf();
    if (erreur != 0) {
        return -1;
    }
    banner();
    openlog();
    if (av.size() <= 1) {
        howto();
        closelog();
        return -1;
    }
    int status = 0;
    for (const command& c : commands) {
        // For "-ver" alone av.size() is 2 and the row is passed over; with a file name it is 3 and
        // verparse runs.
        if (av[1] == c.option && (!c.needsarg || av.size() > 2)) {
            status = c.handler(av);
            break;
        }
    }
    closelog();  // the paths on which a handler returns with the log open
    return status;
}

}  // namespace tarnolex
