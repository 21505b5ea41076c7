// Tarnolex: what changed between two nodelists (-chg): each node added,
// removed, or changed with the fields that changed, the IP fields marked.
#ifndef TARNOLEX_CHANGES_H
#define TARNOLEX_CHANGES_H

#include "common.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// One field of a node line that differs: its name ("sysop", "flags", "IBN",
// ...), the old and the new value as written (flags of one kind joined by
// ','; "" for none), and whether it says how to reach the node over IP.
struct fieldchange {
    std::string field;
    std::string old, now;
    bool ip = false;
};

// A change between two lists. An address listed twice in a list is paired
// with the other list's in the order of its lines.
struct change {
    enum kind { added, removed, changed } what = added;
    std::string address;              // "21:1/100"
    std::int64_t oldline = 0;         // its line in the old list (0 for added)
    std::int64_t newline = 0;         // its line in the new list (0 for removed)
    std::string oldtext, newtext;     // the lines without their line end
    std::vector<fieldchange> fields;  // for a changed node
    // Whether a changed node changed in an IP field.
    bool ip() const;
};

// What the changes add up to.
struct changecount {
    long added = 0, removed = 0, changed = 0, ip = 0;  // ip: changed in an IP field
};

// The fields in which two data lines (line ends removed) differ, in the
// order of the line: keyword, number, name, location, sysop, phone, baud,
// flags (those that are not IP flags), then each IP flag (INA, IBN, IFC,
// ITN, IVM, IFT, INO4), then user_flags (U and what follows it); "line", the
// whole lines, when they differ only in empty flags.
std::vector<fieldchange> fielddiff(std::string_view oldline, std::string_view newline);
// Reads both lists and hands each change to `sink`, by address; 0, or -1
// after the message when a list cannot be opened or read.
int listchanges(const std::string& oldpath, const std::string& newpath,
                const std::function<void(const change&)>& sink, changecount& count);
// A change as text, one line per node added or removed and per field changed.
std::string changetext(const change& c);
// A change as one JSON object on one line (UTF-8: a line that is not valid
// UTF-8 read as code page 437).
std::string changejson(const change& c);
// The summary: "2 ajoutes, 5 supprimes, 5 changes (4 en IP)".
std::string changesum(const changecount& n);
// Handler of -chg [json] OLD NEW.
int chgparse(const args& av);

}  // namespace tarnolex

#endif
