// The node model: real lines parsed exactly (a table), the places that the
// order of lines gives, and every node of real lists against an independent
// reading of the same files.
#include "harness.h"
#include "nodes.h"
#include "textline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

using tarnolex::node;
using tarnolex::nodeplace;
using tarnolex::proto;

// Every understood part of a node in one text, so that a case compares it whole.
std::string summary(const node& n)
{
    std::ostringstream o;
    o << n.address() << " [" << n.keyword << "] hub=" << n.hubaddress() << " region=" << n.region;
    for (std::size_t p = 0; p < tarnolex::nprotos; ++p) {
        for (const tarnolex::endpoint& e : n.ip[p]) {
            o << " " << tarnolex::protoname(static_cast<proto>(p)) << "=" << tarnolex::hostport(e) << "/"
              << tarnolex::sourcename(e.from);
        }
    }
    for (auto h : n.ina) {
        o << " ina=" << h;
    }
    for (auto u : n.userflags) {
        o << " user=" << u;
    }
    for (const auto& m : n.email) {
        o << " mail=" << m.flag << ":" << m.address;
    }
    for (auto h : n.hours) {
        o << " hours=" << h;
    }
    o << (n.cm ? " CM" : "") << (n.icm ? " ICM" : "") << (n.mo ? " MO" : "") << (n.lo ? " LO" : "")
      << (n.ino4 ? " INO4" : "");
    for (const auto& f : n.findings) {
        o << " !" << tarnolex::rulename(f.what) << "(" << f.text << ")";
    }
    return o.str();
}

// One line read at a place of zone 1, net 154, region 15, hub 20.
std::string parsed(const std::string& line)
{
    nodeplace at{1, 154, 15, 20};
    node n;
    EXPECT_EQ(tarnolex::parseline(line, 7, at, n), tarnolex::linekind::node);
    EXPECT_EQ(n.line, 7);
    return summary(n);
}

TEST(parseline, real_lines_give_every_flag_its_meaning)
{
    struct Case {
        const char* line;  // real lines of NODELIST.299 and NODELIST.122 unless said
        const char* want;
    } cases[] = {
        // two hosts of one protocol, each of its own flag
        {",5555,Nieuw_Schnoord,Driebergen,Michiel_van_der_Vlist,-Unpublished-,300,MN,CM,MO,XW,IBN:fido.vlist.eu,"
         "IBN:fido4to6.vlist.eu,PING,TRACE,U,ENC",
         "1:154/5555 [] hub=1:154/20 region=15 binkp=fido.vlist.eu:24554/flag binkp=fido4to6.vlist.eu:24554/flag"
         " user=ENC CM MO"},
        // INA's host, with the ports of the flags or their defaults
        {",19,FTSC_Administrator,Groton_CT,Andrew_Leary,1-860-446-6118,33600,H16,V34,VFC,V32T,XA,CM,"
         "INA:ftsc.bnbbbs.net,IBN:24555,IFC,ITN:60177,PING,TRACE",
         "1:154/19 [] hub=1:154/20 region=15 binkp=ftsc.bnbbbs.net:24555/ina ifcico=ftsc.bnbbbs.net:60179/ina"
         " telnet=ftsc.bnbbbs.net:60177/ina ina=ftsc.bnbbbs.net CM"},
        {",301,Insult2Injury,Medicine_Hat_AB,Brandon_Moore,-Unpublished-,300,MO,CM,XX,INA:i2ibbs.ddns.net,IBN:24569,"
         "INO4",
         "1:154/301 [] hub=1:154/20 region=15 binkp=i2ibbs.ddns.net:24569/ina ina=i2ibbs.ddns.net CM MO INO4"},
        // no host anywhere: DNS
        {"Pvt,23,US_99_Road_Node,Visalia_CA,Ray_Quinn,-Unpublished-,9600,MO,IBN",
         "1:154/23 [Pvt] hub=1:154/20 region=15 binkp=*:24554/dns MO !dns-seul(IBN)"},
        // IBN glued into INA: reached all the same, and named
        {",260,8-Bit_Boyz_BBS,Rio_Rancho_NM,Shane_O'Neill,-Unpublished-,300,CM,INA:bbs.8bitboyz.com:IBN",
         "1:154/260 [] hub=1:154/20 region=15 binkp=bbs.8bitboyz.com:24554/ina ina=bbs.8bitboyz.com CM"
         " !ina-colle(INA:bbs.8bitboyz.com:IBN)"},
        // a port glued into INA: the flags without a port of their own take it
        {"Hub,1,Awesome_Net,Portland_OR,Rick_Smith,-Unpublished-,9600,CM,INA:hub.awesomenet.us:24556,IBN",
         "1:154/1 [Hub] hub= region=15 binkp=hub.awesomenet.us:24556/ina ina=hub.awesomenet.us CM"
         " !ina-port(INA:hub.awesomenet.us:24556)"},
        {"Zone,2,Eur_(299),B,Ward_Dossche,-Unpublished-,300,CM,MO,INA:many-glacier.dyndns.org,IBN,IFT,PING,"
         "IMI:fido@dossche.org,U,ENC",
         "2:2/0 [Zone] hub= region=0 binkp=many-glacier.dyndns.org:24554/ina ftp=many-glacier.dyndns.org:21/ina"
         " ina=many-glacier.dyndns.org user=ENC mail=IMI:fido@dossche.org CM MO"},
        {",11,The_WormHole_II,Portland_Or,Rick_Smith,-Unpublished-,300,CM,IBN:bbs.wh2bbs.us:24555",
         "1:154/11 [] hub=1:154/20 region=15 binkp=bbs.wh2bbs.us:24555/flag CM"},
        // an undefined flag, and the zone mail hour
        {",265,Pilot_BBS,Pology_UA,Vlad_Lagoda,380-6165-23470,33600,V34,MO,IP,CM,#09",
         "1:154/265 [] hub=1:154/20 region=15 hours=#09 CM MO !drapeau-inconnu(IP)"},
        // NODELIST.122: the phone as an IP address; mail flags without an address
        {",3,Western_Zone_Hub,Mora_NM,Brenda_Donovan,000-65-218-223-109,300,CM,MO,IBN,ITX,IMI,IFT,"
         "IP:binkd.region15.net",
         "1:154/3 [] hub=1:154/20 region=15 binkp=65.218.223.109:24554/phone ftp=65.218.223.109:21/phone"
         " mail=ITX: mail=IMI: CM MO !drapeau-inconnu(IP:binkd.region15.net)"},
        // NODELIST.122: a user flag outside U, online times
        {"Down,111,System_Iglo_[0000-0800],Warszawa,Robert_Zmigrodzki,48-22-6695663,33600,XX,MO,V34,V42B,TXG,NC,U,"
         "ENC",
         "1:154/111 [Down] hub=1:154/20 region=15 user=NC user=ENC hours=TXG MO !drapeau-utilisateur(NC)"},
        // the 1996 list: U glued to each user flag
        {",100,Some_BBS,Town,Sysop,1-2-3,9600,CM,XA,V32B,UNEC,UFAX",
         "1:154/100 [] hub=1:154/20 region=15 user=NEC user=FAX CM"},
        // an IPv6 host in brackets, with its port; LO
        {",7,V6,Town,Sysop,-Unpublished-,300,LO,IBN:[2001:db8::1]:24560,IVM:[2001:db8::2]",
         "1:154/7 [] hub=1:154/20 region=15 binkp=[2001:db8::1]:24560/flag vmodem=[2001:db8::2]:3141/flag LO"},
        // defects: fields missing, a bad number, a bad port, an empty INA, a keyword unknown
        {",8,Short,Town", "1:154/8 [] hub=1:154/20 region=15 !champs(,8,Short,Town)"},
        {",0,Zero,Town,Sysop,-Unpublished-,300,IBN:h.example:99999,INA",
         "1:154/0 [] hub=1:154/20 region=15 binkp=h.example:24554/flag !numero(0) !ina-vide(INA)"
         " !port(IBN:h.example:99999)"},
        {"Boss,9,X,Town,Sysop,-Unpublished-,300,ICM", "1:154/9 [Boss] hub=1:154/20 region=15 ICM !mot-cle(Boss)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parsed(c.line), c.want);
    }
}

TEST(parseline, headings_move_the_place_and_hubs_head_the_nodes_after_them)
{
    // fsxNet's Zone,21 and Region,21 both give 21:21/0; a Hub heads until the next Host.
    const char* lines[] = {
        "Zone,21,ZC,Town,S,-Unpublished-,300",   "Region,21,RC,Town,S,-Unpublished-,300",
        ",5,ZN,Town,S,-Unpublished-,300",        "Host,2,NC,Town,S,-Unpublished-,300",
        "Hub,10,H,Town,S,-Unpublished-,300",     ",11,N,Town,S,-Unpublished-,300",
        "Host,3,NC,Town,S,-Unpublished-,300",    ",12,N,Town,S,-Unpublished-,300",
        "Region,22,RC,Town,S,-Unpublished-,300", "Zone,3,ZC,Town,S,-Unpublished-,300",
        ",1,N,Town,S,-Unpublished-,300",
    };
    const char* want[] = {
        "21:21/0 [Zone] hub= region=0", "21:21/0 [Region] hub= region=21", "21:21/5 [] hub= region=21",
        "21:2/0 [Host] hub= region=21", "21:2/10 [Hub] hub= region=21",    "21:2/11 [] hub=21:2/10 region=21",
        "21:3/0 [Host] hub= region=21", "21:3/12 [] hub= region=21",       "21:22/0 [Region] hub= region=22",
        "3:3/0 [Zone] hub= region=0",   "3:3/1 [] hub= region=0",
    };
    nodeplace at;
    node n;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i]);
        ASSERT_EQ(tarnolex::parseline(lines[i], 1, at, n), tarnolex::linekind::node);
        EXPECT_EQ(summary(n), want[i]);
    }
    EXPECT_EQ(tarnolex::parseline(";S comment", 1, at, n), tarnolex::linekind::comment);
    EXPECT_EQ(tarnolex::parseline("", 1, at, n), tarnolex::linekind::blank);
    EXPECT_EQ(tarnolex::parseline("\x1A", 1, at, n), tarnolex::linekind::end);
}

TEST(parseline, views_keep_the_raw_text_and_blanks_read_it)
{
    nodeplace at;
    node n;
    tarnolex::parseline(",1,Warp_Zone,Paris_FR,Jean_Dupont,33-1-2,33600,CM,XA,U,ENC,CDP", 3, at, n);
    EXPECT_EQ(n.name, "Warp_Zone");
    EXPECT_EQ(tarnolex::blanks(n.name), "Warp Zone");
    EXPECT_EQ(tarnolex::blanks(n.sysop), "Jean Dupont");
    EXPECT_EQ(n.phone, "33-1-2");
    EXPECT_EQ(n.baud, "33600");
    std::vector<std::string_view> flags = {"CM", "XA", "U", "ENC", "CDP"};
    EXPECT_EQ(n.flags, flags);
    std::vector<std::string_view> user = {"ENC", "CDP"};
    EXPECT_EQ(n.userflags, user);
}

// ---- an independent reading of whole lists -----------------------------------

// Splits at every comma, empty pieces kept.
std::vector<std::string> cut(const std::string& s)
{
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(s);
    while (std::getline(in, piece, ',')) {
        out.push_back(piece);
    }
    if (!s.empty() && s.back() == ',') {
        out.push_back("");
    }
    return out;
}

// What the independent reading gives a node: its address, its keyword, its
// raw flags, and the binkp hosts as a mailer would dial them.
std::string independent(const std::string& line, int& zone, int& net)
{
    std::vector<std::string> f = cut(line);
    std::string key = f[0];
    int num = std::atoi(f[1].c_str());
    int nodeno = num;
    if (key == "Zone") {
        zone = net = num;
        nodeno = 0;
    } else if (key == "Region" || key == "Host") {
        net = num;
        nodeno = 0;
    }
    std::string out = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(nodeno) + " " + key;
    std::string inaport = "24554", glued, flags;
    std::vector<std::string> ina;
    std::vector<std::string> ibn;
    bool user = false;
    for (std::size_t i = 7; i < f.size(); ++i) {
        if (f[i].empty()) {
            continue;  // two commas in a row give no flag
        }
        flags += " " + f[i];
        user = user || f[i] == "U";
        if (!user && f[i].rfind("INA:", 0) == 0) {
            std::size_t colon = f[i].find(':', 4);
            ina.push_back(f[i].substr(4, colon - 4));
            std::string after = colon == std::string::npos ? "" : f[i].substr(colon + 1);
            inaport = after.find_first_of("0123456789") == 0 ? after : inaport;
            glued = after == "IBN" ? ina.back() : glued;
        }
        std::string up = f[i];
        for (char& c : up) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (!user && (up == "IBN" || up.rfind("IBN:", 0) == 0)) {
            ibn.push_back(f[i].size() > 3 ? f[i].substr(4) : "");
        }
    }
    if (ibn.empty() && !glued.empty()) {
        out += " ibn=" + glued + ":24554";
    }
    for (std::string v : ibn) {
        bool port = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
        std::vector<std::string> hosts = port || v.empty() ? ina
                                                           : std::vector<std::string>{v.substr(0, v.find(':'))};
        std::string p = port ? v : v.find(':') != std::string::npos ? v.substr(v.find(':') + 1) : "24554";
        p = !port && v.empty() && !ina.empty() ? inaport : p;
        if (hosts.empty() && f[5].rfind("000-", 0) == 0 && f[5] != "000-0-0-0-0") {
            std::string ip = f[5].substr(4);
            std::replace(ip.begin(), ip.end(), '-', '.');
            hosts.push_back(ip);
        }
        if (hosts.empty()) {
            hosts.push_back("*");
        }
        for (const std::string& h : hosts) {
            out += " ibn=" + h + ":" + p;
        }
    }
    return out + " |" + flags;
}

// The same from the model.
std::string modelled(const node& n)
{
    std::string out = n.address() + " " + std::string(n.keyword);
    for (const auto& e : n.endpoints(proto::binkp)) {
        out += " ibn=" + tarnolex::hostport(e);
    }
    out += " |";
    for (auto f : n.flags) {
        out += " " + std::string(f);
    }
    return out;
}

TEST(nodereader, real_lists_read_as_an_independent_reading_does)
{
    const char* lists[] = {"fidonet/2024_gossiped/NODELIST.299", "othernets/fsxnet_2020/FSXNET.150",
                           "othernets/tqwnet_2025-11-21_to_2026-01-02/tqwnet.002",
                           "fidonet/2014_node-fidonet-nodelist/NODELIST.122"};
    for (const char* rel : lists) {
        SCOPED_TRACE(rel);
        std::vector<std::string> want;
        std::vector<std::int64_t> wantlines;
        int zone = 0, net = 0;
        std::vector<std::string> lines = harness::splitlines(harness::slurp(harness::realdata(rel)));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string l(tarnolex::chomp(lines[i]));
            if (l.empty() || l[0] == ';' || l[0] == '\x1A') {
                continue;
            }
            want.push_back(independent(l, zone, net));
            wantlines.push_back(static_cast<std::int64_t>(i + 1));
        }
        tarnolex::nodereader rd;
        ASSERT_EQ(rd.open(harness::realdata(rel)), 0);
        node n;
        std::size_t k = 0;
        while (rd.next(n)) {
            ASSERT_LT(k, want.size());
            EXPECT_EQ(modelled(n), want[k]);
            EXPECT_EQ(n.line, wantlines[k]);
            ++k;
        }
        EXPECT_FALSE(rd.failed());
        EXPECT_EQ(k, want.size());
        EXPECT_EQ(rd.header(), std::string(tarnolex::chomp(lines[0])));
    }
}

}  // namespace
