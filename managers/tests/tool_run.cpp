/*
 * Runs a shell command with its standard output piped back to the caller, and quotes text so that
 * the shell passes it on as one word.
 */
#include "managers/tests/tool_run.h"

#include <sys/wait.h>

#include <cstdio>

namespace mgrtest {

int RunTool(const std::string& command, std::string& out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and opens them again: a'b becomes 'a'\''b'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace mgrtest
