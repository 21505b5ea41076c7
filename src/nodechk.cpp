// The check of a nodelist's entries, line by line.
#include "nodechk.h"

#include "charset.h"
#include "linereader.h"
#include "messages.h"
#include "names.h"
#include "nodes.h"
#include "nodework.h"
#include "numbers.h"
#include "textline.h"
#include "texts.h"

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

// What a line's finding is about, as much of it as a person reads: a flag
// of a thousand bytes is shown by its first hundred.
std::string shortened(std::string_view text)
{
    std::string_view cut = textprefix(text, 100);
    return std::string(cut) + (cut.size() < text.size() ? "..." : "");
}

// What a line's finding says, in words.
std::string described(const finding& f, const node& n)
{
    std::string t = shortened(f.text);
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
        return texts::longline(n.raw.size());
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

void linefindings(std::string_view line, std::int64_t lineno, nodeplace& at, node& n,
                  const std::function<void(const chkfinding&)>& say, std::int64_t counts[2])
{
    auto found = [&](rule r, const std::string& address, const std::string& text) {
        ++counts[isdefect(r) ? 0 : 1];
        say({lineno, r, address, text});
    };
    linekind k = parseline(line, lineno, at, n);
    if (k != linekind::node) {
        if (k != linekind::end && line.size() > 157) {
            found(rule::longline, "", texts::longline(line.size()));
        }
        return;
    }
    if (!n.findings.empty()) {
        std::string address = n.address();
        for (const finding& f : n.findings) {
            found(f.what, address, described(f, n));
        }
    }
}

// The same address twice: a net heading of a net already seen, or a node
// number already seen in the current net.
void nodecheck::place(std::string_view line, int number)
{
    std::string key(line.substr(0, line.find(',')));
    strlow(key);
    std::string address = std::to_string(placed.zone) + ":" + std::to_string(placed.net);
    if (key == "zone" || key == "region" || key == "host") {
        numbers.assign(bitwords, 0);
        if (placed.net >= 0 && placed.net <= 32767 && testset(nets[placed.zone], placed.net)) {
            found(rule::duplicate, address + "/0", "reseau deja vu: " + address);
        }
        return;
    }
    if (number >= 1 && number <= 32767 && testset(numbers, number)) {
        address += "/" + std::to_string(number);
        found(rule::duplicate, address, texts::seenaddress + address);
    }
}

bool nodecheck::ordered(std::string_view raw)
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
    int number = 0;
    linekind k = placeline(line, placed, number);
    if (k == linekind::end) {
        ended = true;
        return false;
    }
    if (k == linekind::node) {
        ++nodes;
        if (line[0] != ',') {
            place(line, number);
        } else if (number >= 1 && number <= 32767 && testset(numbers, number)) {
            std::string address = std::to_string(placed.zone) + ":" + std::to_string(placed.net) + "/" +
                                  std::to_string(number);
            found(rule::duplicate, address, texts::seenaddress + address);
        }
    }
    return true;
}

bool nodecheck::feed(std::string_view raw)
{
    if (ended) {
        return false;
    }
    std::int64_t counts[2] = {0, 0};
    linefindings(chomp(raw), lineno + 1, at, n, say, counts);
    defects += counts[0];
    notes += counts[1];
    return ordered(raw);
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

namespace {

// The findings of a piece's lines, each line's own and then those the
// ordered reading placed on it, as the console shows them.
void checkpiece(piece& p)
{
    node n;
    nodeplace at = p.at;
    std::int64_t lineno = p.first, counts[2] = {0, 0};
    auto say = [&](const chkfinding& f) {
        std::string l = chkline(f);
        if (validutf8(l)) {
            p.out.add(l);
        } else {
            std::string u;
            appendtext(u, l, true);
            p.out.add(u);
        }
    };
    std::size_t note = 0;
    for (std::size_t pos = 0; pos < p.lines.size(); ++lineno) {
        std::size_t nl = p.lines.find('\n', pos);
        std::size_t end = nl == std::string::npos ? p.lines.size() : nl + 1;
        linefindings(chomp(std::string_view(p.lines).substr(pos, end - pos)), lineno, at, n, say, counts);
        pos = end;
        for (; note < p.notes.size() && p.notes[note].first == lineno; ++note) {
            p.out.add(p.notes[note].second);
        }
    }
    p.counts[0] = counts[0];
    p.counts[1] = counts[1];
}

}  // namespace

int chknodes(const std::string& path)
{
    linereader in;
    if (int e = in.open(path)) {
        umsg(texts::cantopen, syserr(e));
        return -1;
    }
    umsg("Controle de la nodelist:", path);
    std::string out;
    auto show = [&](std::string_view text) {
        appendtext(out, text, !validutf8(text));
        if (out.size() >= 65536) {
            conwrite(stdout, out);
            out.clear();
        }
    };
    piecework* work = nullptr;
    nodecheck chk([&](const chkfinding& f) {
        if (work != nullptr) {
            work->current().notes.emplace_back(f.line, chkline(f));
        } else {
            show(chkline(f));
        }
    });
    std::int64_t defects = 0, notes = 0;
    {
        piecework pieces(checkpiece, [&](piece& p) {
            if (!out.empty()) {  // what the check said before, then the piece's own
                conwrite(stdout, out);
                out.clear();
            }
            if (!p.out.text().empty()) {
                conwrite(stdout, p.out.text());
            }
            defects += p.counts[0];
            notes += p.counts[1];
        });
        work = &pieces;
        std::string_view raw;
        for (std::int64_t lineno = 1; in.next(raw); ++lineno) {
            pieces.add(raw, chk.where(), lineno);
            if (!chk.ordered(raw)) {
                break;
            }
        }
        pieces.finish();
        work = nullptr;
    }
    if (in.failed()) {
        return -1;
    }
    chk.finish();
    if (!out.empty()) {
        conwrite(stdout, out);
    }
    defects += chk.defects;
    notes += chk.notes;
    umsg("Controle termine:", std::to_string(chk.nodes) + " noeuds, " + std::to_string(defects) + " defauts, " +
                                  std::to_string(notes) + " notes");
    return defects == 0 ? 0 : -1;
}

}  // namespace tarnolex
