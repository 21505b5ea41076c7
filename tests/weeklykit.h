// tarnolex-weekly's end-to-end tests share these: the runner run in a sandbox, the real
// data, archives packed at test time, runners in the background.
#ifndef TARNOLEX_WEEKLYKIT_H
#define TARNOLEX_WEEKLYKIT_H

#include "harness.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace weeklykit {

extern const std::string source;
extern const std::string tqwnet;
extern const std::string firstcompile;
extern const std::string fidonet;

using env = std::map<std::string, std::string>;

// The runner's command line with these arguments, after "-s 0" (the real data's lists
// are years old: the age of the list is checked only where a test gives -s again).
std::vector<std::string> runner(const std::vector<std::string>& args);
// Runs a program in the sandbox (or a directory of it).
harness::result tool(const harness::sandbox& sb, const std::vector<std::string>& argv, const env& vars = {},
                     const std::string& cwd = "");
// The runner's environment: its scratch directory inside the sandbox (it should stay empty).
env runnerenv(const harness::sandbox& sb, const env& more = {});
// Runs tarnolex-weekly.
harness::result weekly(const harness::sandbox& sb, const std::vector<std::string>& args, const env& more = {},
                       const std::string& cwd = "");
// A file of the real data.
std::string real(const std::string& rel);

// The runner's own lines of an output, without their "tarnolex-weekly: ".
std::vector<std::string> own(const std::string& out);

// Every file of a directory of the sandbox and of its subdirectories, with its bytes.
std::map<std::string, std::string> snapshot(const harness::sandbox& sb, const std::string& dir);

// One file packed into an archive by the named packer (zip, arc, arj, 7z, lha) at test
// time; empty when the packer is not installed.
std::string pack(const std::string& format, const std::string& member, const std::string& bytes);

// The sample configuration, the real tqwNet list of day 325 as nodelist/nodelist.325 and
// an empty inbound.
void week325(const harness::sandbox& sb);

// A directory of links to every program of PATH except those named.
std::string pathwithout(const harness::sandbox& sb, const std::vector<std::string>& missing);

// Starts tarnolex-weekly in the background, its output into files of the sandbox.
pid_t spawn(const harness::sandbox& sb, const env& vars,
            const std::vector<std::string>& args = {"-i", "inbound", "-z", "1337"});
// Waits until a file of the sandbox exists; false after 10 seconds.
bool appears(const harness::sandbox& sb, const std::string& rel);
// Waits for a process: its exit status, 128 + the signal that ended it.
int waitfor(pid_t pid);
// Dates a file of the sandbox `seconds` before now (after now when negative);
// false when it cannot be.
bool age(const harness::sandbox& sb, const std::string& rel, long seconds);
// Dates every arrival of the runner's record (tarnolex-weekly.seen) `days` back.
void backdate(const harness::sandbox& sb, long days);

}  // namespace weeklykit

#endif
