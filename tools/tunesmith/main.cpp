// tunesmith: renders an iMelody file to a WAV file (see tunesmith_cli.h).
#include "tools/tunesmith/tunesmith_cli.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tunesmith::RunCommandLine(args, std::cout, std::cerr);
}
