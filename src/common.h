// Tarnolex: the settings and the shared state, and the one function that puts
// them back; each module declares its functions in its own header.
#ifndef TARNOLEX_COMMON_H
#define TARNOLEX_COMMON_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarnolex {

// The argument vector: [0] the program, [1] the option, [2..] the command's own.
using args = std::vector<std::string>;

// ---- Settings ---------------------------------------------------------------
// Written by config (readconf) alone, once at start-up, except apath, which the
// dispatch (diffmain) sets before readconf runs; resetglobals (diffmain) puts
// them all back. Every other module only reads them.
extern std::string apath;    // start directory followed by '/'
extern std::string zip_cmd;  // archiver program (zippack)
extern std::string diffp;    // nodediff directory, ending with a separator (diffpath)
extern std::string diffn;    // nodediff base name (diffname)
extern std::string nlpath;   // nodelist directory, ending with a separator (nodepath)
extern std::string nlname;   // nodelist base name to update and reduce (nodename)
extern std::string tolist;   // nodelist base name to list (tolistname)
extern int pckflag;          // 1: archive reduced nodelists (packred)
extern int pcknflag;         // 1: archive new nodelists (packnew)
extern int indicflag;        // 0: listings drop the country prefix (noindic)
extern int verflag;          // 1: verify each new nodelist (autocheck)

// ---- Shared state -----------------------------------------------------------
// Defined in diffmain, which also puts them back (resetglobals). Who writes each:
extern int erreur;          // status of the last step that reports one: diffmain (readconf's
                            // result), update (autocheck's verdict)
extern std::uint16_t fcrc;  // the last CRC computed: crc16 (crc16file), crcverify (-ver of a
                            // pipe), update (autocheck), reduct (the reduced list's own)
extern int zone;            // wanted zone: grammar (-red); the zone being listed: list
extern int region;          // wanted region of -red, 0 for a zone reduction: grammar
extern std::string nnod;    // name of the file being generated: update
                            // for a new nodelist, list for a listing, reduct for a reduction
extern std::FILE* logf;     // the log, open for appending while a command runs: messages
                            // (openlog, closelog)

// Puts every setting and shared value back to its start-up value.
void resetglobals();

}  // namespace tarnolex

#endif
