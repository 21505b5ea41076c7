// What binkd's file says of one node: its node line, "node ADDRESS@DOMAIN
// [-6] HOSTS -", and the comments on what the rules could not reach or worked
// around.
#include "binkdnode.h"

#include "nodes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tarnolex {

namespace {

// binkp's port, written only where a node takes another.
constexpr int binkpport = 24554;

// ASCII letters compared without regard to case against an upper-case word.
bool sameword(std::string_view s, std::string_view upper)
{
    return s.size() == upper.size() && std::equal(s.begin(), s.end(), upper.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

// Whether binkd can take a host as it is: a name or an IPv4 address (letters,
// digits, '-', '_', '.'), or an IPv6 address (hex digits, ':', '.').
bool usable(std::string_view host, bool v6)
{
    if (host.empty()) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [v6](char c) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (v6) {
            return hex || c == ':' || c == '.';
        }
        return hex || (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z') || c == '-' || c == '_' || c == '.';
    });
}

// One endpoint as binkd writes a host: "host", "[v6]", "*" (its DNS lookup),
// each with ":port" when the port is not binkp's.
std::string bhost(const endpoint& e)
{
    return e.port == binkpport ? hostof(e) : hostport(e);
}

// The comment on a defect of the line that the binkp hosts were made around;
// empty for a finding that did not touch them.
std::string workaround(const node& n, const finding& f)
{
    const auto& eps = n.endpoints(proto::binkp);
    bool viaina = std::any_of(eps.begin(), eps.end(), [](const endpoint& e) { return e.from == source::ina; });
    bool inaport = std::any_of(eps.begin(), eps.end(),
                               [](const endpoint& e) { return e.from == source::ina && !e.ownport; });
    std::string text(f.text);
    std::string up = text;
    std::transform(up.begin(), up.end(), up.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    if (f.what == rule::inaglued && viaina && up.find(":IBN") != std::string::npos) {
        return text + " : IBN colle a INA, lu comme INA et IBN";
    }
    if (f.what == rule::inaport && inaport) {
        return text + " : port colle a INA, pris pour IBN";
    }
    if (f.what == rule::inaempty &&
        std::any_of(eps.begin(), eps.end(), [](const endpoint& e) { return e.from == source::dns; })) {
        return text + " sans hote, ignore : recherche DNS (*)";
    }
    if (f.what == rule::port && up.rfind("IBN", 0) == 0) {
        return text + " : port illisible, 24554 pris";
    }
    return "";
}

// The binkp hosts of a node joined by ';' (each once), and a comment for each
// host binkd could not take.
std::string hostlist(const node& n, std::vector<std::string>& notes)
{
    std::vector<std::string> hosts;
    for (const endpoint& e : n.endpoints(proto::binkp)) {
        bool v6 = e.host.find(':') != std::string_view::npos;
        if (e.from != source::dns && !usable(e.host, v6)) {
            notes.push_back("hote inutilisable par binkd, ignore: " + std::string(e.host));
            continue;
        }
        std::string h = bhost(e);
        if (std::find(hosts.begin(), hosts.end(), h) == hosts.end()) {
            hosts.push_back(h);
        }
    }
    std::string out;
    for (const std::string& h : hosts) {
        out += (out.empty() ? "" : ";") + h;
    }
    return out;
}

}  // namespace

std::string binkddomain(std::string_view network)
{
    std::string d;
    for (char c : network) {
        char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (!((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-' || l == '_' || l == '.')) {
            return "";
        }
        d += l;
    }
    return d;
}

bool binkdnode(std::string& out, const node& n, const std::string& domain)
{
    if (n.endpoints(proto::binkp).empty() || sameword(n.keyword, "DOWN") || sameword(n.keyword, "HOLD")) {
        return false;
    }
    std::string addr = n.address();
    std::vector<std::string> notes;
    for (const finding& f : n.findings) {
        if (std::string w = workaround(n, f); !w.empty()) {
            notes.push_back(w);
        }
    }
    std::string hosts = hostlist(n, notes);
    if (hosts.empty()) {
        notes.push_back("injoignable par binkp, pas de ligne node");
    }
    for (const std::string& note : notes) {
        out += "# " + addr + " : " + note + "\n";
    }
    if (hosts.empty()) {
        return false;
    }
    out += "node " + addr + "@" + domain + (n.ino4 ? " -6 " : " ") + hosts + " -\n";
    return true;
}

std::string binkdhead(std::string_view network, const std::string& domain)
{
    std::string of = network.empty() ? "du domaine " + domain
                                     : "du reseau " + std::string(network) + " (domaine " + domain + ")";
    return "# Lignes node de binkd " + of +
           ", faites par tarnolex -bnk.\n"
           "# A inclure dans binkd.cfg (include CHEMIN) avant vos propres lignes node :\n"
           "# une ligne node plus loin pour la meme adresse garde son mot de passe et ne\n"
           "# change ici que ce qu'elle ne laisse pas a \"-\".\n";
}

}  // namespace tarnolex
