// The tests' own reading of binkd's node lines.
#include "binkdkit.h"

#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace binkdkit {

namespace {

// The comma fields of a line.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> f;
    std::size_t at = 0;
    for (;;) {
        std::size_t comma = line.find(',', at);
        f.push_back(line.substr(at, comma - at));
        if (comma == std::string::npos) {
            return f;
        }
        at = comma + 1;
    }
}

std::string upper(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// A host and port in binkd's form: the port left out when it is binkp's.
std::string hp(const std::string& host, const std::string& port)
{
    return port.empty() || port == "24554" ? host : host + ":" + port;
}

// The binkd hosts of a data line's flags (before U), by item 1's rules: each
// IBN host in order, else INA's hosts with IBN's port, else the 000-a-b-c-d
// phone, else "*"; IBN glued into INA (INA:host:IBN) counts as an IBN. The
// real lists hold no IPv6 address and no other form.
std::string hosts(const std::vector<std::string>& f, bool& ino4)
{
    std::vector<std::string> ina, ibn, out;
    std::string inaport;  // a port glued into an INA
    bool glued = false;
    for (std::size_t i = 7; i < f.size() && f[i] != "U"; ++i) {
        std::string name = upper(f[i].substr(0, f[i].find(':')));
        std::string value = f[i].size() > name.size() ? f[i].substr(name.size() + 1) : "";
        ino4 = ino4 || name == "INO4";
        if (name == "INA") {
            std::size_t colon = value.find(':');
            if (colon != 0 && !value.empty()) {  // INA alone names no host
                ina.push_back(value.substr(0, colon));
            }
            std::string rest = colon == std::string::npos ? "" : value.substr(colon + 1);
            glued = glued || upper(rest) == "IBN";
            inaport = !rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0])) ? rest : inaport;
        } else if (name == "IBN") {
            ibn.push_back(value);
        }
    }
    if (ibn.empty() && glued) {
        ibn.push_back("");
    }
    std::string phone;
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(f[5].c_str(), "000-%u-%u-%u-%u%c", &a, &b, &c, &d, &tail) == 4) {
        phone = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
    }
    for (const std::string& v : ibn) {
        bool portonly = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
        std::string port = portonly ? v : v.find(':') != std::string::npos ? v.substr(v.find(':') + 1) : "";
        std::string host = portonly ? "" : v.substr(0, v.find(':'));
        std::vector<std::string> these = {hp(host, port)};
        if (host.empty()) {
            these.clear();
            for (const std::string& h : ina) {
                these.push_back(hp(h, port.empty() ? inaport : port));
            }
            if (ina.empty()) {
                these.push_back(hp(phone.empty() ? "*" : phone, port));
            }
        }
        for (const std::string& h : these) {
            if (std::find(out.begin(), out.end(), h) == out.end()) {
                out.push_back(h);
            }
        }
    }
    std::string joined;
    for (const std::string& h : out) {
        joined += (joined.empty() ? "" : ";") + h;
    }
    return joined;
}

}  // namespace

std::string binkdprog()
{
    if (harness::inpath("binkd")) {
        return "binkd";
    }
    return ::access("/usr/sbin/binkd", X_OK) == 0 ? "/usr/sbin/binkd" : "";
}

// The node lines binkd must get from a nodelist, in its order: each entry with
// IBN (glued into INA too) that is neither Down nor Hold; the addresses by
// the order of the Zone, Region and Host lines.
std::vector<std::string> nodelines(const std::string& list, const std::string& domain)
{
    std::vector<std::string> out;
    int zone = 0, net = 0;
    for (std::string line : harness::splitlines(list)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '\x1A') {
            break;
        }
        std::vector<std::string> f = fields(line);
        int num = std::atoi(f[1].c_str());
        zone = f[0] == "Zone" ? num : zone;
        net = f[0] == "Zone" || f[0] == "Region" || f[0] == "Host" ? num : net;
        int node = f[0] == "Zone" || f[0] == "Region" || f[0] == "Host" ? 0 : num;
        bool ino4 = false;
        std::string h = f.size() > 7 ? hosts(f, ino4) : "";
        if (h.empty() || f[0] == "Down" || f[0] == "Hold") {
            continue;
        }
        out.push_back("node " + std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) +
                      "@" + domain + (ino4 ? " -6 " : " ") + h + " -");
    }
    return out;
}

// The node lines of a file (its comment lines left out).
std::vector<std::string> written(const std::string& text)
{
    std::vector<std::string> out;
    for (std::string line : harness::splitlines(text)) {
        if (line.rfind("node ", 0) == 0) {
            out.push_back(line.substr(0, line.size() - 1));
        }
    }
    return out;
}

}  // namespace binkdkit
