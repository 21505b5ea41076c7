// The runner's statuses: the end's choice among those noted, and every
// document that lists them (--help, the man page's EXIT STATUS, the manual's
// chapter 9.5) listing each number of the table and the order at the end.
#include "expected.h"
#include "harness.h"
#include "weeklykit.h"
#include "weeklystatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace tarnolex::weekly;
using namespace weeklykit;

namespace {

// The part of a text from `from` up to `to` (or its end); empty without `from`.
std::string between(const std::string& text, const std::string& from, const std::string& to)
{
    std::size_t a = text.find(from);
    if (a == std::string::npos) {
        return "";
    }
    std::size_t b = text.find(to, a + from.size());
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The number at the start of each line of a text that begins with `lead`
// (after a line feed), in order.
std::vector<int> listed(const std::string& text, const std::string& lead)
{
    std::vector<int> found;
    for (std::size_t at = text.find("\n" + lead); at != std::string::npos; at = text.find("\n" + lead, at + 1)) {
        std::size_t from = at + 1 + lead.size(), to = from;
        while (to < text.size() && text[to] >= '0' && text[to] <= '9') {
            ++to;
        }
        if (to > from && (to == text.size() || text[to] == ' ' || text[to] == '\n')) {
            found.push_back(std::stoi(text.substr(from, to - from)));
        }
    }
    return found;
}

// The numbers of a text in order, the words in brackets left out.
std::vector<int> numbers(const std::string& text)
{
    std::vector<int> found;
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth == 0 && c >= '0' && c <= '9' && (at == 0 || text[at - 1] < '0' || text[at - 1] > '9')) {
            found.push_back(std::stoi(text.substr(at)));
        }
    }
    return found;
}

// Two lists, one after the other, in ascending order.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// The table's numbers, ascending; and the order at the end.
std::vector<int> tablenumbers()
{
    std::vector<int> all;
    for (const statusrow& row : statuses) {
        all.push_back(number(row.code));
    }
    return all;
}

std::vector<int> endorder()
{
    std::vector<int> all;
    for (status s : atend) {
        all.push_back(number(s));
    }
    return all;
}

// The numbers of an order sentence: what follows `lead` up to its full stop.
std::vector<int> order(const std::string& text, const std::string& lead)
{
    return numbers(between(text, lead, "."));
}

}  // namespace

TEST(weeklystatus, the_end_takes_the_first_noted_in_its_order)
{
    struct Case {
        std::vector<status> noted;
        status end;
    };
    const Case cases[] = {
        {{}, status::ok},
        {{status::stale}, status::stale},
        {{status::stale, status::unreadable}, status::unreadable},
        {{status::unreadable, status::unmatched}, status::unmatched},
        {{status::unmatched, status::badcrc}, status::badcrc},
        {{status::badcrc, status::product}, status::product},
        {{status::product, status::update, status::stale}, status::update},
    };
    for (const Case& c : cases) {
        endstatus e;
        for (status s : c.noted) {
            e.raise(s);
        }
        SCOPED_TRACE(number(c.end));
        EXPECT_EQ(e.end(), c.end);
    }
    std::vector<int> all = tablenumbers();
    EXPECT_EQ(all, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(weeklystatus, help_man_page_and_manual_list_every_status_and_the_order)
{
    harness::sandbox sb;
    harness::result h = weekly(sb, {"--help"});
    ASSERT_EQ(h.status, 0);
    const std::string help = between(h.console, expected::exitcodes, "\n\n");
    const std::string man = between(harness::slurp(source + "/tarnolex-weekly.1"), ".SH EXIT STATUS", "\n.SH ");
    const std::string doc = between(harness::slurp(source + "/TARNOLEX.DOC"), "\n9.5 Codes de sortie", "\n9.6 ");
    const std::set<int> signals = {129, 130, 143};
    struct Listing {
        const char* name;
        std::vector<int> listed;
        std::vector<int> order;
    };
    const Listing listings[] = {
        {"--help", listed(help, "  "), numbers(between(help, "a la fin", "\n"))},
        {"tarnolex-weekly(1)", concat(listed(man, ".B "), listed(man, ".BR ")), order(man, "order:")},
        {"TARNOLEX.DOC 9.5", concat(listed(doc, "    "), listed(doc, "  ")), order(doc, "dans cet ordre :")},
    };
    for (const Listing& l : listings) {
        SCOPED_TRACE(l.name);
        std::vector<int> shown;
        for (int n : l.listed) {
            if (signals.count(n) == 0) {
                shown.push_back(n);
            }
        }
        EXPECT_EQ(shown, tablenumbers());
        EXPECT_EQ(l.order, endorder());
    }
}
