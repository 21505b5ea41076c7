// binkd, the mailer, against what the program writes for it: its reading of
// the node lines (binkd -d) and real binkp sessions on the loopback address.
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// binkd's program: in PATH, else where Debian installs it; empty when missing.
std::string binkdprog()
{
    if (harness::inpath("binkd")) {
        return "binkd";
    }
    return ::access("/usr/sbin/binkd", X_OK) == 0 ? "/usr/sbin/binkd" : "";
}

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
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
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
        if (pid == 0) {
            ::setpgid(0, 0);
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    binkdrun(const binkdrun&) = delete;
    binkdrun& operator=(const binkdrun&) = delete;
    // Waits at most `seconds` for the end; its exit status, -1 when it was
    // still running (it is then ended).
    int wait(double seconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid > 0 && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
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
        if (pid <= 0) {
            return;
        }
        ::kill(-pid, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!gone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ::kill(-pid, SIGKILL);
        if (!gone) {
            ::waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }

private:
    pid_t pid = -1;
};

// A binkd configuration in the sandbox directory `dir` (which it makes, with
// its inbound and outbound): the system `address` in `domain`, whose
// outbound is for `zone`, listening on 127.0.0.1:port, with these includes.
std::string binkdconf(const harness::sandbox& sb, const std::string& dir, const std::string& address,
                      const std::string& domain, int zone, int port, const std::vector<std::string>& includes = {})
{
    for (const char* d : {"", "/inbound", "/outbound"}) {
        sb.mkdir(dir + d);
    }
    std::string at = sb.path(dir);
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
    for (const std::string& inc : includes) {
        text += "include " + sb.path(inc) + "\n";
    }
    sb.write(dir + "/binkd.cfg", text);
    return dir + "/binkd.cfg";
}

// The name of a node's flow file in the outbound of its own zone: net and
// node as eight hex digits.
std::string flowname(int net, int node)
{
    char name[16];
    std::snprintf(name, sizeof name, "%04x%04x.flo", net & 0xffff, node & 0xffff);
    return name;
}

// One node that the caller reaches: its address (zone:net/node), the port
// its listener takes, and the file it gets.
struct peer {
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
    std::vector<std::unique_ptr<binkdrun>> listeners;
    std::vector<std::string> poll = {"-p"};
    std::vector<int> own = freeports(1);
    std::string caller = binkdconf(sb, "caller", "2:5020/999", domain, 2, own[0], {include});
    for (const peer& p : peers) {
        std::string addr = "2:" + std::to_string(p.net) + "/" + std::to_string(p.node);
        std::string dir = "node" + std::to_string(p.node);
        std::string conf = binkdconf(sb, dir, addr, domain, 2, p.port);
        listeners.push_back(std::make_unique<binkdrun>(sb, std::vector<std::string>{"-s", conf}, dir + ".txt"));
        sb.write("caller/" + p.file, "for " + addr + "\n");
        sb.write("caller/outbound/" + flowname(p.net, p.node), sb.path("caller/" + p.file) + "\n");
        poll.insert(poll.end(), {"-P", addr + "@" + domain});
    }
    for (const peer& p : peers) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!accepts(p.port) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(accepts(p.port)) << "no binkd listens on port " << p.port;
    }
    poll.push_back(caller);
    binkdrun call(sb, poll, "caller.txt");
    EXPECT_EQ(call.wait(20), 0) << sb.read("caller.txt");
    for (const peer& p : peers) {
        std::string dir = "node" + std::to_string(p.node);
        EXPECT_EQ(sb.list(dir + "/inbound"), std::vector<std::string>{p.file}) << sb.read("caller.txt");
        EXPECT_FALSE(sb.exists("caller/outbound/" + flowname(p.net, p.node)));  // sent
    }
}

TEST(binkp, the_caller_reaches_each_node_of_a_hand_written_include)
{
    if (binkdprog().empty()) {
        GTEST_SKIP() << "binkd is missing: apt-get install binkd";
    }
    harness::sandbox sb;
    std::vector<int> ports = freeports(2);
    sb.write("nodes.inc", "node 2:5020/1@fidonet 127.0.0.1:" + std::to_string(ports[0]) +
                              " -\n"
                              "node 2:5020/2@fidonet 127.0.0.1:" +
                              std::to_string(ports[1]) + " -\n");
    session(sb, "nodes.inc", {{5020, 1, ports[0], "one.txt"}, {5020, 2, ports[1], "two.txt"}}, "fidonet");
}

}  // namespace
