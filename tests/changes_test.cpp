// -chg: what changed between two nodelists, against a comparison of the two
// lists written here apart from the program, on real weeks.
#include "changes.h"
#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- the comparison, written once more here ----------------------------------

// Each node line of a list (line end removed) by address, in the order of the
// lines; the address from the Zone, Region and Host lines before it.
std::map<std::string, std::vector<std::string>> bynode(const std::string& list)
{
    std::map<std::string, std::vector<std::string>> out;
    int zone = 0, net = 0;
    for (std::string line : harness::splitlines(list)) {
        // Both CR and LF are stripped so that a line ended by LF alone equals the same line ended
        // by CRLF: a changed line end is not a changed node.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        // Whatever follows the end mark is no part of the list, so text there that differs between
        // two lists gives no expected change.
        if (line[0] == '\x1A') {
            break;
        }
        // An ordinary node line starts with its comma, so its key is empty; Down, Pvt or Hub also
        // fall through as plain nodes, since they do not alter the net.
        std::string key = line.substr(0, line.find(','));
        // atoi stops at the comma after the number. In a line without a comma, npos + 1 wraps to 0
        // and the reading starts at the line's first character.
        int num = std::atoi(line.c_str() + line.find(',') + 1);
        bool heading = key == "Zone" || key == "Region" || key == "Host";
        // Zone and net must be brought up to date before the address is built, since a heading's
        // address uses its own number. A Zone line sets both: after "Zone,21", a node ",1" is
        // 21:21/1; after a further "Host,2", which is itself 21:2/0, the next ",1" is 21:2/1.
        zone = key == "Zone" ? num : zone;
        net = heading ? num : net;
        std::string addr = std::to_string(zone) + ":" + std::to_string(net) + "/" +
                           std::to_string(heading ? 0 : num);
        // An address can hold several lines: "Zone,21" and "Region,21" both come out as 21:21/0.
        // Their order in the vector is the order of the list, which expected() needs to pair them.
        out[addr].push_back(line);
    }
    return out;
}

// What -chg must say about nodes added and removed, one line each, and the
// addresses of the nodes changed (once per pair), both sorted.
void expected(const std::string& oldlist, const std::string& newlist, std::vector<std::string>& sides,
              std::vector<std::string>& changed)
{
    auto a = bynode(oldlist), b = bynode(newlist);
    std::vector<std::string> all;
    for (const auto& [k, v] : a) {
        all.push_back(k);
    }
    for (const auto& [k, v] : b) {
        all.push_back(k);
    }
    // The union of both lists' addresses, each once; an address present in both would otherwise be
    // compared twice and its changes doubled.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const std::string& k : all) {
        // The [] of the map creates an empty vector for an address the list lacks, so a node found
        // on one side only needs no case of its own: the loop sees zero lines on the other side.
        const std::vector<std::string>& o = a[k];
        const std::vector<std::string>& n = b[k];
        // Lines under one address are paired by position. With two old lines and one new one, the
        // first two are compared and the second old line counts as removed, even if its text
        // equals the new line.
        for (std::size_t i = 0; i < std::max(o.size(), n.size()); ++i) {
            if (i >= n.size()) {
                sides.push_back("supprime " + k + ": " + o[i]);
            } else if (i >= o.size()) {
                sides.push_back("ajoute " + k + ": " + n[i]);
            } else if (o[i] != n[i]) {
                // The address goes in once for each differing pair, however many fields differ, so
                // an address with two changed pairs stands here twice.
                changed.push_back(k);
            }
        }
    }
    // said() and the sink of the many-blocks test sort their results too, so these comparisons
    // check what is reported and how often, not in which order.
    std::sort(sides.begin(), sides.end());
    std::sort(changed.begin(), changed.end());
}

// The console lines of a -chg run after the banner and its "Commande" line,
// split into those of nodes added or removed and the addresses changed (each
// once per node: a node's field lines follow each other), both sorted.
void said(const std::string& console, std::vector<std::string>& sides, std::vector<std::string>& changed,
          std::string& summary)
{
    std::string last;
    for (std::string line : harness::splitlines(console)) {
        // Drops the newline, which splitlines leaves on the line; without that no line would equal
        // those built by expected().
        line.pop_back();
        if (line.rfind("ajoute ", 0) == 0 || line.rfind("supprime ", 0) == 0) {
            sides.push_back(line);
            // An added or removed line ends the run of field lines, so a change line after it
            // counts anew even at the same address.
            last.clear();
        } else if (line.rfind("change ", 0) == 0) {
            // The address runs from just after "change " (7 characters) to the next space. In
            // "change 21:21/0 IBN (IP): IBN -> IBN:24556" that space is at 14, so 14 - 7 = 7
            // characters are taken: "21:21/0".
            std::string addr = line.substr(7, line.find(' ', 7) - 7);
            if (addr != last) {
                changed.push_back(addr);
            }
            last = addr;
        } else if (line.rfind("Changements: ", 0) == 0) {
            // 13 is the length of "Changements: "; what remains is the bare count text that the
            // cases give. Without such a line the caller's summary stays as it was.
            summary = line.substr(13);
        }
    }
    std::sort(sides.begin(), sides.end());
    std::sort(changed.begin(), changed.end());
}

// Checks each pair of lists in two ways: the summary against counts fixed in the table, and the
// nodes against expected(), which works from the same two files. A mistake shared by both
// comparisons would still have to match the fixed counts.
TEST(chg, real_weeks_against_a_comparison_of_their_lines)
{
    struct Case {
        const char* old;
        const char* now;
        const char* summary;
    };
    // The second pair goes from day 362 to day 003, across the end of a year, so the older list
    // has the higher number; the order of the arguments, not the extension, says which is old.
    const Case cases[] = {
        {"othernets/fsxnet_2020/FSXNET.143", "othernets/fsxnet_2020/FSXNET.150",
         "2 ajoutes, 5 supprimes, 5 changes (4 en IP)"},
        {"fidonet/1996-1997_fidonet-nodepatch/nodelist.362", "fidonet/1996-1997_fidonet-nodepatch/nodelist.003",
         "49 ajoutes, 165 supprimes, 303 changes (0 en IP)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
        sb.copy(harness::realdata(c.old), "old");
        sb.copy(harness::realdata(c.now), "new");
        harness::result r = sb.run({"-chg", "old", "new"});
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> sides, changed, wantsides, wantchanged;
        std::string summary;
        said(harness::afterbanner(r), sides, changed, summary);
        expected(sb.read("old"), sb.read("new"), wantsides, wantchanged);
        EXPECT_EQ(summary, c.summary);
        EXPECT_EQ(sides, wantsides);
        EXPECT_EQ(changed, wantchanged);
        // The log is compared whole: it holds the command and the summary, and no line for each
        // change, however many the console shows.
        EXPECT_EQ(harness::stamps(r.log),
                  harness::header + (harness::command("-chg") + harness::msg("Changements:", c.summary)).log());
    }
}

// Ties the manual to the program: a change in the wording or order of the -chg output fails here
// until the example in TARNOLEX.DOC is brought in line.
TEST(chg, the_week_of_fsxnet_as_the_manual_shows_it)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    sb.copy(harness::realdata("othernets/fsxnet_2020/FSXNET.143"), "FSXNET.143");
    sb.copy(harness::realdata("othernets/fsxnet_2020/FSXNET.150"), "FSXNET.150");
    harness::result r = sb.run({"-chg", "FSXNET.143", "FSXNET.150"});
    std::string doc = harness::slurp(std::string(TARNOLEX_SOURCE_DIR) + "/TARNOLEX.DOC");
    std::size_t from = doc.find("    $ tarnolex -chg FSXNET.143 FSXNET.150\n");
    ASSERT_NE(from, std::string::npos);
    // Steps past the command line itself, which is part of the manual's example but not of the
    // program's output.
    from = doc.find('\n', from) + 1;
    std::string quoted;
    // The quoted output goes on as long as lines start with four spaces; the first line without
    // that indent, an empty one included, ends it.
    for (std::size_t at = from; doc.compare(at, 4, "    ") == 0;) {
        std::size_t nl = doc.find('\n', at);
        // Takes the line without its four-space indent but with its newline. For a line at 100
        // whose newline is at 120, that is 17 characters from 104 on.
        quoted += doc.substr(at + 4, nl + 1 - at - 4);
        at = nl + 1;
    }
    EXPECT_EQ(harness::shown(harness::afterbanner(r)), quoted);
}

TEST(fielddiff, the_fields_that_differ_and_the_ip_ones_marked)
{
    struct Case {
        const char* old;
        const char* now;
        std::vector<tarnolex::fieldchange> want;
    };
    // The order in want counts, since results are compared by index: name, sysop, flags, the IP
    // flags, then user_flags. Flags of one IP name form a single field whatever their case, and
    // swapping them is a change. Only a flag that is exactly "U" opens the user flags, so UNEC and
    // UFAX stay in flags. Numbers differ as text: 3 against 03. When the lines differ but no field
    // does, as with ",300,CM" and ",300,,CM", one "line" entry carries both.
    const Case cases[] = {
        {",165,A,B,C,-Unpublished-,300,CM,INA:x.example,IBN",
         ",165,A,B,C,-Unpublished-,300,CM,INA:x.example,IBN,ITN:10023",
         {{"ITN", "", "ITN:10023", true}}},
        {"Down,135,A,B,C,-Unpublished-,300,CM,IBN",
         ",135,A,B,C,-Unpublished-,300,CM,IBN",
         {{"keyword", "Down", "", false}}},
        {",1,Old_Name,B,Sysop_One,1-2-3,9600,CM,XA,IBN:a.example,IBN:b.example,U,ENC",
         ",1,New_Name,B,Sysop_Two,1-2-3,9600,XA,CM,IBN:b.example,ibn:a.example,INO4,U,ENC,CDP",
         {{"name", "Old_Name", "New_Name", false},
          {"sysop", "Sysop_One", "Sysop_Two", false},
          {"flags", "CM,XA", "XA,CM", false},
          {"IBN", "IBN:a.example,IBN:b.example", "IBN:b.example,ibn:a.example", true},
          {"INO4", "", "INO4", true},
          {"user_flags", "U,ENC", "U,ENC,CDP", false}}},
        {",2,A,B,C,-Unpublished-,300,CM,UNEC",
         ",2,A,B,C,-Unpublished-,300,CM,UNEC,UFAX",
         {{"flags", "CM,UNEC", "CM,UNEC,UFAX", false}}},
        {",3,A,B,C,-Unpublished-,300", ",03,A,B,C,-Unpublished-,300,,", {{"number", "3", "03", false}}},
        {",5,A,B,C,-Unpublished-,300,ITN:60177,U",
         ",5,A,B,C,-Unpublished-,300,ITN:60177",
         {{"user_flags", "U", "", false}}},
        {",6,A,B,C,-Unpublished-,300,CM",
         ",6,A,B,C,-Unpublished-,300,,CM",
         {{"line", ",6,A,B,C,-Unpublished-,300,CM", ",6,A,B,C,-Unpublished-,300,,CM", false}}},
        {",4,A,B,C,-Unpublished-,300,MO", ",4,A,B,C,-Unpublished-,300,MO", {}},
    };
    // Lines over 64 KiB are taken apart a field at a time, shorter ones at
    // once: empty flags (which no field holds) make them long, the same.
    for (std::string pad : {std::string(), std::string(70000, ',')}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.now) + (pad.empty() ? "" : " (long)"));
            std::vector<tarnolex::fieldchange> got = tarnolex::fielddiff(c.old + pad, c.now + pad);
            // Must stop the case on a wrong count, since the loop below indexes want by the
            // positions of got.
            ASSERT_EQ(got.size(), c.want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // A "line" entry holds the raw line, so the commas of the padding come back in it;
                // other fields skip empty flags and stay as in the table.
                std::string more = got[i].field == "line" ? pad : "";
                EXPECT_EQ(got[i].field, c.want[i].field);
                EXPECT_EQ(got[i].old, c.want[i].old + more);
                EXPECT_EQ(got[i].now, c.want[i].now + more);
                EXPECT_EQ(got[i].ip, c.want[i].ip);
            }
        }
    }
}

// A list of zone 21 with these lines after its Zone line.
std::string zone21(const std::string& lines)
{
    return ";A fsxNet Nodelist for Friday, May 29, 2020 -- Day number 150 : 12345\r\n"
           "Zone,21,fsxNet_ZC,Dunedin,Paul,-Unpublished-,300,ICM,IBN\r\n" +
           lines + "\x1A";
}

// The Zone and Region lines share 21:21/0. Paired by position, Zone meets an equal Zone and Region
// meets the Region that gained a port, which makes one change. The added 21:2/0 is told first
// although its line is the last of the new list: the report follows the addresses.
TEST(chg, an_address_listed_twice_is_paired_in_the_order_of_its_lines)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    sb.write("old",
             zone21("Region,21,RC,Dunedin,Paul,-Unpublished-,300,ICM,IBN\r\n,1,One,X,Y,-Unpublished-,300\r\n"));
    sb.write("new",
             zone21("Region,21,RC,Dunedin,Paul,-Unpublished-,300,ICM,IBN:24556\r\n,1,One,X,Y,-Unpublished-,300\r\n"
                    "Host,2,Net,X,Y,-Unpublished-,300\r\n"));
    harness::result r = sb.run({"-chg", "old", "new"});
    EXPECT_EQ(harness::afterbanner(r), expected::command +
                                           " -chg\n"
                                           "ajoute 21:2/0: Host,2,Net,X,Y,-Unpublished-,300\n"
                                           "change 21:21/0 IBN (IP): IBN -> IBN:24556\n"
                                           "Changements: 1 ajoutes, 0 supprimes, 1 changes (1 en IP)\n");
    EXPECT_EQ(r.status, 0);
}

// A comparison of the bare text would see one changed Host line. Addresses hang on the heading
// above, so net 4 loses three nodes (the Host as /0, then /1 and /2) and net 5 gains three.
TEST(chg, a_net_renumbered_moves_each_of_its_nodes_though_their_lines_stay)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    // Both nets hold the very same node lines, so only the Host line above can tell them apart;
    // net 3, left alone, must give no output.
    const std::string nodes = ",1,One,X,Y,-Unpublished-,300\r\n,2,Two,X,Y,-Unpublished-,300\r\n";
    sb.write("old", zone21("Host,3,Net,X,Y,-Unpublished-,300\r\n" + nodes +
                           "Host,4,Net,X,Y,-Unpublished-,300\r\n" + nodes));
    sb.write("new", zone21("Host,3,Net,X,Y,-Unpublished-,300\r\n" + nodes +
                           "Host,5,Net,X,Y,-Unpublished-,300\r\n" + nodes));
    harness::result r = sb.run({"-chg", "old", "new"});
    EXPECT_EQ(harness::afterbanner(r), expected::command +
                                           " -chg\n"
                                           "supprime 21:4/0: Host,4,Net,X,Y,-Unpublished-,300\n"
                                           "supprime 21:4/1: ,1,One,X,Y,-Unpublished-,300\n"
                                           "supprime 21:4/2: ,2,Two,X,Y,-Unpublished-,300\n"
                                           "ajoute 21:5/0: Host,5,Net,X,Y,-Unpublished-,300\n"
                                           "ajoute 21:5/1: ,1,One,X,Y,-Unpublished-,300\n"
                                           "ajoute 21:5/2: ,2,Two,X,Y,-Unpublished-,300\n"
                                           "Changements: 3 ajoutes, 3 supprimes, 0 changes (0 en IP)\n");
}

TEST(chg, json_one_object_per_change_beside_the_new_list)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    sb.copy(harness::realdata("othernets/fsxnet_2020/FSXNET.143"), "FSXNET.143");
    sb.copy(harness::realdata("othernets/fsxnet_2020/FSXNET.150"), "FSXNET.150");
    harness::result r = sb.run({"-chg", "json", "FSXNET.143", "FSXNET.150"});
    harness::expectrun(r, 0,
                       harness::command("-chg") + harness::msg(expected::changesfile, "FSXNET.150.changes.json") +
                           harness::msg("Changements:", "2 ajoutes, 5 supprimes, 5 changes (4 en IP)"));
    std::vector<std::string> lines = harness::splitlines(sb.read("FSXNET.150.changes.json"));
    // One object a line: 2 added + 5 removed + 5 changed = 12, as in the summary.
    ASSERT_EQ(lines.size(), 12u);
    // A changed node carries its line number in each list, here 204 and 201, as lines above it
    // came and went.
    EXPECT_EQ(lines[4],
              "{\"change\":\"changed\",\"address\":\"21:1/165\",\"old_line\":204,\"old\":"
              "\",165,The_Underground_BBS,Carmel_USA,Doug_Cooper,-Unpublished-,300,CM,INA:theunderground.us,"
              "IBN\",\"line\":201,\"new\":\",165,The_Underground_BBS,Carmel_USA,Doug_Cooper,-Unpublished-,300,"
              "CM,INA:theunderground.us,IBN,ITN:10023\",\"ip\":true,\"fields\":[{\"field\":\"ITN\",\"ip\":"
              "true,\"old\":\"\",\"new\":\"ITN:10023\"}]}\n");
    // A removed node has no place in the new list, so its object has neither "line", "new" nor
    // "fields".
    EXPECT_EQ(lines[0], "{\"change\":\"removed\",\"address\":\"21:1/108\",\"old_line\":148,\"old\":\"Pvt,108,"
                        "Sector_7_BBS,Philedelphia_USA,James_Coyle,-Unpublished-,300\"}\n");
    EXPECT_EQ(harness::afterbanner(r).find("supprime "), std::string::npos);  // the changes go to the file alone
}

// The two names read the same once written as UTF-8, yet the node counts as changed: lines are
// compared by their bytes, and the conversion touches only what is written. Hence the equal "old"
// and "new" in the expected object.
TEST(chg, json_a_long_line_in_utf8_or_in_code_page_437_comes_out_whole_in_utf8)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    std::string utf8, cp437;
    for (int i = 0; i < 20000; ++i) {
        // 20000 letters make a name of 40000 bytes in UTF-8 but of 20000 in code page 437, so the
        // two sides are cut at different letters.
        utf8 += "\xC3\xA9";  // e acute, two bytes, cut across the pieces written
        cp437 += "\x82";     // the same letter in code page 437
    }
    const std::string tail = ",X,Y,-Unpublished-,300";
    // No Region or Host line precedes the node, so it takes its net from the Zone line: 21:21/1.
    sb.write("old", zone21(",1," + utf8 + tail + "\r\n"));
    sb.write("new", zone21(",1," + cp437 + tail + "\r\n"));
    harness::result r = sb.run({"-chg", "json", "old", "new"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read("new.changes.json"),
              "{\"change\":\"changed\",\"address\":\"21:21/1\",\"old_line\":3,\"old\":\",1," + utf8 + tail +
                  "\",\"line\":3,\"new\":\",1," + utf8 + tail +
                  "\",\"ip\":false,\"fields\":[{\"field\":\"name\",\"ip\":false,\"old\":\"" + utf8 +
                  "\",\"new\":\"" + utf8 + "\"}]}\n");
}

TEST(chg, a_list_missing_or_an_argument_short_is_said_and_fails)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        harness::says msgs;
    };
    // In the last case the output file is announced before the new list is found missing, so its
    // message comes ahead of the failure.
    const Case cases[] = {
        {"one list only", {"-chg", "old"}, harness::msg(expected::twolists, expected::chgusage)},
        {"json and one list", {"-chg", "json", "old"}, harness::msg(expected::twolists, expected::chgusage)},
        {"no such old list",
         {"-chg", "absent", "old"},
         harness::msg(expected::cantopen, "No such file or directory")},
        {"no such new list, json",
         {"-chg", "json", "old", "absent"},
         harness::msg(expected::changesfile, "absent.changes.json") +
             harness::msg(expected::cantopen, "No such file or directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
        sb.write("old", zone21(""));
        harness::result r = sb.run(c.args);
        harness::expectrun(r, 255, harness::command("-chg") + c.msgs);
        // A failed run leaves nothing but its log beside the files put there; the JSON file
        // already announced in the last case must not remain.
        EXPECT_EQ(sb.list(), (std::vector<std::string>{"old", "tarnolex.cfg", "tarnolex.log"}));
    }
}

// Covers long lines that repeat an address, and a short line after them, which must still be read
// at its proper place.
TEST(chg, a_changed_line_longer_than_a_read_block_is_told_whole_on_the_console)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    const std::string before(300000, 'X'), after(300000, 'Y');
    const std::string node = ",1,Long,X,Y,-Unpublished-,300,CM,";
    // Two lines share 21:21/1, and the new list holds them swapped. Pairing by position makes that
    // two changes; matching by text would find none. With the IBN gained by node 2 the total is 3,
    // one of them IP.
    sb.write("old", zone21(node + before + "\r\n" + node + after + "\r\n,2,Short,X,Y,-Unpublished-,300\r\n"));
    sb.write("new", zone21(node + after + "\r\n" + node + before + "\r\n,2,Short,X,Y,-Unpublished-,300,IBN\r\n"));
    harness::result r = sb.run({"-chg", "old", "new"});
    // The long text is a single flag, so it is told with CM in front as the whole "flags" field.
    // "(rien)" stands for a side without the flag.
    EXPECT_EQ(harness::afterbanner(r), expected::command +
                                           " -chg\n"
                                           "change 21:21/1 flags: CM," +
                                           before + " -> CM," + after +
                                           "\n"
                                           "change 21:21/1 flags: CM," +
                                           after + " -> CM," + before +
                                           "\n"
                                           "change 21:21/2 IBN (IP): (rien) -> IBN\n"
                                           "Changements: 0 ajoutes, 0 supprimes, 3 changes (1 en IP)\n");
    EXPECT_EQ(r.status, 0);
}

// A pipe cannot be wound back, so the old text has to be told from what was read the first time;
// the new list is an ordinary file.
TEST(chg, a_long_changed_line_of_a_list_read_from_a_pipe_is_told_whole)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    const std::string node = ",1,Long,X,Y,-Unpublished-,300,CM,";
    const std::string before(5000, 'X'), after(5000, 'Y');
    sb.write("new", zone21(node + after + "\r\n"));
    // The pipe must exist under the name "old" before the program starts, since the program opens
    // it by that name.
    harness::namedpipe pipe(sb, "old");
    // The alarm ends a run that hangs on the pipe after 30 seconds. Death by a signal makes
    // WIFEXITED false, so the test fails instead of waiting for ever.
    harness::running p{harness::start(sb, {"-chg", "old", "new"}, "out.txt", [] { ::alarm(30); })};
    ASSERT_TRUE(pipe.give(zone21(node + before + "\r\n"), p.pid));
    ASSERT_TRUE(harness::waitidle(p.pid, pipe.fd()));  // all read: the end may come
    // A reader meets the end of a pipe only when its writers have closed it; without this close
    // the wait below would last until the alarm.
    pipe.close();
    int status = p.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The run was started in the background with its output in out.txt, so a result is put
    // together by hand for afterbanner().
    EXPECT_EQ(harness::afterbanner({0, sb.read("out.txt"), "", ""}),
              expected::command +
                  " -chg\n"
                  "change 21:21/1 flags: CM," +
                  before + " -> CM," + after +
                  "\n"
                  "Changements: 0 ajoutes, 0 supprimes, 1 changes (0 en IP)\n");
}

// Two lists of many nets over several read blocks, with long lines shared
// and changed, lines changed, dropped and added here and there, a net
// renumbered, a line end changed, and other bytes after each end mark.
void manynets(std::vector<std::string>& old, std::vector<std::string>& now)
{
    // The Zone line has index 1, and the first Region line follows at 2. With 200 nets of 32 lines
    // and four pairs of Region lines, the old list comes to 6410 lines before its end mark.
    old = {";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 12345\r\n",
           "Zone,2,Europe,Mortsel_BE,Sysop,32-1-1,9600,CM\r\n"};
    for (int net = 100; net < 300; ++net) {
        // Nets 100, 150, 200 and 250 are preceded by a Region numbered 10, 15, 20 or 25 and one
        // node of its own, so net numbers do not simply rise through the list.
        if (net % 50 == 0) {
            old.push_back("Region," + std::to_string(net / 10) + ",Reg,Here,Sysop,-Unpublished-,300,CM\r\n");
            old.push_back(",1,Region_Node,Here,Sysop,32-1-5,9600,CM\r\n");
        }
        old.push_back("Host," + std::to_string(net) + ",Net,Here,Sysop,32-1-2,9600,CM\r\n");
        for (int n = 1; n <= 30; ++n) {
            const char* key = n % 7 == 0 ? "Hub" : n % 11 == 0 ? "Pvt" : "";
            // Node 5 of nets 100, 140, 180, 220 and 260 gets a name of 300000 characters, which
            // spreads the list over several blocks and makes single lines longer than one.
            std::string name = n == 5 && net % 40 == 20 ? std::string(300000, 'N') : "Node_" + std::to_string(n);
            old.push_back(key + ("," + std::to_string(n)) + "," + name + ",Here,Sysop,32-1-3,9600,CM,XA\r\n");
        }
        old.push_back(";S a comment between nets\r\n");
    }
    now = old;
    // Runs backwards so that an erase or insert shifts only lines already dealt with: i stays the
    // line's index in the old list, and the remainders below pick the same lines each time. The
    // first three lines are left alone.
    for (std::size_t i = now.size() - 1; i > 2; --i) {
        std::string& l = now[i];
        if (l[0] == ';') {
            continue;
        }
        if (i % 97 == 0 || (l.size() > 1000 && i % 2 == 0) || l.find("Region_Node") != std::string::npos) {
            // Goes in before the CR and LF, the last two characters; appended after them it would
            // form a line of its own.
            l.insert(l.size() - 2, ",IBN");
        } else if (i % 211 == 0) {
            now.erase(now.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (i % 307 == 0) {
            now.insert(now.begin() + static_cast<std::ptrdiff_t>(i), ",900,New,Here,Sysop,32-1-4,9600,CM\r\n");
        } else if (i % 401 == 0) {
            l.erase(l.size() - 2, 1);  // LF alone: the same line
        } else if (l.rfind("Host,160,", 0) == 0) {
            // Replaces the three digits after "Host,", which moves the Host and its 30 nodes from
            // 2:160 to 2:960: 31 removed and 31 added, though one line was edited.
            l.replace(5, 3, "960");
        }
    }
    // The end marks are added after the loop, so its edits cannot touch them.
    old.push_back("\x1A,1,After,The,End,Mark,300\r\n");
    now.push_back("\x1A,2,Something,Else\r\n");
}

TEST(chg, lists_over_many_blocks_give_what_their_lines_say_with_their_line_numbers)
{
    std::vector<std::string> old, now;
    manynets(old, now);
    std::string a, b;
    for (const std::string& l : old) {
        a += l;
    }
    for (const std::string& l : now) {
        b += l;
    }
    harness::sandbox sb;
    sb.write("old", a);
    sb.write("new", b);
    std::vector<std::string> sides, changed, wantsides, wantchanged;
    auto text = [](const std::string& l) { return l.substr(0, l.find_first_of("\r\n")); };
    // Checks each change as it is reported. Line numbers start at 1 and count comment lines too,
    // hence the - 1; at() throws on a number outside the list instead of reading past it.
    auto sink = [&](const tarnolex::change& c) {
        // An added node has no old line and a removed one no new line, so each side is looked up
        // only where it exists.
        if (c.what != tarnolex::change::added) {
            EXPECT_EQ(text(old.at(static_cast<std::size_t>(c.oldline - 1))), c.oldtext);
        }
        if (c.what != tarnolex::change::removed) {
            EXPECT_EQ(text(now.at(static_cast<std::size_t>(c.newline - 1))), c.newtext);
        }
        if (c.what == tarnolex::change::changed) {
            // The sink gets one change for each pair, not for each field, so the addresses match
            // expected() without the folding that said() needs.
            changed.push_back(c.address);
        } else {
            std::string t = tarnolex::changetext(c);
            // changetext() ends its text with a newline, which the lines built by expected() do
            // not have.
            sides.push_back(t.substr(0, t.size() - 1));
        }
    };
    tarnolex::changecount count;
    ASSERT_EQ(tarnolex::listchanges(sb.path("old"), sb.path("new"), sink, count), 0);
    expected(a, b, wantsides, wantchanged);
    std::sort(sides.begin(), sides.end());
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(sides, wantsides);
    EXPECT_EQ(changed, wantchanged);
    // Lower bounds keep the comparison from passing on lists that hardly differ; the 31 nodes of
    // the renumbered net alone are enough for the second.
    EXPECT_GT(count.changed, 50);
    EXPECT_GT(count.added, 30);
}

}  // namespace
