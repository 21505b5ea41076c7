// The one number reader: "%d" as the format reads counts, days, zones and CRCs.
#include "numbers.h"

#include "textline.h"
#include <climits>

namespace tarnolex {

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

bool plainnumber(std::string_view s, int lo, int hi, int& value)
{
    if (s.empty() || s.size() > 9) {
        return false;
    }
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    value = v;
    return v >= lo && v <= hi;
}

}  // namespace tarnolex
