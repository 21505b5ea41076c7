// Tarnolex: the lookup of nodes: by address or address pattern, by host or
// IP address, or by words of the system, location or sysop name; each node
// found shown with every field and how to reach it.
#ifndef TARNOLEX_NODEFIND_H
#define TARNOLEX_NODEFIND_H

#include "nodes.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// What is looked for.
struct nodequery {
    enum class kind { address, host, words };
    kind what = kind::words;
    int zone = -1, net = -1, number = -1;  // an address; -1 for any ('*')
    std::string host;                      // lower case, an IPv6 address without brackets
    std::vector<std::string> words;        // lower case, none empty
};

// Reads WHAT: "2:221/10", "2:221/*", "2:221", "2:*" (an address or pattern);
// a name with a '.' or an IPv6 address (a host); else words, split at blanks
// and '_'. False when it holds nothing to look for.
bool parsequery(std::string_view what, nodequery& q);
// Whether a line may hold a node that the query matches: each word, or the
// host, is in it regardless of case. A quick test before the node is read.
bool maybematch(const nodequery& q, std::string_view line);
// Whether the node matches: its address; one of its hosts equal to the host
// regardless of case; each word in its system, location or sysop name.
bool nodematches(const nodequery& q, const node& n);
// Appends the layout of a node for a person to read: every field, the flags
// raw and understood, each way to reach it over IP, what it breaks.
void findrow(std::string& out, const node& n);
// Shows every node of the nodelist that matches WHAT; 0, or -1 when none
// does or the list cannot be read.
int findnodes(const std::string& path, const std::string& what);

}  // namespace tarnolex

#endif
