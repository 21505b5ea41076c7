// Tarnolex: messages and the log, the standard descriptors and the signals of
// an interrupted run; beneath every other module.
#ifndef TARNOLEX_MESSAGES_H
#define TARNOLEX_MESSAGES_H

#include <cstdio>
#include <string>
#include <string_view>

namespace tarnolex {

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
// The system's text for an error number.
std::string syserr(int err);

}  // namespace tarnolex

#endif
