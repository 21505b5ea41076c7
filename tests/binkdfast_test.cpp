// The quick way to binkd's node lines against the node model's full reading:
// whatever line the quick way takes, it must write what the full reading
// writes; the lines it cannot be sure of it leaves to the node model.
#include "binkd.h"
#include "binkdfast.h"
#include "binkdnode.h"
#include "harness.h"
#include "nodes.h"
#include "textline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the node model's full reading gives for one data line of 2:221.
std::string fullread(const std::string& line)
{
    tarnolex::nodeplace at;
    at.zone = 2;
    at.net = 221;
    tarnolex::node n;
    std::string out;
    if (tarnolex::parseline(line, 1, at, n) == tarnolex::linekind::node) {
        tarnolex::binkdnode(out, n, "fidonet");
    }
    return out;
}

// The quick way on the same line: whether it took it, and what it wrote.
bool quickread(const std::string& line, std::string& out)
{
    tarnolex::nodeplace at;
    at.zone = 2;
    at.net = 221;
    int number = 0;
    tarnolex::placeline(line, at, number);
    bool wrote = false;
    return tarnolex::fastbinkd(out, line, at.zone, at.net, number, "fidonet", wrote) && wrote == !out.empty();
}

TEST(fastbinkd, takes_the_usual_forms_as_the_node_model_reads_them_and_leaves_it_the_others)
{
    struct Case {
        const char* line;
        bool quick;  // taken by the quick way
    };
    const Case cases[] = {
        {",1,A,B,C,-Unpublished-,300,IBN", true},
        {",2,A,B,C,-Unpublished-,300,CM,ibn:Host.Example:24555,INO4", true},
        {",3,A,B,C,-Unpublished-,300,IBN:24555,IBN,IBN:24554,IBN:024555", true},
        {",4,A,B,C,-Unpublished-,300,INA:a.example,IBN:24560,INA:b.example,IBN,IBN:b.example", true},
        {",5,A,B,C,-Unpublished-,300,IBN,U,INA:user.example,IBN:user.example", true},
        {",6,A,B,C,-Unpublished-,300,IBN:,IBN:host.example:24554,,", true},
        {",7,A,B,C,-Unpublished-,300,XIBN,IBNX,IBN_,INO4:x,V34", true},  // IBN nowhere as a flag
        {",8,IBN,IBN,IBN,-Unpublished-,300,CM", true},                   // nor after the seventh field
        {",9,A,B,C,-Unpublished-,IBN", true},
        {"Hub,10,A,B,C,-Unpublished-,300,IBN:hub.example", true},
        {",11,A,B,C,-Unpublished-,300,u,IBN:after.lower.u", true},
        {",12,A,B,C,000-10-0-0-1,300,INA:a.example,IBN", true},
        {"Down,28,A,B,C,-Unpublished-,300,IBN:down.example", true},
        {"hOLD,29,A,B,C,-Unpublished-,300,INA:hold.example,IBN", true},
        {",13,A,B,C,000-127-0-0-1,300,IBN:24600", false},  // the phone is the host
        {",14,A,B,C,-Unpublished-,300,INA:a.example:24556,IBN", false},
        {",15,A,B,C,-Unpublished-,300,INA:bbs.example:IBN", false},
        {",16,A,B,C,-Unpublished-,300,INA,IBN", false},
        {",17,A,B,C,-Unpublished-,300,INA:[2001:db8::1],IBN", false},
        {",18,A,B,C,-Unpublished-,300,IBN:[2001:db8::1]:24555", false},
        {",19,A,B,C,-Unpublished-,300,IBN:2001:db8::1", false},
        {",20,A,B,C,-Unpublished-,300,IBN:host.example:port", false},
        {",21,A,B,C,-Unpublished-,300,IBN:70000", false},
        {",22,A,B,C,-Unpublished-,300,IBN:0", false},
        {",23,A,B,C,-Unpublished-,300,IBN:bad;host,IBN:ok.example", false},
        {",24,A,B,C,-Unpublished-,300,IBN::24555", false},
        {",25,A,B,C,-Unpublished-,300,IBN:a:1:2", false},
        {",26,A,B,C,-Unpublished-,300,INA:bad#host,IBN:ok.example", false},
        {",27,A,B,C,-Unpublished-,300,IBN:1,IBN:2,IBN:3,IBN:4,IBN:5,IBN:6,IBN:7,IBN:8,IBN:9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out;
        ASSERT_EQ(quickread(c.line, out), c.quick);
        if (c.quick) {
            EXPECT_EQ(out, fullread(c.line));
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(fastbinkd, every_line_of_the_real_lists_it_takes_reads_as_the_node_model_reads_it)
{
    const char* lists[] = {
        "fidonet/2024_gossiped/NODELIST.299",
        "fidonet/2025_z2daily_nodelistj/nodelist.txt",
        "fidonet/2014_node-fidonet-nodelist/NODELIST.122",
        "othernets/fsxnet_2020/FSXNET.150",
        "othernets/tqwnet_2025-11-21_to_2026-01-02/tqwnet.002",
        "othernets/retrox_2022/retrox.070",
    };
    for (const char* name : lists) {
        SCOPED_TRACE(name);
        harness::sandbox sb;
        sb.copy(harness::realdata(name), "list");
        std::size_t taken = 0, ibn = 0;
        for (std::string line : harness::splitlines(sb.read("list"))) {
            line = std::string(tarnolex::chomp(line));
            if (line.empty() || line[0] == ';' || line[0] == '\x1A' || !tarnolex::hasibn(line)) {
                continue;
            }
            ++ibn;
            std::string out;
            if (quickread(line, out)) {
                ++taken;
                EXPECT_EQ(out, fullread(line)) << line;
            }
        }
        EXPECT_GT(taken * 2, ibn);  // the quick way takes most of the IBN lines
    }
}

// A list whose IBN lines begin at every offset of the 64-byte scan, beside
// lines that hold the three letters elsewhere or split, a Zone and Host line
// with IBN, Down and Hold lines, and one long line across reads.
std::string everyoffset()
{
    std::string list = ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 12345\r\n"
                       "Zone,2,Europe,Here,Someone,-Unpublished-,300,CM,IBN:zone.example\r\n";
    for (int net = 1; net <= 3; ++net) {
        list += "Host," + std::to_string(net) + ",Net,Here,Someone,-Unpublished-,300,IBN\r\n";
        for (int k = 1; k <= 70; ++k) {
            std::string pad(static_cast<std::size_t>((k * 7 + net) % 64), 'x');
            std::string n = std::to_string(k);
            list += "," + n + ",Board_" + pad + ",Here,Sys,-Unpublished-,300,CM,IBN:h" + n + ".example\r\n";
            list += ",1" + n + ",I,BN,Here,-Unpublished-,300,CM,XA,I,B,N\r\n";
            list += (k % 9 == 0    ? "Down,"
                     : k % 10 == 0 ? "Hold,"
                                   : ",2") +
                    n + ",Ibn_" + pad + ",B,C,-Unpublished-,300,iBn\n";
        }
        list += ";S IBN in a comment\r\n,9999,Long," + std::string(300000, 'L') + ",C,-Unpublished-,300,IBN\r\n";
    }
    return list + "\x1A,1,After,The,End,-Unpublished-,300,IBN:after.example\r\n";
}

TEST(bnk, the_quick_walk_writes_for_a_made_list_and_real_lists_what_a_walk_through_every_node_writes)
{
    std::vector<std::pair<std::string, std::string>> lists = {{"made", everyoffset()}};
    for (const char* name :
         {"fidonet/2024_gossiped/NODELIST.299", "fidonet/2025_z2daily_nodelistj/nodelist.txt"}) {
        harness::sandbox sb;
        sb.copy(harness::realdata(name), "list");
        lists.push_back({name, sb.read("list")});
    }
    for (const auto& [name, bytes] : lists) {
        SCOPED_TRACE(name);
        harness::sandbox sb;
        sb.write("list", bytes);
        ASSERT_EQ(tarnolex::mkbinkd(sb.path("list"), "fidonet"), 0);
        tarnolex::nodereader in;
        ASSERT_EQ(in.open(sb.path("list")), 0);
        tarnolex::node n;
        std::string want;
        while (in.next(n)) {
            tarnolex::binkdnode(want, n, "fidonet");
        }
        std::string got = sb.read("list.binkd");
        std::size_t head = 0;
        for (int i = 0; i < 4; ++i) {  // the lines that open every file
            head = got.find('\n', head) + 1;
        }
        EXPECT_GT(want.size(), 1000u);
        EXPECT_EQ(got.substr(head), want);
    }
}

}  // namespace
