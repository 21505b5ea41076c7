// binkd's node lines for a nodelist: "node ADDRESS@DOMAIN [-6] HOSTS -" for
// each node reachable by binkp, in the list's order.
#include "binkd.h"

#include "binkdfast.h"

#include "common.h"
#include "linereader.h"
#include "lookup.h"
#include "messages.h"
#include "names.h"
#include "nodes.h"
#include "outfile.h"
#include "reduct.h"
#include "scans.h"
#include "textline.h"
#include "texts.h"

#include <algorithm>
#include <cstring>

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
    std::string h;
    if (e.from == source::dns) {
        h = "*";
    } else if (e.host.find(':') != std::string_view::npos) {
        h = "[" + std::string(e.host) + "]";
    } else {
        h = e.host;
    }
    return e.port == binkpport ? h : h + ":" + std::to_string(e.port);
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

// What the walk through a list carries from line to line.
struct walk {
    nodeplace at;
    node n;
    std::string text;  // the file's lines not yet written
    std::string domain;
    std::int64_t lineno = 0;
    long count = 0;  // node lines
};

// What binkd's file says for one line of the list (line end removed),
// appended to the walk's text; `ibn` whether "IBN" may be on it. A line
// without it moves the place at most; one with it in a usual form is written
// without the node model's full reading. False at the list's end mark.
bool binkdline(std::string_view line, bool ibn, walk& w)
{
    if (line.empty() || line[0] == ';') {
        return true;
    }
    if (line[0] == '\x1A') {
        return false;
    }
    nodeplace was = w.at;
    int number = 0;
    placeline(line, w.at, number);
    if (!ibn) {
        return true;
    }
    bool wrote = false;
    if (!fastbinkd(w.text, line, w.at.zone, w.at.net, number, w.domain, wrote)) {
        w.at = was;
        wrote = parseline(line, w.lineno, w.at, w.n) == linekind::node && binkdnode(w.text, w.n, w.domain);
    }
    w.count += wrote ? 1 : 0;
    return true;
}

// The IBN starts among the bytes of `tail` (fewer than 66, the last of a
// span), as ibnmask gives them for its first 64.
std::uint64_t tailmask(std::string_view tail)
{
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 64 && i + 2 < tail.size(); ++i) {
        mask |= hasibn(tail.substr(i, 3)) ? std::uint64_t(1) << i : 0;
    }
    return mask;
}

// Passes over the whole lines of `span` (it ends with a line feed) 64 bytes
// at a time, looking only at the lines that can matter: those that do not
// open with ',' (headings, comments, Pvt, Down, Hold, the end mark) and those
// that hold "IBN". The bytes passed over: all of them, or those before the
// end mark (then `more` is false).
std::size_t passlines(std::string_view span, walk& w, bool& more)
{
    const char* p = span.data();
    std::size_t start = 0;
    bool hit = false;
    for (std::size_t base = 0; base < span.size(); base += 64) {
        std::uint64_t nl = bytemask(p + base, span.size() - base, '\n');
        std::uint64_t ibn = base + 66 <= span.size() ? ibnmask(p + base) : tailmask(span.substr(base));
        for (; nl != 0; nl &= nl - 1) {
            auto at = static_cast<unsigned>(__builtin_ctzll(nl));
            std::uint64_t before = (std::uint64_t(1) << at) - 1;
            hit = hit || (ibn & before) != 0;
            ibn &= ~before;
            std::size_t end = base + at + 1;
            ++w.lineno;
            if ((hit || p[start] != ',') && !binkdline(chomp(span.substr(start, end - start)), hit, w)) {
                more = false;
                return start;
            }
            hit = false;
            start = end;
        }
        hit = hit || ibn != 0;
    }
    return start;
}

// The node lines of a nodelist, from its first line (already read) on, into
// the result file: the lines the reader already holds passed over a block at
// a time, a line that spans two blocks taken alone.
int writenodes(linereader& in, std::string_view first, outfile& out, walk& w)
{
    w.lineno = 1;
    bool more = binkdline(chomp(first), hasibn(first), w);
    std::string_view line;
    while (more) {
        std::string_view ahead = in.ahead();
        std::size_t cut = ahead.rfind('\n');
        if (cut != std::string_view::npos) {
            in.skip(passlines(ahead.substr(0, cut + 1), w, more));
        } else if (in.next(line)) {
            ++w.lineno;
            more = binkdline(chomp(line), hasibn(line), w);
        } else {
            break;
        }
        if (w.text.size() >= blocksize) {
            out.write(w.text);
            w.text.clear();
        }
    }
    out.write(w.text);
    return in.failed() ? -1 : 0;
}

// The domain of the file: the one given (checked), else the network's.
int pickdomain(const std::string& given, const std::string& network, const std::string& path, std::string& domain)
{
    domain = binkddomain(given.empty() ? network : given);
    if (!domain.empty()) {
        return 0;
    }
    if (!given.empty()) {
        umsg("Domaine binkd invalide:", given);
    } else if (network.empty()) {
        umsg("Pas de reseau dans l'en-tete, donnez le domaine binkd:", path);
    } else {
        umsg("Reseau inutilisable comme domaine binkd, donnez-le:", network);
    }
    return -1;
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

int mkbinkd(const std::string& path, const std::string& domain, const std::string& to)
{
    linereader in;
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    nnod = to.empty() ? path + ".binkd" : to;
    umsg("Generation des lignes node de binkd", nnod);
    if (samefile(nnod, in.fd())) {
        umsg(texts::sameresult, path);
        return -1;
    }
    std::string_view first;
    std::string network, dom;
    bool got = in.next(first);
    if (in.failed()) {
        return -1;
    }
    if (got && !headnetwork(chomp(first), network)) {
        network.clear();
    }
    if (pickdomain(domain, network, path, dom) != 0) {
        return -1;
    }
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    out.write(binkdhead(network, dom));
    walk w;
    w.domain = dom;
    if (got && writenodes(in, first, out, w) != 0) {
        return -1;
    }
    if (out.commit() != 0) {
        return -1;
    }
    umsg("Noeuds joignables par binkp:", std::to_string(w.count));
    return 0;
}

int bnkparse(const args& av)
{
    umsg(texts::command, "-bnk");
    int r = 0;
    if (av.size() > 2) {
        r = mkbinkd(av[2], av.size() > 3 ? av[3] : "");
    } else if (int best = newest(nlname); best < 0) {
        r = -1;
    } else if (best == 0) {
        umsg("Aucune nodelist pour binkd n'a ete trouvee", "");
    } else {
        r = mkbinkd(numbered(nlpath, nlname, best), "");
    }
    closelog();
    return r;
}

}  // namespace tarnolex
