// tarnolex-weekly's entry: the command line to the weekly run.
#include "weeklyrun.h"

int main(int argc, char** argv)
{
    return tarnolex::weekly::runweek(argc, argv);
}
