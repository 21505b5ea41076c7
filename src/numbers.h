// Tarnolex: the one number reader, for every count, day number, zone and CRC.
#ifndef TARNOLEX_NUMBERS_H
#define TARNOLEX_NUMBERS_H

#include <string_view>

namespace tarnolex {

// Reads a number as "%d" does (blanks, sign, digits); 0 without digits, saturating.
int readnum(std::string_view s);
// Like readnum, but tells whether any digit was there.
bool readnum(std::string_view s, int& value);
// A number written as one to nine plain digits and nothing else, within [lo,
// hi]: the node numbers and ports of a nodelist's lines. `value` is set
// whenever the digits are plain, in range or not.
bool plainnumber(std::string_view s, int lo, int hi, int& value);

}  // namespace tarnolex

#endif
