// The program's entry: the argument vector to the command driver.
#include "common.h"
#include "diffmain.h"

int main(int argc, char** argv)
{
    return tarnolex::tarnolex_main(tarnolex::args(argv, argv + argc));
}
