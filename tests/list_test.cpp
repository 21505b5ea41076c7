// The node listings end to end: the walk, the two forms byte for byte, the
// -lis and -ans command forms, failures, and every bundled real nodelist.
#include "common.h"
#include "expected.h"
#include "harness.h"
#include "list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using harness::banner;

const std::string asciihead = expected::asciihead;
const std::string ansihead = expected::ansihead;
// The ANSI form ends with this reset so that the colours do not carry on past the listing. It is
// expected even where no net is found and for an empty nodelist, so an ANSI listing of nothing is
// the header followed by this line.
const std::string closing = "\033[0m\n";

// The colour sequences of the ANSI rows.
const std::string SEP = "\033[1;34;44m\263";  // separator
// In these sequences 1 is bold, 44 a blue background and the number between them the foreground
// colour. The ANSI rows set a colour again before each separator and before each value, so a cell
// never relies on the colour left by the one before it.
const std::string CY = "\033[1;36;44m";       // node number, location
const std::string GR = "\033[1;32;44m";       // name, sysop
const std::string YE = "\033[1;33;44m";       // phone

// The start of a nodelist with one net, its net header in both forms, and two
// node lines with their rows.
const std::string P = "Zone,1,Zone_One,Town,Coord,1-1-1,300\r\n"
                      "Region,10,Region_Ten,Town,Coord,1-1-2,300\r\n"
                      "Host,100,Net_A,Town,Coord,1-1-3,300\r\n";
// The blank line belongs to the net header, so it comes before the first net as well as between
// nets. The numbers come from P: zone 1 from its Zone line and net 100 from its Host line. The
// Region's number 10 does not appear.
const std::string H = "\nNet 1:100/* (Net_A)\n***\n";
// The colour is set after the blank line and not reset after the name, so the asterisks take it
// too.
const std::string AH = "\n\033[1;31;44mNet 1:100/* (Net_A)\n***\n";
// The first field is empty, as in an ordinary node line. The fields after the phone number, here
// 300 and CM, have no column in either form.
const std::string L1 = ",1,Alpha,Paris,Jean,33-1-2,300,CM\r\n";
// The ASCII cells are 4, 20, 15, 20 and 12 bytes wide. With the six bars that makes 77 bytes for a
// node number of up to four digits.
const std::string R1 = "|1   |Alpha               |Paris          |Jean                |33-1-2      |\n";
// The ANSI cells are 4, 20, 18, 19 and 12 bytes wide: against the ASCII form the location gains
// three bytes and the sysop loses one. With six separators a row shows 79 columns. The widths are
// written out as blanks here, so a change of a width has to be made in these texts too.
const std::string AR1 = SEP + CY + "1   " + SEP + GR + "Alpha               " + SEP + CY + "Paris             " +
                        SEP + GR + "Jean               " + SEP + YE + "33-1-2      " + SEP + "\n";
const std::string L2 = ",2,Beta,Lyon,Marc,33-7-3,300\r\n";
const std::string R2 = "|2   |Beta                |Lyon           |Marc                |33-7-3      |\n";

// One of the two listing forms: the option that asks for it, the extension its listing gets, and
// which expected texts apply. The tests loop over pointers to the two constants below and tell the
// forms apart by address, so a copy of a form would be taken for the ANSI one where they compare
// with &asciiform.
struct form {
    const char* option;
    const char* ext;
    bool ansi;
};
const form asciiform = {"-lis", "asc", false};
const form ansiform = {"-ans", "ans", true};

// What a run of a form says: the command, then the steps after it.
harness::says run(const form& f, const harness::says& then)
{
    // Used alone for runs that stop before a listing is begun, such as a nodelist that cannot be
    // opened or a scan that finds nothing. Where the listing's name is announced, lists() puts
    // that step in between.
    return harness::command(f.option) + then;
}

// The same for a listing of `file` that the run begins.
harness::says lists(const form& f, const std::string& file, const harness::says& then = {})
{
    // The announcement of the listing comes before whatever `then` holds, so a read error is
    // expected after it. With the default `then` the run says nothing more after the announcement.
    return run(f, harness::listing(file, f.ansi) + then);
}

// The message with which the listing of a file that cannot be opened stops.
const harness::says noopen = harness::msg(expected::cantopen, "No such file or directory");

// Lists a nodelist stored as n.123 in a fresh sandbox; checks the run's status,
// messages and that nothing but the listing was added; returns the listing.
std::string listed(const form& f, const std::string& nodelist, const std::string& cfg = "")
{
    // A fresh sandbox for each call keeps the listing and log of one case out of the next, which
    // the exact directory check below depends on.
    harness::sandbox sb;
    sb.write("tarnolex.cfg", cfg);
    sb.write("n.123", nodelist);
    harness::result r = sb.run({f.option, "n.123"});
    // The listing's name is the nodelist's with everything after the last dot replaced, so n.123
    // becomes n.asc or n.ans.
    std::string name = std::string("n.") + f.ext;
    harness::expectrun(r, 0, lists(f, name));
    std::vector<std::string> files = {"n.123", name, "tarnolex.cfg", "tarnolex.log"};
    std::sort(files.begin(), files.end());
    // The whole directory is compared, not just the listing looked for, so a temporary left behind
    // by a successful run fails here.
    EXPECT_EQ(sb.list(), files);
    // A listing that was not written gives an empty string, so the caller goes on to its own
    // comparison instead of reading a file that does not exist.
    return sb.exists(name) ? sb.read(name) : "";
}

}  // namespace

// ---- the row of a node line ---------------------------------------------------

TEST(listrow, rows_of_node_lines_in_both_forms)
{
    // The ANSI row of the same values, from the cells' texts.
    auto ansi = [](const std::string& n, const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d) {
        // Takes the cell texts already cut and padded, so the expected widths stay visible in each
        // case. The colours go with the column and not with the value: a value that moves left
        // because of an empty field takes the colour of its new column.
        return SEP + CY + n + SEP + GR + a + SEP + CY + b + SEP + GR + c + SEP + YE + d + SEP + "\n";
    };
    // The underscore is 0x5F, and the bytes around it are chosen to be easily mistaken for it: ^
    // and ` are its neighbours 0x5E and 0x60, 0x7F differs from it in one bit, and 0xDF is the
    // same byte with the high bit set. Only the two real underscores may turn into blanks.
    const std::string eightbit = "K\xf6ln_\xdf^_`\x7f\x80\xff";
    // The node number is the one cell that is not cut, so its length has no bound that a fixed row
    // buffer could count on.
    const std::string bignumber(5000, '7');
    // Each case calls listrow() directly with one line, without the walk and the program around
    // it. Fields are taken by skipping empty ones, so "Pvt,,5,,Name" gives node number 5 and name
    // "Name". The first token is passed over when the line does not begin with a comma, which is
    // why "Hub,4" gives node number 4.
    struct Case {
        const char* what;
        std::string line;  // without its line end
        // The value for indicflag: 1 keeps the country prefix of the phone number, 0 drops it. The
        // cut to 12 bytes comes first: 33-1-234-567-890 becomes 33-1-234-567, then 1-234-567, and
        // the cell is padded back to 12. Dropping the prefix first would leave 1-234-567-89
        // instead.
        int indic;
        // An empty text means that the line gives no row and `out` stays exactly as it was,
        // without even a line feed.
        std::string ascii, ansi;
    } cases[] = {
        {"a node line: cut, padded, underscores as blanks", ",1,Alpha_Board,Paris_FR,Jean_Dupont,33-1-2,300,CM,XA",
         1, "|1   |Alpha Board         |Paris FR       |Jean Dupont         |33-1-2      |\n",
         ansi("1   ", "Alpha Board         ", "Paris FR          ", "Jean Dupont        ", "33-1-2      ")},
        {"a keyword before the node number", "Hub,100,Hub_Board,Town,Sys,33-1-234-567-890,9600", 1,
         "|100 |Hub Board           |Town           |Sys                 |33-1-234-567|\n",
         ansi("100 ", "Hub Board           ", "Town              ", "Sys                ", "33-1-234-567")},
        {"cuts at each width; the phone keeps its underscores",
         ",2,A_Name_Of_Twenty_Five_Ch,Saint_Germain_en_Laye,Jean_Baptiste_Poquelin,Phone_With_Under", 1,
         "|2   |A Name Of Twenty Fiv|Saint Germain e|Jean Baptiste Poquel|Phone_With_U|\n",
         ansi("2   ", "A Name Of Twenty Fiv", "Saint Germain en L", "Jean Baptiste Poque", "Phone_With_U")},
        {"values that end the line, short and long", ",3,N,L,S,1-2", 1,
         "|3   |N                   |L              |S                   |1-2         |\n",
         ansi("3   ", "N                   ", "L                 ", "S                  ", "1-2         ")},
        {"missing tokens give empty cells", "Hub,4", 1,
         "|4   |                    |               |                    |            |\n",
         ansi("4   ", "                    ", "                  ", "                   ", "            ")},
        {"empty fields move the later values to the left", "Pvt,,5,,Name,,Sys,-Unpublished-,,300", 1,
         "|5   |Name                |Sys            |-Unpublished-       |300         |\n",
         ansi("5   ", "Name                ", "Sys               ", "-Unpublished-      ", "300         ")},
        {"the country prefix dropped after the cut", ",6,N,L,S,33-1-234-567-890,300", 0,
         "|6   |N                   |L              |S                   |1-234-567   |\n",
         ansi("6   ", "N                   ", "L                 ", "S                  ", "1-234-567   ")},
        {"only underscores become blanks; 8-bit bytes pass", ",7," + eightbit + "," + eightbit + ",x,1", 1,
         "|7   |K\xf6ln \xdf^ `\x7f\x80\xff        |K\xf6ln \xdf^ `\x7f\x80\xff   |x                   |1           |\n",
         ansi("7   ", "K\xf6ln \xdf^ `\x7f\x80\xff        ", "K\xf6ln \xdf^ `\x7f\x80\xff      ",
              "x                  ", "1           ")},
        {"a long node number is written whole", "," + bignumber + ",N,L,S,1", 1,
         "|" + bignumber + "|N                   |L              |S                   |1           |\n",
         ansi(bignumber, "N                   ", "L                 ", "S                  ", "1           ")},
        {"no token at all: no row", ",,,", 1, "", ""},
        {"an empty line: no row", "", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // listrow() reads the prefix setting from a global, so each case starts from the reset
        // state and then sets its own value.
        tarnolex::resetglobals();
        tarnolex::indicflag = c.indic;
        // The row is appended to strings of very different lengths, so the result may not depend
        // on how much `out` held or on the room it had left.
        for (std::size_t before : {0u, 3u, 70000u}) {
            // Whatever `out` held stays, and the row follows it.
            const std::string held(before, 'h');
            std::string out = held;
            tarnolex::listrow(out, tarnolex::listkind::ascii, c.line);
            EXPECT_EQ(out, held + c.ascii);
            out = held;
            tarnolex::listrow(out, tarnolex::listkind::ansi, c.line);
            EXPECT_EQ(out, held + c.ansi);
        }
        // The same values inside a longer buffer, far from its end.
        std::string line = c.line + std::string(64, ',') + "trailing_flags";
        std::string out;
        // The view ends where the case's line ends, but the bytes after it are more commas and a
        // further token. Since empty fields are skipped, reading past the end of "Hub,4" would put
        // "trailing_flags" into the name cell. A line that fills its string exactly could not show
        // that.
        tarnolex::listrow(out, tarnolex::listkind::ascii, std::string_view(line).substr(0, c.line.size()));
        EXPECT_EQ(out, c.ascii);
    }
    // The test program calls this code in its own process, so the last case's flag would otherwise
    // still be set for whichever test runs next.
    tarnolex::resetglobals();
}

// ---- the walk ----------------------------------------------------------------

TEST(listing, state_table_in_the_ascii_form)
{
    // The cases pin down the order in which the walk seeks its lines: a Zone, then a Region, then
    // a Host, and only then node lines. While it seeks one kind it passes over the others, so in
    // Zone 1, Region 11, Zone 5, Host 300 the net is 1:300. Inside a net a Host opens the next
    // net, a Region goes back to seeking a Host, and a Zone goes back to seeking a Region.
    struct Case {
        const char* what;
        std::string nodelist;
        // A net header stands here even when no row follows it, as with two Host lines in a row.
        // Without any complete Zone, Region, Host sequence the text is empty and the listing is
        // the header line alone.
        std::string rows;  // the listing after its header line
    } cases[] = {
        {"lines before the first Zone are passed over, the end mark and nets among them",
         ";A Nodelist for Friday -- Day number 123 : 00000\r\n;S\r\nRegion,9,Early\r\n"
         "Host,99,Early_Net\r\n" +
             L1 + "\x1A\r\n" + P + L2,
         H + R2},
        {"Host and node lines between Zone and the first Region give no rows",
         "Zone,1,Zone_One\r\n" + L1 + "Host,50,Zone_Net\r\n" + L1 + "Region,10,Region_Ten\r\n" + L1 + "\x1A\r\n" +
             "Host,100,Net_A\r\n" + L2,
         H + R2},
        {"a Zone line met while a Region or a Host is sought is passed over",
         "Zone,1,Z\r\nZone,7,Other\r\nRegion,10,R\r\nZone,8,Other\r\nHost,100,Net_A\r\n" + L2, H + R2},
        {"a Host line inside a net opens the next net, with no row of its own",
         P + L1 + "Host,200,Net_B,City,Sys,1-2,300\r\nHost,201,Net_C,City,Sys,1-2,300\r\n" + L2,
         H + R1 + "\nNet 1:200/* (Net_B)\n***\n" + "\nNet 1:201/* (Net_C)\n***\n" + R2},
        {"a Region line inside a net: no rows up to the next Host, the zone kept",
         P + L1 + "Region,11,R2\r\n" + L1 + "Zone,5,Z\r\n" + "Host,300,Net_C\r\n" + L2,
         H + R1 + "\nNet 1:300/* (Net_C)\n***\n" + R2},
        {"a Zone line inside a net starts the next zone",
         P + L1 + "Zone,2,Z2\r\n" + L1 + "Region,20,R\r\n" + L1 + "Host,400,Net_D\r\n" + L2,
         H + R1 + "\nNet 2:400/* (Net_D)\n***\n" + R2},
        {"Down, Hold and comment lines inside a net give no row and keep the net",
         P + "Down,5,Down_Board,Town,Sys,1-5,300\r\n" + L1 + "Hold,6,Held,Town,Sys,1-6,300\r\n" +
             ";S comment inside the net\r\n;\r\n" + L2,
         H + R1 + R2},
        {"keywords are tested whole and case-sensitively; Hub, Pvt and others are rows",
         P + "HOST,7,Caps_Host,Town,Sys,1-1,300\r\n" + "down,8,Low_Down,Town,Sys,1-2,300\r\n" +
             "Hub,9,Hub_B,Town,Sys,1-3,300\r\n" + "Pvt,10,Pvt_B,Town,Sys,1-4,300\r\n" +
             "Hosts,11,Plural,Town,Sys,1-5,300\r\n" + "Point,12,Pt,Town,Sys,1-6,300\r\n",
         H + "|7   |Caps Host           |Town           |Sys                 |1-1         |\n"
             "|8   |Low Down            |Town           |Sys                 |1-2         |\n"
             "|9   |Hub B               |Town           |Sys                 |1-3         |\n"
             "|10  |Pvt B               |Town           |Sys                 |1-4         |\n"
             "|11  |Plural              |Town           |Sys                 |1-5         |\n"
             "|12  |Pt                  |Town           |Sys                 |1-6         |\n"},
        {"a line beginning with 0x1A inside a net ends the listing",
         P + L1 + "\x1A\r\n" + L2 + "Host,200,Net_B\r\n" + L2, H + R1},
        {"the end mark as the last byte of the file", P + L1 + L2 + "\x1A", H + R1 + R2},
        {"an empty location moves the later values one place to the left",
         P + "Pvt,7,East_Board,,Third_Sysop,-Unpublished-,300\r\n" + ",8,,No_Name,Sys,1-8,300,CM\r\n" +
             "Hub,,9,Nine,Town,Sys,1-9\r\n",
         H + "|7   |East Board          |Third Sysop    |-Unpublished-       |300         |\n"
             "|8   |No Name             |Sys            |1-8                 |300         |\n"
             "|9   |Nine                |Town           |Sys                 |1-9         |\n"},
        {"cuts at 20, 15, 20 and 12 bytes; values that fit exactly are not padded",
         P +
             ",1,ABCDEFGHIJKLMNOPQRSTUVWXY,Saint_Germain_Lay,Jean_Baptiste_Poquelin,"
             "33-1-234-567-890,300\r\n" +
             ",2,Exactly_twenty_chars,Fifteen_chars__,Twenty_chars_sysop__,123456789012,300\r\n",
         H + "|1   |ABCDEFGHIJKLMNOPQRST|Saint Germain L|Jean Baptiste Poquel|33-1-234-567|\n"
             "|2   |Exactly twenty chars|Fifteen chars  |Twenty chars sysop  |123456789012|\n"},
        {"a node number longer than 4 is written whole and widens its cell",
         P + ",12345,Alpha,Paris,Jean,33-1-2,300\r\n" + ",1234,Alpha,Paris,Jean,33-1-2,300\r\n",
         H + "|12345|Alpha               |Paris          |Jean                |33-1-2      |\n"
             "|1234|Alpha               |Paris          |Jean                |33-1-2      |\n"},
        {"missing tokens give empty cells; a line without any token gives no row",
         P + "Hub,7\r\n" + ",8,Only_Name\r\n" + "\r\n" + ",,,\r\n" + "Pvt\r\n" + ",\r\n" + L1,
         H +
             "|7   |                    |               |                    |            |\n"
             "|8   |Only Name           |               |                    |            |\n"
             "|    |                    |               |                    |            |\n" +
             R1},
        {"Zone and Host lines with missing numbers and names",
         "Zone\r\nRegion\r\nHost\r\n" + L1 + "Host,5\r\n" + L2 + "Zone,,\r\nRegion,3\r\nHost,,\r\n" + L1,
         "\nNet 0:0/* ()\n***\n" + R1 + "\nNet 0:5/* ()\n***\n" + R2 + "\nNet 0:0/* ()\n***\n" + R1},
        {"numbers are read as signed decimals; the host name is shown whole with its underscores",
         "Zone,-3x,Z\r\nRegion,1\r\nHost, 42abc,A_Very_Long_Host_Name_Of_Many_Characters_Beyond_Any_"
         "Column,Town\r\n" +
             L1 + "Host,+7,Net_(7)_[x]\r\n" + L2,
         "\nNet -3:42/* (A_Very_Long_Host_Name_Of_Many_Characters_Beyond_Any_Column)\n***\n" + R1 +
             "\nNet -3:7/* (Net_(7)_[x])\n***\n" + R2},
        {"LF line ends and a last line without line end",
         "Zone,1\nRegion,10\nHost,100,Net_A\n,1,Alpha,Paris,Jean,33-1-2\n,2,Beta,Lyon,Marc,33-7-3", H + R1 + R2},
        {"no line end in any cell: the phone as last field, before CR LF",
         P + ",1,Alpha,Paris,Jean,33-1-2\r\n" + "Host,200,Net_B\r\n" + ",3,Gamma,Nice\r\n",
         H + R1 + "\nNet 1:200/* (Net_B)\n***\n" +
             "|3   |Gamma               |Nice           |                    |            |\n"},
        {"a line of any length is read whole",
         P + ",1,Alpha,Paris,Jean,33-1-2,300," + std::string(300, 'X') + "," + std::string(300, 'Y') + "\r\n" + L2,
         H + R1 + R2},
        {"blanks and 8-bit bytes pass unchanged; the cut counts bytes",
         P + ",1,Nineteen_chars_xxx\xc3\xa9,K\xf6ln,M\xc3\xbcller_Caf\xc3\xa9,49 221 12,300\r\n" +
             ",2,Two words,\xb3\xb3\xb3,a\tb,+1 (555) 123-4567,300\r\n",
         H + "|1   |Nineteen chars xxx\xc3\xa9|K\xf6ln           |M\xc3\xbcller Caf\xc3\xa9       |49 221 12   |\n"
             "|2   |Two words           |\xb3\xb3\xb3            |a\tb                 |+1 (555) 123|\n"},
        {"a cut inside a UTF-8 character keeps its first byte",
         P + ",1,Nineteen_chars_xxxx\xc3\xa9,Loc,Sys,1-2,300\r\n",
         H + "|1   |Nineteen chars xxxx\xc3|Loc            |Sys                 |1-2         |\n"},
        {"no Zone line: the header alone", ";A list\r\nRegion,1\r\nHost,2,N\r\n" + L1, ""},
        {"a Zone line without a Region after it: the header alone", "Zone,1\r\nHost,2,N\r\n" + L1, ""},
        {"a Region line without a Host after it ends with the last net", P + L1 + "Region,11\r\n" + L2 + "\x1A",
         H + R1},
        {"an empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the whole text also checks that no line is added for a passed-over line and
        // that nothing follows the last row.
        EXPECT_EQ(listed(asciiform, c.nodelist), asciihead + c.rows);
    }
}

TEST(listing, phone_column_with_and_without_the_country_prefix)
{
    const std::string nodelist = P + ",1,Name,Loc,Sys,33-1-234-567-890,300\r\n"
                                     ",2,Name,Loc,Sys,-Unpublished-,300\r\n"
                                     ",3,Name,Loc,Sys,49-30-123-456,300\r\n"
                                     "Pvt,4,Name,,Sys,-Unpublished-,300\r\n"
                                     ",5,Name,Loc,Sys,12345678901-23,300\r\n"
                                     ",6,Name,Loc,Sys,1234567890123-4,300\r\n"
                                     ",7,Name,Loc,Sys,Phone_With_Under,300\r\n"
                                     ",8,Name,Loc,Sys,-,300\r\n"
                                     ",9,Name,Loc,Sys,1--2,300\r\n";
    // With the prefix kept the phone is only cut, not otherwise changed: its underscores stay,
    // where the name, location and sysop have blanks instead.
    const std::string withprefix =
        asciihead + H +
        "|1   |Name                |Loc            |Sys                 |33-1-234-567|\n"
        "|2   |Name                |Loc            |Sys                 |-Unpublished|\n"
        "|3   |Name                |Loc            |Sys                 |49-30-123-45|\n"
        "|4   |Name                |Sys            |-Unpublished-       |300         |\n"
        "|5   |Name                |Loc            |Sys                 |12345678901-|\n"
        "|6   |Name                |Loc            |Sys                 |123456789012|\n"
        "|7   |Name                |Loc            |Sys                 |Phone_With_U|\n"
        "|8   |Name                |Loc            |Sys                 |-           |\n"
        "|9   |Name                |Loc            |Sys                 |1--2        |\n";
    // After the cut, everything up to and including the first hyphen goes. 12345678901-23 is cut
    // to 12345678901- and leaves nothing. 1234567890123-4 loses its hyphen to the cut and so keeps
    // all 12 digits. 1--2 leaves -2, since only the first hyphen counts, and a phone without a
    // hyphen stays whole.
    const std::string without = asciihead + H +
                                "|1   |Name                |Loc            |Sys                 |1-234-567   |\n"
                                "|2   |Name                |Loc            |Sys                 |Unpublished |\n"
                                "|3   |Name                |Loc            |Sys                 |30-123-45   |\n"
                                "|4   |Name                |Sys            |-Unpublished-       |300         |\n"
                                "|5   |Name                |Loc            |Sys                 |            |\n"
                                "|6   |Name                |Loc            |Sys                 |123456789012|\n"
                                "|7   |Name                |Loc            |Sys                 |Phone_With_U|\n"
                                "|8   |Name                |Loc            |Sys                 |            |\n"
                                "|9   |Name                |Loc            |Sys                 |-2          |\n";
    EXPECT_EQ(listed(asciiform, nodelist), withprefix);
    // The setting is given here in mixed case and below in small letters between other settings on
    // one line. Both must have the same effect.
    EXPECT_EQ(listed(asciiform, nodelist, "NoIndic\n"), without);
    EXPECT_EQ(listed(asciiform, nodelist, "nodepath x/ noindic tolistname y"), without);
    // The same in the ANSI form, whose phone column has the same cut.
    EXPECT_EQ(listed(ansiform, P + ",1,N,L,S,33-1-234-567-890\r\n", "noindic"),
              ansihead + AH + SEP + CY + "1   " + SEP + GR + "N                   " + SEP + CY +
                  "L                 " + SEP + GR + "S                  " + SEP + YE + "1-234-567   " + SEP +
                  "\n" + closing);
}

TEST(listing, ansi_cuts_widths_and_closing_line)
{
    // These cases cover what differs from the ASCII form: the colours, the wider location, the
    // narrower sysop and the closing line. Saint_Germain_en_Laye shows the 18-byte location, cut
    // after "Saint Germain en L", where the ASCII form stops at "Saint Germain e".
    struct Case {
        const char* what;
        std::string nodelist;
        // Each text ends with the closing line, also when the walk stops early at an end mark or
        // never gets as far as a net.
        std::string listing;  // after the header line
    } cases[] = {
        {"cuts at 20, 18, 19 and 12 bytes",
         P + ",1,ABCDEFGHIJKLMNOPQRSTUVWXY,Saint_Germain_en_Laye,Jean_Baptiste_Poquelin,"
             "33-1-234-567-890,300\r\n",
         AH + SEP + CY + "1   " + SEP + GR + "ABCDEFGHIJKLMNOPQRST" + SEP + CY + "Saint Germain en L" + SEP + GR +
             "Jean Baptiste Poque" + SEP + YE + "33-1-234-567" + SEP + "\n" + closing},
        {"16 and 18 byte locations are written whole",
         P + ",1,A,Boulogne_sur_Mer,B,1-2\r\n" + ",2,A,Montigny_le_Breton,B,1-2\r\n",
         AH + SEP + CY + "1   " + SEP + GR + "A                   " + SEP + CY + "Boulogne sur Mer  " + SEP + GR +
             "B                  " + SEP + YE + "1-2         " + SEP + "\n" + SEP + CY + "2   " + SEP + GR +
             "A                   " + SEP + CY + "Montigny le Breton" + SEP + GR + "B                  " + SEP +
             YE + "1-2         " + SEP + "\n" + closing},
        {"a 5-digit node number widens its cell; missing tokens give empty cells",
         P + ",12345,Alpha,Paris,Jean,33-1-2,300\r\n" + "Hub,6\r\n",
         AH + SEP + CY + "12345" + SEP + GR + "Alpha               " + SEP + CY + "Paris             " + SEP + GR +
             "Jean               " + SEP + YE + "33-1-2      " + SEP + "\n" + SEP + CY + "6   " + SEP + GR +
             "                    " + SEP + CY + "                  " + SEP + GR + "                   " + SEP +
             YE + "            " + SEP + "\n" + closing},
        {"a net header after a net; the end mark ends the walk and the closing line follows",
         P + L1 + "Host,7,Net_Seven\r\n" + "\x1A\r\n" + L1,
         AH + AR1 + "\n\033[1;31;44mNet 1:7/* (Net_Seven)\n***\n" + closing},
        {"no Zone line: the header and the closing line", ";A list\r\n" + L1, closing},
        {"Zone without Region: the header and the closing line", "Zone,1\r\nHost,2\r\n" + L1, closing},
        {"an empty file", "", closing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listed(ansiform, c.nodelist), ansihead + c.listing);
    }
}

// ---- whole listings ----------------------------------------------------------

TEST(listing, both_forms_of_one_nodelist_byte_for_byte)
{
    const std::string nodelist =
        ";A Test Nodelist for Friday, January 1, 1999 -- Day number 001 : 00000\r\n"
        ";S comment\r\n"
        "Zone,2,Europe_Zone,Paris,Zone_Coord,33-1-1,9600,CM\r\n"
        ",1,Zone_Node,Paris,Somebody,33-1-2,9600,CM\r\n"
        "Region,24,France,Paris,Reg_Coord,33-1-3,9600,CM\r\n"
        ",1,Region_Node,Lyon,Someone,33-7-1,9600,CM\r\n"
        "Host,320,Paris_Net,Paris,Host_Sysop,33-1-4,9600,CM\r\n"
        "Hub,100,Hub_Board,Paris,Hub_Sysop,33-1-234-567-890,9600,CM\r\n"
        ",101,Le_Bureau_Numerique_de_Paris,Boulogne_Billancourt,Marie_Claire_Dubois_Martin,"
        "33-1-46-00-00-00,9600,CM\r\n"
        "Pvt,102,Private_Board,,Pierre_Martin,-Unpublished-,300\r\n"
        "Down,103,Down_Board,Paris,X,33-1-5,9600\r\n"
        "Hold,104,Held_Board,Paris,Y,33-1-6,9600\r\n"
        ";S net comment\r\n"
        ",12345,Big_Node,Nice,Paul,33-4-93-00-00,9600,CM\r\n"
        "Host,321,Lyon_Net,Lyon,H,33-7-0,9600\r\n"
        ",5,L5,Lyon,S5,33-7-2,9600\r\n"
        "Zone,3,Pacific,Sydney,Z3,61-2-0,9600\r\n"
        "Region,54,Australia,Sydney,R54,61-2-1,9600\r\n"
        "Host,640,Sydney_Net,Sydney,H640,61-2-2,9600\r\n"
        ",1,Oz,Sydney,Bruce,61-2-9999-0000,9600\r\n"
        "\x1A";
    // Both listings are spelled out as literal text instead of being put together from the row
    // constants above, so a wrong constant cannot hide a wrong listing.
    const std::string ascii = expected::asciihead +
                              "\n"
                              "Net 2:320/* (Paris_Net)\n"
                              "***\n"
                              "|100 |Hub Board           |Paris          |Hub Sysop           |33-1-234-567|\n"
                              "|101 |Le Bureau Numerique |Boulogne Billan|Marie Claire Dubois |33-1-46-00-0|\n"
                              "|102 |Private Board       |Pierre Martin  |-Unpublished-       |300         |\n"
                              "|12345|Big Node            |Nice           |Paul                |33-4-93-00-0|\n"
                              "\n"
                              "Net 2:321/* (Lyon_Net)\n"
                              "***\n"
                              "|5   |L5                  |Lyon           |S5                  |33-7-2      |\n"
                              "\n"
                              "Net 3:640/* (Sydney_Net)\n"
                              "***\n"
                              "|1   |Oz                  |Sydney         |Bruce               |61-2-9999-00|\n";
    // The literals are split wherever the source line was full, in the middle of cells and even of
    // words. Adjacent literals are joined as they stand, so a row ends only where \n is written,
    // and the blanks at a split count towards the cell's width.
    const std::string ansi =
        expected::ansihead +
        "\n"
        "\033[1;31;44mNet 2:320/* (Paris_Net)\n"
        "***\n"
        "\033[1;34;44m\263\033[1;36;44m100 \033[1;34;44m\263\033[1;32;44mHub Board           "
        "\033[1;34;44m\263\033[1;36;44mParis             \033[1;34;44m\263\033[1;32;44mHub Sysop"
        "          \033[1;34;44m\263\033[1;33;44m33-1-234-567\033[1;34;44m\263\n"
        "\033[1;34;44m\263\033[1;36;44m101 \033[1;34;44m\263\033[1;32;44mLe Bureau Numerique "
        "\033[1;34;44m\263\033[1;36;44mBoulogne Billancou\033[1;34;44m\263\033[1;32;44mMarie "
        "Claire Dubois\033[1;34;44m\263\033[1;33;44m33-1-46-00-0\033[1;34;44m\263\n"
        "\033[1;34;44m\263\033[1;36;44m102 \033[1;34;44m\263\033[1;32;44mPrivate Board       "
        "\033[1;34;44m\263\033[1;36;44mPierre Martin     \033[1;34;44m\263\033[1;32;44m-Unpublis"
        "hed-      \033[1;34;44m\263\033[1;33;44m300         \033[1;34;44m\263\n"
        "\033[1;34;44m\263\033[1;36;44m12345\033[1;34;44m\263\033[1;32;44mBig Node            "
        "\033[1;34;44m\263\033[1;36;44mNice              \033[1;34;44m\263\033[1;32;44mPaul     "
        "          \033[1;34;44m\263\033[1;33;44m33-4-93-00-0\033[1;34;44m\263\n"
        "\n"
        "\033[1;31;44mNet 2:321/* (Lyon_Net)\n"
        "***\n"
        "\033[1;34;44m\263\033[1;36;44m5   \033[1;34;44m\263\033[1;32;44mL5                  "
        "\033[1;34;44m\263\033[1;36;44mLyon              \033[1;34;44m\263\033[1;32;44mS5       "
        "          \033[1;34;44m\263\033[1;33;44m33-7-2      \033[1;34;44m\263\n"
        "\n"
        "\033[1;31;44mNet 3:640/* (Sydney_Net)\n"
        "***\n"
        "\033[1;34;44m\263\033[1;36;44m1   \033[1;34;44m\263\033[1;32;44mOz                  "
        "\033[1;34;44m\263\033[1;36;44mSydney            \033[1;34;44m\263\033[1;32;44mBruce    "
        "          \033[1;34;44m\263\033[1;33;44m61-2-9999-00\033[1;34;44m\263\n"
        "\033[0m\n";
    EXPECT_EQ(listed(asciiform, nodelist), ascii);
    EXPECT_EQ(listed(ansiform, nodelist), ansi);
    // LF line ends give the same listings.
    std::string lf;
    // Dropping every carriage return turns the same nodelist into one with bare line feeds. The
    // expected listings stay the same because the listing's own line ends do not follow those of
    // its input.
    for (char ch : nodelist) {
        if (ch != '\r') {
            lf += ch;
        }
    }
    EXPECT_EQ(listed(asciiform, lf), ascii);
    EXPECT_EQ(listed(ansiform, lf), ansi);
}

TEST(listing, a_second_run_replaces_the_listing)
{
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    sb.write("n.123", P + L1);
    // The old listing is longer than the new one, so writing over it without cutting it off would
    // leave a tail of 'o' after the last row.
    sb.write("n.asc", std::string(5000, 'o'));
    ASSERT_EQ(sb.run({"-lis", "n.123"}).status, 0);
    EXPECT_EQ(sb.read("n.asc"), asciihead + H + R1);
    sb.write("n.123", P + L2);
    ASSERT_EQ(sb.run({"-lis", "n.123"}).status, 0);
    EXPECT_EQ(sb.read("n.asc"), asciihead + H + R2);
    // A nodelist named like its listing is refused and stays as it was.
    sb.write("self.asc", P + L1);
    // Replacing the extension of self.asc gives self.asc again, so the listing would take the
    // place of the nodelist it is read from. The run must refuse this before it touches the file.
    ASSERT_EQ(sb.run({"-lis", "self.asc"}).status, 255);
    EXPECT_EQ(sb.read("self.asc"), P + L1);
    // One directory check after all three runs: the refused run must leave nothing new either, and
    // no temporary may remain from the two that succeeded.
    EXPECT_EQ(sb.list(), (std::vector<std::string>{"n.123", "n.asc", "self.asc", "tarnolex.cfg", "tarnolex.log"}));
}

// ---- the command forms -------------------------------------------------------

TEST(lis, the_highest_day_number_wins)
{
    for (const form* f : {&asciiform, &ansiform}) {
        SCOPED_TRACE(f->option);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "nodepath nl/\ntolistname nodelist\n");
        sb.mkdir("nl");
        // The one file that should win, and the only one with L1 in it. All the others hold L2, so
        // the row in the listing shows which file was read.
        sb.write("nl/nodelist.361", P + L1);
        sb.write("nl/nodelist.004", P + L2);  // written last, the most recent file
        sb.write("nl/nodelist.z23", P + L2);
        sb.write("nl/nodelist", P + L2);
        sb.write("nl/nodelist.abc", P + L2);
        sb.write("nl/other.999", P + L2);
        // A directory whose name has the form of a candidate. Its 12 is below 361, so it could not
        // win by its number. It must still be there unchanged afterwards.
        sb.mkdir("nl/nodelist.12");
        harness::result r = sb.run({f->option});
        std::string name = std::string("nl/nodelist.") + f->ext;
        harness::expectrun(r, 0, lists(*f, name));
        EXPECT_EQ(sb.read(name), f == &asciiform ? asciihead + H + R1 : ansihead + AH + AR1 + closing);
        // The substr drops the leading "nl/" because the directory is listed by bare names.
        // Sorting is needed because the listing's extension differs between the forms.
        std::vector<std::string> after = {"nodelist",     "nodelist.004", "nodelist.12", "nodelist.361",
                                          "nodelist.abc", "nodelist.z23", "other.999",   name.substr(3)};
        std::sort(after.begin(), after.end());
        EXPECT_EQ(sb.list("nl"), after);
        EXPECT_EQ(sb.list(), (std::vector<std::string>{"nl", "tarnolex.cfg", "tarnolex.log"}));
    }
}

// The scan keeps a day number and not a file name, and the name to open is built again from that
// number with at least three digits. So nodelist.5 leads to nodelist.005, which does not exist,
// and the run fails although the scan found a file. The name is then looked up regardless of case,
// which is how NODELIST.361 is reached.
TEST(lis, the_built_name_is_opened)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // in nl/
        int status;
        bool listed;                     // else the nodelist cannot be opened
        std::vector<std::string> after;  // nl/ after the run, %s: the extension
    } cases[] = {
        {"nodelist.5 alone: nodelist.005 cannot be opened", {"nodelist.5"}, 255, false, {"nodelist.5"}},
        {"NODELIST.361 stored in capitals is found regardless of case",
         {"NODELIST.361"},
         0,
         true,
         {"NODELIST.361", "nodelist.%e"}},
        {"the built nodelist.361 is found as Nodelist.361; nodelist.0360 is day 360",
         {"Nodelist.361", "nodelist.0360"},
         0,
         true,
         {"Nodelist.361", "nodelist.%e", "nodelist.0360"}},
        {"day numbers above 999 keep all their digits",
         {"nodelist.1000", "nodelist.999"},
         0,
         true,
         {"nodelist.%e", "nodelist.1000", "nodelist.999"}},
    };
    for (const form* f : {&asciiform, &ansiform}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f->option) + ": " + c.what);
            // Puts the form's extension in place of each %e. The loop ends because neither
            // extension contains %e itself.
            auto fill = [&](std::string s) {
                for (std::size_t p; (p = s.find("%e")) != std::string::npos;) {
                    s.replace(p, 2, f->ext);
                }

                return s;
            };
            harness::sandbox sb;
            sb.write("tarnolex.cfg", "nodepath nl/ tolistname nodelist");
            sb.mkdir("nl");
            for (const std::string& n : c.files) {
                sb.write("nl/" + n, P + L1);
            }
            harness::result r = sb.run({f->option});
            // When the built name cannot be opened the run stops before it announces a listing, so
            // the message follows the command directly.
            harness::expectrun(r, c.status, c.listed ? lists(*f, fill("nl/nodelist.%e")) : run(*f, noopen));
            std::vector<std::string> after;
            for (const std::string& n : c.after) {
                after.push_back(fill(n));
            }
            std::sort(after.begin(), after.end());
            EXPECT_EQ(sb.list("nl"), after);
            if (c.status == 0) {
                EXPECT_EQ(sb.read(fill("nl/nodelist.%e")),
                          f == &asciiform ? asciihead + H + R1 : ansihead + AH + AR1 + closing);
            }
        }
    }
}

// A scan without a result ends with status 0 and a message, unlike a named file that is missing,
// which gives 255. A day number has to be above 0, so nodelist.0, nodelist.000 and nodelist.-4 do
// not count, and nodelist.x361 does not because its extension starts with a letter. The part
// before the dot has to match tolistname in full: nodelistx and node are both refused.
TEST(lis, nothing_to_list_is_not_an_error)
{
    struct Case {
        const char* what;
        std::string cfg;
        std::vector<std::string> files;  // in nl/; a name ending in '/' is a directory
    } cases[] = {
        {"an empty directory", "nodepath nl/ tolistname nodelist", {}},
        {"a missing directory", "nodepath none/ tolistname nodelist", {}},
        {"no day number above 0",
         "nodepath nl/ tolistname nodelist",
         {"nodelist", "nodelist.z23", "nodelist.0", "nodelist.000", "nodelist.-4", "nodelist.", "nodelist.x361"}},
        {"other base names", "nodepath nl/ tolistname nodelist", {"nodelistx.100", "node.100", "n.100"}},
        {"tolistname in capitals never matches",
         "nodepath nl/ tolistname NODELIST",
         {"nodelist.361", "NODELIST.362"}},
        {"no tolistname", "nodepath nl/", {"nodelist.361"}},
        {"the nodelist directory is a file", "nodepath nl/nodelist.361/ tolistname nodelist", {"nodelist.361"}},
    };
    for (const form* f : {&asciiform, &ansiform}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f->option) + ": " + c.what);
            harness::sandbox sb;
            sb.write("tarnolex.cfg", c.cfg);
            sb.mkdir("nl");
            for (const std::string& n : c.files) {
                sb.write("nl/" + n, P + L1);
            }
            harness::result r = sb.run({f->option});
            harness::expectrun(r, 0, run(*f, harness::nolist(f->option)));
            std::vector<std::string> files = c.files;
            std::sort(files.begin(), files.end());
            EXPECT_EQ(sb.list("nl"), files);
            // The missing directory of the second case must not have been created, and no listing
            // may appear beside the configuration.
            EXPECT_EQ(sb.list(), (std::vector<std::string>{"nl", "tarnolex.cfg", "tarnolex.log"}));
        }
    }
}

TEST(lis, a_given_file_and_the_listing_name)
{
    struct Case {
        std::string stored;   // where the nodelist is
        std::string given;    // entry 2
        // What stays of the given path up to and including its last dot, wherever that dot is. For
        // nl.d/nodelist it is the one in the directory's name, so the listing is nl.asc in the
        // current directory. Without any dot nothing stays and the name is just the extension. The
        // spelling is taken from the argument and not from the file found: nl/nodelist.361 gives
        // nl/nodelist.asc although NODELIST.361 is stored.
        std::string listing;  // without its extension
    } cases[] = {
        {"nl/nodelist", "nl/nodelist", ""},  // no '.': "asc" in the current directory
        {"nl.d/nodelist", "nl.d/nodelist", "nl."},
        {"nl/NODELIST.361", "nl/NODELIST.361", "nl/NODELIST."},
        {"nl/NODELIST.361", "nl/nodelist.361", "nl/nodelist."},
        {"nl/n.1.2", "nl/n.1.2", "nl/n.1."},
        {"nodelist.", "nodelist.", "nodelist."},
        {"x.y/z.1", "./x.y/z.1", "./x.y/z."},
    };
    for (const form* f : {&asciiform, &ansiform}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f->option) + " " + c.given);
            harness::sandbox sb;
            // The scan's settings point at a nodelist that is not used.
            sb.write("tarnolex.cfg", "nodepath scan/ tolistname nodelist");
            sb.mkdir("scan");
            sb.write("scan/nodelist.200", P + L2);
            sb.mkdir("nl");
            sb.mkdir("nl.d");
            sb.mkdir("x.y");
            sb.write(c.stored, P + L1);
            // The third entry names a nodelist that exists and holds L2. The listing must still
            // show the row of L1, so neither this entry nor the scan takes part once entry 2 is
            // given.
            harness::result r = sb.run({f->option, c.given, "scan/nodelist.200"});
            std::string name = c.listing + f->ext;
            harness::expectrun(r, 0, lists(*f, name));
            EXPECT_EQ(sb.read(name), f == &asciiform ? asciihead + H + R1 : ansihead + AH + AR1 + closing);
            EXPECT_EQ(sb.list("scan"), std::vector<std::string>{"nodelist.200"});
            // The places where a listing can land in these cases, the sandbox itself among them. A
            // name containing ".tarnolex-" there would be a temporary that the run did not remove.
            for (const char* d : {"", "nl", "nl.d", "x.y"}) {
                for (const std::string& n : sb.list(d)) {
                    EXPECT_EQ(n.find(".tarnolex-"), std::string::npos) << d << "/" << n;
                }
            }
        }
    }
}

TEST(lis, open_errors_give_255_and_no_listing)
{
    for (const form* f : {&asciiform, &ansiform}) {
        SCOPED_TRACE(f->option);
        harness::sandbox sb;
        sb.write("tarnolex.cfg", "nodepath nl/ tolistname nodelist");
        sb.mkdir("nl");
        sb.write("nl/nodelist.100", P + L1);
        // A wrong number beside an existing nodelist, a missing directory, and a name without an
        // extension. nodelist.100 is there for the scan to find, so the failure also shows that a
        // missing named file does not make the run fall back to the scan.
        for (const char* missing : {"nl/nodelist.101", "none/nodelist.100", "nodelist"}) {
            SCOPED_TRACE(missing);
            harness::result r = sb.run({f->option, missing});
            harness::expectrun(r, 255, run(*f, noopen));
            EXPECT_EQ(sb.list("nl"), std::vector<std::string>{"nodelist.100"});
            EXPECT_EQ(sb.list(), (std::vector<std::string>{"nl", "tarnolex.cfg", "tarnolex.log"}));
        }
    }
}

// A failed run leaves what stood under the listing's name as it was, and no temporary file.
TEST(lis, a_failed_run_leaves_no_half_listing)
{
    for (const form* f : {&asciiform, &ansiform}) {
        SCOPED_TRACE(f->option);
        const std::string ext = f->ext;
        // A text that no run writes, so finding it again proves that the old file was neither
        // replaced nor cut short.
        const std::string old = "the listing of an earlier run\n";
        {
            SCOPED_TRACE("the nodelist cannot be read (a directory)");
            harness::sandbox sb;
            sb.write("tarnolex.cfg", "");
            // A directory can be opened like a file and fails only at the first read. So the run
            // gets past the open and announces its listing before it fails, which is the moment
            // when a half-written result could be left.
            sb.mkdir("dir.123");
            sb.write("dir." + ext, old);
            harness::result r = sb.run({f->option, "dir.123"});
            harness::expectrun(r, 255, lists(*f, "dir." + ext, harness::msg(expected::cantread, "dir.123")));
            EXPECT_EQ(sb.read("dir." + ext), old);
            EXPECT_EQ(sb.list(),
                      (std::vector<std::string>{"dir.123", "dir." + ext, "tarnolex.cfg", "tarnolex.log"}));
        }
        {
            SCOPED_TRACE("the listing's directory is read-only");
            harness::sandbox sb;
            // The child may run as another user, who still has to be able to write the log in the
            // sandbox.
            ASSERT_EQ(::chmod(sb.dir().c_str(), 0777), 0);
            sb.write("tarnolex.cfg", "");
            sb.mkdir("ro");
            sb.write("ro/n.123", P + L1);
            sb.write("ro/n." + ext, old);
            // Set only after the files inside are written, since adding them needs write
            // permission on the directory. With 0555 the nodelist can still be read but no new
            // file can be created next to it.
            ASSERT_EQ(::chmod(sb.path("ro").c_str(), 0555), 0);
            harness::runopts opts;
            opts.child = [] {
                // Root is not held back by the directory's permission bits, so under root the
                // child first becomes an ordinary user. The group has to change before the user,
                // because after setuid the process no longer has the right to change its group. If
                // either call fails the child ends with its own status, which cannot pass for the
                // 255 expected below.
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                    ::_exit(120);
                }
            };
            harness::result r = sb.run({f->option, "ro/n.123"}, opts);
            ::chmod(sb.path("ro").c_str(), 0755);
            // The directory's permissions are put back before the checks, so a failing check does
            // not leave the sandbox with a directory that cannot be emptied.
            harness::expectrun(r, 255,
                               lists(*f, "ro/n." + ext, harness::msg(expected::cantopen, "Permission denied")));
            EXPECT_EQ(sb.read("ro/n." + ext), old);
            EXPECT_EQ(sb.list("ro"), (std::vector<std::string>{"n.123", "n." + ext}));
        }
        {
            SCOPED_TRACE("a directory stands under the listing's name");
            harness::sandbox sb;
            sb.write("tarnolex.cfg", "");
            sb.write("n.123", P + L1);
            sb.mkdir("n." + ext);
            // The file inside keeps the directory from being empty and shows afterwards that its
            // contents were not touched.
            sb.write("n." + ext + "/keep", old);
            harness::result r = sb.run({f->option, "n.123"});
            // Only the status and the banner are checked here, so the wording of the error is left
            // open for this case.
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.console.substr(0, banner.size()), banner);
            EXPECT_EQ(sb.read("n." + ext + "/keep"), old);
            EXPECT_EQ(sb.list(), (std::vector<std::string>{"n.123", "n." + ext, "tarnolex.cfg", "tarnolex.log"}));
        }
    }
}

// ---- real nodelists ----------------------------------------------------------

namespace {

// My own reading of a well-formed nodelist: each net as "zone:net (name)" and,
// for each node line inside a net, its net's index and its node number.
struct reading {
    std::vector<std::string> nets;
    // The first value is an index into `nets` and not a net number. Two nets with the same number
    // in different zones therefore stay apart, and a row listed under the wrong net shows up as a
    // difference.
    std::vector<std::pair<std::size_t, std::string>> nodes;
};

// Keeps empty fields, unlike the program, which skips them. In ",1,Alpha" the fields are "", "1"
// and "Alpha", so the node number is at index 1 with or without a keyword. That holds only while
// the number itself is not empty, hence the limit to well-formed nodelists.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string x;
    while (std::getline(s, x, ',')) {
        f.push_back(x);
    }
    return f;
}

reading readlist(const std::string& bytes)
{
    reading rd;
    // Reads up to the first 0x1A byte. Without one, find() gives npos and substr() takes the whole
    // text.
    std::stringstream s(bytes.substr(0, bytes.find('\x1A')));
    std::string line;
    int zone = 0;
    bool zoneseen = false, regionseen = false, innet = false;
    while (std::getline(s, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        std::vector<std::string> f = fields(line);
        // Makes sure that indexes 0 to 2 exist, so a line with fewer fields reads as having empty
        // ones.
        f.resize(std::max<std::size_t>(f.size(), 3));
        // Takes the number of each Zone line, while the program passes over a Zone met when it
        // seeks a Region or a Host. The two agree as long as each zone has its Region and Host
        // before the next Zone, as in a well-formed nodelist.
        if (f[0] == "Zone") {
            zone = std::atoi(f[1].c_str());
            zoneseen = true;
            regionseen = innet = false;
        } else if (f[0] == "Region") {
            // A Region counts only after a Zone, and a Host below only after a Region. A new
            // Region also closes the current net, so its own nodes are not counted with the net
            // before it.
            regionseen = zoneseen;
            innet = false;
        } else if (f[0] == "Host") {
            innet = regionseen;
            if (innet) {
                // The net number goes through atoi and back to text because the listing shows it
                // as a number: a stored 0100 must compare equal to 100. The form "zone:net (name)"
                // has to stay the same as the one readlisting() builds.
                rd.nets.push_back(std::to_string(zone) + ":" + std::to_string(std::atoi(f[1].c_str())) + " (" +
                                  f[2] + ")");
            }
        } else if (f[0] != "Down" && f[0] != "Hold" && innet) {
            // Inside a net `nets` has at least one entry, so the index of the last one is valid.
            // Host, Zone and Region lines were dealt with above, so what remains apart from Down
            // and Hold is a row.
            rd.nodes.emplace_back(rd.nets.size() - 1, f[1]);
        }
    }
    return rd;
}

// The same from a listing: net headers and the node number of each row.
reading readlisting(const std::string& listing, bool ansi)
{
    reading rd;
    std::stringstream s(listing);
    std::string line;
    // The blank line before a net header is a line of its own when read with getline, so the
    // header is recognised by how its second line begins.
    const std::string net = ansi ? "\033[1;31;44mNet " : "Net ";
    const std::string lead = ansi ? SEP + CY : "|";
    const std::string sep = ansi ? SEP : "|";
    while (std::getline(s, line)) {
        if (line.compare(0, net.size(), net) == 0) {
            std::string n = line.substr(net.size());
            std::size_t star = n.find("/* ");
            rd.nets.push_back(star == std::string::npos ? "?" : n.substr(0, star) + n.substr(star + 2));
        } else if (line.compare(0, lead.size(), lead) == 0) {
            // The number is what stands between the start of the row and the next separator,
            // however wide the cell is. The blanks that pad it to four are removed next, so "1   "
            // compares equal to the "1" of the nodelist.
            std::string num = line.substr(lead.size(), line.find(sep, lead.size()) - lead.size());
            while (!num.empty() && num.back() == ' ') {
                num.pop_back();
            }
            // Relies on a net header standing before the first row, as the walk writes one for
            // each Host that opens a net.
            rd.nodes.emplace_back(rd.nets.size() - 1, num);
        }
    }
    return rd;
}

// Columns as seen on a screen: the row without its escape sequences.
std::string visible(const std::string& row)
{
    std::string v;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\033') {
            // Goes to the 'm' that ends a colour sequence. The loop's own step then moves past it,
            // so nothing of the sequence is kept.
            i = row.find('m', i);
        } else {
            v += row[i];
        }
    }
    return v;
}

}  // namespace

TEST(realdata, every_real_nodelist_listed_in_both_forms)
{
    const auto lists = harness::manifest("crc-ok");
    // An empty manifest would let the loop below pass without checking a single nodelist.
    ASSERT_FALSE(lists.empty());
    std::size_t rows = 0;
    for (const auto& entry : lists) {
        const std::string& rel = entry.at(0);
        SCOPED_TRACE(rel);
        const std::string bytes = harness::slurp(harness::realdata(rel));
        const reading want = readlist(bytes);
        ASSERT_FALSE(want.nodes.empty());
        const std::string file = rel.substr(rel.rfind('/') + 1);
        // The listing's name without its extension, with the dot kept: nodelist.362 gives
        // nl/nodelist. and a dot. The leading "nl/" is three bytes, which the substr(3) below
        // takes off again for the directory check.
        const std::string stem = "nl/" + file.substr(0, file.rfind('.') + 1);
        for (const form* f : {&asciiform, &ansiform}) {
            SCOPED_TRACE(f->option);
            const bool ansi = f == &ansiform;
            harness::sandbox sb;
            sb.write("tarnolex.cfg", "");
            sb.mkdir("nl");
            sb.write("nl/" + file, bytes);
            harness::result r = sb.run({f->option, "nl/" + file});
            // The leading :: is needed because the local `lists` with the manifest's entries hides
            // the function of that name.
            harness::expectrun(r, 0, ::lists(*f, stem + f->ext));
            const std::string listing = sb.read(stem + f->ext);
            EXPECT_EQ(sb.read("nl/" + file), bytes);
            std::vector<std::string> names = {stem.substr(3) + f->ext, file};
            std::sort(names.begin(), names.end());
            EXPECT_EQ(sb.list("nl"), names);
            const reading got = readlisting(listing, ansi);
            EXPECT_EQ(got.nets, want.nets);
            EXPECT_EQ(got.nodes.size(), want.nodes.size());
            // Goes only as far as the shorter of the two, since a difference in size has been
            // reported just above without ending the test. It stops at the first mismatch because
            // one missing row would shift all later ones and report each of them.
            for (std::size_t i = 0; i < got.nodes.size() && i < want.nodes.size(); ++i) {
                if (got.nodes[i] != want.nodes[i]) {
                    ADD_FAILURE() << "row " << i << ": net " << got.nodes[i].first << " node "
                                  << got.nodes[i].second << ", expected net " << want.nodes[i].first << " node "
                                  << want.nodes[i].second;
                    break;
                }
            }
            // Real nodelists may have CR LF line ends. A carriage return that slipped into the
            // last cell of a row would show here.
            EXPECT_EQ(listing.find('\r'), std::string::npos);
            const std::string& head = ansi ? ansihead : asciihead;
            EXPECT_EQ(listing.compare(0, head.size(), head), 0);
            if (ansi) {
                // An assertion and not an expectation, because with a listing shorter than the
                // closing line the subtraction below would wrap around.
                ASSERT_GE(listing.size(), closing.size());
                EXPECT_EQ(listing.substr(listing.size() - closing.size()), closing);
            }
            // Every row shows its columns at the same places.
            std::stringstream s(listing);
            std::string l;
            std::size_t count = 0;
            while (std::getline(s, l)) {
                std::string v = ansi ? visible(l) : l;
                // Passes over the header, the net headers, the lines of asterisks and the blank
                // lines, which do not begin with a bar.
                if (v.empty() || v[0] != (ansi ? '\263' : '|')) {
                    continue;
                }
                ++count;
                // The second bar stands at index 5 when the node number fits its four columns: the
                // first bar is at 0 and the cell takes 1 to 4. A five-digit number puts it at 6,
                // which gives 1, and everything to its right moves by that much.
                std::size_t wide = v.find(ansi ? '\263' : '|', 1) - 5;  // node number over 4
                // 77 is six bars and cells of 4, 20, 15, 20 and 12 bytes; 79 is the same with 18
                // and 19 for location and sysop. The length is asserted before the loop below
                // indexes into the row.
                ASSERT_EQ(v.size(), (ansi ? 79u : 77u) + wide) << l;
                // Where the five bars after the first one stand. In the ASCII form they follow
                // from the widths as 5, 5+21=26, 26+16=42, 42+21=63 and 63+13=76. The ANSI form
                // has 26+19=45, 45+20=65 and 65+13=78 for the last three.
                for (std::size_t at : {5u, 26u, ansi ? 45u : 42u, ansi ? 65u : 63u, ansi ? 78u : 76u}) {
                    EXPECT_EQ(v[at + wide], ansi ? '\263' : '|') << l;
                }
            }
            // Ties the layout check to the nodelist: a row that did not begin with a bar would
            // have been passed over above and be missing from this count.
            EXPECT_EQ(count, want.nodes.size());
        }
        // Added once per nodelist and not once per form, so the recorded figure is the number of
        // nodes listed and not twice that.
        rows += want.nodes.size();
    }
    RecordProperty("rows", static_cast<int>(rows));
}
