// The reduced nodelist writer: one zone or one region, with its own header and CRC.
#include "arc.h"
#include "beside.h"
#include "common.h"
#include "crcverify.h"
#include "linereader.h"
#include "messages.h"
#include "names.h"
#include "numbers.h"
#include "outfile.h"
#include "reduct.h"
#include "textline.h"
#include "texts.h"

namespace tarnolex {

namespace {

// The first line's parts: ";A <network> Nodelist<remainder>:..."
struct heading {
    std::string network;
    std::string remainder;
};

// The reduced nodelist being written, with the CRC of its bytes taken on the way.
struct result {
    outfile file;
    crcstream crc;

    void write(std::string_view bytes)
    {
        file.write(bytes);
        crc.feed(bytes);
    }
};

bool isblank(char c)
{
    return c == ' ' || c == '\t';
}

bool iswordchar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether "Nodelist" at `at` is a word of its own: a blank before it, and no
// letter, digit or underscore after it.
bool isword(std::string_view line, std::size_t at)
{
    std::size_t after = at + 8;
    return isblank(line[at - 1]) && (after == line.size() || !iswordchar(line[after]));
}

// Splits a distribution nodelist's first line; false when it is not of that form.
bool parsehead(std::string_view line, heading& h)
{
    if (line.substr(0, 3) != ";A ") {
        return false;
    }
    std::size_t word = 3;
    while ((word = line.find("Nodelist", word)) != std::string_view::npos && !isword(line, word)) {
        ++word;
    }
    if (word == std::string_view::npos) {
        return false;
    }
    std::size_t colon = line.find(':', word + 8);
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view net = line.substr(3, word - 3);
    while (!net.empty() && isblank(net.front())) {
        net.remove_prefix(1);
    }
    while (!net.empty() && isblank(net.back())) {
        net.remove_suffix(1);
    }
    h.network = std::string(net);
    h.remainder = std::string(line.substr(word + 8, colon - word - 8));
    return true;
}

// The keyword of a line: its first non-empty comma field, the line end cut off.
std::string_view keyword(std::string_view line)
{
    std::string_view key;
    fields(chompall(line), &key, 1);
    return key;
}

// The number of a line: "%d" of the non-empty field after its keyword, 0 without one.
int numberof(std::string_view line)
{
    std::string_view f[2];
    return fields(chompall(line), f, 2) == 2 ? readnum(f[1]) : 0;
}

// Whether a line has the keyword `key`. The keyword begins at the line's
// first byte that is no comma: a line whose byte there differs has another.
bool iskey(std::string_view line, std::string_view key)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] == ',') {
        ++i;
    }
    return i < line.size() && line[i] == key[0] && keyword(line) == key;
}

// A comment with text, dropped from the copy: ';' and a second byte from 17 to 127.
bool dropped(std::string_view line)
{
    if (line[0] != ';' || line.size() < 2) {
        return false;
    }
    unsigned char c = static_cast<unsigned char>(line[1]);
    return c >= 17 && c <= 127;
}

// Walks the body of the input into the output, line by line; the line that
// ended a search or a copy stays current for the next step.
class walker {
public:
    walker(linereader& in, result& out) : in(in), out(out) {}

    // Passes lines (comments unread as keywords) until `want` with `number`,
    // stopping at a Zone line when `stopzone`; true when found.
    bool search(std::string_view want, int number, bool stopzone)
    {
        while (take()) {
            if (line[0] == ';') {
                continue;
            }
            if (iskey(line, want) && numberof(line) == number) {
                return true;
            }
            if (stopzone && iskey(line, "Zone")) {
                return false;
            }
        }
        return false;
    }

    // Writes the current line, then copies up to a line whose keyword is one of
    // the stops (that line stays current) or to the end. Kept lines that follow
    // each other in the reader's buffer go out as one span, written before the
    // reader reads on and moves them.
    void copy(std::string_view stop1, std::string_view stop2)
    {
        std::string_view run = line;
        for (;;) {
            if (!in.buffered(line)) {
                out.write(run);
                run = std::string_view();
                if (!take()) {
                    return;
                }
            }
            if (dropped(line)) {
                out.write(run);
                run = std::string_view();
                continue;
            }
            if (iskey(line, stop1) || iskey(line, stop2)) {
                out.write(run);
                return;
            }
            run = run.empty() ? line : std::string_view(run.data(), run.size() + line.size());
        }
    }

    bool atend() const { return ended; }
    bool failed() const { return in.failed(); }
    std::string_view current() const { return line; }

private:
    bool take()
    {
        ended = !in.next(line);
        return !ended;
    }
    linereader& in;
    result& out;
    std::string_view line;
    bool ended = false;
};

int absent(const char* text, int number)
{
    umsg(text, std::to_string(number));
    return -1;
}

// Zone reduction, or region reduction when `region` is above 0.
int body(walker& w)
{
    if (!w.search("Zone", zone, false)) {
        return w.failed() ? -1 : absent("Zone absente de la nodelist:", zone);
    }
    if (region <= 0) {
        w.copy("Zone", "Zone");
        return w.failed() ? -1 : 0;
    }
    w.copy("Region", "Zone");  // the head: the zone's lines before its first region
    bool found = !w.atend() && iskey(w.current(), "Region");
    if (found && numberof(w.current()) != region) {
        found = w.search("Region", region, true);
    }
    if (!found) {
        return w.failed() ? -1 : absent("Region absente de la nodelist:", region);
    }
    w.copy("Region", "Zone");
    return w.failed() ? -1 : 0;
}

const char* const credit = "Tarnolex, maintenance des nodelists FidoNet";

// What is kept, named for a zone or for a region reduction: "zone_2", "reg_24".
std::string kept(const char* zonename, const char* regionname)
{
    bool reg = region > 0;
    return std::string(reg ? regionname : zonename) + "_" + std::to_string(reg ? region : zone);
}

// The reduced nodelist's name in nnod: reg_<region> or zone_<zone> and the
// input's day number, in the input's directory; 0 or -1.
int redname(const std::string& path)
{
    int day;
    if (!pathday(path, day)) {
        umsg(texts::nodaynumber, path);
        return -1;
    }
    std::size_t slash = path.find_last_of("/\\");  // either separator ends the directory
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    nnod = numbered(dir, kept("zone", "reg"), day);
    return 0;
}

// The reduced nodelist's first line, stating `crc` in five digits.
std::string firstline(const heading& h, unsigned crc)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05u", crc);
    std::string domain = h.network + "_" + kept("Zone", "Region");
    return ";A " + domain + " Nodelist" + h.remainder + ": " + digits + "\r\n";
}

// Reads the input's first line into `h` and writes the four header lines,
// the first with the placeholder 12345; 0 or -1.
int header(linereader& in, const std::string& path, result& out, heading& h)
{
    std::string_view line;
    bool got = in.next(line);
    if (in.failed()) {
        return -1;
    }
    if (!got || !parsehead(line, h)) {
        umsg("Entete de nodelist invalide:", path);
        return -1;
    }
    umsg("Reseau:", h.network);
    out.write(firstline(h, 12345));
    out.write(";A Reduced Nodelist generated by Tarnolex v1.00\r\n");
    out.write(std::string(";A ") + credit + "\r\n");
    out.write(";\r\n");
    return 0;
}

// Writes the CRC of everything written over the placeholder: the first line
// keeps its length, no other byte changes; 0 or -1.
int patchcrc(result& out, const heading& h)
{
    fcrc = out.crc.value();
    return out.file.patch(0, firstline(h, fcrc));
}

}  // namespace

bool headnetwork(std::string_view line, std::string& network)
{
    heading h;
    if (!parsehead(line, h)) {
        return false;
    }
    network = h.network;
    return true;
}

int reduct(const std::string& path)
{
    linereader in;
    result out;
    if (startproduct(
            path, in, [&] { return redname(path); }, "Generation de la nodelist reduite", out.file) != 0) {
        return -1;
    }
    nnod = out.file.finalname();
    heading h;
    walker w(in, out);
    if (header(in, path, out, h) != 0 || body(w) != 0) {
        return -1;
    }
    out.write("\x1A");
    if (patchcrc(out, h) != 0 || out.file.commit() != 0) {
        return -1;
    }
    umsg("Nodelist reduite generee avec succes", "");
    if (pckflag == 1 && !out.file.unchanged()) {
        packfile(nnod);
    }
    return 0;
}

}  // namespace tarnolex
