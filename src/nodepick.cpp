// The current nodelist of the network: header dates, then the nodediffs' chain.
#include "nodepick.h"

#include "common.h"
#include "current.h"
#include "dirscan.h"
#include "lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace tarnolex {

namespace {

// Up to `most` bytes from the start of a file; false when it cannot be read.
bool readstart(const std::string& path, std::size_t most, std::string& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out.assign(most, '\0');
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < most && (n = ::read(fd, &out[got], most - got)) > 0) {
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return n >= 0;
}

// The entries of dir named base.NNN regardless of letter case, by the names
// they are stored under, with their days; false after the message when the
// directory could not be read.
bool numberedin(const std::string& dir, const std::string& base, std::vector<std::pair<std::string, int>>& out)
{
    std::set<std::string> stored;
    std::string name, file, at;
    for (lookfor(&dir, &name); !name.empty(); lookfor(nullptr, &name)) {
        if (int day = dayof(name, base); day > 0) {
            splitpath(findname(dir + name), at, file);
            if (!file.empty() && stored.insert(file).second) {
                out.emplace_back(file, day);
            }
        }
    }
    return scanend() == 0;
}

// The nodediffs of diffname in a directory that can be read as such, in the
// order the chain tries them.
bool diffsin(const std::string& dir, std::vector<diffinfo>& out)
{
    std::vector<std::pair<std::string, int>> names;
    if (!numberedin(dir, diffn, names)) {
        return false;
    }
    std::vector<diffinfo> here;
    std::string start;
    for (const auto& [name, day] : names) {
        diffinfo d;
        d.name = name;
        d.day = day;
        if (readstart(dir + name, probemax, start) && probediff(start, day, d)) {
            here.push_back(d);
        }
    }
    chainorder(here);
    out.insert(out.end(), here.begin(), here.end());
    return true;
}

}  // namespace

int currentlist(std::string& path)
{
    path.clear();
    std::vector<std::pair<std::string, int>> names;
    if (!numberedin(nlpath, nlname, names)) {
        return -1;
    }
    std::vector<listinfo> lists;
    std::string start;
    for (const auto& [name, day] : names) {
        if (readstart(nlpath + name, headmax, start)) {
            listinfo l{name, day, firstof(start), 0};
            l.key = headerkey(l.first, day);
            lists.push_back(l);
        }
    }
    std::vector<diffinfo> diffs;
    if (!lists.empty() && !diffp.empty() && (!diffsin(diffp, diffs) || !diffsin(diffp + "old/", diffs))) {
        return -1;
    }
    int best = current(lists, diffs);
    if (best >= 0) {
        path = nlpath + lists[best].name;
    }
    return 0;
}

}  // namespace tarnolex
