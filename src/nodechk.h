// Tarnolex: the check of a nodelist's entries: each finding with its line
// and rule, the defects that make the list wrong for a mailer apart from the
// notes, in memory that does not grow with the list's length.
#ifndef TARNOLEX_NODECHK_H
#define TARNOLEX_NODECHK_H

#include "crcverify.h"
#include "nodes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// One finding of the check.
struct chkfinding {
    std::int64_t line;
    rule what;
    std::string address;  // the node's, "" for a line that is no node
    std::string text;     // what it is about, in words
};

// What a line breaks by itself, read at place `at` (moved on as parseline
// does) into `n`: the findings of its parse, a comment line too long. Each
// goes to `say`; the number of defects and notes is added to `counts`.
void linefindings(std::string_view line, std::int64_t lineno, nodeplace& at, node& n,
                  const std::function<void(const chkfinding&)>& say, std::int64_t counts[2]);

// The same address twice, seen in the list's order. Memory: a bitmap of the
// node numbers of the current net, and one of the nets seen per zone.
class dupcheck {
public:
    // A Zone, Region or Host line: whether its net was seen before.
    bool heading(int zone, int net);
    // A node of the current net: whether its number was seen before in it.
    bool node(int number);

private:
    std::vector<std::uint64_t> numbers;              // the current net's node numbers
    std::map<int, std::vector<std::uint64_t>> nets;  // per zone, the nets seen
};
// The finding of an address seen twice, on line `line`.
chkfinding dupfinding(std::int64_t line, int zone, int net, int number, bool heading);

// The check, fed the lines of a file in order.
class nodecheck {
public:
    explicit nodecheck(std::function<void(const chkfinding&)> report) : say(std::move(report)) {}
    // Takes the next line of the file, line end included; false once the
    // list has ended (the 0x1A mark): the lines after it are not read.
    bool feed(std::string_view raw);
    // The part of feed() that needs the lines before: the CRC, the same
    // address twice. With it, linefindings() can check the lines elsewhere.
    bool ordered(std::string_view raw);
    // Takes the next `lines` whole lines, whose places and addresses are
    // checked elsewhere: only the CRC reads them.
    void whole(std::string_view bytes, std::int64_t lines);
    // The same for lines whose CRC was folded elsewhere.
    void whole(std::string_view bytes, std::int64_t lines, const crcpart& part);
    // The place that the next line is at, as ordered() reads it.
    const nodeplace& where() const { return placed; }
    // The end of the file: the CRC is checked.
    void finish();
    std::int64_t defects = 0, notes = 0, nodes = 0;

private:
    void found(rule r, const std::string& address, const std::string& text);
    void place(std::string_view line, int number);
    std::function<void(const chkfinding&)> say;
    std::int64_t lineno = 0;
    std::string first;  // the first line, line end kept
    crcstream crc;
    nodeplace at, placed;  // the place of the lines read whole, and of those only placed
    node n;
    dupcheck dups;
    bool ended = false;
};

// The finding as the check shows it: "ligne 290 (1:102/260): defaut ina-colle: ...".
std::string chkline(const chkfinding& f);
// Checks a nodelist: its findings on the console, then a summary line; 0
// when it has nothing but notes, -1 when it has a defect or cannot be read.
int chknodes(const std::string& path);

}  // namespace tarnolex

#endif
