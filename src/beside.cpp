// The start of a product written beside its nodelist.
#include "beside.h"

#include "common.h"
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "outfile.h"
#include "texts.h"

namespace tarnolex {

int openlist(const std::string& path, linereader& in)
{
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    return 0;
}

int announce(const std::string& path, const linereader& in, const char* report)
{
    umsg(report, nnod);
    // The test uses the list's open descriptor and comes before the result is created, while the
    // list is still untouched.
    if (samefile(nnod, in.fd())) {
        umsg(texts::sameresult, path);
        return -1;
    }
    return 0;
}

int startproduct(const std::string& path, linereader& in, const std::function<int()>& name, const char* report,
                 outfile& out)
{
    // The order matters: announce needs both the open list and the nnod set by name, and the first
    // failure stops before create.
    if (openlist(path, in) != 0 || name() != 0 || announce(path, in, report) != 0) {
        return -1;
    }
    return out.create(nnod);
}

}  // namespace tarnolex
