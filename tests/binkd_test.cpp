// binkd, the mailer, against what the program writes for it: its reading of
// the node lines (binkd -d) and real binkp sessions on the loopback address.
#include "binkdkit.h"
#include "binkdnode.h"
#include "expected.h"
#include "harness.h"
#include "nodes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using binkdkit::binkdprog;
using binkdkit::nodelines;
using binkdkit::written;

// Free TCP ports of 127.0.0.1, as many as asked, all different: each is
// bound (to port 0) until all are known, then released for binkd to take.
std::vector<int> freeports(int count)
{
    std::vector<int> fds, ports;
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        // The port in sa is left at zero, so the kernel picks a free one, and getsockname then
        // writes that choice back into sa for the lines below to read.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            // ADD_FAILURE marks the test as failed but lets the loop go on, so the vector still
            // gets its entry and callers that index by position find `count` ports.
            ADD_FAILURE() << "no free port on 127.0.0.1";
        }
        fds.push_back(fd);
        ports.push_back(ntohs(sa.sin_port));
    }
    for (int fd : fds) {
        ::close(fd);
    }
    return ports;
}

// Whether something accepts connections on 127.0.0.1:port.
bool accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    // This is a real connection, closed again at once: a listening binkd sees a caller that hangs
    // up without sending anything.
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// A binkd started by a test, its console in a file, in a process group of its
// own (a listening binkd forks its server manager); the group is ended
// (SIGTERM, then SIGKILL after a second) and binkd reaped when the test leaves
// it at the latest.
class binkdrun {
public:
    binkdrun(const harness::sandbox& sb, const std::vector<std::string>& args, const std::string& console)
    {
        std::string out = sb.path(console);
        pid = ::fork();
        if (pid > 0) {
            ::setpgid(pid, pid);  // before any signal can be sent to the group
        }
        // The child makes the same setpgid call as the parent, because either may run first after
        // fork; whichever comes first, the group exists before stop() signals it.
        if (pid == 0) {
            ::setpgid(0, 0);
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Standard input is empty, so binkd can never wait on the terminal the tests were
            // started from. Both output streams go to the one console file, which session() prints
            // when a check fails.
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::chdir(sb.dir().c_str());
            std::vector<std::string> av = {binkdprog()};
            av.insert(av.end(), args.begin(), args.end());
            harness::exec(av);
        }
    }
    ~binkdrun() { stop(); }
    // A copy would hold the same pid, and its destructor would signal and reap a process that the
    // other object still counts as its own.
    binkdrun(const binkdrun&) = delete;
    binkdrun& operator=(const binkdrun&) = delete;
    // Waits at most `seconds` for the end; its exit status, -1 when it was
    // still running (it is then ended).
    int wait(double seconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // With no process left (fork failed, or an earlier call reaped it) the loop is skipped,
        // stop() does nothing and the result is -1.
        while (pid > 0 && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Once reaped, the number may be given to another process, so it is forgotten
                // here; the destructor's stop() then sends nothing.
                pid = 0;
                // A death by signal is told apart from an exit in the manner of the shell:
                // SIGTERM, 15, gives 143. Neither form can be -1, which is kept for a binkd that
                // did not end in time.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop();
        return -1;
    }
    // Ends its group: SIGTERM, and SIGKILL when binkd is still there a second
    // later (its children then with it).
    void stop()
    {
        // The sign matters to kill: with pid 0, kill(-pid) would reach the test's own process
        // group, and with -1 it would aim at process 1. Both values therefore leave here.
        if (pid <= 0) {
            return;
        }
        ::kill(-pid, SIGTERM);
        bool gone = false;
        // A hundred tries, 10 ms apart, make up the second of grace. waitpid with WNOHANG returns
        // 0 while binkd still runs, and its pid once it has ended and been reaped.
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!gone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ::kill(-pid, SIGKILL);
        // SIGKILL has gone to the group in either case, so that children that outlive binkd end
        // too. Only a binkd not yet reaped is waited for here; the wait may block, since SIGKILL
        // cannot be ignored.
        if (!gone) {
            ::waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }

private:
    // Above zero while there is a child to end and reap, -1 when fork failed, 0 once the child is
    // reaped.
    pid_t pid = -1;
};

// A binkd configuration in the sandbox directory `dir` (which it makes, with
// its inbound and outbound): the system `address` in `domain`, whose
// outbound is for `zone`, listening on 127.0.0.1:port, with these includes.
std::string binkdconf(const harness::sandbox& sb, const std::string& dir, const std::string& address,
                      const std::string& domain, int zone, int port, const std::vector<std::string>& includes = {})
{
    // The empty suffix comes first, so that the directory itself exists before the two inside it
    // are made.
    for (const char* d : {"", "/inbound", "/outbound"}) {
        sb.mkdir(dir + d);
    }
    std::string at = sb.path(dir);
    // Both inbound settings name the same directory, so a received file lands where session()
    // looks for it whether or not the session had a password. The log and pid files stay inside
    // `dir` too, so several binkds can run side by side in one sandbox.
    std::string text = "domain " + domain + " " + at + "/outbound " + std::to_string(zone) +
                       "\n"
                       "address " +
                       address + "@" + domain +
                       "\n"
                       "sysname \"" +
                       dir +
                       "\"\nsysop \"Test\"\nlocation \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n"
                       "bindaddr 127.0.0.1\niport " +
                       std::to_string(port) + "\ninbound " + at + "/inbound\ninbound-nonsecure " + at +
                       "/inbound\npid-file " + at + "/binkd.pid\nlog " + at + "/binkd.log\nloglevel 4\nconlog 4\n";
    // The includes come last, after the domain line that the addresses in them refer to.
    for (const std::string& inc : includes) {
        text += "include " + sb.path(inc) + "\n";
    }
    sb.write(dir + "/binkd.cfg", text);
    // The path returned is relative to the sandbox, which works because binkd is started with the
    // sandbox as its working directory, by binkdrun as well as by the -d tests.
    return dir + "/binkd.cfg";
}

// The name of a node's flow file in the outbound of its own zone: net and
// node as eight hex digits.
std::string flowname(int net, int node)
{
    char name[16];
    // Net 5020 is 139c in hex, so 2:5020/1 gives 139c0001.flo. The masks hold each number to four
    // digits, which keeps the name at 12 characters and within the buffer.
    std::snprintf(name, sizeof name, "%04x%04x.flo", net & 0xffff, node & 0xffff);
    return name;
}

// One node that the caller reaches: its address (zone:net/node), the port
// its listener takes, and the file it gets.
struct peer {
    // The zone is not kept: session() puts every peer in zone 2.
    int net, node;
    int port;
    std::string file;
};

// A caller (2:5020/999) polls each peer of zone 2 through its node lines in
// `include` (a file of the sandbox), each peer listened for by a binkd of its
// own; true when each one's file arrived in its listener's inbound. All
// bounded in time, on 127.0.0.1 only.
void session(const harness::sandbox& sb, const std::string& include, const std::vector<peer>& peers,
             const std::string& domain)
{
    // Failures are reported through the gtest checks, not by a return value. The pointers are
    // needed because a binkdrun cannot be copied, and they end every listener on any way out,
    // including the early return of a failed ASSERT.
    std::vector<std::unique_ptr<binkdrun>> listeners;
    std::vector<std::string> poll = {"-p"};
    std::vector<int> own = freeports(1);
    std::string caller = binkdconf(sb, "caller", "2:5020/999", domain, 2, own[0], {include});
    for (const peer& p : peers) {
        std::string addr = "2:" + std::to_string(p.net) + "/" + std::to_string(p.node);
        std::string dir = "node" + std::to_string(p.node);
        std::string conf = binkdconf(sb, dir, addr, domain, 2, p.port);
        // With -s binkd only listens, so a peer makes no calls of its own and the file can only
        // arrive through the caller's poll.
        listeners.push_back(std::make_unique<binkdrun>(sb, std::vector<std::string>{"-s", conf}, dir + ".txt"));
        // Two files prepare each delivery: the one to send, and a flow file in the caller's
        // outbound whose single line is the path of the first. The flow file's name tells binkd
        // which node it is for.
        sb.write("caller/" + p.file, "for " + addr + "\n");
        sb.write("caller/outbound/" + flowname(p.net, p.node), sb.path("caller/" + p.file) + "\n");
        poll.insert(poll.end(), {"-P", addr + "@" + domain});
    }
    for (const peer& p : peers) {
        // A freshly forked binkd needs a moment to bind its port. Calling before that would have
        // the connection refused, so the caller starts only when every listener answers.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!accepts(p.port) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // ASSERT_TRUE leaves session() only; the test that called it goes on to its next
        // statement.
        ASSERT_TRUE(accepts(p.port)) << "no binkd listens on port " << p.port;
    }
    // The configuration file comes after the options: -p, then one -P with an address for each
    // peer.
    poll.push_back(caller);
    binkdrun call(sb, poll, "caller.txt");
    EXPECT_EQ(call.wait(20), 0) << sb.read("caller.txt");
    for (const peer& p : peers) {
        std::string dir = "node" + std::to_string(p.node);
        // The whole listing is compared, so a stray or partly received file in the inbound fails
        // the check as much as a missing one.
        EXPECT_EQ(sb.list(dir + "/inbound"), std::vector<std::string>{p.file}) << sb.read("caller.txt");
        EXPECT_FALSE(sb.exists("caller/outbound/" + flowname(p.net, p.node)));  // sent
    }
}

// The addresses of the nodes binkd took from its configuration (binkd -d).
std::vector<std::string> dumped(const std::string& dump)
{
    std::vector<std::string> out;
    // The node entries stand between a line that begins with "node " and one that begins with
    // "defnode ". If either is missing the result is empty, and the count checks of the callers
    // fail.
    std::size_t at = dump.find("\nnode ");
    std::size_t end = dump.find("\ndefnode ");
    if (at == std::string::npos || end == std::string::npos) {
        return out;
    }
    for (const std::string& line : harness::splitlines(dump.substr(at + 1, end - at))) {
        if (line.rfind("    ", 0) == 0) {
            // The address runs from the fifth character to the next blank: "    2:5020/1@fidonet
            // host" gives "2:5020/1@fidonet".
            std::string addr = line.substr(4, line.find(' ', 4) - 4);
            out.push_back(addr);
        }
    }
    return out;
}

// The distinct addresses of node lines, in order.
std::vector<std::string> addresses(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        // Five is the length of "node ", so "node 2:221/19@fidonet host -" gives
        // "2:221/19@fidonet". Lines must be node lines, without comments among them.
        std::string a = l.substr(5, l.find(' ', 5) - 5);
        if (std::find(out.begin(), out.end(), a) == out.end()) {
            out.push_back(a);
        }
    }
    return out;
}

TEST(bnk, binkd_reads_the_node_lines_of_real_lists_as_the_rules_give_them)
{
    if (binkdprog().empty()) {
        GTEST_SKIP() << "binkd is missing: apt-get install binkd";
    }
    struct Case {
        const char* file;
        const char* domain;
        std::size_t nodes;  // entries with IBN, neither Down nor Hold
        std::size_t taken;  // the addresses binkd keeps (one listed twice counts once)
    };
    const Case cases[] = {
        {"fidonet/2024_gossiped/NODELIST.299", "fidonet", 959, 959},
        {"othernets/fsxnet_2020/FSXNET.150", "fsxnet", 237, 236},
        {"othernets/tqwnet_2025-11-21_to_2026-01-02/tqwnet.002", "tqwnet", 147, 146},
    };
    // Each list is checked in two stages: first the file that -bnk writes against the lines
    // nodelines() derives from the list's own bytes, then the addresses binkd itself reports after
    // including that file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
        // Only the part after the last slash is kept, so the list lies at the top of the sandbox,
        // and the program's output beside it is that name with .binkd added.
        std::string name = std::string(c.file).substr(std::string(c.file).rfind('/') + 1);
        sb.copy(harness::realdata(c.file), name);
        harness::result r = sb.run({"-bnk", name});
        EXPECT_EQ(r.status, 0) << r.console;
        std::string file = sb.read(name + ".binkd");
        std::vector<std::string> want = nodelines(harness::slurp(harness::realdata(c.file)), c.domain);
        EXPECT_EQ(want.size(), c.nodes);
        EXPECT_EQ(written(file), want);  // host for host

        std::string conf = binkdconf(sb, "binkd", "2:5020/999", c.domain, 2, freeports(1)[0], {name + ".binkd"});
        harness::result d = harness::command({binkdprog(), "-d", conf}, sb.dir());
        EXPECT_EQ(d.status, 0) << d.console << d.errout;
        // Repeated addresses are dropped from the expected side only. For the fsxnet list 237
        // lines come down to 236 addresses, and binkd must arrive at the same number by itself.
        std::vector<std::string> took = dumped(d.console), want_addr = addresses(want);
        std::sort(took.begin(), took.end());  // binkd shows them in its own order
        std::sort(want_addr.begin(), want_addr.end());
        EXPECT_EQ(took.size(), c.taken);
        EXPECT_EQ(took, want_addr);
    }
}

// Ties the manual to the program: each example line quoted in its section 5.6 must occur,
// character for character, in the file made from the real list.
TEST(bnk, the_manual_quotes_lines_of_the_file_of_nodelist_299)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    sb.copy(harness::realdata("fidonet/2024_gossiped/NODELIST.299"), "NODELIST.299");
    ASSERT_EQ(sb.run({"-bnk", "NODELIST.299"}).status, 0);
    std::vector<std::string> lines = harness::splitlines(sb.read("NODELIST.299.binkd"));
    std::string doc = harness::slurp(std::string(TARNOLEX_SOURCE_DIR) + "/TARNOLEX.DOC");
    std::size_t from = doc.find("\n5.6 -bnk"), to = doc.find("\n6. CODES DE SORTIE");
    ASSERT_NE(from, std::string::npos);
    int quoted = 0;
    for (const std::string& l : harness::splitlines(doc.substr(from, to - from))) {
        // The line that shows the general syntax also begins with "node " but holds placeholders,
        // so it cannot be found in any output and is left out.
        bool syntax = l.find("ADRESSE@DOMAINE") != std::string::npos;
        // The manual indents its examples by four spaces; the prefix test relies on that and
        // substr(4) takes the indent off before the search.
        if (!syntax && (l.rfind("    node ", 0) == 0 || l.rfind("    # ", 0) == 0)) {
            ++quoted;
            EXPECT_NE(std::find(lines.begin(), lines.end(), l.substr(4)), lines.end()) << l;
        }
    }
    // Without this count the test would pass if the filter matched nothing at all. A quoted line
    // added to or removed from the manual means a change here too.
    EXPECT_EQ(quoted, 9);
}

TEST(binkdnode, what_the_file_says_for_one_line)
{
    struct Case {
        const char* line;
        std::string says;  // comment and node lines
    };
    // The cases fix these rules. Hosts are joined by semicolons and a repeated one is written
    // once; port 24554 is left out; a bare IBN port applies to the INA host, and a phone of
    // 000-127-0-0-1 serves as host 127.0.0.1. An asterisk stands where no host is known, INO4 adds
    // -6, and flags after U do not count. Whatever had to be interpreted or dropped gets a comment
    // line ahead of the node line.
    const Case cases[] = {
        {",5555,A,B,C,-Unpublished-,300,IBN:fido.vlist.eu,IBN:fido4to6.vlist.eu,PING,TRACE,U,ENC",
         "node 2:221/5555@fidonet fido.vlist.eu;fido4to6.vlist.eu -\n"},
        {",19,A,B,C,-Unpublished-,300,INA:ftsc.bnbbbs.net,IBN:24555,IFC,ITN:60177",
         "node 2:221/19@fidonet ftsc.bnbbbs.net:24555 -\n"},
        {",11,A,B,C,-Unpublished-,300,IBN:bbs.wh2bbs.us:24555", "node 2:221/11@fidonet bbs.wh2bbs.us:24555 -\n"},
        {",301,A,B,C,-Unpublished-,300,INA:i2ibbs.ddns.net,IBN:24569,INO4",
         "node 2:221/301@fidonet -6 i2ibbs.ddns.net:24569 -\n"},
        {"Pvt,23,A,B,C,-Unpublished-,300,MO,IBN", "node 2:221/23@fidonet * -\n"},
        {",24,A,B,C,-Unpublished-,300,IBN:24560", "node 2:221/24@fidonet *:24560 -\n"},
        {",260,A,B,C,-Unpublished-,300,CM,INA:bbs.8bitboyz.com:IBN",
         "# 2:221/260 : INA:bbs.8bitboyz.com:IBN : IBN colle a INA, lu comme INA et IBN\n"
         "node 2:221/260@fidonet bbs.8bitboyz.com -\n"},
        {",1,A,B,C,-Unpublished-,300,INA:hub.example:24556,IBN",
         "# 2:221/1 : INA:hub.example:24556 : port colle a INA, pris pour IBN\nnode 2:221/1@fidonet hub.example:24556 -\n"},
        {",2,A,B,C,000-127-0-0-1,300,IBN:24600", "node 2:221/2@fidonet 127.0.0.1:24600 -\n"},
        {",3,A,B,C,-Unpublished-,300,INA:a.example,INA:b.example,IBN,IBN:a.example",
         "node 2:221/3@fidonet a.example;b.example -\n"},
        {",4,A,B,C,-Unpublished-,300,IBN:host.example:24554,IBN:[2001:db8::1]:24555",
         "node 2:221/4@fidonet host.example;[2001:db8::1]:24555 -\n"},
        {",5,A,B,C,-Unpublished-,300,IBN:host.example:port",
         "# 2:221/5 : IBN:host.example:port : port illisible, 24554 pris\n"
         "node 2:221/5@fidonet host.example -\n"},
        {",6,A,B,C,-Unpublished-,300,IBN:bad;host,IBN:ok.example",
         "# 2:221/6 : " + expected::badhost + "bad;host\nnode 2:221/6@fidonet ok.example -\n"},
        {",7,A,B,C,-Unpublished-,300,IBN:bad#host", "# 2:221/7 : " + expected::badhost +
                                                        "bad#host\n"
                                                        "# 2:221/7 : injoignable par binkp, pas de ligne node\n"},
        {"Down,8,A,B,C,-Unpublished-,300,IBN:down.example", ""},
        {"Hold,9,A,B,C,-Unpublished-,300,IBN:hold.example", ""},
        {",10,A,B,C,-Unpublished-,300,CM,INA:telnet.example,ITN", ""},
        {",12,A,B,C,-Unpublished-,300,IBN,U,IBN:user.example", "node 2:221/12@fidonet * -\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A data line holds only its node number, so zone and net come from the place reached in
        // the list; that is where the 2:221 of the expected lines comes from.
        tarnolex::nodeplace at;
        at.zone = 2;
        at.net = 221;
        tarnolex::node n;
        // Down and Hold entries must parse as nodes too; it is binkdnode that writes nothing for
        // them.
        ASSERT_EQ(tarnolex::parseline(c.line, 10, at, n), tarnolex::linekind::node);
        std::string out;
        // The return value tells whether a node line was written, not whether any text was. Node 7
        // shows the difference: two comment lines come out and the result must be false.
        EXPECT_EQ(tarnolex::binkdnode(out, n, "fidonet"),
                  std::string(c.says).find("\nnode ") != std::string::npos ||
                      std::string(c.says).rfind("node ", 0) == 0);
        EXPECT_EQ(out, c.says);
    }
}

// A small list with one node of each kind of host, its header as given.
std::string smalllist(const std::string& head)
{
    // Only the Host and node 1 carry IBN, hence the count of 2 in the messages the tests expect.
    // The lines end in CR LF and the list in the byte 1A, the DOS end-of-file mark.
    return head + "\r\n;S test\r\nZone,2,Europe,Here,Someone,-Unpublished-,300,CM\r\n"
                  "Host,5020,Net,Here,Someone,-Unpublished-,300,CM,IBN:host.example\r\n"
                  ",1,One,Here,Someone,-Unpublished-,300,CM,IBN:127.0.0.1:24601\r\n\x1A";
}

TEST(bnk, the_domain_from_the_header_or_given_else_refused)
{
    const std::string fido = ";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 12345";
    const std::string none = ";A Nodelist for Friday, January 2, 2026 -- Day number 002 : 12345";
    struct Case {
        const char* name;
        std::string head;
        std::vector<std::string> args;
        int status;
        harness::says msgs;
        std::string first;  // the file's first line, "" for no file
    };
    const std::string made = expected::binkdlines;
    // Refused runs still expect the message that names the output file, followed by the reason. A
    // list given by name is shown as given, while one found through nodename carries the "./" of
    // nodepath. Finding no list is not an error: the status is 0 and only a message appears.
    const Case cases[] = {
        {"the network's name in lower case",
         fido,
         {"-bnk", "nodelist.002"},
         0,
         harness::command("-bnk") + harness::msg(made, "nodelist.002.binkd") +
             harness::msg(expected::binkpnodes, "2"),
         "# Lignes node de binkd du reseau FidoNet (domaine fidonet), faites par tarnolex -bnk."},
        {"a domain given",
         fido,
         {"-bnk", "nodelist.002", "fido"},
         0,
         harness::command("-bnk") + harness::msg(made, "nodelist.002.binkd") +
             harness::msg(expected::binkpnodes, "2"),
         "# Lignes node de binkd du reseau FidoNet (domaine fido), faites par tarnolex -bnk."},
        {"no network, a domain given",
         none,
         {"-bnk", "nodelist.002", "othernet"},
         0,
         harness::command("-bnk") + harness::msg(made, "nodelist.002.binkd") +
             harness::msg(expected::binkpnodes, "2"),
         "# Lignes node de binkd du domaine othernet, faites par tarnolex -bnk."},
        {"no network, no domain",
         none,
         {"-bnk", "nodelist.002"},
         255,
         harness::command("-bnk") + harness::msg(made, "nodelist.002.binkd") +
             harness::msg(expected::nonetwork, "nodelist.002"),
         ""},
        {"a domain binkd cannot take",
         fido,
         {"-bnk", "nodelist.002", "fido net"},
         255,
         harness::command("-bnk") + harness::msg(made, "nodelist.002.binkd") +
             harness::msg(expected::baddomain, "fido net"),
         ""},
        {"the newest list of nodename",
         fido,
         {"-bnk"},
         0,
         harness::command("-bnk") + harness::msg(made, "./nodelist.002.binkd") +
             harness::msg(expected::binkpnodes, "2"),
         "# Lignes node de binkd du reseau FidoNet (domaine fidonet), faites par tarnolex -bnk."},
        {"no list at all", "", {"-bnk"}, 0, harness::command("-bnk") + harness::msg(expected::nobinkdlist), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
        // An empty head stands for the case without a list, so no nodelist is written.
        if (!c.head.empty()) {
            sb.write("nodelist.002", smalllist(c.head));
        }
        harness::result r = sb.run(c.args);
        harness::expectrun(r, c.status, c.msgs);
        // A run that makes no file must leave no temporary one behind either.
        if (c.first.empty()) {
            EXPECT_FALSE(sb.exists("nodelist.002.binkd"));
            EXPECT_EQ(harness::temporaries(sb, "."), std::vector<std::string>{});
        } else {
            std::string file = sb.read("nodelist.002.binkd");
            EXPECT_EQ(file.substr(0, file.find('\n')), c.first);
        }
    }
}

// Without a file, the network's current list: after the year's end the
// list of January, whose day number is the lowest.
TEST(bnk, without_a_file_the_current_list_across_the_year_end)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    sb.write("nodelist.362",
             smalllist(";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 12345"));
    sb.write("nodelist.003",
             smalllist(";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 54321"));
    // A choice by the highest extension would take 362; the expected answer is 003, whose header
    // is dated a week later.
    harness::result r = sb.run({"-bnk"});
    harness::expectrun(r, 0,
                       harness::command("-bnk") + harness::msg(expected::binkdlines, "./nodelist.003.binkd") +
                           harness::msg(expected::binkpnodes, "2"));
    EXPECT_TRUE(sb.exists("nodelist.003.binkd"));
    EXPECT_FALSE(sb.exists("nodelist.362.binkd"));
}

TEST(bnk, the_file_depends_on_the_nodes_alone)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    const std::string a = ";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 12345";
    const std::string b = ";A FidoNet Nodelist for Friday, January 9, 2026 -- Day number 009 : 54321";
    sb.write("nodelist.002", smalllist(a));
    std::string later = smalllist(b);
    // The later list differs in its header, in a comment and in a node without IBN, none of which
    // may show. The output therefore cannot carry the list's date, its day number or its file
    // name, in its opening lines either.
    later.insert(later.find(",1,One"), ",2,Two,Here,Someone,-Unpublished-,300,CM,ITN\r\n;A comment\r\n");
    sb.write("nodelist.009", later);
    EXPECT_EQ(sb.run({"-bnk", "nodelist.002"}).status, 0);
    EXPECT_EQ(sb.run({"-bnk", "nodelist.009"}).status, 0);
    EXPECT_EQ(sb.read("nodelist.002.binkd"), sb.read("nodelist.009.binkd"));
    // Two empty files would also be equal, so this makes sure that there is real content behind
    // the comparison.
    EXPECT_NE(sb.read("nodelist.002.binkd").find("\nnode 2:5020/1@fidonet 127.0.0.1:24601 -\n"),
              std::string::npos);
}

TEST(binkp, a_caller_reaches_the_nodes_of_the_file_bnk_makes)
{
    if (binkdprog().empty()) {
        GTEST_SKIP() << "binkd is missing: apt-get install binkd";
    }
    harness::sandbox sb;
    // The ports have to be known before the list is written, since its lines carry them; the same
    // numbers later go to the listeners.
    std::vector<int> p = freeports(3);
    auto port = [&](int i) { return std::to_string(p[static_cast<std::size_t>(i)]); };
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    // Each node gives its address in another way: host and port in one IBN flag, the host in INA
    // with the port in IBN, and the host in the phone field with the port in IBN. A delivered file
    // proves that binkd can really call what was written for each.
    sb.write("nodelist.002", ";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 12345\r\n"
                             "Zone,2,Europe,Here,Someone,-Unpublished-,300,CM\r\n"
                             "Host,5020,Net,Here,Someone,-Unpublished-,300,CM\r\n"
                             ",1,One,Here,Someone,-Unpublished-,300,CM,IBN:127.0.0.1:" +
                                 port(0) +
                                 "\r\n"
                                 ",2,Two,Here,Someone,-Unpublished-,300,CM,INA:127.0.0.1,IBN:" +
                                 port(1) +
                                 "\r\n"
                                 ",3,Three,Here,Someone,000-127-0-0-1,300,CM,IBN:" +
                                 port(2) + "\r\n\x1A");
    harness::result r = sb.run({"-bnk", "nodelist.002"});
    ASSERT_EQ(r.status, 0) << r.console;
    session(sb, "nodelist.002.binkd",
            {{5020, 1, p[0], "one.txt"}, {5020, 2, p[1], "two.txt"}, {5020, 3, p[2], "three.txt"}}, "fidonet");
}

TEST(binkdsetup, the_manuals_binkd_cfg_takes_the_files_of_both_networks_and_keeps_the_passwords)
{
    if (binkdprog().empty()) {
        GTEST_SKIP() << "binkd is missing: apt-get install binkd";
    }
    std::string doc = harness::slurp(std::string(TARNOLEX_SOURCE_DIR) + "/TARNOLEX.DOC");
    // The sample configuration is lifted from the manual between its first and last lines, both
    // searched for literally. The second search starts at the first hit, so the two belong to the
    // same example.
    std::size_t from = doc.find("\n    domain fidonet /var/spool/ftn/outb 2\n");
    const std::string last = "\n    node 21:4/100@fsxnet - autremdp\n";
    std::size_t to = doc.find(last, from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string conf;
    // The range skips the line break that opens the first marker and ends with the one that closes
    // the last. Each line needs at least four characters, as substr(4) throws on a shorter one.
    for (const std::string& l : harness::splitlines(doc.substr(from + 1, to + last.size() - from - 1))) {
        conf += l.substr(4);
    }
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "nodepath ./\nnodename nodelist\n");
    for (const char* d :
         {"fido", "fido/nodelist", "fsxnet", "fsxnet/nodelist", "spool", "spool/inb", "run", "log"}) {
        sb.mkdir(d);
    }
    sb.copy(harness::realdata("fidonet/2024_gossiped/NODELIST.299"), "fido/nodelist/nodelist.299");
    sb.copy(harness::realdata("othernets/fsxnet_2020/FSXNET.150"), "fsxnet/nodelist/fsxnet.150");
    ASSERT_EQ(sb.run({"-bnk", "fido/nodelist/nodelist.299"}).status, 0);
    ASSERT_EQ(sb.run({"-bnk", "fsxnet/nodelist/fsxnet.150"}).status, 0);
    // The manual's absolute paths are mapped into the sandbox. The two include files also change
    // name, because the program adds .binkd to the full list name, day number included.
    const std::pair<std::string, std::string> paths[] = {{"/home/bbs/fido/nodelist/nodelist.binkd",
                                                          sb.path("fido/nodelist/nodelist.299.binkd")},
                                                         {"/home/bbs/fsxnet/nodelist/fsxnet.binkd",
                                                          sb.path("fsxnet/nodelist/fsxnet.150.binkd")},
                                                         {"/var/spool/ftn", sb.path("spool")},
                                                         {"/var/log/binkd", sb.path("log")},
                                                         {"/run/ftn", sb.path("run")}};
    for (const auto& [from, to] : paths) {
        // The search resumes after the text just put in. If a sandbox path happened to contain the
        // string being replaced, starting from the same place would never end.
        for (std::size_t at = conf.find(from); at != std::string::npos; at = conf.find(from, at + to.size())) {
            conf.replace(at, from.size(), to);
        }
    }
    sb.write("binkd.cfg", conf);
    harness::result d = harness::command({binkdprog(), "-d", "binkd.cfg"}, sb.dir());
    EXPECT_EQ(d.status, 0) << d.console << d.errout;
    std::vector<std::string> took = dumped(d.console);
    // The sum is 1195. The links with passwords must merge with the entries from the included
    // files; counted as separate nodes they would raise it.
    EXPECT_EQ(took.size(), 959u + 236u);  // both files; the sysop's two links are nodes of theirs
    // In both checks host and password stand on one line. The manual's line for 21:4/100 has "-"
    // as its host, so the host shown comes from the included file, and the password must survive
    // beside it.
    EXPECT_NE(d.console.find("\n    2:5020/620@fidonet   62.109.4.222 motdepasse "), std::string::npos)
        << d.console;
    EXPECT_NE(d.console.find("\n    21:4/100@fsxnet      bbs.castlerockbbs.com:24560 autremdp "), std::string::npos)
        << d.console.substr(d.console.find("21:4/100@"), 120);
}

TEST(binkp, the_caller_reaches_each_node_of_a_hand_written_include)
{
    if (binkdprog().empty()) {
        GTEST_SKIP() << "binkd is missing: apt-get install binkd";
    }
    harness::sandbox sb;
    std::vector<int> ports = freeports(2);
    // No nodelist and no -bnk run take part here, so this exercises session() and binkd by
    // themselves. If it passes while the test with the generated file fails, look at the generated
    // lines first.
    sb.write("nodes.inc", "node 2:5020/1@fidonet 127.0.0.1:" + std::to_string(ports[0]) +
                              " -\n"
                              "node 2:5020/2@fidonet 127.0.0.1:" +
                              std::to_string(ports[1]) + " -\n");
    session(sb, "nodes.inc", {{5020, 1, ports[0], "one.txt"}, {5020, 2, ports[1], "two.txt"}}, "fidonet");
}

}  // namespace
