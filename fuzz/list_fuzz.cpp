// Fuzz target: the listing walk, in both forms. The input is a nodelist; the
// parity of its size chooses whether phone numbers keep their country prefix.
// Each listing must be, byte for byte, the one that an independent reading of
// the nodelist gives: line by line, a state for where the walk is, the fields
// of a line split at every comma, each cell cut and padded on its own. No
// temporary file may stay behind.
#include "common.h"
#include "fuzzutil.h"
#include "list.h"

namespace {

// The literal texts and column widths of a listing form.
struct form {
    std::string header, netcolour, lead, sep;
    std::string colours[5];
    std::size_t widths[5];
    std::string closing;
};

const form ascii = {
    "*** Nodelist ASCII extraite par Tarnolex ***\n", "", "|", "|", {"", "", "", "", ""}, {4, 20, 15, 20, 12}, ""};
const form ansi = {"\033[1;33;44m*** Nodelist ANSI extraite par Tarnolex ***\n",
                   "\033[1;31;44m",
                   "\033[1;34;44m\263",
                   "\033[1;34;44m\263",
                   {"\033[1;36;44m", "\033[1;32;44m", "\033[1;36;44m", "\033[1;32;44m", "\033[1;33;44m"},
                   {4, 20, 18, 19, 12},
                   "\033[0m\n"};

// The non-empty comma-separated fields of a line, all of them.
std::vector<std::string> fieldsof(std::string_view line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ',') {
            if (!cur.empty()) {
                out.push_back(cur);
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        out.push_back(cur);
    }
    return out;
}

std::string field(const std::vector<std::string>& f, std::size_t i)
{
    return i < f.size() ? f[i] : std::string();
}

std::string padto(std::string s, std::size_t width)
{
    while (s.size() < width) {
        s += ' ';
    }
    return s;
}

// Column 0 is the node number (never cut), 1 to 3 texts (cut, underscores
// shown as blanks), 4 the phone (cut, then its prefix up to the first '-'
// dropped without indic).
std::string cell(std::size_t col, std::string tok, std::size_t width, bool indic)
{
    if (col == 0) {
        return tok.size() > width ? tok : padto(tok, width);
    }
    tok = tok.substr(0, width);
    if (col < 4) {
        for (char& c : tok) {
            c = c == '_' ? ' ' : c;
        }
    } else if (!indic && tok.find('-') != std::string::npos) {
        tok = tok.substr(tok.find('-') + 1);
    }
    return padto(tok, width);
}

std::string listing(std::string_view nodelist, const form& f, bool indic)
{
    enum { seekzone, seekregion, seekhost, innet, end } s = seekzone;
    std::string out = f.header;
    int zone = 0;
    for (std::string_view raw : fuzzutil::lines(nodelist)) {
        if (s == end) {
            break;
        }
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
        }
        if (s == innet && !line.empty() && (line[0] == '\x1A' || line[0] == ';')) {
            s = line[0] == ';' ? s : end;
            continue;
        }
        const std::vector<std::string> fl = fieldsof(line);
        const std::string key = field(fl, 0);
        if (key == "Zone" && (s == seekzone || s == innet)) {
            zone = fuzzutil::refnum(field(fl, 1));
            s = seekregion;
        } else if (key == "Region" && (s == seekregion || s == innet)) {
            s = seekhost;
        } else if (key == "Host" && (s == seekhost || s == innet)) {
            out += "\n" + f.netcolour + "Net " + std::to_string(zone) + ":" +
                   std::to_string(fuzzutil::refnum(field(fl, 1))) + "/* (" + field(fl, 2) + ")\n***\n";
            s = innet;
        } else if (s == innet && key != "Down" && key != "Hold" && !fl.empty()) {
            const std::size_t first = line[0] != ',' ? 1 : 0;  // a keyword first, or none
            for (std::size_t i = 0; i < 5; ++i) {
                out += (i == 0 ? f.lead : f.sep) + f.colours[i] +
                       cell(i, field(fl, first + i), f.widths[i], indic);
            }
            out += f.sep + "\n";
        }
    }
    return out + f.closing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    fuzzutil::clean();
    tarnolex::apath = fuzzutil::scratch() + "/";
    const bool indic = size % 2 == 1;
    tarnolex::indicflag = indic ? 1 : 0;
    fuzzutil::put("nodelist.123", in);

    FUZZ_CHECK(tarnolex::mklis(fuzzutil::path("nodelist.123")) == 0);
    FUZZ_CHECK(fuzzutil::get("nodelist.asc") == listing(in, ascii, indic));
    FUZZ_CHECK(tarnolex::mkans(fuzzutil::path("nodelist.123")) == 0);
    FUZZ_CHECK(fuzzutil::get("nodelist.ans") == listing(in, ansi, indic));

    FUZZ_CHECK(fuzzutil::get("nodelist.123") == in);
    FUZZ_CHECK(fuzzutil::notemp());
    fuzzutil::clean();
    return 0;
}
