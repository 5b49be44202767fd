/*
 * Runs the unplugger on the command line, with messages on standard error.
 */
#include "tools/unplugger/unplugger.h"

#include <iostream>

int main(int argc, char** argv) {
    // With argc 0 there is no program name to skip.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return twl::unplugger::Run(args, std::cerr);
}
