// Messages and the log, the standard descriptors, and the signals of an
// interrupted run: the ground floor that every other module reports through.
#include "common.h"
#include "messages.h"
#include "tempfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace tarnolex {

namespace {

// The log's descriptor for the signal handler; -1 while the log is closed.
volatile std::sig_atomic_t logfd = -1;
// Seconds east of UTC of the local time, as the last time stamp found it.
volatile std::sig_atomic_t utcoffset = 0;
// The signals that were ignored when the program started.
sigset_t ignoredatstart;

// The local time of day, and the UTC offset kept for the signal handler.
std::tm localnow()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    utcoffset = static_cast<std::sig_atomic_t>(tm.tm_gmtoff);
    return tm;
}

// Appends a text to a fixed line; what does not fit is dropped.
std::size_t append(char* line, std::size_t at, std::size_t size, const char* text)
{
    while (*text != '\0' && at < size) {
        line[at++] = *text++;
    }
    return at;
}

// Writes "hh:mm:ss- " of the local time into a line, without the calls that a
// signal handler may not make.
std::size_t safestamp(char* line)
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    long day = (static_cast<long>(ts.tv_sec % 86400) + utcoffset + 2 * 86400) % 86400;
    const int parts[] = {static_cast<int>(day / 3600), static_cast<int>(day / 60 % 60),
                         static_cast<int>(day % 60)};
    std::size_t at = 0;
    for (int v : parts) {
        line[at++] = static_cast<char>('0' + v / 10);
        line[at++] = static_cast<char>('0' + v % 10);
        line[at++] = ':';
    }
    line[at - 1] = '-';
    line[at++] = ' ';
    return at;
}

// Writes a span to a descriptor as far as it goes; failures are ignored.
void putfd(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k <= 0) {
            return;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
}

// SIGINT, SIGTERM and SIGHUP: the temporaries go, "Execution interrompue:"
// and the signal's name go to console and log as umsg writes them, and the
// program ends by the same signal. Only async-signal-safe calls.
extern "C" void interrupted(int sig)
{
    droptemps();
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    char line[64];
    std::size_t from = safestamp(line);
    std::size_t at = append(line, from, sizeof line, "Execution interrompue: ");
    at = append(line, at, sizeof line, name);
    at = append(line, at, sizeof line, "\n");
    putfd(1, line + from, at - from);
    if (logfd >= 0) {
        putfd(logfd, line, at);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, sig);
    ::raise(sig);
    ::pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    ::_exit(128 + sig);
}

}  // namespace

// "%H:%M:%S" of the local time, then console "text detail" and log "time- text
// detail", each line in one write, so that it is in the log as soon as issued.
void umsg(const std::string& text, const std::string& detail)
{
    umsgto(stdout, text, detail);
}

std::string* heldconsole = nullptr;

void umsgto(std::FILE* console, const std::string& text, const std::string& detail)
{
    std::tm tm = localnow();
    char asct[20];
    std::strftime(asct, sizeof asct, "%H:%M:%S", &tm);
    std::string line = std::string(asct) + "- " + text + " " + detail + "\n";
    const std::size_t stamp = std::strlen(asct) + 2;
    conwrite(console, std::string_view(line).substr(stamp));
    if (logf != nullptr) {
        std::fwrite(line.data(), 1, line.size(), logf);
    }
}

void conwrite(std::FILE* console, std::string_view text)
{
    if (console == stdout && heldconsole != nullptr) {
        heldconsole->append(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), console);
    }
}

// Console "text detail", and the same line in the log without a time stamp.
void ermsg(const std::string& text, const std::string& detail)
{
    std::string line = text + " " + detail + "\n";
    conwrite(stdout, line);
    if (logf != nullptr) {
        std::fwrite(line.data(), 1, line.size(), logf);
    }
}

// Opens tarnolex.log for appending, unbuffered, and writes the run header. The
// open does not wait (a named pipe without a reader is a log that cannot be
// opened), and a log that cannot be opened leaves the messages to the console.
void openlog()
{
    int fd = ::open((apath + "tarnolex.log").c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        openlog(fd);
    }
}

void openlog(int fd)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    logf = ::fdopen(fd, "a");
    if (logf == nullptr) {
        ::close(fd);
        return;
    }
    std::setvbuf(logf, nullptr, _IONBF, 0);
    logfd = fd;
    std::tm tm = localnow();
    char header[64];
    int n = std::snprintf(header, sizeof header, "--- Tarnolex ! %s %02d %s %d\n", days[tm.tm_wday], tm.tm_mday,
                          months[tm.tm_mon], tm.tm_year + 1900);
    std::fwrite(header, 1, static_cast<std::size_t>(n), logf);
}

void closelog()
{
    if (logf != nullptr) {
        logfd = -1;
        std::fclose(logf);
        logf = nullptr;
    }
}

void flushout()
{
    std::fflush(stdout);
    if (logf != nullptr) {
        std::fflush(logf);
    }
}

// Each closed descriptor among 0, 1 and 2 is opened on /dev/null, so that no
// file the program opens takes its number; the console is written unbuffered.
void stdopen()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {  // not expected: the lower ones are open
            ::dup2(null, fd);
            ::close(null);
        }
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// Notes the signals ignored at start, ignores SIGPIPE and catches SIGINT,
// SIGTERM and SIGHUP where the caller did not have them ignored (a run under
// nohup keeps ignoring hangups).
void catchsignals()
{
    sigemptyset(&ignoredatstart);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            sigaddset(&ignoredatstart, sig);
        }
    }
    localnow();
    std::signal(SIGPIPE, SIG_IGN);  // a console that goes away must not end the run
    struct sigaction sa {};
    sa.sa_handler = interrupted;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&sa.sa_mask, sig);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (!sigismember(&ignoredatstart, sig)) {
            ::sigaction(sig, &sa, nullptr);
        }
    }
}

bool startignored(int sig)
{
    return sigismember(&ignoredatstart, sig) == 1;
}

std::string syserr(int err)
{
    return std::strerror(err);
}

}  // namespace tarnolex
