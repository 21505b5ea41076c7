// Tarnolex: work on a nodelist in pieces: the lines cut into pieces of whole
// lines, each with the place its first line is at, made into output by
// worker threads in any order, and handed back in the list's order, a few
// pieces at a time, so that a large list is worked on by several processors
// in little memory.
#ifndef TARNOLEX_NODEWORK_H
#define TARNOLEX_NODEWORK_H

#include "nodes.h"

#include "crcverify.h"
#include "linereader.h"
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnolex {

// Bytes gathered in one buffer, written through a pointer into room made first.
class rowblock {
public:
    // Room for `n` more bytes at the end.
    char* room(std::size_t n);
    // The end of what was written into the room.
    void wrote(char* end) { used = static_cast<std::size_t>(end - mem.get()); }
    void add(std::string_view s);
    // What was written; never a null pointer, which the C library's writes refuse even for no bytes.
    std::string_view text() const { return mem ? std::string_view(mem.get(), used) : std::string_view(""); }
    void clear() { used = 0; }
    std::size_t size() const { return used; }

private:
    std::unique_ptr<char[]> mem;
    std::size_t cap = 0, used = 0;
};

// A piece of the list: whole lines, line ends kept, and what is made of them.
struct piece {
    std::string lines;       // its lines, where piecework gathers them
    pagebuf held;            // its lines, where listwork reads them
    std::string_view view;   // its lines, for `make`: in `lines` or in `held`
    nodeplace at;            // the place before its first line
    std::int64_t first = 0;  // the number of its first line
    std::int64_t count = 0;  // the number of its lines, where listwork made it
    crcpart crc;             // what the list's CRC takes of its bytes, where a worker folds it
    rowblock out;            // what its lines give
    long long counts[3] = {};
    // What a node line is, for a pass over the pieces in the list's order:
    // its number, address, whether it heads a net, and where what the
    // worker made of it ends in `out`.
    struct nodeat {
        std::int64_t line;
        int zone, net, number;
        bool heading;
        std::size_t outend;
    };
    std::vector<nodeat> nodes;
    bool ready = false;
};

// The workers for work on pieces: one fewer than the processors, at least
// one, at most `most`.
unsigned workersfor(unsigned most);

// Cuts lines into pieces, hands them to workers that run `make` on each, and
// gives each piece, once made, to `done` in the list's order.
class piecework {
public:
    // At most `most` workers: more cost memory, and the processors of others.
    piecework(std::function<void(piece&)> make, std::function<void(piece&)> done, unsigned most = 4);
    ~piecework();
    piecework(const piecework&) = delete;
    piecework& operator=(const piecework&) = delete;
    // Takes the next line (line end kept), at place `at` before it.
    void add(std::string_view raw, const nodeplace& at, std::int64_t lineno);
    // The piece that the last line went into, for a note about that line.
    piece& current() { return *cur; }
    // Makes and gives every piece left.
    void finish();

private:
    void loop();
    void send();
    void giveoldest();
    std::function<void(piece&)> make, done;
    std::unique_ptr<piece> cur;
    std::deque<std::unique_ptr<piece>> queue;  // handed to the workers, in the list's order
    std::vector<std::unique_ptr<piece>> spare;
    std::size_t queued = 0;   // the bytes of the lines in `queue`
    std::size_t handout = 8;  // the pieces handed out at most
    std::mutex m;
    std::condition_variable work;  // a piece to make, or the end
    std::condition_variable made;  // a piece made
    std::deque<piece*> todo;
    bool stop = false;
    std::vector<std::thread> workers;  // last: they start once the rest is made
};

}  // namespace tarnolex

#endif
