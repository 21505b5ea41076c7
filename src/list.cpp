// The node listings: one walk over the nodelist, in ASCII or ANSI form.
#include "beside.h"
#include "common.h"
#include "linereader.h"
#include "list.h"
#include "numbers.h"
#include "outfile.h"
#include "textline.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnolex {

namespace {

// What a column shows of its token.
enum class role {
    number,  // the node number: never cut, a longer one widens its cell
    text,    // cut to the width, underscores shown as blanks
    phone,   // cut to the width, then the country prefix dropped unless indicflag
};

// One column of a row: what it shows, its colour and its width. The node
// number comes first; each later column takes the token after the previous one.
struct column {
    role what;
    std::string_view colour;
    std::size_t width;
};

constexpr std::size_t ncols = 5;

// The literal texts and widths of one listing form.
struct listform {
    const char* ext;
    const char* report;
    std::string_view header;
    std::string_view netcolour;  // between the net header's empty line and its text
    std::string_view lead;       // before the first column
    std::string_view sep;        // after each column
    std::array<column, ncols> cols;
    std::string_view closing;
};

constexpr listform asciiform = {
    "asc",
    "Generation de la liste ASCII",
    "*** Nodelist ASCII extraite par Tarnolex ***\n",
    "",
    "|",
    "|",
    {{{role::number, "", 4},
      {role::text, "", 20},
      {role::text, "", 15},
      {role::text, "", 20},
      {role::phone, "", 12}}},
    "",
};

constexpr listform ansiform = {
    "ans",
    "Generation de la liste ANSI",
    "\033[1;33;44m*** Nodelist ANSI extraite par Tarnolex ***\n",
    "\033[1;31;44m",
    "\033[1;34;44m\263",
    "\033[1;34;44m\263",
    {{{role::number, "\033[1;36;44m", 4},
      {role::text, "\033[1;32;44m", 20},
      {role::text, "\033[1;36;44m", 18},
      {role::text, "\033[1;32;44m", 19},
      {role::phone, "\033[1;33;44m", 12}}},
    "\033[0m\n",
};

// A cell is written as a span of 32 bytes, so no column is wider; the
// texts between the cells are copied as spans of 32 bytes, so none is longer.
constexpr std::size_t cellspan = 32;
constexpr std::size_t textspan = 32;

// Whether a form's columns and the texts around them fit those spans, the
// node number first.
constexpr bool fits(const listform& f)
{
    for (const column& c : f.cols) {
        std::size_t before = std::max(f.lead.size(), f.sep.size()) + c.colour.size();
        if (c.width > cellspan || before > textspan) {
            return false;
        }
    }
    return f.sep.size() + 1 <= textspan && f.cols[0].what == role::number;
}
static_assert(fits(asciiform) && fits(ansiform), "a column or a text is wider than its span");

enum class state { seekzone, seekregion, seekhost, innet, end };

// The first tokens of a data line: comma-separated fields, empty ones dropped;
// as many as a row uses, the keyword and the node number's columns.
struct tokens {
    struct piece {
        const char* at;
        std::size_t size;
    };
    piece t[ncols + 1];  // the first n are set: a token is found once, never cleared first
    std::size_t n = 0;
    bool keyword = false;       // the line begins with a keyword, not with a comma
    const char* end = nullptr;  // the end of the line the tokens are in
    std::string_view operator[](std::size_t i) const
    {
        return i < n ? std::string_view(t[i].at, t[i].size) : std::string_view();
    }
};

// Cuts a line into the tokens a row or a keyword test uses, in one pass.
tokens split(std::string_view line)
{
    tokens tk;
    tk.keyword = !line.empty() && line[0] != ',';
    tk.end = line.data() + line.size();
    tk.n = fields(line, tk.t, tk.keyword ? ncols + 1 : ncols);
    return tk;
}

// The phone text without its country prefix: what follows the first '-'.
std::string_view noprefix(std::string_view phone)
{
    std::size_t dash = phone.find('-');
    return dash == std::string_view::npos ? phone : phone.substr(dash + 1);
}

// Sixteen bytes as one value, for the compiler's vector operations (SSE2 on
// x86-64, NEON on ARM, words elsewhere).
using bytes16 = signed char __attribute__((vector_size(16)));

// The sixteen bytes from p into x. (Taken by reference, not returned: where
// the ABI has no vector registers, as 32-bit x86 without SSE, a vector
// returned by value would change the calling convention.)
void load16(bytes16& x, const char* p)
{
    std::memcpy(&x, p, 16);
}

// From keeps[cellspan - n] on, n bytes 0xFF then zeros: the mask of a value of n bytes.
constexpr std::array<char, 2 * cellspan> keeps = [] {
    std::array<char, 2 * cellspan> k{};
    for (std::size_t i = 0; i < cellspan; ++i) {
        k[i] = '\xFF';
    }
    return k;
}();

// Copies a text and returns the end of the copy.
char* put(char* to, std::string_view s)
{
    if (!s.empty()) {  // a missing token has no data pointer at all
        std::memcpy(to, s.data(), s.size());
    }
    return to + s.size();
}

// Writes a value (at most a cell's span) padded with blanks to `width`, its
// underscores turned into blanks on the way when asked. Writes the whole span
// whatever the width, so room for it must follow; returns the cell's end.
char* padded(char* to, std::string_view v, std::size_t width, bool under, const char* end)
{
    char copy[cellspan] = {};
    const char* from = v.data();
    if (v.empty() || end - from < static_cast<std::ptrdiff_t>(cellspan)) {
        if (!v.empty()) {  // near the end of the line: read from a copy
            std::memcpy(copy, v.data(), v.size());
        }
        from = copy;
    }
    const char* keep = keeps.data() + cellspan - v.size();
    for (std::size_t j = 0; j < cellspan; j += 16) {
        bytes16 x;
        load16(x, from + j);
        if (under) {
            x ^= (x == '_') & ('_' ^ ' ');
        }
        bytes16 m;
        load16(m, keep + j);
        x = (x & m) | (' ' & ~m);
        std::memcpy(to + j, &x, 16);
    }
    return to + width;
}

// Writes a token into its cell as the column's role says; returns the cell's end.
char* putcell(char* to, const column& c, std::string_view token, const char* end)
{
    if (token.size() > c.width) {
        if (c.what == role::number) {
            return put(to, token);
        }
        token = token.substr(0, c.width);
    }
    if (c.what == role::phone && indicflag == 0) {
        token = noprefix(token);
    }
    return padded(to, token, c.width, c.what == role::text, end);
}

// A text of a row, kept in a fixed span so that it is copied whole, spill
// and all, without a call.
struct rowtext {
    char bytes[textspan] = {};
    std::size_t size = 0;

    rowtext() = default;
    explicit rowtext(const std::string& s) : size(s.size()) { std::memcpy(bytes, s.data(), s.size()); }
};

// Copies a row text and returns the end of the copy; writes its whole span.
char* put(char* to, const rowtext& t)
{
    std::memcpy(to, t.bytes, textspan);
    return to + t.size;
}

// A form's row texts, laid out once per listing: before each column the lead
// or a separator and the column's colour, after the last the end of the row.
struct rowplan {
    const listform& form;
    std::array<rowtext, ncols> before;
    rowtext after;
    std::size_t most = 0;  // the bytes of a row, the node number's aside, with a spill

    explicit rowplan(const listform& f) : form(f)
    {
        for (std::size_t i = 0; i < ncols; ++i) {
            before[i] = rowtext(std::string(i == 0 ? f.lead : f.sep) + std::string(f.cols[i].colour));
            most += before[i].size + f.cols[i].width;
        }
        after = rowtext(std::string(f.sep) + "\n");
        most += after.size + textspan;
    }
};

const rowplan asciiplan(asciiform), ansiplan(ansiform);

// Rows gathered for the listing file: `bytes` is the room, `used` the part written.
struct rowblock {
    std::string bytes;
    std::size_t used = 0;

    // Room for n more bytes.
    char* room(std::size_t n)
    {
        if (bytes.size() - used < n) {
            bytes.resize(used + n);
        }
        return &bytes[used];
    }
    void add(std::string_view s) { used = static_cast<std::size_t>(put(room(s.size()), s) - bytes.data()); }
    std::string_view text() const { return std::string_view(bytes.data(), used); }
};

// Appends the row of a node line's tokens; a line without any token gives none.
void noderow(rowblock& out, const rowplan& plan, const tokens& tk)
{
    if (tk.n == 0) {
        return;
    }
    const std::size_t first = tk.keyword ? 1 : 0;  // the node number's token
    char* at = out.room(plan.most + tk[first].size());
    for (std::size_t i = 0; i < ncols; ++i) {
        at = put(at, plan.before[i]);
        at = putcell(at, plan.form.cols[i], tk[first + i], tk.end);
    }
    at = put(at, plan.after);
    out.used = static_cast<std::size_t>(at - out.bytes.data());
}

// Appends the header of the net that a Host line opens.
void netheader(rowblock& out, const listform& f, const tokens& tk)
{
    std::string text = "\n";
    text += f.netcolour;
    text += "Net " + std::to_string(zone) + ":" + std::to_string(readnum(tk[1])) + "/* (";
    text += tk[2];
    text += ")\n***\n";
    out.add(text);
}

// One step of the walk: acts on a line by the state, adding what it writes to
// `out`, and returns the next state.
state step(state s, std::string_view raw, const rowplan& plan, rowblock& out)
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
        netheader(out, plan.form, tk);
        return state::innet;
    }
    if (s != state::innet || key == "Down" || key == "Hold") {
        return s;
    }
    noderow(out, plan, tk);
    return s;
}

// Rows gather up to this many bytes before they go to the listing file in one
// write, which is then too large to be copied into its buffer.
constexpr std::size_t blockbytes = 256 * 1024;

int mklist(const std::string& path, const listform& f)
{
    linereader in;
    outfile out;
    auto name = [&] {
        nnod = dotstem(path) + f.ext;
        return 0;
    };
    if (startproduct(path, in, name, f.report, out) != 0) {
        return -1;
    }
    out.write(f.header);
    const rowplan& plan = &f == &ansiform ? ansiplan : asciiplan;
    rowblock rows;
    rows.room(blockbytes + plan.most);
    std::string_view line;
    for (state s = state::seekzone; s != state::end && in.next(line);) {
        s = step(s, line, plan, rows);
        if (rows.used >= blockbytes) {
            out.write(rows.text());
            rows.used = 0;
        }
    }
    if (in.failed()) {
        return -1;
    }
    out.write(rows.text());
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

void listrow(std::string& out, listkind kind, std::string_view line)
{
    rowblock row;
    noderow(row, kind == listkind::ansi ? ansiplan : asciiplan, split(line));
    out += row.text();
}

}  // namespace tarnolex
