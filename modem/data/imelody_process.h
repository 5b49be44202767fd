#pragma once
// Runs the melody synthesizer: a program started from an argument vector
// (never through a shell), without inherited descriptors, in its own process
// group, waited for up to a time limit and then killed with its group.

#include <chrono>
#include <string>
#include <vector>

struct SynthRunResult {
    enum class Outcome { kNotStarted, kExited, kKilledBySignal, kTimedOut, kLost };

    Outcome outcome = Outcome::kNotStarted;
    int exitCode = -1;        // kExited
    int error = 0;            // kNotStarted: the errno of the start
    std::string errorOutput;  // what the program wrote to stderr (first 4 KiB)

    bool Succeeded() const { return outcome == Outcome::kExited && exitCode == 0; }
    std::string Describe() const;  // for the trace
};

// program is a path; args are its arguments (without the program name).
SynthRunResult RunSynthesizer(const std::string& program, const std::vector<std::string>& args,
                              const std::string& workDir, std::chrono::milliseconds timeLimit);
