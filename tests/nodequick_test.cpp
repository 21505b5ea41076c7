// The quick reading of a line for what it breaks against the node model's
// full reading: whatever line the quick reading takes, it must give the
// findings (rule, text, order), the node's number and the place that the
// full reading gives; the lines it cannot be sure of it leaves alone.
#include "harness.h"
#include "nodequick.h"
#include "nodes.h"
#include "textline.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using tarnolex::nodeplace;

// The place every line is read at: zone 2, net 221, region 20, hub 5.
const nodeplace start{2, 221, 20, 5};

std::string placetext(const nodeplace& at)
{
    return std::to_string(at.zone) + ":" + std::to_string(at.net) + " r" + std::to_string(at.region) + " h" +
           std::to_string(at.hub);
}

// Each finding as "rule@offset+size", offsets into the line.
std::string findingtext(const tarnolex::finding* f, std::size_t n, const std::string& line)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += std::string(tarnolex::rulename(f[i].what)) + "@" + std::to_string(f[i].text.data() - line.data()) +
               "+" + std::to_string(f[i].text.size()) + " ";
    }
    return out;
}

bool headingword(std::string k)
{
    for (char& c : k) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return k == "zone" || k == "region" || k == "host";
}

// Reads the line both ways, and the quick way also from inside a block of
// lines (the commas that follow its line feed not its own); true when the
// quick reading took it, every difference from the full reading a failure.
bool agree(const std::string& line)
{
    SCOPED_TRACE(line);
    nodeplace full = start;
    tarnolex::node n;
    if (tarnolex::parseline(line, 1, full, n) != tarnolex::linekind::node) {
        return false;
    }
    std::string want = findingtext(n.findings.data(), n.findings.size(), line) + "#" + std::to_string(n.number) +
                       (headingword(std::string(n.keyword)) ? " heading " : " ") + placetext(full);
    nodeplace at = start;
    tarnolex::quickline q;
    bool taken = tarnolex::quickfindings(line, at, q);
    std::string got = findingtext(q.found, q.nfound, line) + "#" + std::to_string(q.number) +
                      (q.heading ? " heading " : " ") + placetext(at);
    EXPECT_EQ(taken ? got : placetext(at), taken ? want : placetext(start));
    for (std::size_t i = 0; taken && i < q.nfound; ++i) {
        EXPECT_LE(q.found[i].text.size(), 100u);
    }
    std::string block = line + "\r\n,,:,U,IBN,\n" + std::string(tarnolex::quickroom, ',');
    tarnolex::commabits commas;
    std::size_t feed = tarnolex::scanline(block.data(), commas);
    if (feed < tarnolex::quickroom) {
        EXPECT_EQ(feed, line.size() + 1);
        nodeplace at2 = start;
        tarnolex::quickline q2;
        bool taken2 = tarnolex::quickfindings(std::string_view(block.data(), line.size()), commas, at2, q2);
        EXPECT_EQ(taken2, taken);
        if (taken) {
            EXPECT_EQ(findingtext(q2.found, q2.nfound, block) + placetext(at2),
                      findingtext(q.found, q.nfound, line) + placetext(at));
        }
    }
    return taken;
}

// A node line of `size` bytes, with an IP flag without a host.
std::string sized(std::size_t size)
{
    const std::string rest = ",C,D,-Unpublished-,300,IBN";
    return ",1," + std::string(size - 3 - rest.size(), 'n') + rest;
}

TEST(quickfindings, takes_the_usual_lines_as_the_full_reading_does_and_leaves_it_the_others)
{
    const std::string node = ",1,A_B,C_D,E_F,-Unpublished-,300";
    struct Case {
        std::string line;
        bool quick;  // taken by the quick reading
    };
    const Case cases[] = {
        {node, true},
        {node + ",", true},
        {node + ",,,CM,,", true},
        {node + ",IBN", true},
        {node + ",ibn,Ibn:,iTN:23,IFT:0,IFC:65535,IBN:65536,IVM:0024554,IBN:1234567890", true},
        {node + ",IBN,IFC:60179,INA:host.example", true},
        {node + ",INA:host.example,IBN,U,INA:b.example", true},
        {node + ",IBN,U,INA:user.example", true},
        {node + ",INA,INA:,ITN", true},
        {node + ",IBN:host.example,ITN:ho[st,IFT:x_y", true},
        {node + ",ENC,nec,ZEC:x,BEER,beer:x,:x,#09,!12#02,TAB,Uxyz,u,ABCDEFG,ABCDEFGH", true},
        {node + ",CM,XA,MO,LO,ICM,INO4,IEM:a@b.example,V42b,v32B,U,ENC,BEER,IBN", true},
        {node + ",U", true},
        {node + ",U,,U,ENC", true},
        {node + ", IBN,IBN ,CM:", true},
        {node + std::string(",CM\0", 4), true},  // not CM: a name is its bytes and their number
        {"Zone,2,Z,T,S,-Unpublished-,300,IBN", true},
        {"REGION,24,R,T,S,-Unpublished-,300,CM", true},
        {"host,100,H,T,S,-Unpublished-,300,ITN", true},
        {"Hub,30,H,T,S,-Unpublished-,300,IBN", true},
        {"pvt,31,P,T,S,-Unpublished-,300", true},
        {"Hold,32,H,T,S,-Unpublished-,300,IFT", true},
        {"DOWN,33,H,T,S,-Unpublished-,300", true},
        {",32767,A,B,C,D,300", true},
        {",000000001,A,B,C,D,300", true},
        {",1,Caf\x82,B\xc3\xa9,C,D,300,IBN", true},  // text outside the flags is never shown
        {",1,A,B,C,1-555-000-1234,300,IBN", true},
        {",1,A,B,C,000,300,IBN", true},
        {node + "," + std::string(100, 'X'), true},
        {sized(157), true},
        // left to the full reading
        {sized(158), false},
        {node + "," + std::string(101, 'X'), false},
        {",1,A,B,C,-Unpublished-", false},
        {",1,A", false},
        {"Boss,3,A,B,C,D,300", false},
        {",0,A,B,C,D,300", false},
        {",32768,A,B,C,D,300", false},
        {",65535,A,B,C,D,300", false},
        {",65536,A,B,C,D,300", false},
        {",0000000001,A,B,C,D,300", false},
        {",-1,A,B,C,D,300", false},
        {",1a,A,B,C,D,300", false},
        {", 1,A,B,C,D,300", false},
        {",,A,B,C,D,300", false},
        {",1,A,B,C,000-1-2-3-4,300,IBN", false},
        {",1,A,B,C,000-0-0-0-0,300,IBN", false},
        {node + ",IBN:host.example:24555", false},
        {node + ",IBN:[2001:db8::1]", false},
        {node + ",IBN:24555:x", false},
        {node + ",IBN::", false},
        {node + ",INA:host.example:24556", false},
        {node + ",INA:host.example:IBN", false},
        {node + ",INA:[2001:db8::1]", false},
        {node + ",B\x82"
                "ER",
         false},
        {node + ",CM,\xc3\xa9", false},
        {node + ",IBN,ITN,IBN,ITN,IBN,ITN,IBN,ITN,IBN,ITN,IBN,ITN,IBN,ITN,IBN,ITN,IBN", false},  // 17 findings
    };
    for (const Case& c : cases) {
        EXPECT_EQ(agree(c.line), c.quick) << c.line;
    }
}

// A line changed at a few places by bytes that matter to the reading.
std::string mutate(std::string line, std::mt19937& rnd)
{
    static const std::string bytes = ",,,::U0123456789[]#!Tabiu_ -\x80\xc3";
    static const std::vector<std::string> texts = {"IBN", "INA",  "ITN:", "IFC:0", "IBN:65536",     "U,",
                                                   "ENC", "Zone", "Host", "Hub",   "INA:h.example", "000-",
                                                   ",,",  "#09"};
    int changes = 1 + static_cast<int>(rnd() % 3);
    for (int i = 0; i < changes; ++i) {
        std::size_t at = line.empty() ? 0 : rnd() % (line.size() + 1);
        switch (rnd() % 4) {
        case 0:
            if (at < line.size()) {
                line[at] = bytes[rnd() % bytes.size()];
            }
            break;
        case 1:
            line.insert(at, 1, bytes[rnd() % bytes.size()]);
            break;
        case 2:
            line.erase(at, 1 + rnd() % 4);
            break;
        default:
            line.insert(at, texts[rnd() % texts.size()]);
        }
    }
    return line;
}

TEST(quickfindings, mutated_real_lines_read_as_the_full_reading_reads_them)
{
    std::vector<std::string> lines;
    for (const char* rel : {"fidonet/2024_gossiped/NODELIST.299", "othernets/fsxnet_2020/FSXNET.150",
                            "fidonet/1996-1997_fidonet-nodepatch/nodelist.362"}) {
        std::string all = harness::slurp(harness::realdata(rel));
        for (std::size_t pos = 0, i = 0; pos < all.size(); ++i) {
            std::size_t end = std::min(all.find('\n', pos), all.size());
            std::string line(tarnolex::chomp(std::string_view(all).substr(pos, end + 1 - pos)));
            if (i % 7 == 0 && !line.empty() && line[0] != ';' && line[0] != '\x1A') {
                lines.push_back(line);
            }
            pos = end + 1;
        }
    }
    std::mt19937 rnd(26);
    std::size_t taken = 0, tried = 0;
    for (int round = 0; round < 4; ++round) {
        for (const std::string& l : lines) {
            std::string m = round == 0 ? l : mutate(l, rnd);
            if (!m.empty() && m[0] != ';' && m[0] != '\x1A' && m.find('\n') == std::string::npos) {
                taken += agree(m);
                ++tried;
            }
        }
    }
    // most real lines, changed or not, are of the usual form
    EXPECT_GT(taken, tried / 2);
}

}  // namespace
