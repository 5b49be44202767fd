/*
 * Drains the command's pipe in counted blocks, so zero bytes survive, and reaps the child once
 * reading stops.
 */
#include "tool_output.h"

#include <cstdio>

namespace tooltest {

int RunTool(const std::string& command, std::string& out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p);
}

}  // namespace tooltest
