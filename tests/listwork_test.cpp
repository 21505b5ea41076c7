// The list worked on in pieces by several processors: every line given once,
// in order, with its number and place, held against a plain walk line by line,
// on lists that cross many blocks, end early, end without a line feed, hold a
// line longer than a block, or come through a pipe.
#include "harness.h"
#include "linereader.h"
#include "listwork.h"
#include "nodes.h"
#include "nodework.h"
#include "textline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

using namespace tarnolex;

namespace {

// What a line says of itself: its number, the place it is at, its bytes.
void record(std::string& out, std::int64_t lineno, const nodeplace& at, std::string_view raw)
{
    out += std::to_string(lineno) + " " + std::to_string(at.zone) + ":" + std::to_string(at.net) + " r" +
           std::to_string(at.region) + " h" + std::to_string(at.hub) + " " + std::string(raw);
    if (raw.empty() || raw.back() != '\n') {
        out += "|\n";
    }
}

// Walks whole lines from `at`, recording each with the place before it; false at the end mark.
bool walklines(std::string& out, std::string_view bytes, std::int64_t& lineno, nodeplace& at)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t nl = bytes.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
        std::string_view raw = bytes.substr(pos, end - pos);
        pos = end;
        record(out, ++lineno, at, raw);
        int number = 0;
        if (placeline(chomp(raw), at, number) == linekind::end) {
            return false;
        }
    }
    return true;
}

// The plain walk of the whole text, after its first `skip` lines.
std::string model(const std::string& text, int skip)
{
    std::string out, ignored;
    std::int64_t lineno = 0;
    nodeplace at;
    std::size_t from = 0;
    for (int i = 0; i < skip; ++i) {
        std::size_t nl = text.find('\n', from);
        walklines(ignored, std::string_view(text).substr(from, nl + 1 - from), lineno, at);
        from = nl + 1;
    }
    walklines(out, std::string_view(text).substr(from), lineno, at);
    return out;
}

// What listwork gives, then the caller's own walk of what it leaves; `rest`
// the number of the first line left (0 for none).
std::string worked(const std::string& path, int skip, std::int64_t* rest = nullptr)
{
    linereader in;
    EXPECT_EQ(in.open(path), 0);
    std::string_view line, ignored;
    std::string skipped;
    std::int64_t lines = 0;
    nodeplace at;
    for (int i = 0; i < skip && in.next(line); ++i) {
        walklines(skipped, line, lines, at);
    }
    std::string out;
    listleft left = listwork(
        in, lines, at,
        [](piece& p) {
            std::int64_t lineno = p.first - 1;
            nodeplace place = p.at;
            std::string text;
            walklines(text, p.view, lineno, place);
            p.out.add(text);
            p.counts[0] = lineno - (p.first - 1);
        },
        [&](piece& p) {
            EXPECT_EQ(p.counts[0], p.count);
            out += p.out.text();
        },
        4);
    EXPECT_NE(left, listleft::failed);
    if (rest != nullptr) {
        *rest = left == listleft::rest ? lines + 1 : 0;
    }
    if (left == listleft::rest) {
        while (in.next(line) && walklines(out, line, lines, at)) {
        }
    }
    return out;
}

// A list of nets, hubs, regions and zones in many forms, about `bytes` long.
std::string makelist(std::mt19937& rnd, std::size_t bytes)
{
    static const char* const heads[] = {"Zone", "Region", "Host", "Hub",   "ZONE",    "host", "HuB",
                                        "Pvt",  "Hold",   "Down", "Zoned", "Hosting", ""};
    std::string text = ";A Test Nodelist for Friday, January 2, 2026 -- Day number 002 : 12345\r\n";
    while (text.size() < bytes) {
        const char* head = heads[rnd() % 13];
        std::string line = std::string(head) + "," + std::to_string(rnd() % 40000) + ",Some_System,Place,Sysop_" +
                           std::string(rnd() % 90, 'x') + ",-Unpublished-,300,CM,IBN";
        text += rnd() % 17 == 0 ? ";S a comment" : line;
        text += rnd() % 5 == 0 ? "\n" : "\r\n";
    }
    return text;
}

struct listcase {
    const char* what;
    std::size_t bytes;
    int skip;               // lines read before listwork
    std::size_t endmark;    // where a line of the end mark goes in, 0 for none
    std::size_t longline;   // where a long line goes in
    std::size_t longbytes;  // its length, 0 for none: over two blocks, the rest is left
    bool nofeed;            // the last line without a line feed
};

const listcase cases[] = {
    {"one line", 10, 0, 0, 0, 0, false},
    {"many blocks", 700000, 0, 0, 0, 0, false},
    {"after the first line", 700000, 1, 0, 0, 0, false},
    {"end mark inside", 700000, 1, 300000, 0, 0, false},
    {"end mark first", 700000, 1, 80, 0, 0, false},
    {"no last line feed", 500000, 1, 0, 0, 0, true},
    {"a line over one block", 700000, 1, 0, 400000, 100000, false},
    {"long line inside", 700000, 1, 0, 400000, 200000, false},
    {"long line first", 400000, 1, 0, 80, 200000, false},
    {"long line last", 400000, 1, 0, 399000, 200000, true},
};

}  // namespace

TEST(listwork, gives_every_line_once_in_order_with_its_place)
{
    harness::sandbox box;
    std::mt19937 rnd(7);
    for (const listcase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = makelist(rnd, c.bytes);
        if (c.endmark > 0) {
            std::size_t at = text.find('\n', c.endmark) + 1;
            text.insert(at, "\x1A\r\nHost,5,after_the_end\r\n");
        }
        std::int64_t longat = 0;  // the long line's number
        if (c.longbytes > 0) {
            std::size_t at = text.find('\n', std::min(c.longline, text.size() - 1));
            at = at == std::string::npos ? text.size() : at + 1;
            text.insert(at, "Host,77," + std::string(c.longbytes, 'L') + "\r\n");
            longat = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
        }
        if (c.nofeed) {
            text += "Host,9,no_line_feed";
        }
        box.write("nodelist.002", text);
        std::int64_t rest = -1;
        EXPECT_EQ(worked(box.path("nodelist.002"), c.skip, &rest), model(text, c.skip));
        // a line over two blocks: the lines from its block on are left, none well before it
        if (c.longbytes >= 200000) {
            EXPECT_LE(rest, longat);
            EXPECT_GE(rest, std::max<std::int64_t>(c.skip + 1, longat - 1000));
        } else {
            EXPECT_EQ(rest, 0);
        }
    }
}

TEST(listwork, leaves_a_pipe_to_the_caller)
{
    harness::sandbox box;
    std::mt19937 rnd(11);
    std::string text = makelist(rnd, 200000);
    std::string fifo = box.path("nodelist.002");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // opened here, so that the reader never finds the pipe without a writer;
    // more than the pipe holds, so that the reader is there before it closes
    int fd = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size();) {
            ssize_t k = ::write(fd, text.data() + at, text.size() - at);
            at += k > 0 ? static_cast<std::size_t>(k) : 0;
        }
        ::close(fd);
    });
    std::int64_t rest = -1;
    std::string got = worked(fifo, 1, &rest);
    writer.join();
    EXPECT_EQ(rest, 2);
    EXPECT_EQ(got, model(text, 1));
}
