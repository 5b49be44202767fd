#pragma once
// The tunesmith command line: tunesmith -o OUTPUT.wav INPUT.imy
//
// Renders an iMelody file to a mono 16-bit PCM WAV file. Exit codes: 0 done,
// 1 the melody is not valid iMelody, 2 bad command line, 3 a file could not
// be read or written. Messages go to the error stream.

#include <ostream>
#include <string>
#include <vector>

namespace tunesmith {

enum ExitCode : int { kExitOk = 0, kExitBadMelody = 1, kExitUsage = 2, kExitIo = 3 };

// args excludes the program name.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tunesmith
