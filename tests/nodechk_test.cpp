// The check of a nodelist's entries end to end: a list made to break each
// rule, the CRC, a list with notes only, and the real lists' defects with
// their lines.
#include "expected.h"
#include "harness.h"
#include "nodechk.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

using harness::command;
using harness::msg;

// Each line of the block must end in a newline, since the last byte of every line is cut off
// before it becomes an expected console line. A last line without one would lose a character of
// its text.
harness::says console(const std::string& block)
{
    harness::says s;
    for (const std::string& l : harness::splitlines(block)) {
        s += harness::says(harness::says::how::console, l.substr(0, l.size() - 1));
    }
    return s;
}

// The order is part of what is expected: the command, the file being checked, the findings in the
// order of the block, then the summary with the counts.
harness::says checked(const std::string& file, const std::string& block, const std::string& summary)
{
    return command("-chk") + msg(expected::checking, file) + console(block) + msg(expected::checked, summary);
}

// The text stops right after " : ", where the CRC digits follow. The tests either pass it to
// harness::stamped or append digits themselves.
const std::string head = ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : ";

// A node line of net 1:100 with these flags.
std::string nodeline(const std::string& number, const std::string& flags)
{
    // The leading comma leaves the keyword empty, which makes seven fields up to the 300. Empty
    // flags add no comma, so the line then ends at the seventh field and not with an empty flag.
    return "," + number + ",Sys,Town,Sysop,-Unpublished-,300" + (flags.empty() ? "" : "," + flags) + "\r\n";
}

const std::string breaking = "Zone,1,Z,T,S,-Unpublished-,300,CM\r\n"
                             "Region,10,R,T,S,-Unpublished-,300,CM\r\n"
                             "Host,100,H,T,S,-Unpublished-,300,CM\r\n"
                             ";S a comment\r\n" +
                             nodeline("1", "CM,XA,V34,IBN:a.example,U,ENC") + nodeline("1", "CM") +
                             ",2,Short,Town,Sysop\r\n" + nodeline("40000", "CM") +
                             "Boss,3,Sys,Town,Sysop,-Unpublished-,300\r\n" + nodeline("4", "IBN:e.example:0") +
                             nodeline("5", "INA:f.example:24556,IBN") + nodeline("6", "INA:g.example:IBN") +
                             nodeline("7", "INA,ITN:2323") +
                             ("," + std::string("8,Sys,Town,") + std::string(127, 'S') +
                              ",-Unpublished-,300,CM\r\n") +
                             nodeline("9", "BEER:lager") + nodeline("10", "ENC") + nodeline("11", "IBN") +
                             "Host,100,H,T,S,-Unpublished-,300\r\n" + "\x1A";

TEST(chk, each_rule_broken_is_found_with_its_line)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.write("made.122", harness::stamped(head, breaking));
    harness::expectrun(sb.run({"-chk", "made.122"}), 255,
                       checked("made.122",
                               "ligne 7 (1:100/1): defaut double: adresse deja vue: 1:100/1\n"
                               "ligne 8 (1:100/2): defaut champs: moins de sept champs\n"
                               "ligne 9 (1:100/40000): defaut numero: numero hors de 1-32767: 40000\n"
                               "ligne 10 (1:100/3): defaut mot-cle: mot-cle inconnu: Boss\n"
                               "ligne 11 (1:100/4): defaut port: port hors de 1-65535: IBN:e.example:0\n"
                               "ligne 12 (1:100/5): defaut ina-port: " +
                                   expected::inaport +
                                   "INA:f.example:24556\n"
                                   "ligne 13 (1:100/6): defaut ina-colle: " +
                                   expected::inaproto +
                                   "INA:g.example:IBN\n"
                                   "ligne 14 (1:100/7): defaut ina-vide: INA sans nom d'hote: INA\n"
                                   "ligne 14 (1:100/7): note dns-seul: " +
                                   expected::dnsonly +
                                   "ITN:2323\n"
                                   "ligne 15 (1:100/8): note longueur: " +
                                   expected::longline(160) +
                                   "\n"
                                   "ligne 16 (1:100/9): note drapeau-inconnu: " +
                                   expected::unknownflag +
                                   "BEER:lager\n"
                                   "ligne 17 (1:100/10): note drapeau-utilisateur: drapeau utilisateur hors de la "
                                   "section U: ENC\n"
                                   "ligne 18 (1:100/11): note dns-seul: " +
                                   expected::dnsonly +
                                   "IBN\n"
                                   "ligne 19 (1:100/0): defaut double: " +
                                   expected::seennet + "1:100\n",
                               "17 noeuds, 9 defauts, 5 notes"));
}

// Three lists differ in how they treat the CRC: a right one, a wrong one and none at all. Notes
// leave the status at 0, and either CRC defect turns it into 255.
TEST(chk, the_crc_is_a_defect_and_notes_alone_pass)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    // There is no Host line, so node 1 belongs to the net numbered like its zone and is reported
    // as 1:1/1.
    std::string list = harness::stamped(head,
                                        "Zone,1,Z,T,S,-Unpublished-,300,CM\r\n" + nodeline("1", "IBN") + "\x1A");
    sb.write("notes.122", list);
    harness::expectrun(sb.run({"-chk", "notes.122"}), 0,
                       checked("notes.122", "ligne 3 (1:1/1): note dns-seul: " + expected::dnsonly + "IBN\n",
                               "2 noeuds, 0 defauts, 1 notes"));
    std::string bad = list;
    // The first CRC digit becomes 9, or 0 if it was 9 already, so it differs from the right one
    // whatever harness::stamped wrote. The entries stay as they were and give the same single note
    // as before.
    bad[bad.find(" : ") + 3] = bad[bad.find(" : ") + 3] == '9' ? '0' : '9';
    sb.write("bad.122", bad);
    harness::result r = sb.run({"-chk", "bad.122"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.console.find("ligne 1: defaut crc: CRC indique "), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("2 noeuds, 1 defauts, 1 notes"), std::string::npos);
    // The first line is an entry here. It is reported for the absent CRC and still counted as a
    // node.
    sb.write("nocrc.122", "Zone,1,Z,T,S,-Unpublished-,300,CM\r\n");
    harness::expectrun(sb.run({"-chk", "nocrc.122"}), 255,
                       checked("nocrc.122", "ligne 1: defaut crc: pas de CRC sur la premiere ligne\n",
                               "1 noeuds, 1 defauts, 0 notes"));
}

// The console lines of a run that hold `kind` (" defaut " or " note ").
std::string kindlines(const harness::result& r, const std::string& what)
{
    std::string out;
    for (const std::string& l : harness::splitlines(r.console)) {
        // The lines keep their newline, so a text ending in "\n" matches only at the end of a
        // line. The test of the real lists uses this to pick the findings that end in "IP".
        if (l.find(what) != std::string::npos) {
            out += l;
        }
    }
    return out;
}

TEST(chk, the_real_lists_defects_are_found_with_their_lines)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.copy(harness::realdata("fidonet/2024_gossiped/NODELIST.299"), "NODELIST.299");
    harness::result r = sb.run({"-chk", "NODELIST.299"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(kindlines(r, ": defaut "), "ligne 290 (1:128/260): defaut ina-colle: " + expected::inaproto +
                                             "INA:bbs.8bitboyz.com:IBN\n"
                                             "ligne 292 (1:128/263): defaut ina-colle: " +
                                             expected::inaproto +
                                             "INA:deadbeatz.org:IBN\n"
                                             "ligne 479 (1:105/1): defaut ina-port: " +
                                             expected::inaport + "INA:hub.awesomenet.us:24556\n");
    EXPECT_EQ(kindlines(r, "IP\n") + kindlines(r, " longueur"),
              "ligne 369 (1:109/264): note drapeau-inconnu: " + expected::unknownflag +
                  "IP\n"
                  "ligne 372 (1:109/560): note drapeau-inconnu: " +
                  expected::unknownflag +
                  "IP\n"
                  "ligne 994 (2:4641/265): note drapeau-inconnu: " +
                  expected::unknownflag +
                  "IP\n"
                  "ligne 446 (1:16/0): note longueur: " +
                  expected::longline(162) +
                  "\n"
                  "ligne 951 (2:46/0): note longueur: " +
                  expected::longline(161) +
                  "\n"
                  "ligne 1254 (2:5030/1000): note longueur: " +
                  expected::longline(158) + "\n");
    EXPECT_TRUE(harness::logholds(r, msg(expected::checked, "1216 noeuds, 3 defauts, 81 notes")));
    // fsxNet: Zone,21 and Region,21 are both 21:21/0
    sb.copy(harness::realdata("othernets/fsxnet_2020/FSXNET.150"), "FSXNET.150");
    r = sb.run({"-chk", "FSXNET.150"});
    EXPECT_EQ(kindlines(r, ": defaut "), "ligne 135 (21:21/0): defaut double: " + expected::seennet + "21:21\n");
}

TEST(chk, a_long_finding_is_shown_by_its_first_hundred_bytes)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    // The flag is 151 bytes long and the fields before it take 31, which gives the 182 of the
    // length note. The second note shows the first 100 bytes of the flag, followed by three dots.
    std::string flag = "X" + std::string(150, 'y');
    sb.write("long.122", harness::stamped(head, "Zone,1,Z,T,S,-Unpublished-,300," + flag + "\r\n\x1A"));
    harness::expectrun(sb.run({"-chk", "long.122"}), 0,
                       checked("long.122",
                               "ligne 2 (1:1/0): note longueur: " + expected::longline(182) +
                                   "\n"
                                   "ligne 2 (1:1/0): note drapeau-inconnu: " +
                                   expected::unknownflag + flag.substr(0, 100) + "...\n",
                               "1 noeuds, 0 defauts, 2 notes"));
}

TEST(chk, the_check_in_pieces_says_what_the_check_line_by_line_says)
{
    // the command checks pieces of the list on several processors; the check
    // fed line by line is the reference
    // a made list: many pieces, the same addresses twice across them (a node,
    // a net heading in any case) on lines with findings of their own (each
    // finding that a line of the usual form can have, and lines of other
    // forms), a long comment, a 0x1A inside a line, lines after the end mark
    const char* flags[] = {"CM,IBN",
                           "XX,U,ENC",
                           "IBN:99999,INA",
                           "ENC,BEER:x,ITN:,CM",
                           "INA:h.example,IFC",
                           "IBN:h.example:0,ITN",
                           "IFT,IBN:host.example,zyx:\x82"};
    // The CRC is a fixed 00000, not one worked out by harness::stamped, so whatever the check says
    // about it must be the same on both sides.
    std::string made = head + "00000\r\n";
    for (int i = 0; i < 3000; ++i) {
        // The net changes every 40 nodes and the 30 nets start over after 1200, so node 1200 is in
        // net 100 again, far from node 0 in the list.
        int net = 100 + i / 40 % 30;
        if (i % 40 == 0) {
            made += std::string(i % 80 ? "host," : "HOST,") + std::to_string(net) + ",H,T,S,-Unpublished-,300\r\n";
        }
        // When i % 97 is 5 the number drops by one and repeats that of the node just before: i = 4
        // and i = 5 both give 5. Taking i modulo 11 first makes the flag sets run out of step with
        // the 40 numbers of a net.
        made += nodeline(std::to_string(i % 40 + 1 - (i % 97 == 5)), flags[i % 11 % std::size(flags)]);
        if (i % 500 == 3) {
            made += ";" + std::string(200, 'c') + "\r\n";
        }
        if (i == 1500) {
            made += ";S the CRC ends at this \x1A, the list goes on\r\n";
        }
    }
    // The end mark starts this line, so the node and the heading behind it must add neither
    // findings nor counts that differ from the reference.
    made += "\x1A" + nodeline("1", "IBN") + "Host,1,H,T,S,-Unpublished-,300\r\n";
    // the same with a line longer than a piece halfway: the rest is read on from it by one reader
    std::string madelong = made;
    std::size_t half = made.find("\nhost,", made.size() / 2);
    // Without a match, half + 1 would wrap round to 0 and the long line would land in front of the
    // heading.
    ASSERT_NE(half, std::string::npos);
    // The + 1 steps over the newline that was matched, so the long comment becomes a line of its
    // own just before a net heading.
    madelong.insert(half + 1, ";" + std::string(200000, 'l') + "\r\n");
    // An empty name stands for the made list and "long" for the one with the long line. The others
    // are read from the real data.
    for (const char* rel : {"fidonet/2014_node-fidonet-nodelist/NODELIST.122", "othernets/fsxnet_2020/FSXNET.150",
                            "fidonet/1996-1997_fidonet-nodepatch/nodelist.362", "", "long"}) {
        SCOPED_TRACE(rel);
        std::string bytes = std::string(rel) == "long" ? madelong
                            : *rel                     ? harness::slurp(harness::realdata(rel))
                                                       : made,
                    want;
        // The findings are gathered in the order the check reports them, so the comparison below
        // covers their order as well as their text.
        tarnolex::nodecheck chk([&](const tarnolex::chkfinding& f) { want += tarnolex::chkline(f); });
        for (const std::string& l : harness::splitlines(bytes)) {
            // A false from feed ends the reading, and the lines left over are never fed.
            if (!chk.feed(l)) {
                break;
            }
        }
        // This must come before want and the three counts are compared, so that the check has
        // ended by then.
        chk.finish();
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        sb.write("list.123", bytes);
        harness::result r = sb.run({"-chk", "list.123"});
        EXPECT_EQ(kindlines(r, "ligne "), want);
        // The counts are compared too, since a node counted twice or missed where two pieces meet
        // need not show in any finding.
        EXPECT_TRUE(harness::logholds(r, msg(expected::checked, std::to_string(chk.nodes) + " noeuds, " +
                                                                    std::to_string(chk.defects) + " defauts, " +
                                                                    std::to_string(chk.notes) + " notes")));
    }
}

}  // namespace
