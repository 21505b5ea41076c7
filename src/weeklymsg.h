// tarnolex-weekly: the run's report lines, its problems and the end of a run
// at a step.
#ifndef TARNOLEX_WEEKLYMSG_H
#define TARNOLEX_WEEKLYMSG_H

#include "weeklystatus.h"

#include <cstdio>
#include <string>

namespace tarnolex::weekly {

// The end of a run at a step: thrown with its status after its message.
struct stop {
    status code;
};

// A line of the runner's report: "tarnolex-weekly: " and the text, on the
// console (stdout) and in the log.
void say(const std::string& text);
// A problem: the same on stderr and in the log.
void warn(const std::string& text);
// A problem that ends the run with this status.
[[noreturn]] void fail(status code, const std::string& text);

// The library's console lines of a step, kept until the step has ended: then
// on stdout when it went well, on stderr (beside the problem) when it did not.
class held {
public:
    held();
    ~held();
    held(const held&) = delete;
    held& operator=(const held&) = delete;
    // Stops holding and writes what was held to this stream.
    void release(std::FILE* to);

private:
    std::string text;
    std::string* before;
    bool holding = true;
};

}  // namespace tarnolex::weekly

#endif
