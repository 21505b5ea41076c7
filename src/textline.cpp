// One reading of a nodelist line: the blank test and the last-dot cut (the
// line's hot helpers are inline in textline.h).
#include "textline.h"

namespace tarnolex {

bool isblankc(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string dotstem(const std::string& path)
{
    std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(0, dot + 1);
}

}  // namespace tarnolex
