// The directory scan: one entry at a time, lower-cased, and how the scan ended.
#include "dirscan.h"
#include "messages.h"
#include "names.h"
#include "texts.h"

#include <dirent.h>

#include <cerrno>

namespace tarnolex {

namespace {

// The open directory scan, if any.
DIR* directory = nullptr;
// The directory of the last scan as it was given, and the error that ended
// that scan (0 when it reached the directory's end).
std::string scanned;
int scanerr = 0;

}  // namespace

// The three call forms of the scan; the end of the entries closes it.
void lookfor(const std::string* dir, std::string* name)
{
    if (dir != nullptr) {
        std::string d = *dir;
        while (!d.empty() && (d.back() == '/' || d.back() == '\\')) {
            d.pop_back();
        }
        if (d.empty()) {
            d = dir->empty() ? "." : "/";
        }
        if (directory != nullptr) {
            ::closedir(directory);
        }
        directory = ::opendir(d.c_str());
        scanned = dir->empty() ? "." : *dir;
        scanerr = 0;
    }
    if (name == nullptr) {
        if (directory != nullptr) {
            ::closedir(directory);
            directory = nullptr;
        }
        return;
    }
    name->clear();
    if (directory == nullptr) {
        return;
    }
    errno = 0;
    dirent* e = ::readdir(directory);
    if (e == nullptr) {  // the end, or a failure that scanend() reports
        scanerr = errno;
        ::closedir(directory);
        directory = nullptr;
        return;
    }
    *name = e->d_name;
    strlow(*name);
}

int scanend()
{
    if (scanerr == 0) {
        return 0;
    }
    umsg(texts::cantread, scanned);
    return -1;
}

}  // namespace tarnolex
