// End-to-end harness: a fresh directory per case, the built program run inside it.
//
// The tests are named SUITE.what_holds: the suite is the function, class or
// command under test as the code names it (findname, linereader, outfile,
// diff, lis, reduct), or one plain word for an area (startup, fulldisk,
// realdata); the test's name says what holds, in lower-case words joined by
// underscores. Each suite lives in the test file of its module.
#ifndef TARNOLEX_HARNESS_H
#define TARNOLEX_HARNESS_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace harness {

struct result {
    int status = -1;      // exit status; 128 + signal when killed
    std::string console;  // standard output
    std::string errout;   // standard error
    std::string log;      // what the run appended to tarnolex.log
};

struct runopts {
    std::function<void()> child;  // runs in the child before the program starts
    std::string cwd;              // relative to the sandbox; empty: the sandbox itself
};

class sandbox {
public:
    sandbox();
    ~sandbox();
    sandbox(const sandbox&) = delete;
    sandbox& operator=(const sandbox&) = delete;

    const std::string& dir() const { return root; }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void write(const std::string& rel, const std::string& bytes) const;
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    void mkdir(const std::string& rel) const;
    // Copies a file (a path of its own) into the sandbox.
    void copy(const std::string& from, const std::string& rel) const;
    // Entry names of a directory of the sandbox, sorted, without . and ..
    std::vector<std::string> list(const std::string& rel = "") const;
    // Runs the built program with these arguments (after its own name).
    result run(const std::vector<std::string>& args, const runopts& opts = {}) const;

private:
    std::string root;
};

// The seven banner lines every run prints before its messages.
extern const std::string banner;
// The console of a run after its banner.
std::string afterbanner(const result& r);
// The first line of a run's block in the log, after stamps().
extern const std::string header;
// The log of a run without its header, time stamps replaced by stamps().
std::string logged(const std::string& log);
std::string logged(const result& r);

// ---- expected messages, built from named steps -------------------------------

// What a run says, in order: each line on the console and in the log with a
// time stamp (umsg), in both without one (ermsg), or on the console alone.
// The steps below build it, so that a message is spelled in one place; the
// texts themselves are named in expected.h.
class says {
public:
    enum class how { timed, untimed, console };
    says() = default;
    says(how h, const std::string& line) : lines{{h, line}} {}
    says& operator+=(const says& more);
    friend says operator+(says a, const says& b) { return a += b; }
    // The console after the banner, and the log as logged() gives it.
    std::string console() const;
    std::string log() const;

private:
    std::vector<std::pair<how, std::string>> lines;
};
// One message line as umsg writes it: the text, a blank, the detail (which may be empty).
says msg(const std::string& text, const std::string& detail = "");
// One message line as ermsg writes it, without a time stamp in the log.
says untimed(const std::string& text, const std::string& detail = "");

// The steps of the commands.
says command(const std::string& option);   // "Commande -diff"
says generation(const std::string& list);  // a new nodelist begins, "Veuillez patienter..."
says generated();                          // it stands under its name
says packing(const std::string& archive);  // the archiver's turn: two messages, then its own output
says verifying(const std::string& file);   // "Verification du fichier"
says verification(const std::string& file, bool ok = true);  // that and the verdict
says rejected(const std::string& list);                      // autocheck's refusal of a new nodelist
// A nodediff applied: its generation and success, then with packnew its
// packing, with autocheck its verification.
says update(const std::string& list, bool packnew = false, bool autocheck = false);
says listing(const std::string& file, bool ansi = false);             // "Generation de la liste ASCII"
says reduction(const std::string& file, const std::string& network);  // begun, network, success
says reducing(const std::string& file);                               // a reduced nodelist begun
says reduced(const std::string& network);                             // its network and its success
says swept(const std::string& path);                                  // an abandoned temporary removed
says nolist(const std::string& option);                               // -lis, -ans or -red found no nodelist
says interrupted(const std::string& signal);                          // "Execution interrompue: SIGINT"
says nocommand();                                                     // the usage line of a run without a command

// Checks the status, the console, the log and the empty standard error of a
// run that says these messages.
void expectrun(const result& r, int status, const says& msgs);
// Checks only that the console after the banner and the log are what it says.
void expectsays(const result& r, const says& msgs);
// Whether a run's log holds these messages, one after the other.
bool logholds(const result& r, const says& msgs);

// Whether the tests run under an emulator (a cross build's, CMake's
// CROSSCOMPILING_EMULATOR): the kernel cannot start the target's programs.
bool emulated();
// A path that any program can start, for a built program that another
// program starts (a shell, the runner): the program itself, or under an
// emulator a script that starts it through the emulator.
std::string startable(const std::string& program);
// In a child process: runs the program av[0] (looked up in PATH without a
// '/') with these arguments, through the emulator when it is the target's;
// exits with 127 when it cannot be started.
[[noreturn]] void exec(std::vector<std::string> av);
// Runs a program (looked up in PATH without a '/') in the directory `cwd`
// with these variables added to its environment; both outputs collected.
result command(const std::vector<std::string>& argv, const std::string& cwd,
               const std::map<std::string, std::string>& vars = {});
// Whether a program can be found in PATH.
bool inpath(const std::string& name);
// Writes a file of the sandbox that can be run (mode 0755).
void executable(const sandbox& sb, const std::string& rel, const std::string& text);

// ---- a recording archiver ----------------------------------------------------

// Writes the recording archiver `rel` into the sandbox and returns its path:
// each call appends its arguments to a record beside it.
std::string recorder(const sandbox& sb, const std::string& rel = "rec.sh");
// The calls the recording archiver of the sandbox's top directory has
// recorded, each with its arguments, in order; none when it never ran.
std::vector<std::vector<std::string>> calls(const sandbox& sb);

// ---- programs in the background ----------------------------------------------

// Starts the built program in the sandbox, its console and errors going to the
// file `console` there; the child hook runs before the program starts.
pid_t start(const sandbox& sb, const std::vector<std::string>& args, const std::string& console = "console.txt",
            const std::function<void()>& child = {});
// The scheduler state of a process ('R', 'S', 'D', 'Z', ...), or 0 when it is gone.
char state(pid_t pid);
// Waits until the process sleeps with nothing left unread in the pipe `fifo`
// (-1: no pipe to look at): it has done all it can and waits for more.
bool waitidle(pid_t pid, int fifo);
// A named pipe in a sandbox that the test holds open for reading and writing:
// the program finds a writer there whenever it opens it, waits in its reads
// for what the test gives, and reads to the end once the test closes it.
class namedpipe {
public:
    namedpipe(const sandbox& sb, const std::string& rel);
    ~namedpipe() { close(); }
    namedpipe(const namedpipe&) = delete;
    namedpipe& operator=(const namedpipe&) = delete;
    int fd() const { return fdesc; }
    // Writes all of the bytes while the program `reader` lives, never blocking
    // on a program that has ended; false when it ended with bytes left or
    // the pipe is broken.
    bool give(const std::string& bytes, pid_t reader) const;
    void close();

private:
    int fdesc = -1;
};
// A started program, killed and reaped at the latest when the test leaves it.
struct running {
    pid_t pid;
    ~running() { kill(); }
    // SIGKILL, then the exit status (128 + the signal when it was still running).
    int kill();
    // Waits for the end; the wait status (WIFEXITED, WTERMSIG, ...).
    int wait();
};

// The file's bytes; throws when it cannot be read.
std::string slurp(const std::string& path);
// The lines of a text, each with its line feed (the last one may lack it).
std::vector<std::string> splitlines(const std::string& s);
// The entries of a sandbox directory that are temporary files of the result writer.
std::vector<std::string> temporaries(const sandbox& sb, const std::string& dir);
// A file of the bundled real data (tests/data/real/...).
std::string realdata(const std::string& rel);
// The nodelist and nodediff directories of the sample configuration, holding
// the real tqwNet list of day 325 as nodelist.325 and the given real diffs as
// nodediff.NNN: "d39" is tqwnet.d39 under its own day (339; d02 is day 2,
// across the year end), "d39:332" the same file under another day.
void weekly_files(const sandbox& sb, const std::vector<std::string>& diffs);
// The checks of one kind ("crc-ok", "crc-bad", "triple", ...) that the real
// data's MANIFEST lists: for each of its lines, the paths after the kind.
std::vector<std::vector<std::string>> manifest(const std::string& kind);
// The log with its time stamps and run-header dates replaced by fixed texts,
// so that whole logs can be compared: "hh:mm:ss- " and "--- Tarnolex ! DATE".
std::string stamps(const std::string& log);
// The CRC-16/XMODEM of a nodelist computed independently of the program.
unsigned nodelistcrc(const std::string& bytes);
// A nodelist that states its CRC: `head` (up to and with the blank after the
// colon), the CRC of `rest` in five digits, CR LF, then `rest`.
std::string stamped(const std::string& head, const std::string& rest);
// The CRC stated by the five digits that end a nodelist's first line (its
// line end and trailing blanks aside); -1 when it does not end so.
long statedcrc(const std::string& bytes);
// The CRC stated on a nodelist's first line agrees with its content.
bool crcholds(const std::string& bytes);

// ---- the manual's examples ----------------------------------------------------

// Each line of a text indented as the manual quotes it (empty lines stay empty).
std::string indented(const std::string& text, const std::string& indent);
// The console as the manual shows it: without the blank that the program
// writes after a message whose detail is empty.
std::string shown(const std::string& console);

}  // namespace harness

#endif
