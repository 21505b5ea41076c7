// End-to-end harness: a fresh directory per case, the built program run inside it.
#ifndef TARNOLEX_HARNESS_H
#define TARNOLEX_HARNESS_H

#include <sys/types.h>

#include <functional>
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

// In a child process: runs the program av[0] (looked up in PATH without a
// '/') with these arguments; exits with 127 when it cannot be started.
[[noreturn]] void exec(std::vector<std::string> av);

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
    // Writes all of the bytes; false when the pipe is broken.
    bool give(const std::string& bytes) const;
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
// A file of the bundled real data (tests/data/real/...).
std::string realdata(const std::string& rel);
// The log with its time stamps and run-header dates replaced by fixed texts,
// so that whole logs can be compared: "hh:mm:ss- " and "--- Tarnolex ! DATE".
std::string stamps(const std::string& log);
// The CRC-16/XMODEM of a nodelist computed independently of the program.
unsigned nodelistcrc(const std::string& bytes);

// ---- the manual's examples ----------------------------------------------------

// Whether a program can be found in PATH.
bool inpath(const std::string& name);
// Each line of a text indented as the manual quotes it (empty lines stay empty).
std::string indented(const std::string& text, const std::string& indent);
// The console as the manual shows it: without the blank that the program
// writes after a message whose detail is empty.
std::string shown(const std::string& console);

}  // namespace harness

#endif
