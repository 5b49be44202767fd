#pragma once
// Splits one received AT command line into its commands (pure, no state).
//
// "ATE0V1" is two basic commands, "AT+CHLD=1;+CHLD=2" two extended ones;
// ATD takes the rest of the line as its dial string. Names come back upper
// case; parameters keep their case, quoted texts lose their quotes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

enum class AtForm { Exec, Set, Read, Test };

struct AtArg {
    std::string text;      // without the quotes
    bool quoted = false;   // given in double quotes
    bool present = false;  // not an empty field
};

struct AtCommand {
    std::string name;  // "+CPIN", "@EVROUTE", "E", "&F", "S0", "D"
    AtForm form = AtForm::Exec;
    std::string raw;   // parameter text as received: after '=' for extended commands,
                       // the digits of a basic command, the dial string of D
    std::vector<AtArg> args;

    bool has(size_t i) const { return i < args.size() && args[i].present; }
    // The integer parameter i, or def when it is absent; nullopt when it is not a number.
    std::optional<int> intArg(size_t i, int def) const;
    const std::string& text(size_t i) const;
};

// Parameters separated by commas outside double quotes; blanks around them are dropped.
std::vector<AtArg> splitArgs(std::string_view text);

// The commands of a line that starts with "AT" (either case) and has no CR;
// nullopt when the line is not a well-formed command line.
std::optional<std::vector<AtCommand>> parseCommandLine(std::string_view line);

}  // namespace modemsim
