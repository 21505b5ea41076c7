// Work on a nodelist in pieces, by worker threads, handed back in order.
#include "nodework.h"

#include "nodes.h"

#include <algorithm>
#include <cstring>

namespace tarnolex {

namespace {

// Pieces of this size, at most two per worker (and eight) handed out at a
// time and no more lines than `inflightbytes` among them (lines of a
// megabyte make pieces of their own).
constexpr std::size_t piecebytes = 32 * 1024;
constexpr std::size_t inflight = 8;
constexpr std::size_t inflightbytes = 512 * 1024;

}  // namespace

char* rowblock::room(std::size_t n)
{
    if (cap - used < n) {
        std::size_t size = std::max(2 * cap, used + n);
        std::unique_ptr<char[]> fresh(new char[size]);
        if (used > 0) {
            std::memcpy(fresh.get(), mem.get(), used);
        }
        mem.swap(fresh);
        cap = size;
    }
    return mem.get() + used;
}

void rowblock::add(std::string_view s)
{
    char* p = room(s.size());
    if (!s.empty()) {
        std::memcpy(p, s.data(), s.size());
    }
    wrote(p + s.size());
}

// One fewer than the processors the library counts; one when it counts two or fewer (or none).
unsigned workersfor(unsigned most)
{
    unsigned n = std::thread::hardware_concurrency();
    return n > 2 ? std::min(n - 1, std::max(most, 1u)) : 1;
}

piecework::piecework(std::function<void(piece&)> maker, std::function<void(piece&)> giver, unsigned most)
    : make(std::move(maker)), done(std::move(giver))
{
    unsigned n = workersfor(most);
    handout = std::max<std::size_t>(inflight, 2 * n);
    for (unsigned i = 0; i < n; ++i) {
        workers.emplace_back([this] { loop(); });
    }
}

// Ends the workers once the pieces handed to them are made; the pieces not
// given back are dropped (the work failed).
piecework::~piecework()
{
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    work.notify_all();
    for (std::thread& t : workers) {
        t.join();
    }
}

void piecework::loop()
{
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
        work.wait(lock, [&] { return stop || !todo.empty(); });
        if (todo.empty()) {
            return;
        }
        piece* p = todo.front();
        todo.pop_front();
        lock.unlock();
        p->out.clear();
        std::fill(std::begin(p->counts), std::end(p->counts), 0);
        p->view = p->lines;
        make(*p);
        lock.lock();
        p->ready = true;
        made.notify_one();  // only the thread that gives the pieces back waits
    }
}

void piecework::add(std::string_view raw, const nodeplace& at, std::int64_t lineno)
{
    if (cur && cur->lines.size() >= piecebytes) {
        send();
    }
    if (!cur) {
        if (spare.empty()) {
            spare.push_back(std::make_unique<piece>());
        }
        cur = std::move(spare.back());
        spare.pop_back();
        cur->lines.clear();
        cur->nodes.clear();
        cur->ready = false;
        cur->at = at;
        cur->first = lineno;
    }
    cur->lines += raw;
}

// Hands the current piece to the workers; gives back the oldest ones while
// too many are out.
void piecework::send()
{
    if (!cur) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        todo.push_back(cur.get());
    }
    work.notify_one();
    queued += cur->lines.size();
    queue.push_back(std::move(cur));
    while (queue.size() >= handout || queued > inflightbytes) {
        giveoldest();
    }
}

void piecework::giveoldest()
{
    piece* p = queue.front().get();
    {
        std::unique_lock<std::mutex> lock(m);
        made.wait(lock, [&] { return p->ready; });
    }
    done(*p);
    queued -= p->lines.size();
    spare.push_back(std::move(queue.front()));
    queue.pop_front();
}

void piecework::finish()
{
    send();
    while (!queue.empty()) {
        giveoldest();
    }
}

}  // namespace tarnolex
