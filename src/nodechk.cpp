// The check of a nodelist's entries, line by line.
#include "nodechk.h"

#include "charset.h"
#include "linereader.h"
#include "messages.h"
#include "names.h"
#include "nodes.h"
#include "numbers.h"
#include "textline.h"

namespace tarnolex {

namespace {

constexpr std::size_t bitwords = 32768 / 64;

// Sets bit v; whether it was set before.
bool testset(std::vector<std::uint64_t>& bits, int v)
{
    if (bits.empty()) {
        bits.assign(bitwords, 0);
    }
    std::uint64_t& w = bits[static_cast<std::size_t>(v) / 64];
    std::uint64_t b = std::uint64_t(1) << (v % 64);
    bool was = (w & b) != 0;
    w |= b;
    return was;
}

// What a line's finding says, in words.
std::string described(const finding& f, const node& n)
{
    std::string t(f.text);
    switch (f.what) {
    case rule::fields:
        return "moins de sept champs";
    case rule::number:
        return "numero hors de 1-32767: " + t;
    case rule::keyword:
        return "mot-cle inconnu: " + t;
    case rule::port:
        return "port hors de 1-65535: " + t;
    case rule::inaport:
        return "port colle a INA: " + t;
    case rule::inaglued:
        return "protocole ou texte colle a INA: " + t;
    case rule::inaempty:
        return "INA sans nom d'hote: " + t;
    case rule::longline:
        return "ligne de " + std::to_string(n.raw.size()) + " caracteres (157 au plus)";
    case rule::unknownflag:
        return "drapeau inconnu: " + t;
    case rule::userflag:
        return "drapeau utilisateur hors de la section U: " + t;
    case rule::dnsonly:
        return "hote a trouver par le DNS seul: " + t;
    default:
        return t;
    }
}

}  // namespace

void nodecheck::found(rule r, const std::string& address, const std::string& text)
{
    (isdefect(r) ? defects : notes) += 1;
    say({lineno, r, address, text});
}

// The same address twice: a net heading of a net already seen, or a node
// number already seen in the current net.
void nodecheck::place(const node& n)
{
    bool heading = false;
    for (std::string_view k : {"zone", "region", "host"}) {
        std::string w(n.keyword);
        strlow(w);
        heading = heading || w == k;
    }
    if (heading) {
        numbers.assign(bitwords, 0);
        if (n.net >= 0 && n.net <= 32767 && testset(nets[n.zone], n.net)) {
            found(rule::duplicate, n.address(),
                  "reseau deja vu: " + std::to_string(n.zone) + ":" + std::to_string(n.net));
        }
        return;
    }
    if (n.number >= 1 && n.number <= 32767 && testset(numbers, n.number)) {
        found(rule::duplicate, n.address(), "adresse deja vue: " + n.address());
    }
}

bool nodecheck::feed(std::string_view raw)
{
    if (ended) {
        return false;
    }
    ++lineno;
    if (lineno == 1) {
        first = raw;
    }
    crc.feed(raw);
    std::string_view line = chomp(raw);
    linekind k = parseline(line, lineno, at, n);
    if (k == linekind::end) {
        ended = true;
        return false;
    }
    if (k != linekind::node) {
        if (line.size() > 157) {
            found(rule::longline, "", "ligne de " + std::to_string(line.size()) + " caracteres (157 au plus)");
        }
        return true;
    }
    ++nodes;
    if (!n.findings.empty()) {
        std::string address = n.address();
        for (const finding& f : n.findings) {
            found(f.what, address, described(f, n));
        }
    }
    place(n);
    return true;
}

namespace {

// The CRC that a header states: its five last digits after ": "; false for none.
bool headercrc(std::string_view first, int& crc)
{
    std::string_view l = chomp(first);
    if (l.size() < 7 || l.substr(l.size() - 7, 2) != ": ") {
        return false;
    }
    std::string_view digits = l.substr(l.size() - 5);
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    crc = readnum(digits);
    return true;
}

}  // namespace

void nodecheck::finish()
{
    lineno = 1;
    int want = 0;
    if (!headercrc(first, want)) {
        found(rule::crc, "", "pas de CRC sur la premiere ligne");
    } else if (std::uint16_t got = crc.value(); got != want) {
        char text[64];
        std::snprintf(text, sizeof text, "CRC indique %05d, calcule %05u", want, static_cast<unsigned>(got));
        found(rule::crc, "", text);
    }
}

std::string chkline(const chkfinding& f)
{
    std::string s = "ligne " + std::to_string(f.line);
    if (!f.address.empty()) {
        s += " (" + f.address + ")";
    }
    s += isdefect(f.what) ? ": defaut " : ": note ";
    return s + std::string(rulename(f.what)) + ": " + f.text + "\n";
}

int chknodes(const std::string& path)
{
    linereader in;
    if (int e = in.open(path)) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    umsg("Controle de la nodelist:", path);
    std::string out;
    nodecheck chk([&](const chkfinding& f) {
        std::string l = chkline(f);
        appendtext(out, l, !validutf8(l));
        if (out.size() >= 65536) {
            conwrite(stdout, out);
            out.clear();
        }
    });
    std::string_view line;
    while (in.next(line) && chk.feed(line)) {
    }
    if (in.failed()) {
        return -1;
    }
    chk.finish();
    conwrite(stdout, out);
    umsg("Controle termine:", std::to_string(chk.nodes) + " noeuds, " + std::to_string(chk.defects) +
                                  " defauts, " + std::to_string(chk.notes) + " notes");
    return chk.defects == 0 ? 0 : -1;
}

}  // namespace tarnolex
