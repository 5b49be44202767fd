#pragma once
// Runs an outside checking tool (python3, sox, chat) through the shell and
// collects what it prints on standard output.

#include <string>

namespace mgrtest {

// The exit code of the command (-1 when it could not be run or was killed);
// its standard output is appended to out.
int RunTool(const std::string& command, std::string& out);

// Single-quotes text for /bin/sh.
std::string ShellQuote(const std::string& text);

}  // namespace mgrtest
