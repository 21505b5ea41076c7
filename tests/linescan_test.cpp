// The quick walk over whole lines: which lines it gives, with which numbers,
// and where it stops, held against a plain line-by-line model.
#include "linescan.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnolex;

namespace {

char lowerc(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

// Whether the line is worth reading, read the plain way.
bool worth(std::string_view line, std::string_view starts, const std::vector<std::string>& texts)
{
    for (char s : starts) {
        if ((line[0] | 0x20) == (s | 0x20)) {
            return true;
        }
    }
    std::string low;
    for (char c : line) {
        low += lowerc(c);
    }
    for (const std::string& t : texts) {
        if (low.find(t) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// What a walk gives: "number:line" for each line visited, then "end N/M"
// (the bytes walked, the lines counted).
std::string walked(std::string_view bytes, std::string_view starts, const std::vector<std::string>& texts,
                   std::int64_t stopat = -1)
{
    linescan scan(starts, texts);
    std::string out;
    std::int64_t lines = 10;
    std::size_t n = scan.walk(bytes, lines, [&](std::string_view l, std::int64_t number) {
        out += std::to_string(number) + ":" + std::string(l);
        return number == stopat;
    });
    return out + "end " + std::to_string(n) + "/" + std::to_string(lines);
}

// The same, line by line.
std::string modelled(std::string_view bytes, std::string_view starts, const std::vector<std::string>& texts,
                     std::int64_t stopat = -1)
{
    std::string out;
    std::int64_t lines = 10;
    std::size_t pos = 0;
    for (std::size_t nl; (nl = bytes.find('\n', pos)) != std::string_view::npos;) {
        std::string_view l = bytes.substr(pos, nl + 1 - pos);
        pos = nl + 1;
        ++lines;
        if (worth(l, starts, texts)) {
            out += std::to_string(lines) + ":" + std::string(l);
            if (lines == stopat) {
                break;
            }
        }
    }
    return out + "end " + std::to_string(pos) + "/" + std::to_string(lines);
}

TEST(linescan, gives_the_lines_worth_reading_and_counts_the_others)
{
    struct Case {
        std::string bytes;
        const char* starts;
        std::vector<std::string> texts;
        const char* want;
    } cases[] = {
        // start bytes in either case; ':' stands for the end mark too
        {",1,a\nHost,2,b\n,3,c\nhub,4,d\n\x1A\n,5,e\n", "h:", {}, "12:Host,2,b\n14:hub,4,d\n15:\x1A\nend 34/16"},
        {"Zone,1,a\n,1,b\n", "z", {}, "11:Zone,1,a\nend 14/12"},
        // a text in any case, at a line's start or end; a line that the
        // bytes do not end is not walked
        {",1,Ward_DOSSCHE\n,2,x\nDossche\n,3,dossch", "", {"dossche"}, "11:,1,Ward_DOSSCHE\n13:Dossche\nend 29/13"},
        // two texts, a text longer than the rest, one that spans a line feed
        {",ab\n,cd\n,abcd\n", "", {"b\n,c", "zzzzzzzzzzzzzzzzzzzzzzzzz"}, "11:,ab\nend 14/13"},
        {",x\xC3\xA9y\n,xey\n", "", {"\xC3\xA9"}, "11:,x\xC3\xA9y\nend 11/12"},
        {"", "h", {}, "end 0/10"},
        {"Host,1", "h", {}, "end 0/10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(walked(c.bytes, c.starts, c.texts), c.want);
    }
}

TEST(linescan, long_blocks_give_what_the_line_by_line_model_gives)
{
    // lines of every length across the blocks the walk compares at once,
    // start bytes and texts at every offset, in either case
    std::mt19937 rng(26);
    const char alphabet[] = ",,,,,,,,abcdeHhZzRr:\x1A_-0123456789 \n\n\r";
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        std::size_t size = rng() % 600;
        for (std::size_t i = 0; i < size; ++i) {
            bytes += alphabet[rng() % (sizeof alphabet - 1)];
            if (rng() % 40 == 0) {
                bytes += (rng() % 2) ? "Bed" : "bEd";
            }
        }
        std::vector<std::string> texts;
        if (round % 3 != 0) {
            texts.push_back("bed");
        }
        if (round % 3 == 2) {
            texts.push_back("9_");
        }
        const char* starts = round % 2 ? "zrh:" : "z";
        std::int64_t stopat = round % 5 == 0 ? 12 + round % 7 : -1;
        SCOPED_TRACE(round);
        EXPECT_EQ(walked(bytes, starts, texts, stopat), modelled(bytes, starts, texts, stopat));
    }
}

TEST(linescan, long_quiet_stretches_count_every_line_feed)
{
    // lines of one length put their line feeds in the same lane of every
    // block: thousands of them before the first line worth reading
    for (std::size_t len : {1, 16, 32, 64, 96}) {
        std::string quiet = std::string(len - 1, ',') + "\n";
        std::string bytes;
        for (int i = 0; i < 9000; ++i) {
            bytes += quiet;
        }
        bytes += "Zone,2,bed\n" + quiet + quiet;
        for (const char* starts : {"z", "zrh:"}) {
            for (const std::vector<std::string>& texts : {std::vector<std::string>{}, {"bed"}}) {
                SCOPED_TRACE(std::to_string(len) + starts);
                EXPECT_EQ(walked(bytes, starts, texts), modelled(bytes, starts, texts));
            }
        }
    }
}

}  // namespace
