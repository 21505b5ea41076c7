// Messages, the log, text helpers, numbers, the directory scan and numbered names.
#include "common.h"

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace tarnolex {

namespace {

// The open directory scan, if any.
DIR* directory = nullptr;

bool isblankc(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// "%H:%M:%S" of the local time, then console "text detail" and log "time- text detail".
void umsg(const std::string& text, const std::string& detail)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char asct[20];
    std::strftime(asct, sizeof asct, "%H:%M:%S", &tm);
    std::string line = text + " " + detail + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (logf != nullptr) {
        std::fputs(asct, logf);
        std::fputs("- ", logf);
        std::fwrite(line.data(), 1, line.size(), logf);
    }
}

// Opens tarnolex.log for appending and writes the run header; a log that
// cannot be opened leaves the messages to the console.
void openlog()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
    logf = std::fopen((apath + "tarnolex.log").c_str(), "ae");
    if (logf == nullptr) {
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::fprintf(logf, "--- Tarnolex ! %s %02d %s %d\n", days[tm.tm_wday], tm.tm_mday,
                 months[tm.tm_mon], tm.tm_year + 1900);
}

void closelog()
{
    if (logf != nullptr) {
        std::fclose(logf);
        logf = nullptr;
    }
}

void flushout()
{
    std::fflush(stdout);
    if (logf != nullptr) {
        std::fflush(logf);
    }
}

void strlow(std::string& s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

void nounder(std::string& s)
{
    for (char& c : s) {
        if (c == '_') {
            c = ' ';
        }
    }
}

// "%d" without its undefined overflow: the value saturates at the int range.
bool readnum(std::string_view s, int& value)
{
    std::size_t i = 0;
    while (i < s.size() && isblankc(s[i])) {
        ++i;
    }
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    long long v = 0;
    std::size_t first = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (v <= INT_MAX) {
            v = v * 10 + (s[i] - '0');
        }
    }
    if (neg) {
        v = -v;
    }
    value = static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
    if (i == first) {
        value = 0;
        return false;
    }
    return true;
}

int readnum(std::string_view s)
{
    int v = 0;
    readnum(s, v);
    return v;
}

// The three call forms of the scan; the end of the entries closes it.
void lookfor(const std::string* dir, std::string* name)
{
    if (dir != nullptr) {
        std::string d = *dir;
        while (!d.empty() && (d.back() == '/' || d.back() == '\\')) {
            d.pop_back();
        }
        if (d.empty()) {
            d = dir->empty() ? "." : "/";
        }
        if (directory != nullptr) {
            ::closedir(directory);
        }
        directory = ::opendir(d.c_str());
    }
    if (name == nullptr) {
        if (directory != nullptr) {
            ::closedir(directory);
            directory = nullptr;
        }
        return;
    }
    name->clear();
    if (directory == nullptr) {
        return;
    }
    errno = 0;
    dirent* e = ::readdir(directory);
    if (e == nullptr) {  // the end, or a failure, which counts as the end
        ::closedir(directory);
        directory = nullptr;
        return;
    }
    *name = e->d_name;
    strlow(*name);
}

// Base name: before the first '.', lower case; day: "%d" after it, 0 without a '.'.
void splitname(std::string_view name, std::string& base, int& day)
{
    std::size_t dot = name.find('.');
    base = std::string(name.substr(0, dot));
    strlow(base);
    day = dot == std::string_view::npos ? 0 : readnum(name.substr(dot + 1));
}

std::string numbered(const std::string& dir, const std::string& base, int day)
{
    char num[16];
    std::snprintf(num, sizeof num, "%03d", day);
    return dir + base + "." + num;
}

// "%d" over at most the three characters that follow the last '.' of the whole path.
bool pathday(const std::string& path, int& day)
{
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        day = 0;
        return false;
    }
    return readnum(std::string_view(path).substr(dot + 1, 3), day);
}

std::string syserr(int err)
{
    return std::strerror(err);
}

}  // namespace tarnolex
