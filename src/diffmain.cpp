// Start-up and dispatch, CRC verification, nodediff application and the command handlers.
#include "common.h"
#include "fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>

namespace tarnolex {

int erreur = 0;
std::uint16_t fcrc = 0;
int zone = 0;
int region = 0;
std::string nnod;
std::FILE* logf = nullptr;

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
    indicflag = 1;
    erreur = 0;
    fcrc = 0;
    zone = region = 0;
    nnod.clear();
}

namespace {

// ---- start-up ---------------------------------------------------------------

// The start directory and '/'; an unknown one leaves names relative to it.
std::string startdir()
{
    std::vector<char> buf(256);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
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

void howto()
{
    umsg("Mauvais format des parametres !", "(voir TARNOLEX.DOC)");
}

int verparse(const args& av)
{
    umsg("Commande", "-ver");
    int r = crcheck(av[2]);
    closelog();
    return r;
}

struct command {
    const char* option;
    bool needsarg;  // taken only when entry 2 is present
    int (*handler)(const args&);
};

const command commands[] = {
    {"-diff", false, diffparse}, {"-ver", true, verparse}, {"-lis", false, lisparse},
    {"-ans", false, ansparse},   {"-red", true, redparse},
};

// ---- nodediff application ---------------------------------------------------

// A command that runs out of lines: the nodediff is damaged or not for this list.
int broken(const linereader& in, const std::string& diffpath)
{
    if (!in.failed()) {
        umsg("Nodediff incomplete ou incorrecte:", diffpath);
    }
    return -1;
}

// The edit loop: A adds nodediff lines, C copies and D drops old lines. The
// old nodelist ends at its first line that begins with the 0x1A mark.
int applydiff(linereader& nd, linereader& old, outfile& out, const std::string& diffpath)
{
    std::string_view line, l;
    while (nd.next(line)) {
        char cmd = line[0];
        if (cmd != 'A' && cmd != 'C' && cmd != 'D') {
            continue;
        }
        int n = readnum(line.substr(1));
        for (int i = 0; i < n; ++i) {
            if (cmd == 'A') {
                if (!nd.next(l)) {
                    return broken(nd, diffpath);
                }
                out.write(l);
                continue;
            }
            if (!old.next(l) || l[0] == '\x1A') {
                return broken(old, diffpath);
            }
            if (cmd == 'C') {
                out.write(l);
            }
        }
    }
    return nd.failed() ? -1 : 0;
}

bool samefile(const std::string& path, int fd)
{
    struct stat a, b;
    return ::stat(findname(path).c_str(), &a) == 0 && ::fstat(fd, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Names the new nodelist in nnod: the old name cut after its last '.' and the
// nodediff's day number; refuses a name that is the old nodelist's own.
int newname(const std::string& diffpath, const std::string& listpath, const linereader& old)
{
    int day;
    if (!pathday(diffpath, day)) {
        umsg("Numero de jour absent du nom:", diffpath);
        return -1;
    }
    std::size_t dot = listpath.rfind('.');
    nnod = numbered("", dot == std::string::npos ? "" : listpath.substr(0, dot), day);
    if (dot == std::string::npos) {
        nnod.erase(0, 1);  // no dot to keep: the digits alone
    }
    if (nnod == listpath || samefile(nnod, old.fd())) {
        umsg("Nodediff et Nodelist ont le meme numero:", listpath);
        return -1;
    }
    return 0;
}

// Whether both first lines could be read and are equal byte for byte.
bool samehead(linereader& nd, linereader& old)
{
    std::string_view a, b;
    if (!nd.next(a)) {
        return false;
    }
    std::string head(a);
    return old.next(b) && b == head;
}

// ---- scans of the nodelist directory ----------------------------------------

// The highest day number among the entries of nlpath with base name `want`.
int newest(const std::string& want)
{
    int best = 0;
    std::string name, base;
    int day;
    for (lookfor(&nlpath, &name); !name.empty(); lookfor(nullptr, &name)) {
        splitname(name, base, day);
        if (base == want && day > best) {
            best = day;
        }
    }
    return best;
}

// Applies the nodediff that follows one entry of nlpath if it is pending: 1 when
// there is nothing to do for the entry, else the result of diff.
int pending(const std::string& entry, std::set<std::string>& applied)
{
    std::string base;
    int n;
    splitname(entry, base, n);
    // A name with a second '.' would be renamed to something the next scan does
    // not take for its successor; above 992 the successor has no 3-digit name.
    if (base != nlname || n <= 0 || n > 999 - 7 ||
        std::count(entry.begin(), entry.end(), '.') != 1) {
        return 1;
    }
    if (canopen(numbered(nlpath, nlname, n + 7))) {
        return 1;
    }
    std::string nd = numbered(diffp, diffn, n + 7);
    if (!canopen(nd) || !applied.insert(nd).second) {
        return 1;
    }
    return diff(nd, nlpath + entry);
}

// The automatic form: every pending weekly nodediff, the scan restarted after each.
int autodiff()
{
    int result = 0;
    std::set<std::string> applied;
    std::string name;
    lookfor(&nlpath, &name);
    while (!name.empty()) {
        int r = pending(name, applied);
        if (r == 1) {
            lookfor(nullptr, &name);
            continue;
        }
        result = r;
        if (r != 0) {
            break;
        }
        lookfor(&nlpath, &name);
    }
    lookfor(nullptr, nullptr);
    return result;
}

// -lis and -ans: the named nodelist, or the newest of base tolist in nlpath.
int listparse(const args& av, const char* option, int (*writer)(const std::string&),
              const char* none)
{
    umsg("Commande", option);
    int r = 0;
    if (av.size() > 2) {
        r = writer(av[2]);
    } else if (int best = newest(tolist); best == 0) {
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

int tarnolex_main(const args& av)
{
    stdopen();
    catchsignals();
    apath = startdir();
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
        if (av[1] == c.option && (!c.needsarg || av.size() > 2)) {
            status = c.handler(av);
            break;
        }
    }
    closelog();  // the paths on which a handler returns with the log open
    return status;
}

// Reads the stated CRC from the last five characters of the first line and
// compares it with the computed one.
int crcheck(const std::string& path)
{
    umsg("Verification du fichier", path);
    linereader in;
    if (int e = in.open(path)) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    std::string_view first;
    bool got = in.next(first);
    if (in.failed()) {
        return -1;
    }
    if (!got || first.back() != '\n') {  // no first line: no nodelist
        umsg("Mauvais CRC", "");
        return 0;
    }
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) {
        first.remove_suffix(1);
    }
    int stated = readnum(first.substr(first.size() < 5 ? 0 : first.size() - 5));
    if (crc16file(path) != 0) {
        return -1;
    }
    umsg(stated == fcrc ? "Test CRC Ok" : "Mauvais CRC", "");
    return 0;
}

int diff(const std::string& diffpath, const std::string& listpath)
{
    linereader nd, old;
    if (int e = nd.open(diffpath)) {
        umsg("Erreur a l'ouverture de la nodediff:", syserr(e));
        return -1;
    }
    if (int e = old.open(listpath)) {
        umsg("Erreur a l'ouverture de la nodelist :", syserr(e));
        return -1;
    }
    outfile out;
    if (newname(diffpath, listpath, old) != 0 || out.create(nnod) != 0) {
        return -1;
    }
    nnod = out.finalname();
    bool match = samehead(nd, old);
    if (nd.failed() || old.failed()) {
        return -1;
    }
    if (!match) {
        umsg("Nodediff et Nodelist ne se correspondent pas", "");
        return -1;
    }
    if (!old.rewind()) {  // the commands see the old first line again
        return -1;
    }
    umsg("Generation de la nodelist:", nnod);
    std::fputs("Veuillez patienter...\n", stdout);
    if (applydiff(nd, old, out, diffpath) != 0) {
        return -1;
    }
    out.write("\x1A");
    if (out.commit() != 0) {
        return -1;
    }
    umsg("Nouvelle Nodelist generee avec succes", "");
    if (pcknflag == 1) {
        packfile(nnod);
    }
    if (verflag == 1) {
        erreur = crcheck(nnod);
        return erreur;
    }
    return 0;
}

int diffparse(const args& av)
{
    umsg("Commande", "-diff");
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
    umsg("Commande", "-red");
    auto has = [&](std::size_t i) { return i < av.size(); };
    if (av[2] == "-z" && has(3)) {
        zone = readnum(av[3]);
    }
    int best = newest(nlname);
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
