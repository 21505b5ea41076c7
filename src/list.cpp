// The node listings: one walk over the nodelist, in ASCII or ANSI form.
#include "common.h"

#include <array>

namespace tarnolex {

namespace {

// One column of a row: its colour, how much of the token it shows, its width.
struct column {
    const char* colour;
    std::size_t cut;  // 0: not cut
    std::size_t width;
    bool under;       // underscores shown as blanks
};

// The literal texts and widths of one listing form.
struct listform {
    const char* ext;
    const char* report;
    const char* header;
    const char* netcolour;  // between the net header's empty line and its text
    const char* lead;       // before the first column
    const char* sep;        // after each column
    std::array<column, 5> cols;
    const char* closing;
};

const listform asciiform = {
    "asc",
    "Generation de la liste ASCII",
    "*** Nodelist ASCII extraite par Tarnolex ***\n",
    "",
    "|",
    "|",
    {{{"", 0, 4, false}, {"", 20, 20, true}, {"", 15, 15, true}, {"", 20, 20, true},
      {"", 12, 12, false}}},
    "",
};

const listform ansiform = {
    "ans",
    "Generation de la liste ANSI",
    "\033[1;33;44m*** Nodelist ANSI extraite par Tarnolex ***\n",
    "\033[1;31;44m",
    "\033[1;34;44m\263",
    "\033[1;34;44m\263",
    {{{"\033[1;36;44m", 0, 4, false},
      {"\033[1;32;44m", 20, 20, true},
      {"\033[1;36;44m", 18, 18, true},
      {"\033[1;32;44m", 19, 19, true},
      {"\033[1;33;44m", 12, 12, false}}},
    "\033[0m\n",
};

enum class state { seekzone, seekregion, seekhost, innet, end };

// The first tokens of a data line: comma-separated fields, empty ones dropped.
struct tokens {
    std::array<std::string_view, 6> t;
    std::size_t n = 0;
    std::string_view operator[](std::size_t i) const { return i < n ? t[i] : std::string_view(); }
};

tokens split(std::string_view line)
{
    tokens tk;
    std::size_t i = 0;
    while (i <= line.size() && tk.n < tk.t.size()) {
        std::size_t comma = line.find(',', i);
        if (comma == std::string_view::npos) {
            comma = line.size();
        }
        if (comma > i) {
            tk.t[tk.n++] = line.substr(i, comma - i);
        }
        i = comma + 1;
    }
    return tk;
}

std::string_view chomp(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

// The phone text without its country prefix: what follows the first '-'.
std::string_view noprefix(std::string_view phone)
{
    std::size_t dash = phone.find('-');
    return dash == std::string_view::npos ? phone : phone.substr(dash + 1);
}

// Appends one cell: the token cut, converted and padded to the column's width.
void cell(std::string& row, const column& c, std::string_view value, bool phone)
{
    if (c.cut != 0 && value.size() > c.cut) {
        value = value.substr(0, c.cut);
    }
    if (phone && indicflag == 0) {
        value = noprefix(value);
    }
    std::size_t start = row.size();
    row += c.colour;
    row += value;
    if (c.under) {
        for (std::size_t i = start; i < row.size(); ++i) {
            if (row[i] == '_') {
                row[i] = ' ';
            }
        }
    }
    if (value.size() < c.width) {
        row.append(c.width - value.size(), ' ');
    }
}

// Formats the row of a node line; a line without any token gives none.
void noderow(std::string& row, const listform& f, std::string_view line, const tokens& tk)
{
    row.clear();
    if (tk.n == 0) {
        return;
    }
    std::size_t first = line[0] == ',' ? 0 : 1;  // the node number's token
    row += f.lead;
    for (std::size_t i = 0; i < f.cols.size(); ++i) {
        cell(row, f.cols[i], tk[first + i], i == 4);
        row += f.sep;
    }
    row += '\n';
}

void netheader(std::string& out, const listform& f, const tokens& tk)
{
    out = "\n";
    out += f.netcolour;
    out += "Net " + std::to_string(zone) + ":" + std::to_string(readnum(tk[1])) + "/* (";
    out += tk[2];
    out += ")\n***\n";
}

// One step of the walk: acts on a line by the state and returns the next state.
state step(state s, std::string_view raw, const listform& f, std::string& out)
{
    out.clear();
    std::string_view line = chomp(raw);
    if (s == state::innet && !line.empty() && (line[0] == '\x1A' || line[0] == ';')) {
        return line[0] == ';' ? s : state::end;
    }
    tokens tk = split(line);
    std::string_view key = tk[0];
    if (key == "Zone" && (s == state::seekzone || s == state::innet)) {
        zone = readnum(tk[1]);
        return state::seekregion;
    }
    if (key == "Region" && (s == state::seekregion || s == state::innet)) {
        return state::seekhost;
    }
    if (key == "Host" && (s == state::seekhost || s == state::innet)) {
        netheader(out, f, tk);
        return state::innet;
    }
    if (s != state::innet || key == "Down" || key == "Hold") {
        return s;
    }
    noderow(out, f, line, tk);
    return s;
}

int mklist(const std::string& path, const listform& f)
{
    linereader in;
    if (int e = in.open(path)) {
        umsg("Erreur a l'ouverture de la nodelist:", syserr(e));
        return -1;
    }
    std::size_t dot = path.rfind('.');
    nnod = (dot == std::string::npos ? "" : path.substr(0, dot + 1)) + f.ext;
    umsg(f.report, nnod);
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    out.write(f.header);
    std::string text;
    std::string_view line;
    for (state s = state::seekzone; s != state::end && in.next(line);) {
        s = step(s, line, f, text);
        out.write(text);
    }
    if (in.failed()) {
        return -1;
    }
    out.write(f.closing);
    return out.commit();
}

}  // namespace

int mklis(const std::string& path)
{
    return mklist(path, asciiform);
}

int mkans(const std::string& path)
{
    return mklist(path, ansiform);
}

}  // namespace tarnolex
