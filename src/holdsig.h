// Tarnolex: SIGINT, SIGTERM and SIGHUP held back for a few system calls.
#ifndef TARNOLEX_HOLDSIG_H
#define TARNOLEX_HOLDSIG_H

#include <signal.h>

namespace tarnolex {

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime: while a temporary
// comes into being or goes, so that the registry and the directory always
// agree for the handler, and while a thread starts, which inherits the mask.
class holdsignals {
public:
    holdsignals()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        sigaddset(&s, SIGTERM);
        sigaddset(&s, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &s, &old);
    }
    ~holdsignals() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    holdsignals(const holdsignals&) = delete;
    holdsignals& operator=(const holdsignals&) = delete;

private:
    sigset_t old;
};

}  // namespace tarnolex

#endif
