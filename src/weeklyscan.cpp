// tarnolex-weekly: what the directories hold, and moves to old/.
#include "current.h"
#include "lookup.h"
#include "messages.h"
#include "numbers.h"
#include "texts.h"
#include "weeklymsg.h"
#include "weeklyscan.h"
#include "weeklystatus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarnolex::weekly {

// Reads directories and the opening bytes of their files, and turns names that dayof accepts into
// listinfo and diffinfo records. Both lists and diffs take sorted names from listing, then leave
// out an entry whose start cannot be read. A prefix is joined directly to a name, so a non-empty
// one must end in a slash. Errors travel in errno, which entries and readstart keep across their
// close calls.
std::string dirname(const std::string& prefix)
{
    return prefix.empty() ? "." : prefix;
}

bool entries(const std::string& prefix, std::vector<std::string>& names)
{
    names.clear();
    DIR* d = ::opendir(dirname(prefix).c_str());
    if (d == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    int err = errno;
    ::closedir(d);
    std::sort(names.begin(), names.end());
    errno = err;
    return err == 0;
}

bool readstart(const std::string& path, std::size_t most, std::string& bytes)
{
    bytes.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is then checked on
    // the descriptor, so the file checked is the file read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    while (ok && bytes.size() < most) {
        char buf[65536];
        // Asks for no more than is still wanted: with `most` at 100000, a full first read of 65536
        // leaves 34464 for the next.
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - bytes.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Zero is the end of the file, so a file shorter than `most` still succeeds.
            ok = n == 0;
            break;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool readlist(const std::string& prefix, const std::string& name, listinfo& l)
{
    std::string start;
    // l is filled only after a good read; a failure leaves it as it was.
    if (!readstart(prefix + name, headmax, start)) {
        return false;
    }
    l.name = name;
    std::size_t dot = name.find('.');
    // The first dot counts: "nodelist.130" hands "130" to readnum, and a name without a dot gets
    // day 0.
    l.day = dot == std::string::npos ? 0 : readnum(name.substr(dot + 1));
    l.first = firstof(start);
    l.key = headerkey(l.first, l.day);
    return true;
}

// The entries of a directory that the run relies on: one that is not there has
// none (an old/ not made yet); one that cannot be read to its end ends the run.
std::vector<std::string> listing(const std::string& prefix)
{
    std::vector<std::string> names;
    if (!entries(prefix, names) && errno != ENOENT) {
        fail(status::refused, texts::cantreaddir + dirname(prefix) + ": " + syserr(errno));
    }
    return names;
}

std::vector<listinfo> lists(const std::string& prefix, const std::string& base)
{
    std::vector<listinfo> out;
    std::vector<std::string> names = listing(prefix);
    for (const std::string& n : names) {
        listinfo l;
        // The name is tested first, so unrelated files are never opened.
        if (dayof(n, base) > 0 && readlist(prefix, n, l)) {
            out.push_back(l);
        }
    }
    return out;
}

std::vector<diffinfo> diffs(const std::string& prefix, const std::string& base)
{
    std::vector<diffinfo> out;
    std::vector<std::string> names = listing(prefix);
    for (const std::string& n : names) {
        diffinfo d;
        std::string start;
        d.name = n;
        d.day = dayof(n, base);
        if (d.day > 0 && readstart(prefix + n, probemax, start) && probediff(start, d.day, d)) {
            out.push_back(d);
        }
    }
    chainorder(out);
    return out;
}

std::string findci(const std::string& prefix, const std::string& name)
{
    // the program's own lookup: the exact name, else the first match in byte order
    std::string found = findname(prefix + name);
    struct stat st;
    // The length test also keeps substr in range; lstat accepts a symlink whose target is gone.
    if (found.size() <= prefix.size() || ::lstat(found.c_str(), &st) != 0) {
        return "";
    }
    return found.substr(prefix.size());
}

bool retire1(const std::string& prefix, const std::string& name)
{
    std::string old = prefix + "old/";
    // An old/ from an earlier move gives EEXIST, which is no failure. The rename runs only after
    // that, and replaces a file of the same name there.
    if ((::mkdir(dirname(old).c_str(), 0777) != 0 && errno != EEXIST) ||
        ::rename((prefix + name).c_str(), (old + name).c_str()) != 0) {
        warn(texts::notretired(prefix + name, old) + ": " + syserr(errno));
        return false;
    }
    say(texts::retired(prefix + name, old));
    return true;
}

}  // namespace tarnolex::weekly
