// The node export: rows byte for byte (JSON and CSV, text as UTF-8), and end
// to end: real lists exported and read back by jq and Python's csv module,
// the name beside the list, the atomic writer, the failures.
#include "expected.h"
#include "harness.h"
#include "nodeexp.h"
#include "nodes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using harness::command;
using harness::msg;
using tarnolex::expformat;

// The row of one line read at zone 2, net 292, region 29.
std::string row(expformat f, const std::string& line)
{
    // The closing -1 is the hub, none here: the full rows below expect it as null in JSON and as
    // an empty cell in CSV.
    tarnolex::nodeplace at{2, 292, 29, -1};
    tarnolex::node n;
    // 809 is the line's number in its list; it comes back as the line field of the rows written
    // out in full below.
    tarnolex::parseline(line, 809, at, n);
    std::string out;
    tarnolex::exprow(out, f, n);
    return out;
}

// Whole rows are compared, so the order of keys, the type of each value and the single \n at the
// end count too. baud is expected as a string, region and line as numbers, and a list with nothing
// in it stays as [] instead of losing its key.
TEST(exprow, json_holds_every_field_raw_and_understood)
{
    // The INA flag has IBN glued to it. It stays whole under flags, but its host alone goes to ina
    // and to a binkp entry on port 24554, and the finding ina-colle marks it as a defect. name
    // keeps the underscores of the line, name_text has blanks in their place.
    EXPECT_EQ(
        row(expformat::json, ",260,8-Bit_Boyz_BBS,Rio_Rancho_NM,Shane_O'Neill,-Unpublished-,300,CM,"
                             "INA:bbs.8bitboyz.com:IBN"),
        "{\"address\":\"2:292/260\",\"zone\":2,\"net\":292,\"node\":260,\"keyword\":\"\","
        "\"name\":\"8-Bit_Boyz_BBS\",\"location\":\"Rio_Rancho_NM\",\"sysop\":\"Shane_O'Neill\","
        "\"name_text\":\"8-Bit Boyz BBS\",\"location_text\":\"Rio Rancho NM\",\"sysop_text\":\"Shane O'Neill\","
        "\"phone\":\"-Unpublished-\",\"baud\":\"300\",\"region\":29,\"hub\":null,\"line\":809,"
        "\"flags\":[\"CM\",\"INA:bbs.8bitboyz.com:IBN\"],\"user_flags\":[],\"ina\":[\"bbs.8bitboyz.com\"],"
        "\"ino4\":false,\"binkp\":[{\"host\":\"bbs.8bitboyz.com\",\"port\":24554,\"source\":\"ina\"}],"
        "\"ifcico\":[],\"telnet\":[],\"vmodem\":[],\"ftp\":[],\"email\":[],"
        "\"mail\":{\"CM\":true,\"ICM\":false,\"MO\":false,\"LO\":false},\"hours\":[],"
        "\"findings\":[{\"rule\":\"ina-colle\",\"defect\":true,\"text\":\"INA:bbs.8bitboyz.com:IBN\"}]}\n");
    // DNS only: no host; a quote and a control byte escaped; a user flag, a mail address
    EXPECT_EQ(
        row(expformat::json, "Pvt,23,Say_\"Hi\"\x01,X,Y,-Unpublished-,9600,MO,IBN,IMI:a@b.c,#09,U,ENC"),
        "{\"address\":\"2:292/23\",\"zone\":2,\"net\":292,\"node\":23,\"keyword\":\"Pvt\","
        "\"name\":\"Say_\\\"Hi\\\"\\u0001\",\"location\":\"X\",\"sysop\":\"Y\","
        "\"name_text\":\"Say \\\"Hi\\\"\\u0001\",\"location_text\":\"X\",\"sysop_text\":\"Y\","
        "\"phone\":\"-Unpublished-\",\"baud\":\"9600\",\"region\":29,\"hub\":null,\"line\":809,"
        "\"flags\":[\"MO\",\"IBN\",\"IMI:a@b.c\",\"#09\",\"U\",\"ENC\"],\"user_flags\":[\"ENC\"],\"ina\":[],"
        "\"ino4\":false,\"binkp\":[{\"host\":null,\"port\":24554,\"source\":\"dns\"}],"
        "\"ifcico\":[],\"telnet\":[],\"vmodem\":[],\"ftp\":[],\"email\":[{\"flag\":\"IMI\",\"address\":\"a@b.c\"}],"
        "\"mail\":{\"CM\":false,\"ICM\":false,\"MO\":true,\"LO\":false},\"hours\":[\"#09\"],"
        "\"findings\":[{\"rule\":\"dns-seul\",\"defect\":false,\"text\":\"IBN\"}]}\n");
}

TEST(exprow, csv_quotes_what_needs_it_and_joins_lists)
{
    // The header fixes the order that the cells of the next row follow by position, and it ends in
    // \r\n as that row does.
    EXPECT_EQ(tarnolex::csvheader(),
              "address,zone,net,node,keyword,name,location,sysop,name_text,location_text,sysop_text,phone,baud,"
              "region,hub,line,flags,user_flags,ina,ino4,binkp,ifcico,telnet,vmodem,ftp,email,mail,hours,"
              "findings\r\n");
    // flags is joined with commas and so needs quotes; the other lists use semicolons. A quote
    // inside a cell is doubled. The first IBN has no port and gets 24554, the second keeps its
    // 24555, and ITN:23 has a port but no host, so it borrows the one of INA: x.example:23. That
    // host is not added to binkp, where both IBN flags name their own.
    EXPECT_EQ(
        row(expformat::csv, ",5555,Nieuw_\"S\",Driebergen,Michiel,-Unpublished-,300,MN,CM,IBN:fido.vlist.eu,"
                            "IBN:[2001:db8::1]:24555,ITN:23,INA:x.example,U,ENC,CDP"),
        "2:292/5555,2,292,5555,,\"Nieuw_\"\"S\"\"\",Driebergen,Michiel,\"Nieuw \"\"S\"\"\",Driebergen,Michiel,"
        "-Unpublished-,300,29,,809,\"MN,CM,IBN:fido.vlist.eu,IBN:[2001:db8::1]:24555,ITN:23,INA:x.example,U,"
        "ENC,CDP\",ENC;CDP,x.example,false,fido.vlist.eu:24554;[2001:db8::1]:24555,,x.example:23,,,,CM,,\r\n");
}

TEST(exprow, text_is_utf8_a_line_that_is_not_read_as_cp437)
{
    // 0x82 is e acute in code page 437; a line that is valid UTF-8 stays as it is
    std::string cp = row(expformat::json, ",1,Caf\x82,M\x81nchen,S,-Unpublished-,300,CM");
    // The single byte 0x82 must come out as the two bytes c3 a9, the UTF-8 form of e acute.
    EXPECT_NE(cp.find("\"name\":\"Caf\xc3\xa9\""), std::string::npos) << cp;
    // A hex escape in a literal runs on over every hex digit after it. Here the n of nchen ends
    // it; a name going on with a letter from a to f would need the literal split.
    EXPECT_NE(cp.find("\"location\":\"M\xc3\xbcnchen\""), std::string::npos) << cp;
    std::string u8 = row(expformat::csv, ",1,Caf\xc3\xa9,M\xc3\xbcnchen,S,-Unpublished-,300,CM");
    // rfind with position 0 can match only at the start, so this checks a prefix. The text columns
    // equal the raw ones because the names hold no underscore.
    EXPECT_EQ(u8.rfind("2:292/1,2,292,1,,Caf\xc3\xa9,M\xc3\xbcnchen,S,Caf\xc3\xa9,M\xc3\xbcnchen,S,", 0), 0u)
        << u8;
}

// ---- end to end --------------------------------------------------------------

// The addresses of a list's nodes as the order of its lines gives them, read
// without the model.
std::vector<std::string> addresses(const std::string& bytes)
{
    // zone and net carry over from line to line, since a plain node line gives only its own
    // number; both stay 0 until a heading sets them.
    std::vector<std::string> out;
    int zone = 0, net = 0;
    for (const std::string& raw : harness::splitlines(bytes)) {
        // Comments, the end mark and blank lines hold no node. A blank line still has its line end
        // here, hence the tests for \r and \n.
        if (raw.empty() || raw[0] == ';' || raw[0] == '\x1A' || raw[0] == '\r' || raw[0] == '\n') {
            continue;
        }
        // The keyword is what stands before the first comma, empty for a plain node. The number
        // starts one past that comma: for ",10,Ten" at offset 1, for "Host,221,Net" at offset 5,
        // and atoi stops at the next comma. A line that gets this far must hold a comma.
        std::string key = raw.substr(0, raw.find(','));
        int num = std::atoi(raw.c_str() + key.size() + 1);
        if (key == "Zone") {
            zone = num;
        }
        // A heading is node 0 of the net it opens, and a Zone line opens a net of its own number:
        // "Zone,2" gives 2:2/0, then "Region,29" gives 2:29/0 and ",1" gives 2:29/1. Other
        // keywords leave net alone. The keywords are compared letter for letter, so a list read
        // here must spell them this way.
        bool heading = key == "Zone" || key == "Region" || key == "Host";
        net = heading ? num : net;
        out.push_back(std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(heading ? 0 : num));
    }
    return out;
}

std::string lines(const std::vector<std::string>& v)
{
    // Each address gets its own \n, the last one too, to equal what jq -r and Python's print
    // write.
    std::string s;
    for (const std::string& x : v) {
        s += x + "\n";
    }
    return s;
}

// What an export run says.
harness::says exported(const std::string& file, bool json, long long count)
{
    // file is the name of the export, not of the list, and count the number of nodes written.
    return command("-exp") + msg(json ? expected::jsonexport : expected::csvexport, file) +
           msg(expected::exported, std::to_string(count));
}

TEST(exp, real_lists_read_back_by_jq_and_python_csv)
{
    // A missing tool fails the test at once instead of letting it pass without having read
    // anything back.
    ASSERT_TRUE(harness::inpath("jq") && harness::inpath("python3"));
    const char* lists[] = {"fidonet/2024_gossiped/NODELIST.299", "othernets/fsxnet_2020/FSXNET.150",
                           "othernets/tqwnet_2025-11-21_to_2026-01-02/tqwnet.002"};
    // newline='' hands the \r\n row ends to the csv module untouched. DictReader takes the column
    // names from the first row, so a header out of step with the cells would show up as wrong
    // addresses.
    const std::string pycsv = "import csv,sys\n"
                              "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                              "for r in rows: print(r['address'])\n";
    for (const char* rel : lists) {
        SCOPED_TRACE(rel);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "");
        std::string name = std::string(rel).substr(std::string(rel).rfind('/') + 1);
        sb.copy(harness::realdata(rel), name);
        // One expected text serves both formats, so JSON and CSV must hold the same nodes in the
        // same order as the list.
        std::string want = lines(addresses(sb.read(name)));
        long long count = static_cast<long long>(addresses(sb.read(name)).size());
        harness::expectrun(sb.run({"-exp", "json", name}), 0, exported(name + ".json", true, count));
        harness::expectrun(sb.run({"-exp", "csv", name}), 0, exported(name + ".csv", false, count));
        // The export is a run of JSON objects, one to a line, not an array: jq applies .address to
        // each in turn, and -r prints it without quotes.
        harness::result jq = harness::command({"jq", "-r", ".address", name + ".json"}, sb.dir());
        EXPECT_EQ(jq.status, 0) << jq.errout;
        EXPECT_EQ(jq.console, want);
        harness::result py = harness::command({"python3", "-c", pycsv, name + ".csv"}, sb.dir());
        EXPECT_EQ(py.status, 0) << py.errout;
        EXPECT_EQ(py.console, want);
        // Two exports have been written by now, and neither may leave a temporary file behind.
        EXPECT_TRUE(harness::temporaries(sb, "").empty());
    }
}

TEST(exp, the_export_stands_beside_the_list_under_the_name_it_has)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.mkdir("lists");
    // One node and no Zone line: its address is then expected as 0:0/1.
    sb.write("lists/NODELIST.299", ";A head : 00000\r\n,1,A,B,C,-Unpublished-,300,CM\r\n\x1A");
    // looked up regardless of case, named as it is found
    harness::expectrun(sb.run({"-exp", "json", "lists/nodelist.299"}), 0,
                       exported("lists/NODELIST.299.json", true, 1));
    // The full listing is compared, so a second file under the typed lower-case name would fail
    // here, as would a leftover temporary.
    EXPECT_EQ(sb.list("lists"), (std::vector<std::string>{"NODELIST.299", "NODELIST.299.json"}));
    EXPECT_EQ(sb.read("lists/NODELIST.299.json").rfind("{\"address\":\"0:0/1\",\"zone\":0,", 0), 0u);
}

TEST(exp, failures_leave_nothing_and_are_said)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    // An exit status keeps only the low eight bits, so -1 is seen as 255.
    harness::expectrun(sb.run({"-exp", "json", "missing.123"}), -1 & 255,
                       command("-exp") + msg(expected::cantopen, "No such file or directory"));
    harness::says wrong = command("-exp") + msg(expected::badparams, expected::seedoc);
    // n.123 does not exist either, yet the parameters are what is complained of: the format has to
    // be judged before the list is opened.
    harness::expectrun(sb.run({"-exp", "xml", "n.123"}), 255, wrong);
    harness::expectrun(sb.run({"-exp"}), 255, wrong);
    // After three failed runs there is only the configuration and the log, no empty or
    // half-written export.
    EXPECT_EQ(sb.list(), (std::vector<std::string>{"tarnolex.cfg", "tarnolex.log"}));
}

}  // namespace
