// The node listings: one walk over the nodelist, in ASCII or ANSI form.
#include "common.h"
#include "fileio.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tarnolex {

namespace {

// One column of a row: its colour, how much of the token it shows, its width.
struct column {
    std::string_view colour;
    std::size_t cut;  // 0: not cut
    std::size_t width;
    bool under;       // underscores shown as blanks
};

// The literal texts and widths of one listing form.
struct listform {
    const char* ext;
    const char* report;
    std::string_view header;
    std::string_view netcolour;  // between the net header's empty line and its text
    std::string_view lead;       // before the first column
    std::string_view sep;        // after each column
    std::array<column, 5> cols;
    std::string_view closing;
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
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end && tk.n < tk.t.size()) {
        auto* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        const char* stop = comma == nullptr ? end : comma;
        if (stop > p) {
            tk.t[tk.n++] = std::string_view(p, static_cast<std::size_t>(stop - p));
        }
        p = stop + 1;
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

// Turns underscores into blanks in [p, p + n), eight bytes at a time; the
// bytes up to seven past the end are rewritten too, unchanged unless they
// are underscores, so they must belong to the row and hold none yet.
void blanks(char* p, std::size_t n)
{
    const std::uint64_t ones = 0x0101010101010101ULL, low7 = 0x7F7F7F7F7F7F7F7FULL;
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        std::uint64_t t = x ^ (ones * '_');
        std::uint64_t under = ~(((t & low7) + low7) | t | low7);  // 0x80 where x holds '_'
        x ^= (under >> 7) * ('_' ^ ' ');
        std::memcpy(p + i, &x, 8);
    }
}

char* put(char* at, std::string_view s)
{
    if (s.empty()) {  // a missing token has no data pointer at all
        return at;
    }
    std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

// A row laid out once per listing: everything but the node number and the four
// cut values is the same in every row, so a row is the number and a copy of
// the prepared rest with the values written into their blank cells.
struct rowplan {
    std::string head;              // before the node number
    std::string tail;              // after it: separators, colours and blank cells
    std::array<std::size_t, 5> at{};  // where each cell's value starts in `tail`
    std::size_t numwidth = 0;

    explicit rowplan(const listform& f)
    {
        head = std::string(f.lead) + std::string(f.cols[0].colour);
        numwidth = f.cols[0].width;
        for (std::size_t i = 1; i < f.cols.size(); ++i) {
            tail += f.sep;
            tail += f.cols[i].colour;
            at[i] = tail.size();
            tail.append(f.cols[i].width, ' ');
        }
        tail += f.sep;
        tail += '\n';
    }
};

// The value a cell shows: the token cut to the column, the country prefix
// removed from the phone when asked.
std::string_view cellvalue(const column& c, std::string_view value, bool phone)
{
    if (c.cut != 0 && value.size() > c.cut) {
        value = value.substr(0, c.cut);
    }
    return phone && indicflag == 0 ? noprefix(value) : value;
}

// The row of a node line, written into `row`; a line without any token gives none.
std::string_view noderow(std::vector<char>& row, const listform& f, const rowplan& plan,
                         std::string_view line, const tokens& tk)
{
    if (tk.n == 0) {
        return {};
    }
    std::size_t first = line[0] == ',' ? 0 : 1;  // the node number's token
    std::string_view number = tk[first];
    std::size_t bound = plan.head.size() + number.size() + plan.numwidth + plan.tail.size();
    if (row.size() < bound) {
        row.resize(bound);
    }
    char* at = put(row.data(), plan.head);
    at = put(at, number);
    if (number.size() < plan.numwidth) {
        std::memset(at, ' ', plan.numwidth - number.size());
        at += plan.numwidth - number.size();
    }
    char* tail = at;
    at = put(at, plan.tail);
    for (std::size_t i = 1; i < f.cols.size(); ++i) {
        std::string_view value = cellvalue(f.cols[i], tk[first + i], i == 4);
        put(tail + plan.at[i], value);
        if (f.cols[i].under) {  // before the next value is in place
            blanks(tail + plan.at[i], value.size());
        }
    }
    return std::string_view(row.data(), static_cast<std::size_t>(at - row.data()));
}

void netheader(outfile& out, const listform& f, const tokens& tk)
{
    std::string text = "\n";
    text += f.netcolour;
    text += "Net " + std::to_string(zone) + ":" + std::to_string(readnum(tk[1])) + "/* (";
    text += tk[2];
    text += ")\n***\n";
    out.write(text);
}

// One step of the walk: acts on a line by the state and returns the next state.
state step(state s, std::string_view raw, const listform& f, const rowplan& plan, outfile& out,
           std::vector<char>& row)
{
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
    out.write(noderow(row, f, plan, line, tk));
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
    if (samefile(nnod, in.fd())) {
        umsg("Resultat et nodelist sont le meme fichier:", path);
        return -1;
    }
    outfile out;
    if (out.create(nnod) != 0) {
        return -1;
    }
    out.write(f.header);
    const rowplan plan(f);
    std::vector<char> row(256);
    std::string_view line;
    for (state s = state::seekzone; s != state::end && in.next(line);) {
        s = step(s, line, f, plan, out, row);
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
