// tarnolex-weekly: the rule that chooses the next list, a pure function of
// the classified candidates and the current list.
#include "weeklyplan.h"

#include "current.h"
#include "numbers.h"
#include "weeklyrules.h"

#include <climits>
#include <cstdio>
#include <map>

namespace tarnolex::weekly {

namespace {

const char* const monthnames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const daynames[] = {"Thursday", "Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday"};

// A decimal digit.
bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// A date as the header writes it ("December 26, 2025"), at a position.
struct civil {
    int year = 0, month = 0;
    long day = 0;
    std::size_t at = 0;        // where its month name starts
    std::string_view daytext;  // its day as written
};

// The date "Month D, YYYY" that starts at `at`; false when none does.
bool dateat(std::string_view l, std::size_t at, civil& c)
{
    for (int m = 0; m < 12; ++m) {
        std::string_view name = monthnames[m];
        if (l.substr(at, name.size()) != name) {
            continue;
        }
        std::size_t i = at + name.size(), from = i;
        while (i < l.size() && l[i] == ' ') {
            ++i;
        }
        long day = 0;  // held at 100000000 once larger: no month has as many days
        std::size_t digits = i;
        for (; i < l.size() && digit(l[i]); ++i) {
            day = day < 10000000 ? day * 10 + (l[i] - '0') : 100000000;
        }
        if (i == from || i == digits || i >= l.size() || l[i] != ',') {
            return false;
        }
        for (++i; i < l.size() && l[i] == ' '; ++i) {
        }
        if (i + 4 > l.size() || !digit(l[i]) || !digit(l[i + 1]) || !digit(l[i + 2]) || !digit(l[i + 3])) {
            return false;
        }
        std::size_t comma = l.find(',', digits);
        c = civil{readnum(l.substr(i, 4)), m + 1, day, at, l.substr(digits, comma - digits)};
        return true;
    }
    return false;
}

// A leap year of the Gregorian calendar.
bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The days of a month.
int monthdays(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to a civil date.
long civildays(int year, int month, long day)
{
    long y = year - (month <= 2);
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// The weekday named just before the date ("Friday, "), or empty.
std::string_view weekdaybefore(std::string_view l, std::size_t at)
{
    std::size_t end = at;
    while (end > 0 && (l[end - 1] == ' ' || l[end - 1] == ',')) {
        --end;
    }
    std::size_t start = end;
    while (start > 0 && l[start - 1] >= 'A' && l[start - 1] <= 'z') {
        --start;
    }
    return l.substr(start, end - start);
}

// Checks a date against its day number and weekday.
void checkdate(std::string_view line, const civil& c, int number, headinfo& h)
{
    char year[16];
    std::snprintf(year, sizeof year, "%04d", c.year);
    std::string text = std::string(monthnames[c.month - 1]) + " " + std::string(c.daytext) + ", " + year;
    if (c.day < 1 || c.day > monthdays(c.year, c.month)) {
        h.why = "date impossible: " + text;
        return;
    }
    long days = civildays(c.year, c.month, c.day);
    long doy = days - civildays(c.year, 1, 1) + 1;
    if (number == 0 || number != doy) {
        h.why = "Day number " + threedigits(number) + " pour le " + text + " (jour " + threedigits(int(doy)) + ")";
        return;
    }
    h.ok = true;
    h.key = c.year * 10000L + c.month * 100 + c.day;
    std::string_view named = weekdaybefore(line, c.at);
    for (const char* d : daynames) {
        if (named == d) {
            h.weekday = named == daynames[((days % 7) + 7) % 7];
        }
    }
}

// The walk from one list along nodediffs, and how it compares with another.
struct walk {
    std::vector<step> steps;
    std::string end;
    long score = LONG_MIN;  // twice the end's rank, one less for a current list that fails its CRC
};

struct search {
    const standing& cur;
    const std::vector<cand>& cs;
    long currank;
    std::map<std::string, walk> memo;

    // Twice a list's rank, one less for the current list when its CRC fails.
    long score(const std::string& first) const
    {
        return 2 * rank(first, cur.first) - (first == cur.first && !cur.good ? 1 : 0);
    }
    // Whether a nodediff can be applied to this list into a list not passed.
    bool takes(const cand& d, const std::string& first, long long lines, const std::set<std::string>& seen) const
    {
        return d.kind == 'd' && d.first == first && d.good && (lines < 0 || d.lines == lines) &&
               headercheck(d.adds).ok && rank(d.adds, cur.first) >= currank && cur.passed.count(d.adds) == 0 &&
               seen.count(d.adds) == 0 && d.adds != cur.first;
    }
    // The full lists a walk installs.
    int installs(const walk& w) const
    {
        int n = 0;
        for (const step& s : w.steps) {
            n += s.what == 'i';
        }
        return n;
    }
    // Whether walk a is to be taken before walk b.
    bool better(const walk& a, const walk& b) const
    {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (installs(a) != installs(b)) {
            return installs(a) < installs(b);
        }
        if (a.steps.empty() != b.steps.empty()) {
            return a.steps.empty();
        }
        for (std::size_t i = 0; i < a.steps.size() && i < b.steps.size(); ++i) {
            long x = cs[a.steps[i].cand].arrival, y = cs[b.steps[i].cand].arrival;
            if (x != y) {
                return x > y;
            }
        }
        return a.steps.size() < b.steps.size();
    }
    walk from(const std::string& first, long long lines, std::set<std::string>& seen);
};

// The best walk from a list: the nodediff whose result leads furthest, then the later arrival.
walk search::from(const std::string& first, long long lines, std::set<std::string>& seen)
{
    std::string key = first + "\n" + std::to_string(lines);
    if (auto m = memo.find(key); m != memo.end()) {
        return m->second;
    }
    walk best;
    best.end = first;
    best.score = score(first);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        if (!takes(cs[i], first, lines, seen)) {
            continue;
        }
        seen.insert(cs[i].adds);
        walk w = from(cs[i].adds, cs[i].makes, seen);
        seen.erase(cs[i].adds);
        w.steps.insert(w.steps.begin(), step{'a', int(i)});
        if (better(w, best)) {
            best = w;
        }
    }
    memo[key] = best;
    return best;
}

// Whether a walk that changes the current list may be taken.
bool acceptable(const search& s, const walk& w)
{
    if (w.steps.empty() || s.cur.first.empty()) {
        return true;
    }
    return w.score > s.score(s.cur.first) && w.end != s.cur.first;
}

// The best walk of all: from the current list, from a full list that arrived,
// from an older list that a nodediff chains from.
walk bestwalk(search& s)
{
    walk top;
    if (!s.cur.first.empty()) {
        std::set<std::string> seen{s.cur.first};
        top = s.from(s.cur.first, s.cur.lines, seen);
    }
    for (std::size_t i = 0; i < s.cs.size(); ++i) {
        const cand& c = s.cs[i];
        bool old = c.at == origin::nodeold || c.at == origin::nodepath;
        bool mends = !old && c.first == s.cur.first &&
                     !s.cur.good;  // a verified copy of a current list that fails
        if (c.kind != 'f' || !c.good || (c.first == s.cur.first && !mends) || !headercheck(c.first).ok ||
            (!old && (s.cur.passed.count(c.first) != 0 || rank(c.first, s.cur.first) < s.currank))) {
            continue;
        }
        if (!old && headercheck(c.first).key < 1000 && c.arrival > 0 && c.arrival < s.cur.arrival) {
            continue;  // a list without a date that arrived before the current one: older
        }
        std::set<std::string> seen{c.first};
        walk w = s.from(c.first, c.lines, seen);
        if (old && w.steps.empty() && !s.cur.first.empty()) {
            continue;  // an older list only to start a chain from, or to stand in for a missing current one
        }
        w.steps.insert(w.steps.begin(), step{'i', int(i)});
        if (mends && w.end == c.first) {
            w.score += 1;
        }
        if ((mends || acceptable(s, w)) && (top.score == LONG_MIN || s.better(w, top))) {
            top = w;
        }
    }
    if (!acceptable(s, top) && !(top.steps.size() == 1 && s.cs[top.steps[0].cand].first == s.cur.first)) {
        top = walk{};
        top.end = s.cur.first;
    }
    return top;
}

// What is said of a nodediff that the plan does not take.
void diffnote(const search& s, const plan& p, const std::map<std::string, int>& left, int i,
              std::vector<note>& out)
{
    const cand& c = s.cs[i];
    if (c.at != origin::inbound && c.at != origin::diffpath) {
        return;  // what is retired is history
    }
    headinfo h = headercheck(c.adds);
    auto other = left.find(c.first);
    if (other != left.end() && c.first != p.end) {
        std::string why = c.good ? "" : c.why + " ; ";
        out.push_back({i, 's',
                       "nodediff non prise: " + c.from + " (" + why +
                           "appliquee a sa place: " + s.cs[other->second].from + ")"});
    } else if (c.first == p.end) {
        if (!c.good) {
            out.push_back({i, 'w', "nodediff abimee: " + c.from + ": " + c.why});
        } else if (s.cur.lines >= 0 && p.end == s.cur.first && c.lines != s.cur.lines) {
            out.push_back({i, 'w',
                           "nodediff incomplete: " + c.from + ": elle prend " + std::to_string(c.lines) +
                               " lignes, la nodelist en a " + std::to_string(s.cur.lines)});
        } else if (!h.ok) {
            out.push_back({i, 'w', "en-tete impossible dans la nodediff: " + c.from + ": " + h.why});
        } else {
            out.push_back({i, 'u',
                           "nodediff refusee, elle ramene une nodelist deja passee ou plus ancienne: " + c.from +
                               "\n" + "elle fait: " + shown(c.adds)});
        }
    } else if (h.ok && rank(c.adds, s.cur.first) > rank(p.end, s.cur.first)) {
        out.push_back({i, 'n', ""});
    }
}

// What is said of a full list that the plan does not take.
void fullnote(const search& s, const plan& p, bool made, int i, std::vector<note>& out)
{
    const cand& c = s.cs[i];
    if (c.at != origin::inbound && c.at != origin::diffpath) {
        return;
    }
    headinfo h = headercheck(c.first);
    long r = rank(c.first, s.cur.first), end = p.end.empty() ? LONG_MIN / 4 : rank(p.end, s.cur.first);
    if (!h.ok) {
        out.push_back({i, 'w', "en-tete impossible: " + c.from + ": " + h.why});
    } else if (!c.good && (r > end || p.end.empty())) {
        out.push_back({i, 'f', "nodelist complete refusee, " + c.why + ": " + c.from});
    } else if (c.good && r == end && c.first != p.end && s.cur.passed.count(c.first) == 0) {
        out.push_back({i, 'u',
                       made ? "nodelist complete differente de celle qu'a faite la nodediff: " + c.from
                            : "nodelist complete de meme date que la courante, non installee: " + c.from});
    }
}

}  // namespace

headinfo headercheck(std::string_view line)
{
    headinfo h;
    int number = headerday(line);
    for (std::size_t at = 0; at < line.size(); ++at) {
        civil c;
        if (dateat(line, at, c)) {
            checkdate(line, c, number, h);
            return h;
        }
    }
    if (number >= 1 && number <= 366) {
        h.ok = true;
        h.key = number;
    } else if (line.find("Day number") != std::string_view::npos) {
        h.why = "numero de jour hors de 1 a 366: " + threedigits(number);
    } else {
        h.why = "numero de jour absent";
    }
    return h;
}

long rank(std::string_view line, std::string_view curfirst)
{
    headinfo h = headercheck(line);
    if (!h.ok) {
        return LONG_MIN / 4;
    }
    long k = h.key;
    long c = curfirst.empty() ? 0 : headercheck(curfirst).key;
    if (k < 1000 && c > 0 && c < 1000) {
        k += c - k > 183 ? 1000 : k - c > 183 ? -1000 : 0;
    }
    return k;
}

plan choose(const standing& cur, const std::vector<cand>& cs)
{
    search s{cur, cs, cur.first.empty() ? LONG_MIN / 4 : rank(cur.first, cur.first), {}};
    walk w = bestwalk(s);
    plan p;
    p.steps = w.steps;
    p.end = w.end;
    std::map<std::string, int> left;  // the lists the plan leaves by a nodediff, and by which
    std::set<int> used;
    bool made = false;  // the end is what a nodediff made, in this run or before
    for (const cand& c : cs) {
        made = made || (c.kind == 'd' && c.adds == p.end);
    }
    for (const step& st : p.steps) {
        used.insert(st.cand);
        if (st.what == 'a') {
            left[cs[st.cand].first] = st.cand;
        }
    }
    for (std::size_t i = 0; i < cs.size(); ++i) {
        if (used.count(int(i)) == 0) {
            if (cs[i].kind == 'd') {
                diffnote(s, p, left, int(i), p.notes);
            } else {
                fullnote(s, p, made, int(i), p.notes);
            }
        }
    }
    return p;
}

}  // namespace tarnolex::weekly
