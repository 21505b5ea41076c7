// The examples of TARNOLEX.DOC chapter 9 that the other tests do not run: the quick start
// (a first install, the failing crontab line that checks cron mail), line ends, a stale
// feed, and a re-issued list mended by the network's full list.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

namespace {

using namespace weeklykit;

// The static string is filled on the first call, and later calls return the same object by
// reference, so the positions that quoted() computes belong to one unchanging text.
const std::string& manual()
{
    static const std::string doc = harness::slurp(source + "/TARNOLEX.DOC");
    return doc;
}

// The block of lines quoted after a line of the manual (its indentation removed).
std::vector<std::string> quoted(const std::string& after)
{
    // A phrase that is missing from the manual fails the test through EXPECT_NE but does not stop
    // it. The empty vector returned then makes the caller's own size or content check fail as
    // well.
    const std::string& doc = manual();
    std::size_t at = doc.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    if (at == std::string::npos) {
        return {};
    }
    // The search for the line end starts on the last character of `after`, so a phrase that itself
    // ends in a line feed still leads to the line right below it. Blank lines before the block are
    // then skipped.
    at = doc.find('\n', at + after.size() - 1) + 1;
    while (at < doc.size() && doc[at] == '\n') {
        ++at;
    }
    std::vector<std::string> lines;
    // The block ends at the first empty line. Four characters are cut from the front of a line:
    // with at = 10 and nl = 17, "    abc" gives substr(14, 3), "abc". A quoted line therefore
    // needs at least four characters, because the length is unsigned.
    while (at < doc.size() && doc[at] != '\n') {
        std::size_t nl = doc.find('\n', at);
        lines.push_back(doc.substr(at + 4, nl - at - 4));
        at = nl + 1;
    }
    return lines;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& l : harness::splitlines(text)) {
        // The comparison counts as 1 or 0, so "abc\n" is cut to three characters and a last line
        // without a line feed stays whole. A CR before the line feed would be kept.
        out.push_back(l.substr(0, l.size() - (l.back() == '\n')));
    }
    return out;
}

std::string prefixed(const std::vector<std::string>& own)
{
    std::string text;
    for (const std::string& l : own) {
        text += expected::runner + l + "\n";
    }
    return text;
}

TEST(weeklydoc, the_quick_start_installs_the_first_full_list)
{
    std::vector<std::string> shown = quoted(
        "fois le traitement a la main, comme bbs, depuis le repertoire de travail :");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(
        shown[0],
        "# cd /home/bbs/fido && runuser -u bbs -- tarnolex-weekly -i inbound -z 2 | grep '^tarnolex-weekly:'");
    harness::sandbox sb;
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");  // as the quick start copies it
    for (const char* d : {"nodelist", "nodediff", "inbound"}) {
        sb.mkdir(d);
    }
    sb.copy(harness::realdata("fidonet/2014_node-fidonet-nodelist/nodelist.zip"), "inbound/NODELIST.Z22");
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "2"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(prefixed(own(r.console)), shown[1] + "\n" + shown[2] + "\n");
    EXPECT_TRUE(harness::crcholds(sb.read("nodelist/zone_2.122")));

    // the line that fails on purpose, to see that cron mail arrives: its problem on stderr
    std::vector<std::string> mail = quoted("/var/mail/bbs) qui contient :");
    ASSERT_EQ(mail.size(), 1u);
    harness::result bad = harness::command({TARNOLEX_WEEKLY_BIN, "-d", sb.path("absent")}, sb.dir());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.console, "");
    std::string want = mail[0];
    want.replace(want.find("/home/bbs/absent"), 16, sb.path("absent"));
    EXPECT_EQ(bad.errout, want + "\n");
}

TEST(weeklydoc, the_line_ends_and_the_stale_feed_are_quoted_as_printed)
{
    // FidoNet 362 -> 003 with the nodediff's CR lost; then with it whole, weeks later
    harness::sandbox sb;
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    for (const char* d : {"nodelist", "nodediff", "inbound"}) {
        sb.mkdir(d);
    }
    sb.copy(harness::realdata(fidonet + "nodelist.362"), "nodelist/nodelist.362");
    std::string diff = real(fidonet + "nodediff.003"), lf;
    for (char c : diff) {
        if (c != '\r') {
            lf += c;
        }
    }
    sb.write("inbound/NODEDIFF.003", lf);
    harness::result r = weekly(sb, {"-i", "inbound"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(lines(r.errout), quoted("Une nodediff dont les CR ont ete perdus en route :"));

    sb.write("inbound/NODEDIFF.003", diff);
    ::unlink(sb.path("nodediff/nodediff.003").c_str());
    struct tm day {};
    day.tm_year = 97;
    day.tm_mon = 0;
    day.tm_mday = 3;
    day.tm_hour = 12;
    struct utimbuf t;
    t.actime = t.modtime = std::mktime(&day);
    ASSERT_EQ(::utime(sb.path("inbound/NODEDIFF.003").c_str(), &t), 0);
    ASSERT_EQ(weekly(sb, {"-i", "inbound", "-s", "14"}).status, 0);  // it arrived today: alive
    backdate(sb, 30);                                                // and nothing since
    r = weekly(sb, {"-i", "inbound", "-s", "14"});
    EXPECT_EQ(r.status, 9);
    std::vector<std::string> shown = quoted("Un feed mort depuis des semaines (-s 14) :");
    ASSERT_EQ(shown.size(), 2u);
    // the day it arrived is the run's own: compared without it
    std::vector<std::string> got = lines(r.errout);
    ASSERT_EQ(got.size(), 2u) << r.errout;
    auto undated = [](std::string line) {
        std::size_t at = line.find("arrivee le ");
        return at == std::string::npos ? line : line.erase(at + 11, 10);
    };
    EXPECT_EQ(undated(got[0]), undated(shown[0]));
    EXPECT_EQ(got[1], shown[1]);
}

TEST(weeklydoc, a_reissued_list_is_mended_by_the_networks_full_list)
{
    // the first compile of tqwnet.360 current, d02 made on the second compile: reported
    // (the manual's example), until the network's full 360 arrives
    const std::string firstcompile = "othernets/tqwnet_2025-12-21_first-compile/";
    harness::sandbox sb;
    sb.copy(source + "/examples/tarnolex.cfg", "tarnolex.cfg");
    for (const char* d : {"nodelist", "nodediff", "inbound"}) {
        sb.mkdir(d);
    }
    sb.copy(harness::realdata(firstcompile + "tqwnet.360"), "nodelist/nodelist.360");
    sb.write("inbound/NODEDIFF.Z02", pack("zip", "NODEDIFF.002", real(tqwnet + "tqwnet.d02")));
    harness::result r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.errout.rfind(expected::runner + expected::notapplied + "nodediff/nodediff.002\n", 0), 0u)
        << r.errout;
    sb.write("inbound/NODELIST.Z60", pack("zip", "nodelist.360", real(tqwnet + "tqwnet.360")));
    r = weekly(sb, {"-i", "inbound", "-z", "1337"});
    ASSERT_EQ(r.status, 0) << r.errout;
    EXPECT_EQ(r.errout, "");
    EXPECT_EQ(own(r.console),
              (std::vector<std::string>{
                  expected::retired + "nodelist/nodelist.360 -> nodelist/old/",
                  expected::installed + "inbound/NODELIST.Z60 (nodelist.360) -> nodelist/nodelist.360",
                  expected::applied + "nodediff/nodediff.002 -> nodelist/nodelist.002",
                  expected::current + "nodelist/nodelist.002",
                  expected::retired + "nodelist/nodelist.360 -> nodelist/old/",
                  expected::retired + "nodelist/zone_1337.360 -> nodelist/old/",
                  expected::retired + "nodediff/nodediff.002 -> nodediff/old/",
              }));
    EXPECT_EQ(sb.read("nodelist/nodelist.002"), real(tqwnet + "tqwnet.002"));
    EXPECT_EQ(sb.read("nodelist/old/nodelist.360"), real(tqwnet + "tqwnet.360"));
}

}  // namespace
