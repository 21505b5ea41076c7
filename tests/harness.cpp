// End-to-end harness: sandboxes and runs of the built program.
#include "harness.h"

#include "expected.h"
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace harness {

namespace {

// Works depth first, because rmdir removes a directory only once it is empty. lstat looks at a
// symbolic link itself, so a link to a directory is unlinked and its target stays untouched. A
// path that does not exist is passed over, and failures are not reported.
void removetree(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    // The mode is opened up first, so that a directory that a test made unreadable or unwritable
    // can still be listed and emptied.
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") {
                    removetree(path + "/" + n);
                }
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Appends what a descriptor has to give; false at its end.
bool readsome(int fd, std::string& into)
{
    char buf[65536];
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k > 0) {
        into.append(buf, static_cast<std::size_t>(k));
    }
    // An interrupted read counts as not yet at the end, so the caller polls again. End of file
    // gives k == 0 and false, and so does any other read error.
    return k > 0 || (k < 0 && errno == EINTR);
}

// Runs `child` (which ends in an exec) in a new process in the directory
// `cwd`, reads its standard output and error to their ends, whichever comes
// first, and waits for its end.
result collect(const std::string& cwd, const std::function<void()>& child)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The child leaves with 126 when it cannot enter `cwd` and with 127 when `child` returns. It
    // uses _exit, so that the copy of the test process runs no exit handlers and flushes no
    // inherited stdio buffers. The parent must close its write ends, or the reads below would
    // never see an end of file.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        child();
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    result r;
    // Both pipes are polled together. Reading one to its end before the other could hang: the
    // program would block on the full second pipe while the parent waited for the first.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.console, &r.errout};
    for (int open = 2; open > 0;) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // Anything in revents leads to a read, as a closed writer may be reported as POLLHUP
            // without POLLIN; the read then returns 0 and ends this stream.
            if (fds[i].fd >= 0 && fds[i].revents != 0 && !readsome(fds[i].fd, *into[i])) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor, so the finished stream drops out while the
                // other one goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137, as a
    // shell reports it.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace

// An unset or empty TMPDIR falls back to /tmp. The directory exists from here until the destructor
// removes it with all it holds.
sandbox::sandbox()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnolex-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a NUL byte.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = buf.data();
}

sandbox::~sandbox()
{
    removetree(root);
}

// Replaces a file that is already there. The directory of `rel` must exist, as it is not created
// here.
void sandbox::write(const std::string& rel, const std::string& bytes) const
{
    std::ofstream f(path(rel), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();  // the last bytes are written here: a failure must not leave a shorter file unsaid
    if (!f) {
        throw std::runtime_error("cannot write " + rel);
    }
}

std::string sandbox::read(const std::string& rel) const
{
    return slurp(path(rel));
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool sandbox::exists(const std::string& rel) const
{
    struct stat st;
    return ::lstat(path(rel).c_str(), &st) == 0;
}

// The result of the call is not checked: a directory that exists already is left as it is. Parent
// directories are not created.
void sandbox::mkdir(const std::string& rel) const
{
    ::mkdir(path(rel).c_str(), 0777);
}

// Carries over the bytes alone; the mode of the source is not copied, so a program copied this way
// needs its mode set afterwards.
void sandbox::copy(const std::string& from, const std::string& rel) const
{
    write(rel, slurp(from));
}

// A directory that cannot be opened gives an empty list, the same as an empty one. Sorting makes
// the result comparable, since readdir promises no order.
std::vector<std::string> sandbox::list(const std::string& rel) const
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(rel.empty() ? root.c_str() : path(rel).c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the program's share of the log by size: with 120 bytes before the run and 200 after it,
// r.log is the last 80. Several runs in one sandbox can therefore be checked one by one.
result sandbox::run(const std::vector<std::string>& args, const runopts& opts) const
{
    std::size_t before = exists("tarnolex.log") ? read("tarnolex.log").size() : 0;
    std::vector<std::string> av{TARNOLEX_BIN};
    av.insert(av.end(), args.begin(), args.end());
    // The hook runs in the forked child, after the outputs are redirected and the directory is
    // changed. What it sets, such as limits or signal handling, does not reach the test process,
    // and neither do changes to its variables.
    result r = collect(opts.cwd.empty() ? root : path(opts.cwd), [&] {
        if (opts.child) {
            opts.child();
        }
        exec(av);
    });
    if (exists("tarnolex.log")) {
        std::string log = read("tarnolex.log");
        // A log that is shorter than before cannot have been appended to, so the whole of it is
        // taken as this run's.
        r.log = log.size() >= before ? log.substr(before) : log;
    }
    return r;
}

const std::string banner = "Tarnolex v1.3 Release 1\n"
                           "Maintenance des nodelists FidoNet : nodediffs, CRC, listes et reductions\n"
                           "\n"
                           "Dedie aux sysops qui veillent sur leur BBS la nuit\n"
                           "Merci aux coordinateurs qui publient chaque semaine nodelists et nodediffs\n"
                           "---\n"
                           "\n";

// Cuts by length without comparing the text; expectrun is what checks the banner itself. The min
// keeps substr from throwing when the console is shorter than the banner, and the result is then
// empty.
std::string afterbanner(const result& r)
{
    return r.console.substr(std::min(banner.size(), r.console.size()));
}

// Must stay equal to the text that stamps() puts in place of a run header, line feed included.
const std::string header = "--- Tarnolex ! DATE\n";

// Removes one header at the very start. A later header in the same text stays, and a log without a
// header comes back with just its time stamps replaced.
std::string logged(const std::string& log)
{
    std::string s = stamps(log);
    return s.rfind(header, 0) == 0 ? s.substr(header.size()) : s;
}

std::string logged(const result& r)
{
    return logged(r.log);
}

says& says::operator+=(const says& more)
{
    lines.insert(lines.end(), more.lines.begin(), more.lines.end());
    return *this;
}

// The kind of a line makes no difference here: timed, untimed and console-only lines all appear
// without a stamp.
std::string says::console() const
{
    std::string out;
    for (const auto& [h, line] : lines) {
        out += line + "\n";
    }
    return out;
}

// Writes the same fixed "hh:mm:ss- " that stamps() puts over real times, so that the expected and
// the actual log compare byte for byte.
std::string says::log() const
{
    std::string out;
    for (const auto& [h, line] : lines) {
        if (h != how::console) {
            out += (h == how::timed ? "hh:mm:ss- " : "") + line + "\n";
        }
    }
    return out;
}

// The blank is written even when the detail is empty, so msg("X") expects the line "X " with a
// trailing blank.
says msg(const std::string& text, const std::string& detail)
{
    return says(says::how::timed, text + " " + detail);
}

says untimed(const std::string& text, const std::string& detail)
{
    return says(says::how::untimed, text + " " + detail);
}

says command(const std::string& option)
{
    return msg(expected::command, option);
}

// The request to wait goes to the console alone, so log() of this step holds one line and
// console() two.
says generation(const std::string& list)
{
    return msg(expected::generating, list) + says(says::how::console, expected::pleasewait);
}

says generated()
{
    return msg("Nouvelle Nodelist generee avec succes");
}

says packing(const std::string& archive)
{
    return msg("Compactage de la nodelist:") + msg("Archive", archive);
}

says verifying(const std::string& file)
{
    return msg(expected::verifying, file);
}

says verification(const std::string& file, bool ok)
{
    return verifying(file) + msg(ok ? expected::crcok : expected::badcrc);
}

says rejected(const std::string& list)
{
    return verification(list, false) + msg("Nodelist rejetee:", list);
}

// The order matters, as the checks compare whole texts: generation, success, packing, then
// verification.
says update(const std::string& list, bool packnew, bool autocheck)
{
    says s = generation(list) + generated();
    if (packnew) {
        // The archive takes the list's name with the first of its last three characters replaced
        // by z: "nodelist.332" becomes "nodelist." + "z" + "32", that is "nodelist.z32". The name
        // must end in a three-character extension.
        s += packing(list.substr(0, list.size() - 3) + "z" + list.substr(list.size() - 2));
    }
    if (autocheck) {
        s += verification(list);
    }
    return s;
}

says listing(const std::string& file, bool ansi)
{
    return msg(ansi ? "Generation de la liste ANSI" : "Generation de la liste ASCII", file);
}

says reducing(const std::string& file)
{
    return msg("Generation de la nodelist reduite", file);
}

says reduced(const std::string& network)
{
    return msg("Reseau:", network) + msg("Nodelist reduite generee avec succes");
}

says reduction(const std::string& file, const std::string& network)
{
    return reducing(file) + reduced(network);
}

says swept(const std::string& path)
{
    return msg("Fichier temporaire abandonne supprime:", path);
}

// Any option other than -lis and -ans gets the message about reducing.
says nolist(const std::string& option)
{
    return msg(option == "-lis"   ? "Aucune nodelist a convertir en ASCII n'a ete trouvee"
               : option == "-ans" ? "Aucune nodelist a convertir en ANSI n'a ete trouvee"
                                  : "Aucune nodelist a reduire n'a ete trouvee");
}

says nocommand()
{
    return msg(expected::badparams, expected::seedoc);
}

says interrupted(const std::string& signal)
{
    return msg(expected::interrupted, signal);
}

// Leaves out the exit status, the standard error, and the wording of the banner and the run
// header; expectrun covers those too. EXPECT rather than ASSERT lets one failing run show all its
// differences.
void expectsays(const result& r, const says& msgs)
{
    EXPECT_EQ(afterbanner(r), msgs.console());
    EXPECT_EQ(logged(r), msgs.log());
}

// Looks for the messages as one unbroken block, so another line logged between two of them makes
// this false.
bool logholds(const result& r, const says& msgs)
{
    return logged(r).find(msgs.log()) != std::string::npos;
}

void expectrun(const result& r, int status, const says& msgs)
{
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.console, banner + msgs.console());
    EXPECT_EQ(stamps(r.log), header + msgs.log());
    EXPECT_EQ(r.errout, "");
}

namespace {

// The emulator's command line (empty when the tests run natively).
std::vector<std::string> emulator()
{
#ifdef TARNOLEX_EMULATOR
    std::vector<std::string> words;
    std::istringstream in(TARNOLEX_EMULATOR);
    // The definition holds one word per line, so a word may contain blanks without being split.
    for (std::string w; std::getline(in, w);) {
        words.push_back(w);
    }
    return words;
#else
    return {};
#endif
}

// The first bytes of an ELF file up to its machine field, or "" for any other file.
std::string elfkind(const std::string& path)
{
    // Twenty bytes reach just past the machine field, which takes offsets 18 and 19. A shorter
    // file fails the read and gives "".
    char h[20];
    std::ifstream in(path, std::ios::binary);
    if (!in.read(h, sizeof h) || std::string(h, 4) != "\177ELF") {
        return "";
    }
    // class, byte order and machine (the OS ABI and type may differ)
    return std::string(h, 6) + std::string(h + 18, 2);
}

// The file that execvp starts for this name.
std::string lookup(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon, find gives npos and min turns it into the end of the string;
        // start then passes the size and the loop ends. An empty entry stands for the current
        // directory, as in PATH itself.
        std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string dir = dirs.substr(start, end - start);
        std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0) {
            return file;
        }
        start = end + 1;
    }
    return name;
}

// Whether the kernel cannot start this file itself: a program of the target
// (as the built one) while the tests run under an emulator.
bool fortarget(const std::string& file)
{
    // Read once per process, as the built program does not change while the tests run.
    static const std::string target = elfkind(TARNOLEX_BIN);
    return emulated() && !target.empty() && elfkind(file) == target;
}

// Text for sh between single quotes.
std::string shquote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote
        // and opens them again: it's becomes 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

}  // namespace

bool emulated()
{
    return !emulator().empty();
}

// Natively this returns the path unchanged. Under an emulator it leaves a small sh script in the
// build directory and returns that script's path; it throws when the script cannot be written or
// put in place.
std::string startable(const std::string& program)
{
    if (!fortarget(program)) {
        return program;
    }
    std::string dir = std::string(TARNOLEX_BUILD_DIR) + "/emulated";
    ::mkdir(dir.c_str(), 0755);
    // With exec the emulator replaces the shell and keeps its process id, so signals and the exit
    // status pass straight between the caller and the program.
    std::string line = "exec";
    for (const std::string& w : emulator()) {
        line += " " + shquote(w);
    }
    line += " " + shquote(program) + " \"$@\"\n";
    // One script per program, its name from the program's path; written
    // under a name of its own and renamed, as tests run side by side.
    std::string name = std::to_string(std::hash<std::string>{}(program)) + "-" +
                       program.substr(program.rfind('/') + 1);
    std::string tmp = dir + "/." + name + "." + std::to_string(::getpid());
    {
        // The inner block closes the file before it gets its final name, as the kernel refuses to
        // run a file that is still open for writing. The rename is atomic, so a test running
        // alongside finds a whole script, old or new.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << line;
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + tmp);
        }
    }
    if (::chmod(tmp.c_str(), 0755) != 0 || ::rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) {
        throw std::runtime_error("cannot make " + dir + "/" + name);
    }
    return dir + "/" + name;
}

// Called in a child process after fork. The emulator's words go in front of the program, so the
// emulator is then what execvp starts.
void exec(std::vector<std::string> av)
{
    if (fortarget(lookup(av[0]))) {
        std::vector<std::string> em = emulator();
        av.insert(av.begin(), em.begin(), em.end());
    }
    // These pointers lead into the strings of `av`, so `av` must not change from here on; that is
    // why the emulator's words are inserted earlier.
    std::vector<char*> argv;
    for (std::string& a : av) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

result command(const std::vector<std::string>& argv, const std::string& cwd,
               const std::map<std::string, std::string>& vars)
{
    return collect(cwd, [&] {
        // Set before exec(), whose lookup reads PATH from the environment: a PATH given in `vars`
        // also decides which program is found. An existing variable is overwritten, in the child
        // alone.
        for (const auto& [k, v] : vars) {
            ::setenv(k.c_str(), v.c_str(), 1);
        }
        exec(argv);
    });
}

// lookup() returns the bare name when it finds nothing and a path with a '/' otherwise, so a
// changed name means success. A name that already holds a '/' gives false.
bool inpath(const std::string& name)
{
    return name.find('/') == std::string::npos && lookup(name) != name;
}

void executable(const sandbox& sb, const std::string& rel, const std::string& text)
{
    sb.write(rel, text);
    if (::chmod(sb.path(rel).c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make " + rel + " executable");
    }
}

// The record of the recording archiver, beside it.
const char* const record = "archiver.rec";

// Each call: the argument count, then each argument, each ended by a NUL byte.
std::string recorder(const sandbox& sb, const std::string& rel)
{
    // Called with the arguments a and "b c", the script appends 2, a and b c, each followed by a
    // NUL byte. The count marks where a call ends, and empty arguments or ones with line feeds
    // survive. The record lands beside the script, so calls() finds it when `rel` has no directory
    // part.
    executable(sb, rel,
               std::string(
                   "#!/bin/sh\n{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> "
                   "\"$(dirname \"$0\")/") +
                   record + "\"\n");
    return sb.path(rel);
}

std::vector<std::vector<std::string>> calls(const sandbox& sb)
{
    std::vector<std::vector<std::string>> out;
    if (!sb.exists(record)) {
        return out;
    }
    std::vector<std::string> fields;
    std::string all = sb.read(record);
    // Every field must end in a NUL byte; a tail without one means that the script was cut off
    // while writing, and is reported instead of dropped.
    for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find('\0', at);
        if (end == std::string::npos) {
            throw std::runtime_error("a call of the archiver recorded in part");
        }
        fields.push_back(all.substr(at, end - at));
    }
    // Each round steps over a count and its arguments: the fields 2, a, b, 1, c give i = 0, then
    // 3, then 5, the end. The step uses the call just added, so a call without arguments still
    // moves on by one.
    for (std::size_t i = 0; i < fields.size(); i += out.back().size() + 1) {
        std::size_t n = std::stoul(fields[i]);
        if (n > fields.size() - i - 1) {
            throw std::runtime_error("a call of the archiver recorded in part");
        }
        out.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(i + 1),
                         fields.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
    }
    return out;
}

// Returns at once, without waiting for the program. The caller has to reap the process, for which
// `running` serves. The child ends with 126 when the console file or the directory cannot be
// opened.
pid_t start(const sandbox& sb, const std::vector<std::string>& args, const std::string& console,
            const std::function<void()>& child)
{
    std::vector<std::string> av{TARNOLEX_BIN};
    av.insert(av.end(), args.begin(), args.end());
    std::string out = sb.path(console);
    pid_t pid = ::fork();
    if (pid == 0) {
        // One descriptor serves both outputs, so they share a file position and neither overwrites
        // the other.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(sb.dir().c_str()) != 0) {
            ::_exit(126);
        }
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (child) {
            child();
        }
        exec(av);
    }
    return pid;
}

char state(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The name in parentheses before the state may itself hold blanks or parentheses, so the last
    // ')' is the one to count from. In "42 (a) b) S 1" the state is two characters after it: S.
    std::size_t paren = s.rfind(')');
    return paren == std::string::npos || paren + 2 >= s.size() ? 0 : s[paren + 2];
}

// The bound on the number of looks only keeps a broken run from hanging the suite.
bool waitidle(pid_t pid, int fifo)
{
    int calm = 0;
    for (int look = 0; look < 200000; ++look) {
        // Starts above zero, so that the pipe does not pass for empty before ioctl has filled in
        // the number of unread bytes.
        int unread = 1;
        if (fifo >= 0 && ::ioctl(fifo, FIONREAD, &unread) != 0) {
            return false;
        }
        char st = state(pid);
        if (st == 0 || st == 'Z') {
            return false;
        }
        // Three looks in a row must find the process asleep with the pipe empty. A single one
        // could catch a brief sleep in the middle of its work, and any other look starts the count
        // again.
        calm = (st == 'S' && (fifo < 0 || unread == 0)) ? calm + 1 : 0;
        if (calm >= 3) {
            return true;
        }
        ::usleep(500);
    }
    return false;
}

// Opening for both directions does not wait for a partner on Linux. Close-on-exec keeps programs
// started later from inheriting a write end, which would hold back their end of file after
// close(). A file already at `rel` is removed first.
namedpipe::namedpipe(const sandbox& sb, const std::string& rel)
{
    ::unlink(sb.path(rel).c_str());
    // Writes do not wait for room: give() looks at the reader meanwhile.
    if (::mkfifo(sb.path(rel).c_str(), 0644) != 0 ||
        (fdesc = ::open(sb.path(rel).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
        throw std::runtime_error("cannot make the pipe " + rel);
    }
}

// The test holds a read end itself, so a write does not fail when the reader dies; its state has
// to be looked at instead. True means that the bytes are in the pipe, not that the program has
// read them.
bool namedpipe::give(const std::string& bytes, pid_t reader) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t k = ::write(fdesc, bytes.data() + done, bytes.size() - done);
        if (k > 0) {
            done += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k == 0 || errno != EAGAIN) {
            return false;
        }
        // The pipe is full: room comes only while its reader lives.
        char st = state(reader);
        if (st == 0 || st == 'Z') {
            return false;
        }
        // Waits at most 10 ms for room and then tries again, so the reader's death is noticed soon
        // even when no room ever comes.
        pollfd room = {fdesc, POLLOUT, 0};
        ::poll(&room, 1, 10);
    }
    return true;
}

// May be called more than once: the destructor calls it again after a test has closed the pipe by
// hand.
void namedpipe::close()
{
    if (fdesc >= 0) {
        ::close(fdesc);
        fdesc = -1;
    }
}

// Gives -1 once the process has been reaped. The guard also matters because kill() with 0 or a
// negative number would signal whole groups of processes. A program that ended by itself but was
// not yet waited for keeps its own status.
int running::kill()
{
    if (pid <= 0) {
        return -1;
    }
    ::kill(pid, SIGKILL);
    int status = wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int running::wait()
{
    int status = 0;
    if (pid > 0) {
        ::waitpid(pid, &status, 0);
        // Forgets the process once it is reaped, so that the destructor cannot signal an unrelated
        // process that was given the same number.
        pid = 0;
    }
    return status;
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream s;
    // An empty file sets the fail bit of `s`, which is not looked at; the result is then the empty
    // string.
    s << f.rdbuf();
    return s.str();
}

// Joining the pieces gives back the text exactly: "a\nb" becomes "a\n" and "b", and an empty text
// gives no lines.
std::vector<std::string> splitlines(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t nl = s.find('\n', i);
        std::size_t end = nl == std::string::npos ? s.size() : nl + 1;
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

std::vector<std::string> temporaries(const sandbox& sb, const std::string& dir)
{
    std::vector<std::string> out;
    for (const std::string& n : sb.list(dir)) {
        if (n.rfind(".tarnolex-", 0) == 0) {
            out.push_back(n);
        }
    }
    return out;
}

std::string realdata(const std::string& rel)
{
    return std::string(TEST_DATA) + "/real/" + rel;
}

void weekly_files(const sandbox& sb, const std::vector<std::string>& diffs)
{
    const std::string tqwnet = "othernets/tqwnet_2025-11-21_to_2026-01-02/";
    sb.mkdir("nodelist");
    sb.mkdir("nodediff");
    sb.copy(realdata(tqwnet + "tqwnet.325"), "nodelist/nodelist.325");
    for (const std::string& d : diffs) {
        std::string file = d.substr(0, 3);
        // "d39" gives "3" + "39" = 339, "d02" gives "0" + "02" = 002, and "d39:332" gives what
        // follows the colon, 332.
        std::string day = d.size() > 4 ? d.substr(4) : (d == "d02" ? "0" : "3") + d.substr(1);
        sb.copy(realdata(tqwnet + "tqwnet." + file), "nodediff/nodediff." + day);
    }
}

std::vector<std::vector<std::string>> manifest(const std::string& kind)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(slurp(realdata("MANIFEST")));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        // Reading the first word moves the stream on, so the iterators collect the words after it.
        // Blank lines and other kinds are skipped.
        if (words >> first && first == kind) {
            out.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        }
    }
    return out;
}

namespace {

// False when fewer than n characters follow `at`, so callers need no length check of their own for
// the digits.
bool digits(const std::string& s, std::size_t at, std::size_t n)
{
    if (at + n > s.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

// "HH:MM:SS- " at the start of a line.
bool timestamp(const std::string& line)
{
    // The length is tested first, which keeps the indexing in range. The form alone counts:
    // "99:99:99- " passes as well.
    return line.size() >= 10 && digits(line, 0, 2) && line[2] == ':' && digits(line, 3, 2) && line[5] == ':' &&
           digits(line, 6, 2) && line.compare(8, 2, "- ") == 0;
}

// "--- Tarnolex ! Www DD Month YYYY", English names.
bool runheader(const std::string& line)
{
    static const std::vector<std::string> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const std::vector<std::string> months = {"January",   "February", "March",    "April",
                                                    "May",       "June",     "July",     "August",
                                                    "September", "October",  "November", "December"};
    // Splitting into words accepts runs of blanks, so the line is built again from its words at
    // the end and compared. This leaves only headers with single blanks and nothing before or
    // after.
    std::istringstream words(line);
    std::string dashes, name, bang, day, date, month, year, more;
    words >> dashes >> name >> bang >> day >> date >> month >> year;
    return dashes == "---" && name == "Tarnolex" && bang == "!" &&
           std::find(days.begin(), days.end(), day) != days.end() && date.size() == 2 && digits(date, 0, 2) &&
           std::find(months.begin(), months.end(), month) != months.end() && year.size() == 4 &&
           digits(year, 0, 4) && !(words >> more) &&
           line == "--- Tarnolex ! " + day + " " + date + " " + month + " " + year;
}

}  // namespace

// Lines that are neither stamped messages nor run headers pass through unchanged, so a malformed
// stamp shows up as a difference in the comparison.
std::string stamps(const std::string& log)
{
    std::string out;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t nl = log.find('\n', at);
        std::size_t end = nl == std::string::npos ? log.size() : nl + 1;
        std::string line = log.substr(at, end - at);
        std::string bare = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        if (timestamp(line)) {
            line.replace(0, 10, "hh:mm:ss- ");
        } else if (runheader(bare)) {
            // Puts back what followed the bare line: its line feed, or nothing when the last line
            // had none.
            line = "--- Tarnolex ! DATE" + line.substr(bare.size());
        }
        out += line;
        at = end;
    }
    return out;
}

// Leaves out the first line, which states the CRC itself, and stops before the first 0x1A byte.
// Text without a line feed gives 0. For "\n123456789" the result is 0x31C3, or 12739.
unsigned nodelistcrc(const std::string& bytes)
{
    std::size_t start = bytes.find('\n');
    if (start == std::string::npos) {
        return 0;
    }
    unsigned crc = 0;
    for (std::size_t i = start + 1; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]) << 8;
        for (int b = 0; b < 8; ++b) {
            // Shifts one bit out at the top and applies the polynomial 0x1021 when that bit was
            // set. The mask keeps the value to 16 bits, as unsigned is wider.
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return crc;
}

std::string stamped(const std::string& head, const std::string& rest)
{
    char crc[8];
    // The line feed in front stands for the first line that nodelistcrc skips, so all of `rest` is
    // counted. The padding matters because statedcrc wants five digits: 123 is written as 00123.
    std::snprintf(crc, sizeof crc, "%05u", nodelistcrc("\n" + rest));
    return head + crc + "\r\n" + rest;
}

// A first line ending in ": 00123 \r" gives 123. The -1 for a missing number cannot equal a
// computed CRC, which lies between 0 and 65535.
long statedcrc(const std::string& bytes)
{
    std::string line = bytes.substr(0, bytes.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    if (line.size() < 5 || !digits(line, line.size() - 5, 5)) {
        return -1;
    }
    return std::stol(line.substr(line.size() - 5));
}

bool crcholds(const std::string& bytes)
{
    // The line feed is required because nodelistcrc gives 0 without one: a lone "00000" would
    // otherwise count as a match.
    return bytes.find('\n') != std::string::npos && statedcrc(bytes) == static_cast<long>(nodelistcrc(bytes));
}

// Each line of a text indented as the manual quotes it (empty lines stay empty).
std::string indented(const std::string& text, const std::string& indent)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        out += (line.empty() ? "" : indent) + line + "\n";
        pos = nl + 1;
    }
    return out;
}

// The console as the manual shows it: without the blank that the program
// writes after a message whose detail is empty.
std::string shown(const std::string& console)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < console.size()) {
        std::size_t nl = console.find('\n', pos);
        std::string line = console.substr(pos, nl - pos);
        // For an empty or all-blank line find_last_not_of gives npos, and adding 1 wraps it to 0,
        // so the line comes out empty.
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        pos = nl + 1;
    }
    return out;
}

}  // namespace harness
