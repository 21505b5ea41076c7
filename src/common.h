// Tarnolex: settings, shared state and the operations that cross modules.
#ifndef TARNOLEX_COMMON_H
#define TARNOLEX_COMMON_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// The argument vector: [0] the program, [1] the option, [2..] the command's own.
using args = std::vector<std::string>;

// ---- Settings, filled once by readconf --------------------------------------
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
extern int erreur;           // status of the last step that reports one
extern std::uint16_t fcrc;   // result of the last successful crc16file
extern int zone;             // wanted zone (-red) or zone being listed
extern int region;           // wanted region of -red, 0 for a zone reduction
extern std::string nnod;     // name of the file being generated
extern std::FILE* logf;      // the log, open for appending while a command runs

// Puts every setting and shared value back to its start-up value.
void resetglobals();

// ---- diffmain: start-up, verification, nodediffs, handlers ------------------
// Runs one command from the argument vector; returns the exit status.
int tarnolex_main(const args& av);
// Verifies the CRC stated on a nodelist's first line; 0 after a verdict, -1 on failure.
int crcheck(const std::string& path);
// Applies a nodediff to its nodelist, writing the next nodelist; 0 or -1.
int diff(const std::string& diffpath, const std::string& listpath);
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

// ---- crc16 ------------------------------------------------------------------
// MSB-first table of the CRC-16/XMODEM polynomial 0x1021.
extern const std::uint16_t crctab[256];
// Folds bytes into a CRC-16/XMODEM register and returns the new register.
std::uint16_t crcupdate(std::uint16_t reg, const unsigned char* p, std::size_t n);
// Nodelist CRC of a file (after the first line, up to the first 0x1A) into fcrc; 0 or -1.
int crc16file(const std::string& path);
// Writes an untimed message line to console and log.
void ermsg(const std::string& text, const std::string& detail);

// ---- list -------------------------------------------------------------------
// Writes the ASCII listing of a nodelist beside it; 0 or -1.
int mklis(const std::string& path);
// Writes the ANSI listing of a nodelist beside it; 0 or -1.
int mkans(const std::string& path);

// ---- reduct -----------------------------------------------------------------
// Writes the reduced nodelist of `zone` (and `region` when above 0); 0 or -1.
int reduct(const std::string& path);

// ---- utilposx ---------------------------------------------------------------
// Writes a time-stamped message line to console and log.
void umsg(const std::string& text, const std::string& detail);
// Opens the log (tarnolex.log in the start directory) for appending.
void openlog();
// Closes the log if it is open.
void closelog();
// Flushes console and log, before another program writes to the console.
void flushout();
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
// Splits an entry name into its lower-case base name and day number.
void splitname(std::string_view name, std::string& base, int& day);
// Forms a numbered file name: "%s%s.%03d".
std::string numbered(const std::string& dir, const std::string& base, int day);
// The day number of a path: "%d" over at most three characters after its last '.'.
bool pathday(const std::string& path, int& day);
// The system's text for an error number.
std::string syserr(int err);

// ---- arc --------------------------------------------------------------------
// Runs the archiver on a file: zip_cmd archive file, without a shell.
void zip_cmp(const std::string& archive, const std::string& file);
// Archive name of a file: its third character from the end becomes 'z'.
std::string archname(const std::string& file);
// The packing step after a result file is complete: two messages, then zip_cmp.
void packfile(const std::string& file);

// ---- fileio: the file layer -------------------------------------------------
// The name to open for `path`: itself when it exists, else the entry of its
// directory that matches its file name regardless of letter case (the first
// in byte order), else `path` unchanged.
std::string findname(const std::string& path);
// Whether a file can be opened for reading (looked up regardless of case).
bool canopen(const std::string& path);

// A heap buffer whose start is page-aligned: the kernel copies file data
// several times faster to and from such addresses.
class pagebuf {
public:
    explicit pagebuf(std::size_t size = 0) { resize(size); }
    // A fresh buffer of `size` bytes; the old contents are not kept.
    void resize(std::size_t size);
    char* data() { return mem; }
    std::size_t size() const { return len; }

private:
    std::unique_ptr<char[]> raw;
    char* mem = nullptr;
    std::size_t len = 0;
};

// Reads a file line by line, in large blocks; a line keeps its line feed.
// A failed read is reported once ("Erreur de lecture du fichier:" and the path).
class linereader {
public:
    linereader() = default;
    ~linereader();
    linereader(const linereader&) = delete;
    linereader& operator=(const linereader&) = delete;
    // Opens the file (looked up regardless of case); 0, or the errno of the failure.
    int open(const std::string& path);
    // The next line, line feed included; false at the end or after a read error.
    bool next(std::string_view& line);
    // Starts again from the first byte; false (reported) when the input cannot.
    bool rewind();
    // True once a read has failed (already reported).
    bool failed() const { return bad; }
    int fd() const { return fdesc; }

private:
    bool fill();
    int fdesc = -1;
    std::string name;
    pagebuf buf;           // reads go to head, the unread rest of a line before it
    std::size_t head = 0;  // a multiple of the page size
    std::size_t pos = 0, end = 0;
    bool eof = false, bad = false;
};

// A result file written whole or not at all: a temporary ".tarnolex-" file in
// the destination directory, renamed over the final name by commit().
class outfile {
public:
    outfile() = default;
    ~outfile();
    outfile(const outfile&) = delete;
    outfile& operator=(const outfile&) = delete;
    // Creates the temporary file for `path`; 0, or -1 after
    // "Erreur a l'ouverture de la nodelist:" with the system's text.
    int create(const std::string& path);
    void write(std::string_view data);
    // Writes everything buffered; 0, or -1 after "Erreur d'ecriture du fichier:".
    int flush();
    // Overwrites bytes at an offset of the flushed file; 0 or -1 as flush().
    int patch(long offset, std::string_view data);
    // Flushes, syncs, closes and renames into place; 0 or -1 (nothing left behind).
    int commit();
    const std::string& tmpname() const { return tmp; }
    // The name the file takes at commit().
    const std::string& finalname() const { return final; }

private:
    int fail(int err);
    void discard();
    int fdesc = -1;
    int err = 0;
    std::string tmp, final;
    pagebuf buf;
    std::size_t used = 0;
};

}  // namespace tarnolex

#endif
