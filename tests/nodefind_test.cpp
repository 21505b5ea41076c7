// The lookup of nodes: what WHAT asks for (a table), and end to end on the
// real FidoNet list: an address, a pattern, a host, words, nothing found.
#include "expected.h"
#include "harness.h"
#include "nodefind.h"
#include "nodes.h"

#include <gtest/gtest.h>

namespace {

using harness::command;
using harness::msg;
using tarnolex::nodequery;

// A query in one text: its kind and what it holds.
std::string query(const std::string& what)
{
    nodequery q;
    // false means that the text holds nothing to look for, which the table writes as none.
    if (!tarnolex::parsequery(what, q)) {
        return "none";
    }
    switch (q.what) {
    case nodequery::kind::address:
        return "address " + std::to_string(q.zone) + " " + std::to_string(q.net) + " " + std::to_string(q.number);
    case nodequery::kind::host:
        return "host " + q.host;
    default: {
        std::string s = "words";
        for (const std::string& w : q.words) {
            s += " " + w;
        }
        return s;
    }
    }
}

TEST(parsequery, what_is_looked_for)
{
    struct Case {
        const char* what;
        const char* want;
    } cases[] = {
        {"2:221/10", "address 2 221 10"},
        {"2:221/*", "address 2 221 -1"},
        {"2:221", "address 2 221 -1"},
        {"2:*", "address 2 -1 -1"},
        {"*:*/0", "address -1 -1 0"},
        {"bbs.Example.COM", "host bbs.example.com"},
        {"10.0.0.1", "host 10.0.0.1"},
        {"[2001:DB8::1]", "host 2001:db8::1"},
        {"Ward Dossche", "words ward dossche"},
        {"ward_dossche  BBS", "words ward dossche bbs"},
        {"2:221/x", "words 2:221/x"},
        {"99999:1/1", "words 99999:1/1"},
        {"Mr._Smith", "words mr. smith"},
        {"  _ ", "none"},
        {"", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(query(c.what), c.want);
    }
}

// A sandbox holding the real FidoNet list of day 299.
struct fidonet : harness::sandbox {
    fidonet()
    {
        write("tarnolex.cfg", "");
        // The copy keeps the name NODELIST.299 because searched() expects that name in the
        // message.
        copy(harness::realdata("fidonet/2024_gossiped/NODELIST.299"), "NODELIST.299");
    }
};

harness::says searched()
{
    return command("-find") + msg(expected::searching, "NODELIST.299");
}

harness::says shown(const std::string& block)
{
    harness::says s;
    for (const std::string& l : harness::splitlines(block)) {
        // The last character of each line is its \n and is cut off, so a block has to end in \n or
        // its last line loses a letter.
        s += harness::says(harness::says::how::console, l.substr(0, l.size() - 1));
    }
    return s;
}

// The number of nodes a run says it found, from its last line.
std::string foundcount(const harness::result& r)
{
    std::string log = harness::logged(r);
    // The search runs from the end, so text of the same wording earlier in the log does not count.
    std::size_t at = log.rfind(expected::nodesfound + " ");
    // 16 must be the length of the message plus its blank: a change of its wording changes this
    // number as well. The count is what stands from there to the line end; with at = 0 and the \n
    // at 17, one digit is taken. Without the message the result is empty and equals none of the
    // expected counts.
    return at == std::string::npos ? "" : log.substr(at + 16, log.find('\n', at) - at - 16);
}

TEST(find, an_address_shows_every_field_and_how_to_reach_the_node)
{
    fidonet sb;
    // IBN and IFT name no host, so both take the one of INA, each with the port of its own
    // protocol: 24554 for binkp, 21 for ftp. ENC appears twice, in the flags as they stand and
    // again as the user flag that follows U.
    harness::expectrun(sb.run({"-find", "2:292/854", "NODELIST.299"}), 0,
                       searched() +
                           shown("2:292/854  Many-Glacier (298)\n"
                                 "  Type        : noeud\n"
                                 "  Lieu        : Mortsel B\n"
                                 "  Sysop       : Ward Dossche\n"
                                 "  Telephone   : -Unpublished-\n"
                                 "  Vitesse     : 300\n"
                                 "  Region      : 29\n"
                                 "  Hub         : 2:292/80\n"
                                 "  Ligne       : 809\n"
                                 "  Drapeaux    : CM,MO,INA:many-glacier.dyndns.org,IBN,IFT,"
                                 "IMI:fido@dossche.org,PING,U,ENC\n"
                                 "  Utilisateur : ENC\n"
                                 "  Horaires    : CM MO\n"
                                 "  Courriel    : IMI fido@dossche.org\n"
                                 "  binkp       : many-glacier.dyndns.org:24554 (INA)\n"
                                 "  ftp         : many-glacier.dyndns.org:21 (INA)\n") +
                           msg(expected::nodesfound, "1"));
}

TEST(find, a_host_names_who_it_is_and_what_the_line_breaks)
{
    fidonet sb;
    // The host is typed in another case than the list has, and is found although :IBN is glued to
    // it there. Fields with nothing in them, such as Utilisateur, Courriel and ftp, get no line,
    // while a missing hub is said as aucun. The finding comes last.
    harness::expectrun(sb.run({"-find", "BBS.8bitboyz.com", "NODELIST.299"}), 0,
                       searched() +
                           shown("1:128/260  8-Bit Boyz BBS\n"
                                 "  Type        : noeud\n"
                                 "  Lieu        : Rio Rancho NM\n"
                                 "  Sysop       : Shane O'Neill\n"
                                 "  Telephone   : -Unpublished-\n"
                                 "  Vitesse     : 300\n"
                                 "  Region      : 11\n"
                                 "  Hub         : aucun\n"
                                 "  Ligne       : 290\n"
                                 "  Drapeaux    : CM,INA:bbs.8bitboyz.com:IBN\n"
                                 "  Horaires    : CM\n"
                                 "  binkp       : bbs.8bitboyz.com:24554 (INA)\n"
                                 "  Defaut      : ina-colle: INA:bbs.8bitboyz.com:IBN\n") +
                           msg(expected::nodesfound, "1"));
}

TEST(find, words_and_patterns_find_every_match)
{
    fidonet sb;
    // The counts are text because foundcount() cuts them out of the log. In the second row the
    // words lie in different fields, the sysop and the place: each word must be found, but not all
    // in one field.
    struct Case {
        const char* what;
        const char* count;
    } cases[] = {
        {"ward DOSSCHE", "5"},  // every word, any case, in any of the three names
        {"Ward_Dossche Mortsel", "1"},
        {"2:292/*", "7"},
        {"1:*", "382"},  // counted by a scan of the lines apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::result r = sb.run({"-find", c.what, "NODELIST.299"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(foundcount(r), c.count);
    }
}

// What -find says, by the plain way: every node of the list read whole and
// held against the query; `found` the nodes that match.
harness::says slowfind(const harness::sandbox& sb, const std::string& list, const std::string& what, long& found)
{
    // This gives the expected output for the comparisons below. It takes the matching and the
    // layout from nodematches and findrow, so it can show a node missed or given a wrong place,
    // but whether a match is right rests on the tests with written-out results.
    nodequery q;
    tarnolex::parsequery(what, q);
    tarnolex::nodereader in;
    // The list is opened by the test itself, not by a run inside the sandbox, hence the path in
    // place of the bare name.
    EXPECT_EQ(in.open(sb.path(list)), 0);
    tarnolex::node n;
    std::string rows;
    // found is set to 0 here, whatever the caller had in it, and each match adds 1 as true counts
    // for one.
    for (found = 0; in.next(n); found += tarnolex::nodematches(q, n)) {
        if (tarnolex::nodematches(q, n)) {
            // Rows gather in the order of the list, which -find must therefore keep.
            tarnolex::findrow(rows, n);
        }
    }
    harness::says s = command("-find") + msg(expected::searching, list) + shown(rows);
    // The closing message depends on the count, and a failed search repeats the query as it was
    // typed, not as it was parsed.
    return s + (found ? msg(expected::nodesfound, std::to_string(found)) : msg(expected::nomatch, what));
}

TEST(find, the_quick_walk_finds_what_reading_every_node_finds)
{
    // -find reads only the lines that may match; the lists of megabytes cut
    // lines across the blocks it reads
    const char* queries[] = {"3:*",        "2:292/*",   "1:106/1",      "2:2/0",       "bbs",
                             "on",         "jean paul", "ward dossche", "fidonet.org", "bbs.8bitboyz.com",
                             "2001:db8::1"};
    for (const char* rel :
         {"fidonet/2014_node-fidonet-nodelist/NODELIST.122", "othernets/fsxnet_2020/FSXNET.150",
          "fidonet/1996-1997_fidonet-nodepatch/nodelist.362", "fidonet/2024_gossiped/NODELIST.299"}) {
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        // Each list gets the same name, so a query's messages differ only in what it finds.
        sb.copy(harness::realdata(rel), "list.123");
        for (const char* what : queries) {
            SCOPED_TRACE(std::string(rel) + " " + what);
            long found = 0;
            harness::says want = slowfind(sb, "list.123", what, found);
            // A query need not match in each list. The status then has to be 255, and the
            // comparison covers that case too.
            harness::expectrun(sb.run({"-find", what, "list.123"}), found > 0 ? 0 : 255, want);
        }
    }
}

// For "paula robison" the HUB line matches and so does Pvt,11, with the words in two fields;
// Jo_Robison lacks one word, and Paula_Robinson is not Robison. The number 10 stands under three
// places: 2:221 (the HUB line does not change the net), 3:3 after zone,3 and 3:31 after REGION,31.
// Pvt,11 ends in a bare \n among lines ending in \r\n.
TEST(find, lines_that_the_quick_walk_passes_over_or_reads_again)
{
    // keywords in any case move the place; the words in a comment, a name
    // that holds one word and not the other, a match after the end mark
    // (not in the list), a last line without a line end
    const std::string body = ";A crafted list\r\n"
                             "Zone,2,Zone_Two,Here,Paula_Robison,-Unpublished-,300,CM\r\n"
                             ",5,Robison_BBS,Here,Jo_Robison,-Unpublished-,300\r\n"
                             "host,221,Net_221,Here,Someone,-Unpublished-,300\r\n"
                             "HUB,100,Hub_BBS,Here,PAULA_ROBISON,-Unpublished-,300\r\n"
                             ";S Paula Robison, a comment\r\n"
                             ",10,Paula's,Paris,Paula_Robinson,-Unpublished-,300\r\n"
                             "Pvt,11,Robison_Place,Paula,x,-Unpublished-,300\n"
                             "zone,3,Zone_Three,There,Paula_Robison,-Unpublished-,300\r\n"
                             ",10,Ten,There,paula_robison,-Unpublished-,300\r\n"
                             "REGION,31,Region_31,There,X,-Unpublished-,300\r\n"
                             ",10,Ten,There,Y,-Unpublished-,300\r\n";
    // The addresses are right only if the place was followed through lines that do not match
    // themselves. "after" names node 12, which counts in the second list but not in the first,
    // where it stands behind the end mark.
    const char* queries[] = {"2:221/10", "2:221/*", "2:*",           "3:*",  "3:31/10",
                             "*:*/10",   "robison", "paula robison", "after"};
    std::string many;  // pieces for several processors, the end mark in one of them
    for (int i = 0; i < 400; ++i) {
        // The opening comment line is dropped, so each copy starts with its Zone line and sets the
        // place anew, whatever came before.
        many += body.substr(body.find('\n') + 1);
    }
    // In the third list 2:221/10 stands once in body and once in each of the 400 copies before the
    // end mark, so 401 rows are expected; the copies behind the mark add none.
    for (const std::string& list : {body + "\x1A,12,After,There,Paula_Robison,-Unpublished-,300\r\n",
                                    body + ",12,After,There,Z,0,0", body + many + "\x1A\r\n" + many}) {
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        sb.write("list.123", list);
        for (const char* what : queries) {
            // The size tells the three lists apart in a failure message, where their text would be
            // too long.
            SCOPED_TRACE(std::string(what) + " " + std::to_string(list.size()));
            long found = 0;
            harness::says want = slowfind(sb, "list.123", what, found);
            harness::expectrun(sb.run({"-find", what, "list.123"}), found > 0 ? 0 : 255, want);
        }
    }
}

TEST(find, nothing_found_is_said_and_fails)
{
    fidonet sb;
    // A sound query without a match still names the list it searched before it fails.
    harness::expectrun(sb.run({"-find", "2:292/9999", "NODELIST.299"}), 255,
                       searched() + msg(expected::nomatch, "2:292/9999"));
    // A lone underscore holds no word. The message that a list is being searched is not expected,
    // so the query must be refused before that point.
    harness::expectrun(sb.run({"-find", "_", "NODELIST.299"}), 255,
                       command("-find") + msg(expected::nothingtofind, "_"));
    harness::expectrun(sb.run({"-find"}), 255, command("-find") + msg(expected::badparams, expected::seedoc));
}

}  // namespace
