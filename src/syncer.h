// Tarnolex: the flush thread of a result being written.
#ifndef TARNOLEX_SYNCER_H
#define TARNOLEX_SYNCER_H

#include <atomic>
#include <thread>

namespace tarnolex {

// The call that a flush makes on its descriptor (0, or -1 with errno set):
// fdatasync, unless a test puts another here to see flushes run or fail.
extern int (*flushcall)(int fd);

// Flushes a result's data to the disk in a thread of its own, one flush at a
// time, so that the disk works beside the program and the final fsync finds
// little left. The thread takes no signal.
class syncer {
public:
    syncer() = default;
    ~syncer() { finish(); }
    syncer(const syncer&) = delete;
    syncer& operator=(const syncer&) = delete;
    // Starts a flush of the data written to `fd`, unless the last one still runs.
    void start(int fd);
    // Waits for the flush that runs; 0, or the errno of the first that failed.
    int finish();

private:
    std::thread worker;
    std::atomic<bool> busy{false};
    std::atomic<int> err{0};
};

}  // namespace tarnolex

#endif
