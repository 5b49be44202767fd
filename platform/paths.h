#pragma once
// The program directory: where config.ini, the data file, the tone files and
// the melody synthesizer live.

#include <QString>

namespace twl {

// $TWL_HOME when set and not empty (made absolute), else the directory of the
// running executable (/proc/self/exe); always ends in '/'. Computed once and
// kept; while it cannot be found the result is empty and the next call tries
// again.
QString ProgramDir();

// Forgets the kept directory so that the next ProgramDir() computes it anew
// (tests that point TWL_HOME elsewhere).
void ResetProgramDirForTests();

}  // namespace twl
