// Fuzz target: the node model, its export rows and the check. The input is a
// nodelist. Each data line must give the node that an independent reading
// gives for what it can tell (the address by the order of the lines, the raw
// flags), every view of the node must lie in its line (or in the node's own
// phone host), every port must be 1-65535, every export row must be valid
// UTF-8 with one line end; the streaming reader must give the same nodes as
// the lines read one by one, and the check must count what the lines break.
// Whatever line the quick reading of findings takes, it must give what the
// full reading gives.
#include "fuzzutil.h"

#include "charset.h"
#include "common.h"
#include "names.h"
#include "nodechk.h"
#include "nodeexp.h"
#include "nodequick.h"
#include "nodes.h"
#include "textline.h"

namespace {

bool inside(std::string_view part, std::string_view whole)
{
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// The views of a node lie in its line, or its phone host.
void viewscheck(const tarnolex::node& n)
{
    for (std::string_view v : {n.keyword, n.name, n.location, n.sysop, n.phone, n.baud}) {
        FUZZ_CHECK(inside(v, n.raw));
    }
    for (const auto* list : {&n.flags, &n.userflags, &n.ina, &n.hours}) {
        for (std::string_view v : *list) {
            FUZZ_CHECK(!v.empty() || list == &n.userflags);
            FUZZ_CHECK(inside(v, n.raw));
        }
    }
    for (const auto& v : n.ip) {
        for (const tarnolex::endpoint& e : v) {
            FUZZ_CHECK(e.port >= 1 && e.port <= 65535);
            FUZZ_CHECK(inside(e.host, n.raw) || inside(e.host, n.phonehost));
            FUZZ_CHECK((e.from == tarnolex::source::dns) == e.host.empty() || e.from == tarnolex::source::flag);
        }
    }
    for (const auto& f : n.findings) {
        FUZZ_CHECK(inside(f.text, n.raw));
    }
}

// The raw flags of a line read apart: the fields after the seventh, empty ones dropped.
std::vector<std::string> rawflags(std::string_view line)
{
    std::vector<std::string> out;
    std::size_t field = 0;
    std::string cur;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            if (field >= 7 && !cur.empty()) {
                out.push_back(cur);
            }
            ++field;
            cur.clear();
        } else {
            cur += line[i];
        }
    }
    return out;
}

// The rows of both forms are valid UTF-8, one line each.
void rowscheck(const tarnolex::node& n)
{
    for (auto f : {tarnolex::expformat::json, tarnolex::expformat::csv}) {
        std::string row;
        tarnolex::exprow(row, f, n);
        FUZZ_CHECK(tarnolex::validutf8(row));
        FUZZ_CHECK(!row.empty() && row.back() == '\n');
        if (f == tarnolex::expformat::json) {
            FUZZ_CHECK(row.find('\n') == row.size() - 1 && row.find('\r') == std::string::npos);
        }
    }
}

// The quick reading's findings and place are the full reading's.
void quickcheck(const tarnolex::quickline& q, const tarnolex::nodeplace& quickat, const tarnolex::node& n,
                const tarnolex::nodeplace& at)
{
    FUZZ_CHECK(q.nfound == n.findings.size() && q.number == n.number);
    for (std::size_t i = 0; i < q.nfound; ++i) {
        const tarnolex::finding &a = q.found[i], &b = n.findings[i];
        FUZZ_CHECK(a.what == b.what && a.text.data() == b.text.data() && a.text.size() == b.text.size());
    }
    FUZZ_CHECK(quickat.zone == at.zone && quickat.net == at.net && quickat.region == at.region &&
               quickat.hub == at.hub);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    fuzzutil::clean();
    tarnolex::apath = fuzzutil::scratch() + "/";
    fuzzutil::put("nodelist.123", in);

    tarnolex::nodereader rd;
    FUZZ_CHECK(rd.open(fuzzutil::path("nodelist.123")) == 0);
    tarnolex::node streamed, n;
    tarnolex::nodeplace at;
    std::int64_t lineno = 0, findings = 0;
    int zone = 0, net = 0;
    tarnolex::nodecheck chk([&](const tarnolex::chkfinding&) { ++findings; });
    for (std::size_t pos = 0; pos < in.size();) {
        std::size_t nl = in.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? in.size() : nl + 1;
        std::string_view raw = in.substr(pos, end - pos), line = tarnolex::chomp(raw);
        pos = end;
        ++lineno;
        chk.feed(raw);
        tarnolex::nodeplace quickat = at;
        tarnolex::quickline q;
        bool quick = !line.empty() && line[0] != ';' && line[0] != '\x1A' &&
                     tarnolex::quickfindings(line, quickat, q);
        tarnolex::linekind k = tarnolex::parseline(line, lineno, at, n);
        if (quick) {
            quickcheck(q, quickat, n, at);
        }
        if (k == tarnolex::linekind::end) {
            break;
        }
        if (k != tarnolex::linekind::node) {
            continue;
        }
        std::string key(line.substr(0, line.find(',')));
        tarnolex::strlow(key);
        if (key == "zone") {
            zone = n.zone;
        }
        net = key == "zone" || key == "region" || key == "host" ? n.net : net;
        FUZZ_CHECK(n.zone == zone && n.net == net && n.line == lineno && n.raw == line);
        std::vector<std::string> want = rawflags(line);
        FUZZ_CHECK(want.size() == n.flags.size() && std::equal(want.begin(), want.end(), n.flags.begin()));
        viewscheck(n);
        rowscheck(n);
        FUZZ_CHECK(rd.next(streamed) && streamed.line == lineno && streamed.address() == n.address());
    }
    FUZZ_CHECK(!rd.next(streamed) && !rd.failed());
    chk.finish();
    FUZZ_CHECK(chk.defects + chk.notes == findings);
    FUZZ_CHECK(fuzzutil::notemp());
    fuzzutil::clean();
    return 0;
}
