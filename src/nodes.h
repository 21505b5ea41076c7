// Tarnolex: the node model: what each line of a nodelist says, every field
// and flag understood, and the reader that streams a nodelist into nodes one
// at a time. The text of a node is views into the line it came from.
#ifndef TARNOLEX_NODES_H
#define TARNOLEX_NODES_H

#include "linereader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// The IP protocols that the flags name, in this order.
enum class proto { binkp, ifcico, telnet, vmodem, ftp };
constexpr std::size_t nprotos = 5;
// The flag of a protocol: IBN, IFC, ITN, IVM, IFT.
std::string_view protoflag(proto p);
// The name of a protocol in the exports: binkp, ifcico, telnet, vmodem, ftp.
std::string_view protoname(proto p);
// The port of a protocol when nothing on the line gives one (IBN 24554).
int protoport(proto p);

// Where the host of an endpoint comes from: the protocol flag itself, the
// line's INA, the phone field written as an IP address (000-a-b-c-d), or
// nowhere on the line (to be found by DNS from the address).
enum class source { flag, ina, phone, dns };
// Its name in the exports: flag, ina, phone, dns.
std::string_view sourcename(source s);

// One way to reach a node over IP.
struct endpoint {
    std::string_view host;  // an IPv6 address without its brackets; empty for dns
    int port = 0;           // the one on the line, else the protocol's default
    source from = source::flag;
    bool ownport = false;  // the port was written on the line
};
// "host:port", an IPv6 host in brackets ("[2001:db8::1]:24554"); "*:port" for dns.
std::string hostport(const endpoint& e);
// The host of hostport alone: "host", "[2001:db8::1]", "*" for dns.
std::string hostof(const endpoint& e);

// A flag that carries a mail address (IMI, ITX, IUC, ISE, IEM).
struct mailflag {
    std::string_view flag;
    std::string_view address;  // empty when the flag names none
};

// The rules a line or a list can break. The defects make the list wrong for
// a mailer; the notes are worth a word but harm nothing.
enum class rule {
    fields,       // defect: fewer than the seven fields of a data line
    number,       // defect: a number that is not 1-32767
    keyword,      // defect: a keyword that the format does not know
    duplicate,    // defect: the same address twice (a net heading repeated)
    port,         // defect: a port that is not 1-65535
    inaport,      // defect: INA with a port glued in (INA:host:24556)
    inaglued,     // defect: INA with a protocol or other text glued in (INA:host:IBN)
    inaempty,     // defect: INA without a host
    crc,          // defect: the CRC stated on the first line is not the list's
    longline,     // note: a line over 157 characters, line end not counted
    unknownflag,  // note: a flag outside the known set
    userflag,     // note: a user flag outside the U section
    dnsonly,      // note: an IP flag whose host is nowhere on the line
};
// Whether breaking the rule is a defect (else it is a note).
bool isdefect(rule r);
// The rule's name, as the checker shows it: "champs", "ina-protocole", ...
std::string_view rulename(rule r);

// What a line breaks: the rule and the text it is about (a view into the line).
struct finding {
    rule what;
    std::string_view text;
};

// A line of the list that is a node. Its views point into the line and into
// `phonehost`: they hold until the next line is read into the node, which is
// why a node is neither copied nor moved. Keep a copy of what must last.
struct node {
    node() = default;
    node(const node&) = delete;
    node& operator=(const node&) = delete;

    std::int64_t line = 0;                   // its line number, the first line being 1
    std::string_view raw;                    // the line without its line end
    std::string_view keyword;                // "" for a plain node, else as written (Zone, Hub, ...)
    int zone = 0, net = 0, number = 0;       // the address; number 0 for a Zone, Region or Host
    int region = 0;                          // the region it is in; 0 for none (zone level)
    int hub = -1;                            // node number of its hub in the same net; -1 for none
    std::string_view name, location, sysop;  // as written, '_' for blanks
    std::string_view phone, baud;
    std::vector<std::string_view> flags;            // every flag after the baud, in order, U included
    std::vector<std::string_view> userflags;        // after U; the glued form (UNEC) without its U
    std::vector<std::string_view> ina;              // the hosts of the INA flags
    bool ino4 = false;                              // no incoming IPv4: reach it over IPv6
    std::array<std::vector<endpoint>, nprotos> ip;  // by protocol, in the order of the flags
    std::vector<mailflag> email;
    bool cm = false, icm = false, mo = false, lo = false;  // the mail-hour flags
    std::vector<std::string_view> hours;                   // #nn, !nn, Txy as written
    std::vector<finding> findings;                         // the rules the line breaks
    std::string phonehost;                                 // the phone written as an IP address, as a host

    const std::vector<endpoint>& endpoints(proto p) const { return ip[static_cast<std::size_t>(p)]; }
    // "2:221/10".
    std::string address() const;
    // The address of its hub; "" for none.
    std::string hubaddress() const;
};

// A text field as it reads: each '_' a blank.
std::string blanks(std::string_view field);

// Where the lines so far have got to: the zone, net, region and hub that the
// next node line belongs to.
struct nodeplace {
    int zone = 0, net = 0, region = 0, hub = -1;
};

// What a line of a nodelist is.
enum class linekind {
    node,     // a data line, parsed into the node
    comment,  // begins with ';'
    blank,    // holds nothing (its line end aside)
    end,      // begins with the end mark 0x1A: the list ends there
};
// Reads one line (its line end removed) numbered `lineno` at place `at` into
// `n` when it is a data line, and moves `at` on as a Zone, Region, Host or
// Hub line does.
linekind parseline(std::string_view line, std::int64_t lineno, nodeplace& at, node& n);
// Whether a keyword is one the format knows (none, Zone, Region, Host, Hub,
// Pvt, Hold, Down, in any case).
bool knownkeyword(std::string_view keyword);
// Moves `at` on for a data line of this keyword and node number (as the
// line's second field reads) as parseline does; the number of its node, 0
// for a Zone, Region or Host line.
int moveplace(std::string_view keyword, int num, nodeplace& at);

// What one flag before the U section is to the node model by itself: a
// protocol or INA flag (whose value it reads further), a user flag outside U
// or an unknown flag (a finding each), or one it takes without a word.
enum class flagrole { quiet, proto, ina, user, unknown };
// Every flag name that the node model knows, in upper case.
std::vector<std::string_view> knownflags();
// A flag's name (its part before any ':') as one number: its bytes, ASCII
// letters in upper case, the first in the lowest byte, and its size in the
// top byte; 0 for an empty name or one of over seven bytes (no known flag
// has one).
std::uint64_t flagkey(std::string_view name);
// The role of a flag, `key` the flagkey of its name; `p` set to the
// protocol of a protocol flag.
flagrole roleof(std::string_view flag, std::uint64_t key, int& p);

// Reads a line only as far as its first two fields: moves `at` on as
// parseline does and sets the node number of a data line (0 for a Zone,
// Region or Host line), its zone and net being then at.zone and at.net. For
// a quick walk that parses in full only the lines it wants.
linekind placeline(std::string_view line, nodeplace& at, int& number);

// Reads a nodelist into nodes, one at a time, in memory that does not grow
// with the list (only with its longest line).
class nodereader {
public:
    // Opens the file (looked up regardless of case); 0, or the errno of the failure.
    int open(const std::string& path);
    // The next node; false at the end of the list (its end or the 0x1A mark)
    // and after a read error (already reported).
    bool next(node& n);
    // True once a read has failed.
    bool failed() const { return in.failed(); }
    // The first line of the file without its line end, once a node was read.
    const std::string& header() const { return head; }
    // The number of lines read so far.
    std::int64_t lines() const { return count; }
    int fd() const { return in.fd(); }

private:
    linereader in;
    nodeplace at;
    std::string head;
    std::int64_t count = 0;
    bool done = false;
};

}  // namespace tarnolex

#endif
