// The lines of a nodelist worked on by several processors at once, the file
// read by the workers themselves.
#include "listwork.h"

#include "linereader.h"
#include "linescan.h"
#include "nodes.h"
#include "nodework.h"
#include "textline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnolex {

namespace {

// The blocks of the file: a line belongs to the block its first byte is in.
constexpr std::int64_t chunk = 64 * 1024;
// The bytes read past a block at first, for the end of its last line.
constexpr std::int64_t tailroom = 4096;

// What a block's lines do to the place: each field of the place either kept
// or set to a value. Found by moving two places as far apart as can be; a
// field that both still hold was kept.
struct placemove {
    nodeplace low{INT_MIN, INT_MIN, INT_MIN, INT_MIN};
    nodeplace high{INT_MAX, INT_MAX, INT_MAX, INT_MAX};
};

// One field moved on: kept, or set.
int movefield(int was, int low, int high)
{
    return low == INT_MIN && high == INT_MAX ? was : low;
}

// The place after a block's lines, from the place before them.
nodeplace moved(const nodeplace& at, const placemove& m)
{
    return {movefield(at.zone, m.low.zone, m.high.zone), movefield(at.net, m.low.net, m.high.net),
            movefield(at.region, m.low.region, m.high.region), movefield(at.hub, m.low.hub, m.high.hub)};
}

// What the first pass finds in a block.
struct blocksum {
    std::int64_t from = 0, to = 0;  // its lines: these bytes of the file
    std::int64_t lines = 0;
    placemove move;
    bool ended = false;   // its last line is the end mark
    bool cannot = false;  // a line longer than a block: read by the caller
    bool failed = false;  // a read failed
    bool ready = false;
    const char* bytes = nullptr;  // where its lines were read
};

// A block of the file: what the first pass found in it, and its lines, read
// once into the piece that the second pass makes of them.
struct slot {
    blocksum sum;
    std::unique_ptr<piece> p;
    bool made = false;  // its piece is made (or it has none)
};

// The work shared by the calling thread and the workers.
class pool {
public:
    pool(int fd, std::int64_t start, std::int64_t size, std::int64_t lines, const nodeplace& at,
         const std::function<void(piece&)>& make, const std::function<void(piece&)>& done, unsigned most);
    ~pool();
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;
    // Waits for the pieces to be made and handed back; the result as listwork gives it.
    listleft run(std::int64_t& lines, nodeplace& at, std::int64_t& restfrom);

private:
    void loop();
    bool makenext(std::unique_lock<std::mutex>& lock);
    bool looknext(std::unique_lock<std::mutex>& lock);
    void look(std::int64_t b, blocksum& s, pagebuf& buf) const;
    void walk(std::string_view bytes, blocksum& s) const;
    void compose();
    void handback(std::unique_lock<std::mutex>& lock);
    slot& at(std::int64_t b) { return slots[static_cast<std::size_t>(b - base)]; }

    int fd;
    std::int64_t start, size, nblocks;
    const std::function<void(piece&)>& make;
    const std::function<void(piece&)>& done;
    linescan places{"zrh:", {}};
    // the blocks from the first not handed back to the last looked at, at
    // most: a few more than the workers
    std::int64_t window = 8;

    std::mutex m;
    std::condition_variable wake;   // work for the workers, or the end
    std::condition_variable ended;  // the last piece handed back
    std::deque<slot> slots;         // the blocks from `base` on
    std::int64_t base = 0;          // the first block not handed back
    std::int64_t next1 = 0;         // the next block to look at
    std::int64_t composed = 0;      // the blocks composed end here
    std::int64_t next2 = 0;         // the next block whose piece to make
    std::vector<std::unique_ptr<piece>> spare;
    nodeplace place;         // the place after the blocks composed
    std::int64_t lines = 0;  // the lines before `tail`
    std::int64_t tail = 0;   // the end of the lines composed
    bool closed = false;     // nothing more will be composed
    bool handing = false;    // a thread is handing pieces back
    listleft left = listleft::none;
    bool stop = false;
    std::vector<std::thread> workers;
};

pool::pool(int f, std::int64_t from, std::int64_t end, std::int64_t before, const nodeplace& where,
           const std::function<void(piece&)>& maker, const std::function<void(piece&)>& giver, unsigned most)
    : fd(f), start(from), size(end), nblocks((end - from + chunk - 1) / chunk), make(maker), done(giver),
      place(where), lines(before), tail(from)
{
    unsigned n = workersfor(most);
    window = n + 4;
    for (unsigned i = 0; i < n; ++i) {
        workers.emplace_back([this] { loop(); });
    }
}

pool::~pool()
{
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) {
        t.join();
    }
}

void pool::loop()
{
    std::unique_lock<std::mutex> lock(m);
    while (!stop) {
        if (!makenext(lock) && !looknext(lock)) {
            wake.wait(lock);
        }
    }
}

// Makes the piece of the next block composed; false for none.
bool pool::makenext(std::unique_lock<std::mutex>& lock)
{
    if (next2 >= composed) {
        return false;
    }
    slot& s = at(next2++);  // stays where it is: only made slots leave the deque
    if (s.p) {
        piece& p = *s.p;
        lock.unlock();
        p.nodes.clear();
        p.out.clear();
        std::fill(std::begin(p.counts), std::end(p.counts), 0);
        make(p);
        lock.lock();
    }
    s.made = true;
    handback(lock);
    return true;
}

// Reads and looks at the next block, while the blocks not handed back are
// few enough; false for none.
bool pool::looknext(std::unique_lock<std::mutex>& lock)
{
    if (closed || next1 >= nblocks || next1 >= base + window) {
        return false;
    }
    std::int64_t b = next1++;
    slots.emplace_back();
    std::unique_ptr<piece> p;
    if (spare.empty()) {
        p = std::make_unique<piece>();
        p->held.resize(static_cast<std::size_t>(2 * chunk) + 2 * pagesize);
    } else {
        p = std::move(spare.back());
        spare.pop_back();
    }
    lock.unlock();
    blocksum sum;
    look(b, sum, p->held);
    lock.lock();
    slot& s = at(b);
    s.sum = sum;
    s.sum.ready = true;
    if (sum.bytes != nullptr && sum.from < sum.to) {
        p->view = std::string_view(sum.bytes, static_cast<std::size_t>(sum.to - sum.from));
        s.p = std::move(p);
    } else {
        spare.push_back(std::move(p));
    }
    compose();
    return true;
}

// The first pass over block b: where its lines start and end, how many they
// are, what they do to the place.
void pool::look(std::int64_t b, blocksum& s, pagebuf& buf) const
{
    std::int64_t lo = start + b * chunk, hi = std::min(lo + chunk, size);
    std::int64_t from = b == 0 ? lo : lo - 1;
    // at the same offset within a page as in the file: the kernel copies such reads fastest
    char* to = buf.data() + from % static_cast<std::int64_t>(pagesize);
    // the block and a little more, for the end of its last line; more only when that is short
    std::int64_t most = std::min(2 * chunk + 1, size - from);
    std::int64_t want = std::min(hi - from + tailroom, most);
    std::int64_t got = preadall(fd, to, static_cast<std::size_t>(want), from);
    std::string_view bytes(to, static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    std::size_t first = b == 0 ? 0 : bytes.substr(0, static_cast<std::size_t>(hi - from - 1)).find('\n');
    if (got < want || first == std::string_view::npos) {
        // a failed read, or no line starts here: the rest of the file's last line, or a long line
        s.failed = got < want;
        s.cannot = !s.failed && !(hi == size && bytes.find('\n') == std::string_view::npos);
        s.from = s.to = size;
        return;
    }
    first += b == 0 ? 0 : 1;
    std::size_t last = bytes.find('\n', static_cast<std::size_t>(hi - 1 - from));
    if (last == std::string_view::npos && got < most) {
        std::int64_t more = preadall(fd, to + got, static_cast<std::size_t>(most - got), from + got);
        if (more != most - got) {
            s.failed = true;
            return;
        }
        last = std::string_view(to, static_cast<std::size_t>(most)).find('\n', static_cast<std::size_t>(got));
        got = most;
        bytes = std::string_view(to, static_cast<std::size_t>(got));
    }
    if (last == std::string_view::npos && from + got < size) {
        s.cannot = true;
        return;
    }
    std::size_t end = last == std::string_view::npos ? bytes.size() : last + 1;
    s.from = from + static_cast<std::int64_t>(first);
    s.bytes = bytes.data() + first;
    walk(bytes.substr(first, end - first), s);
}

// Counts the lines of `bytes` and moves the block's places as its Zone,
// Region, Host and Hub lines do, up to the end mark.
void pool::walk(std::string_view bytes, blocksum& s) const
{
    auto visit = [&s](std::string_view raw, std::int64_t) {
        std::string_view line = chomp(raw);
        int number = 0;
        s.ended = placeline(line, s.move.low, number) == linekind::end;
        placeline(line, s.move.high, number);
        return s.ended;
    };
    std::size_t n = places.walk(bytes, s.lines, visit);
    if (!s.ended && n < bytes.size()) {  // the file's last line, without a line feed
        ++s.lines;
        visit(bytes.substr(n), s.lines);  // a line of no place moves nothing
        n = bytes.size();
    }
    s.to = s.from + static_cast<std::int64_t>(n);
}

// Places the blocks looked at, in order: each piece gets the place and the
// number of its first line; up to the end of the list or of what can be read
// here.
void pool::compose()
{
    std::int64_t added = 0;
    while (!closed && composed < next1 && at(composed).sum.ready) {
        slot& s = at(composed);
        bool empty = s.sum.from == size && s.sum.to == size;
        if (s.sum.failed || s.sum.cannot || (!empty && s.sum.from != tail)) {
            left = s.sum.cannot ? listleft::rest : listleft::failed;
            closed = true;
            break;
        }
        if (s.p) {
            s.p->at = place;
            s.p->first = lines + 1;
            s.p->count = s.sum.lines;
            place = moved(place, s.sum.move);
            lines += s.sum.lines;
            tail = s.sum.to;
        }
        ++composed;
        ++added;
        closed = s.sum.ended || composed == nblocks;
    }
    // the worker that composed takes one piece itself; others wake for the rest
    for (std::int64_t k = 1; k < added; ++k) {
        wake.notify_one();
    }
    if (closed && base == composed && !handing) {
        ended.notify_one();
    }
}

// Hands back, in the list's order, the pieces made at the front: the thread
// that made the first of them does, one thread at a time, so that no thread
// waits for another to be woken.
void pool::handback(std::unique_lock<std::mutex>& lock)
{
    if (handing) {
        return;
    }
    handing = true;
    std::int64_t freed = 0;
    while (base < composed && slots.front().made) {
        std::unique_ptr<piece> p = std::move(slots.front().p);
        slots.pop_front();
        ++base;
        ++freed;
        if (p) {
            lock.unlock();
            done(*p);
            lock.lock();
            spare.push_back(std::move(p));
        }
    }
    handing = false;
    // room for as many more blocks to look at; this thread takes one
    for (std::int64_t k = 1; k < freed; ++k) {
        wake.notify_one();
    }
    if (closed && base == composed) {
        ended.notify_one();
    }
}

listleft pool::run(std::int64_t& count, nodeplace& where, std::int64_t& restfrom)
{
    std::unique_lock<std::mutex> lock(m);
    ended.wait(lock, [&] { return closed && base == composed && !handing; });
    count = lines;
    where = place;
    restfrom = tail;
    return left;
}

}  // namespace

listleft listwork(linereader& in, std::int64_t& lines, nodeplace& at, const std::function<void(piece&)>& make,
                  const std::function<void(piece&)>& done, unsigned most)
{
    struct stat st;
    std::int64_t from = in.offset();
    if (from < 0 || ::fstat(in.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return listleft::rest;
    }
    std::int64_t restfrom = from;
    listleft left = listleft::none;
    if (from < static_cast<std::int64_t>(st.st_size)) {
        pool work(in.fd(), from, static_cast<std::int64_t>(st.st_size), lines, at, make, done, most);
        left = work.run(lines, at, restfrom);
    }
    if (left == listleft::failed) {
        in.readfailed();
        return left;
    }
    if (left == listleft::rest && !in.seek(restfrom)) {
        return listleft::failed;
    }
    return left;
}

}  // namespace tarnolex
