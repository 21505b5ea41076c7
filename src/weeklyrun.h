// tarnolex-weekly: set-up, locks and the run, step by step.
#ifndef TARNOLEX_WEEKLYRUN_H
#define TARNOLEX_WEEKLYRUN_H

namespace tarnolex::weekly {

// The whole run: its exit status.
int runweek(int argc, char** argv);

}  // namespace tarnolex::weekly

#endif
