// Text as UTF-8: which bytes are valid UTF-8, code page 437 read as UTF-8,
// and a prefix that cuts no character (tables).
#include "charset.h"

#include <gtest/gtest.h>

namespace {

TEST(validutf8, shortest_forms_without_surrogates_up_to_u10ffff)
{
    struct Case {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"plain ASCII, longer than eight bytes", true},
        {"M\xc3\xbcnchen", true},
        {"\xe2\x80\x99", true},       // U+2019, fsxNet's comments
        {"\xf0\x9f\x98\x80", true},   // U+1F600
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"M\xfcnchen", false},        // CP437 or Latin-1
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc3", false},              // cut short
        {"abcdefgh\xe2\x80", false},  // cut short after a word of ASCII
        {"\x80", false},              // a continuation alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(tarnolex::validutf8(c.bytes), c.valid);
    }
}

TEST(appendtext, code_page_437_becomes_utf8)
{
    std::string out;
    tarnolex::appendtext(out, "Caf\x82 \x81 \xb3\xc4\xdb \xe1 \xff", true);
    EXPECT_EQ(out, "Caf\xc3\xa9 \xc3\xbc \xe2\x94\x82\xe2\x94\x80\xe2\x96\x88 \xc3\x9f \xc2\xa0");
    out.clear();
    tarnolex::appendtext(out, "Caf\xc3\xa9", false);
    EXPECT_EQ(out, "Caf\xc3\xa9");
}

TEST(textprefix, cuts_before_a_character_never_inside_it)
{
    EXPECT_EQ(tarnolex::textprefix("abcdef", 4), "abcd");
    EXPECT_EQ(tarnolex::textprefix("abc", 4), "abc");
    EXPECT_EQ(tarnolex::textprefix("ab\xc3\xbc", 3), "ab");                 // inside a two-byte one
    EXPECT_EQ(tarnolex::textprefix("a\xe2\x80\x99z", 3), "a");              // inside a three-byte one
    EXPECT_EQ(tarnolex::textprefix("a\xe2\x80\x99z", 4), "a\xe2\x80\x99");  // after it
}

}  // namespace
