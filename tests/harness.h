// End-to-end harness: a fresh directory per case, the built program run inside it.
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
// A message line that the log carries without a time stamp (ermsg) starts with this.
extern const char untimed;
// Checks the status, the console, the log and the empty standard error of a
// run whose messages are these lines.
void expectrun(const result& r, int status, const std::vector<std::string>& msgs);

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
