// Tarnolex: the text of nodelists as UTF-8: a line that is valid UTF-8 as it
// is, any other read as code page 437, the PC's character set of the lists of
// the 1990s.
#ifndef TARNOLEX_CHARSET_H
#define TARNOLEX_CHARSET_H

#include <string>
#include <string_view>

namespace tarnolex {

// Whether the bytes are valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool validutf8(std::string_view s);
// Appends the bytes to `out`: as they are, or with `cp437` each byte from 0x80
// on as the UTF-8 of its character in code page 437.
void appendtext(std::string& out, std::string_view s, bool cp437);
// The first `most` bytes of a text, fewer so as not to cut a UTF-8 sequence.
std::string_view textprefix(std::string_view s, std::size_t most);
// Writes at `p` the UTF-8 of the code page 437 character of a byte from 0x80
// on (two or three bytes); returns the end.
char* putcp437(char* p, unsigned char c);

}  // namespace tarnolex

#endif
