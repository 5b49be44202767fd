#pragma once
// Masks the PINs, PUKs and passwords of a command line before it is shown in
// a log: the values of the parameters that carry them become "****".

#include <string>
#include <string_view>

namespace modemsim {

std::string maskSecrets(std::string_view commandLine);

}  // namespace modemsim
