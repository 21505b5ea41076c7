// The walk through a nodelist that makes binkd's node lines: the whole lines
// that the reader holds are looked at 64 bytes at a time, in its own buffer;
// only the lines that can move the place or hold IBN are read.
#include "binkdwalk.h"

#include "binkdfast.h"
#include "binkdnode.h"
#include "linereader.h"
#include "listwork.h"
#include "nodes.h"
#include "nodework.h"
#include "outfile.h"
#include "textline.h"

namespace tarnolex {

namespace {

// What the walk through a block of lines carries from line to line.
struct walk {
    nodeplace at;
    node n;
    std::string text;  // the file's lines not yet written
    const std::string* domain = nullptr;
    long count = 0;  // node lines
};

// What binkd's file says for one line of the list (line end removed),
// appended to the walk's text; `ibn` whether "IBN" may be on it. A line
// without it moves the place at most; one with it in a usual form is written
// without the node model's full reading (binkd's file needs no line number).
// False at the list's end mark.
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
    if (!fastbinkd(w.text, line, w.at.zone, w.at.net, number, *w.domain, wrote)) {
        w.at = was;
        wrote = parseline(line, 0, w.at, w.n) == linekind::node && binkdnode(w.text, w.n, *w.domain);
    }
    w.count += wrote ? 1 : 0;
    return true;
}

// The IBN starts among the bytes of `tail` (fewer than 66, the last of a
// block), as ibnmask gives them for its first 64.
std::uint64_t tailmask(std::string_view tail)
{
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 64 && i + 2 < tail.size(); ++i) {
        mask |= hasibn(tail.substr(i, 3)) ? std::uint64_t(1) << i : 0;
    }
    return mask;
}

// Passes over the whole lines of `span` (it ends with a line feed, or is the
// list's last line) 64 bytes at a time, looking only at the lines that can
// matter: those that do not open with ',' (headings, comments, Pvt, Down,
// Hold, the end mark) and those that hold "IBN". The bytes passed over: all
// of them, or those before the end mark (then `more` is false).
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
            if ((hit || p[start] != ',') && !binkdline(chomp(span.substr(start, end - start)), hit, w)) {
                more = false;
                return start;
            }
            hit = false;
            start = end;
        }
        hit = hit || ibn != 0;
    }
    if (start < span.size() && (hit || p[start] != ',') && !binkdline(chomp(span.substr(start)), hit, w)) {
        more = false;
        return start;
    }
    return span.size();
}

// The walk over the blocks as the reader holds them; a line over two blocks
// is taken alone.
void alone(linereader& in, walk& w, outfile& out, bool more)
{
    std::string_view line;
    while (more) {
        std::string_view ahead = in.ahead();
        std::size_t cut = ahead.rfind('\n');
        if (cut != std::string_view::npos) {
            in.skip(passlines(ahead.substr(0, cut + 1), w, more));
        } else if (in.next(line)) {
            passlines(line, w, more);
        } else {
            break;
        }
        if (w.text.size() >= blocksize) {
            out.write(w.text);
            w.text.clear();
        }
    }
    out.write(w.text);
    w.text.clear();
}

// The lines of a piece made into binkd's lines: the piece's own walk.
void binkdpiece(piece& p, const std::string& domain)
{
    walk w;
    w.domain = &domain;
    w.at = p.at;
    bool more = true;
    passlines(p.view, w, more);
    p.out.add(w.text);
    p.counts[0] = w.count;
}

}  // namespace

int binkdwalk(linereader& in, std::string_view first, outfile& out, const std::string& domain, long& count)
{
    walk w;
    w.domain = &domain;
    bool more = binkdline(chomp(first), hasibn(first), w);
    out.write(w.text);
    w.text.clear();
    count = w.count;
    std::int64_t lines = 1;
    listleft left = !more ? listleft::none
                          : listwork(
                                in, lines, w.at, [&domain](piece& p) { binkdpiece(p, domain); },
                                [&](piece& p) {
                                    out.write(p.out.text());
                                    count += p.counts[0];
                                },
                                8);
    if (left == listleft::rest) {
        w.count = 0;
        alone(in, w, out, more);
        count += w.count;
    }
    return in.failed() ? -1 : 0;
}

}  // namespace tarnolex
