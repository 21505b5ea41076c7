// The configuration reader: tarnolex.cfg, whitespace-separated keywords and values.
#include "config.h"
#include "lookup.h"
#include "messages.h"
#include "names.h"
#include "textline.h"
#include "texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The next whitespace-separated token, read whole however long; false at the end.
bool nexttoken(std::FILE* f, std::string& tok)
{
    tok.clear();
    int c;
    while ((c = std::getc(f)) != EOF && isblankc(static_cast<char>(c))) {
    }
    while (c != EOF && !isblankc(static_cast<char>(c))) {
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
    {"zippack", &zip_cmd, nullptr, 0},   {"diffpath", &diffp, nullptr, 0},    {"diffname", &diffn, nullptr, 0},
    {"nodepath", &nlpath, nullptr, 0},   {"nodename", &nlname, nullptr, 0},   {"tolistname", &tolist, nullptr, 0},
    {"packred", nullptr, &pckflag, 1},   {"noindic", nullptr, &indicflag, 0}, {"packnew", nullptr, &pcknflag, 1},
    {"autocheck", nullptr, &verflag, 1},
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

// Opens the configuration without waiting (a named pipe there must not hold
// the run); anything but a regular file cannot be read as one.
std::FILE* openconf(const std::string& path)
{
    int fd = openfound(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        ermsg("Erreur a l'ouverture de la configuration:", syserr(errno));
        return nullptr;
    }
    struct stat st;
    int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    std::FILE* f = e == 0 ? ::fdopen(fd, "r") : nullptr;
    if (f == nullptr) {
        e = e != 0 ? e : errno;
        ::close(fd);
        ermsg(texts::cantreadcfg, syserr(e));
    }
    return f;
}

// Skips a UTF-8 byte-order mark at the start of the file, which some editors
// write; anything else is read from the first byte.
void skipbom(std::FILE* f)
{
    unsigned char head[3];
    if (std::fread(head, 1, 3, f) != 3 || std::memcmp(head, "\xEF\xBB\xBF", 3) != 0) {
        std::rewind(f);  // a regular file, read from its start again
    }
}

}  // namespace

std::vector<cfgword> cfgwords()
{
    std::vector<cfgword> out;
    for (const keyword& k : keywords) {
        out.push_back({k.name, k.text != nullptr});
    }
    return out;
}

int readconf()
{
    std::FILE* f = openconf(apath + "tarnolex.cfg");
    if (f == nullptr) {
        return -1;
    }
    skipbom(f);
    std::string tok;
    while (nexttoken(f, tok)) {
        keytoken(f, tok);
    }
    if (std::ferror(f)) {
        int e = errno;
        std::fclose(f);
        ermsg(texts::cantreadcfg, syserr(e));
        return -1;
    }
    std::fclose(f);
    return 0;
}

}  // namespace tarnolex
