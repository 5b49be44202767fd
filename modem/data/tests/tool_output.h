#pragma once
// Runs an outside checking tool (iconv, python3-gammu) through the shell and
// collects what it prints.

#include <string>

namespace tooltest {

// Runs command with /bin/sh, appends its standard output to out and returns
// the raw wait status of pclose (-1 when it could not be started).
int RunTool(const std::string& command, std::string& out);

}  // namespace tooltest
