#pragma once
// The device removal tool: removes every USB device or interface whose
// Windows-style hardware ID equals the one given (ASCII case ignored).
//
// Devices live in sysfs under $TWL_SYSFS_ROOT (default /sys). A whole device
// is removed by writing 0 to its "authorized" attribute; an interface through
// its own "authorized", or, where the kernel has none, its driver's "unbind".
// A node whose "authorized" already holds 0 was removed before and is left
// as it is.

#include <ostream>
#include <string>
#include <vector>

namespace twl::unplugger {

enum ExitCode : int {
    kRemoved = 0,    // at least one device or interface was removed
    kFailed = 1,     // bad arguments, or a matching device could not be removed
    kNoMatch = 2,    // nothing removed: nothing carries the ID, or all that does was removed before
};

// Runs the tool on its arguments (without the program name) and writes one
// line to err that says what happened.
int Run(const std::vector<std::string>& args, std::ostream& err);

}  // namespace twl::unplugger
