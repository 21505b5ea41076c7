// Names of files and entries: letter case, underscores, the base name and day
// number of an entry, numbered names.
#include "names.h"
#include "numbers.h"

#include <cstdio>

namespace tarnolex {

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

}  // namespace tarnolex
