// Tarnolex: settings, shared state and the operations that cross modules.
#ifndef TARNOLEX_COMMON_H
#define TARNOLEX_COMMON_H

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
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
extern std::string nnod;    // name of the file being generated: scans (newname) and update
                            // for a new nodelist, list for a listing, reduct for a reduction
extern std::FILE* logf;     // the log, open for appending while a command runs: utilposx
                            // (openlog, closelog)

// Puts every setting and shared value back to its start-up value.
void resetglobals();

// ---- diffmain: start-up and dispatch -----------------------------------------
// Runs one command from the argument vector; returns the exit status.
int tarnolex_main(const args& av);
// The start directory and '/'; empty when it is unknown.
std::string startdir();
// The seven lines that open every run on the console.
void banner();

// ---- update: nodediffs ------------------------------------------------------
// Applies a nodediff to its nodelist, writing the next nodelist; 0 or -1.
int diff(const std::string& diffpath, const std::string& listpath);

// ---- grammar: the commands' arguments ---------------------------------------
// Handler of -diff (explicit and automatic form).
int diffparse(const args& av);
// Handlers of -lis and -ans.
int lisparse(const args& av);
int ansparse(const args& av);
// Handler of -red.
int redparse(const args& av);

// ---- config -----------------------------------------------------------------
// Reads tarnolex.cfg from the start directory; 0, or -1 after a console message.
int readconf();
// A keyword of tarnolex.cfg, and whether it takes the next token as its value.
struct cfgword {
    std::string name;
    bool value;
};
// The keywords the reader knows.
std::vector<cfgword> cfgwords();

// ---- crc16 and crcverify ----------------------------------------------------
// MSB-first table of the CRC-16/XMODEM polynomial 0x1021.
extern const std::uint16_t crctab[256];
// Folds bytes into a CRC-16/XMODEM register and returns the new register.
std::uint16_t crcupdate(std::uint16_t reg, const unsigned char* p, std::size_t n);
// Nodelist CRC of a file (after the first line, up to the first 0x1A) into fcrc; 0 or -1.
int crc16file(const std::string& path);
// Verifies the CRC stated on a nodelist's first line; 0 after a verdict, -1 on failure.
// `good`, when given, gets the verdict: true for "Test CRC Ok".
int crcheck(const std::string& path, bool* good = nullptr);
// The verdict of crcheck on a nodelist held in memory: true for "Test CRC Ok".
bool crcgood(std::string_view nodelist);
// The CRC that a first line states: "%d" of its last five characters once its
// line end is cut; false for a line without a line feed (no nodelist).
bool stated(std::string_view first, int& crc);
// The nodelist CRC of a file being written, fed piece by piece in file order:
// it leaves out the first line and everything from the first 0x1A on. Short
// pieces (lines) are gathered and folded in large blocks.
class crcstream {
public:
    // Folds the next bytes of the file.
    void feed(std::string_view bytes);
    // The CRC of everything fed so far.
    std::uint16_t value();

private:
    void fold();
    std::uint16_t reg = 0;
    bool infirst = true;   // no line feed seen yet
    bool stopped = false;  // the 0x1A mark was seen
    std::size_t used = 0;  // bytes gathered in `pending`
    std::array<unsigned char, 32768> pending;
};

// ---- list -------------------------------------------------------------------
// Writes the ASCII listing of a nodelist beside it; 0 or -1.
int mklis(const std::string& path);
// Writes the ANSI listing of a nodelist beside it; 0 or -1.
int mkans(const std::string& path);

// ---- reduct -----------------------------------------------------------------
// Writes the reduced nodelist of `zone` (and `region` when above 0); 0 or -1.
int reduct(const std::string& path);
// The network a distribution nodelist's first line names, as the reducer reads
// it (";A <network> Nodelist ...:"); false when the line is not of that form.
bool headnetwork(std::string_view line, std::string& network);

// ---- utilposx ---------------------------------------------------------------
// Writes a time-stamped message line to console and log.
void umsg(const std::string& text, const std::string& detail);
// The same, to a console stream of the caller's choice (stdout or stderr).
void umsgto(std::FILE* console, const std::string& text, const std::string& detail);
// Console text: while `heldconsole` is set, what goes to stdout is kept there
// instead, for a caller that shows a step's messages only once it knows how
// the step ended.
void conwrite(std::FILE* console, std::string_view text);
extern std::string* heldconsole;
// Writes an untimed message line to console and log.
void ermsg(const std::string& text, const std::string& detail);
// Opens the log (tarnolex.log in the start directory) for appending.
void openlog();
// Takes a descriptor open for appending as the log (it closes it when that fails).
void openlog(int fd);
// Closes the log if it is open.
void closelog();
// Flushes console and log, before another program writes to the console.
void flushout();
// Opens each closed standard descriptor (0, 1, 2) on /dev/null; unbuffered console.
void stdopen();
// Catches SIGINT, SIGTERM and SIGHUP (unless ignored at start): an interrupted
// run removes its temporaries, says so and ends by the signal. Ignores SIGPIPE.
void catchsignals();
// Whether a signal was ignored when the program started (false before catchsignals).
bool startignored(int sig);
// Lower-cases the letters A to Z in place.
void strlow(std::string& s);
// Turns every underscore into a blank, in place.
void nounder(std::string& s);
// Reads a number as "%d" does (blanks, sign, digits); 0 without digits, saturating.
int readnum(std::string_view s);
// Like readnum, but tells whether any digit was there.
bool readnum(std::string_view s, int& value);
// Directory scan: (dir, name) opens and delivers the first entry, (nullptr, name)
// the next one, (nullptr, nullptr) closes; the empty name marks the end.
void lookfor(const std::string* dir, std::string* name);
// How the last scan ended: 0 at the directory's end (a directory that does not
// exist or cannot be opened has no entries), -1 after "Erreur de lecture du
// fichier:" and the directory when reading it failed: a scan cut short by a
// failure is never taken for the whole directory.
int scanend();
// Splits an entry name into its lower-case base name and day number.
void splitname(std::string_view name, std::string& base, int& day);
// Forms a numbered file name: "%s%s.%03d".
std::string numbered(const std::string& dir, const std::string& base, int day);
// The day number of a path: "%d" over at most three characters after its last '.'.
bool pathday(const std::string& path, int& day);
// The system's text for an error number.
std::string syserr(int err);

// ---- arc --------------------------------------------------------------------
// What a started program gets besides its arguments: its standard input on
// /dev/null or this program's; descriptors for its standard output and errors
// (-1: this program's); the size its files may reach (-1: any; a write past
// it fails, SIGXFSZ being ignored in the program).
struct spawnio {
    bool nullin = false;
    int out = -1;
    int err = -1;
    std::int64_t fsize = -1;
    bool group = false;  // in a process group of its own
    std::string dir;     // the directory it starts in ("": this program's)
};
// Starts a program without a shell (argv[0] looked up in PATH when it has no
// '/'): every signal at its default action but those ignored when this
// program started, none blocked. Its process number, or -1 with errno.
pid_t spawnprog(const std::vector<std::string>& argv, const spawnio& io);
// Waits for a started program; its wait status, or -1 with errno.
int waitprog(pid_t pid);
// How far runprog lets a program go: the bytes of its output kept, the seconds
// it may run (0: no limit), the directory it starts in ("": this program's).
struct proglimits {
    std::size_t most = 65536;
    int seconds = 0;
    std::string dir;
};
// What a program run by runprog did.
struct progrun {
    int status = -1;        // its wait status; -1 when it did not start (err)
    int err = 0;            // why it did not start
    std::string output;     // its standard output and errors, the first `most` bytes
    std::int64_t cut = 0;   // the bytes of its output past those, read and dropped
    bool timedout = false;  // still running at the time limit: ended with its group
};
// Runs a program without a shell, its standard input on /dev/null, in a
// process group of its own, and reads its output until it has ended (at most
// 1 MiB more once it has: what it left running stays and may hold the pipe).
// At the time limit, and when SIGINT, SIGTERM or SIGHUP comes meanwhile, the
// program and its group are ended (SIGTERM, SIGKILL after 2 seconds); the
// signal then takes its course.
progrun runprog(const std::vector<std::string>& argv, const proglimits& lim);
// Runs the archiver on a file: zip_cmd archive file, without a shell.
void zip_cmp(const std::string& archive, const std::string& file);
// Archive name of a file: its third character from the end becomes 'z'.
std::string archname(const std::string& file);
// The packing step after a result file is complete: two messages, then zip_cmp
// (or packwith, when a caller has set it).
void packfile(const std::string& file);
// The archiver call that packfile makes instead of zip_cmp, when set (the
// runner's, which checks what the archiver made).
extern void (*packwith)(const std::string& archive, const std::string& file);

}  // namespace tarnolex

#endif
