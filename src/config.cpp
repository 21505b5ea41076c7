// The configuration reader: tarnolex.cfg, whitespace-separated keywords and values.
#include "common.h"
#include "fileio.h"

#include <cerrno>
#include <cstring>

namespace tarnolex {

std::string apath;
std::string zip_cmd;
std::string diffp;
std::string diffn;
std::string nlpath;
std::string nlname;
std::string tolist;
int pckflag = 0;
int pcknflag = 0;
int indicflag = 1;
int verflag = 0;

namespace {

bool istokensep(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next whitespace-separated token, read whole however long; false at the end.
bool nexttoken(std::FILE* f, std::string& tok)
{
    tok.clear();
    int c;
    while ((c = std::getc(f)) != EOF && istokensep(c)) {
    }
    while (c != EOF && !istokensep(c)) {
        tok.push_back(static_cast<char>(c));
        c = std::getc(f);
    }
    return !tok.empty();
}

struct keyword {
    const char* name;
    std::string* text;  // a keyword that takes the next token
    int* flag;          // or a switch
    int value;
};

const keyword keywords[] = {
    {"zippack", &zip_cmd, nullptr, 0},  {"diffpath", &diffp, nullptr, 0},
    {"diffname", &diffn, nullptr, 0},   {"nodepath", &nlpath, nullptr, 0},
    {"nodename", &nlname, nullptr, 0},  {"tolistname", &tolist, nullptr, 0},
    {"packred", nullptr, &pckflag, 1},  {"noindic", nullptr, &indicflag, 0},
    {"packnew", nullptr, &pcknflag, 1}, {"autocheck", nullptr, &verflag, 1},
};

// Acts on one token in keyword position; unknown tokens are ignored.
void keytoken(std::FILE* f, std::string& tok)
{
    strlow(tok);
    for (const keyword& k : keywords) {
        if (tok != k.name) {
            continue;
        }
        if (k.flag != nullptr) {
            *k.flag = k.value;
        } else if (nexttoken(f, tok)) {
            *k.text = tok;  // verbatim, never examined as a keyword
        }
        return;
    }
}

}  // namespace

int readconf()
{
    std::string prov = findname(apath + "tarnolex.cfg");
    std::FILE* f = std::fopen(prov.c_str(), "re");
    if (f == nullptr) {
        ermsg("Erreur a l'ouverture de la configuration:", syserr(errno));
        return -1;
    }
    std::string tok;
    while (nexttoken(f, tok)) {
        keytoken(f, tok);
    }
    if (std::ferror(f)) {
        int e = errno;
        std::fclose(f);
        ermsg("Erreur de lecture de la configuration:", syserr(e));
        return -1;
    }
    std::fclose(f);
    return 0;
}

}  // namespace tarnolex
