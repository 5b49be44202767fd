// What must hold after every step: the modem's records as the model has
// them, and the pages listing exactly what the modem holds. Each check names
// the first record it finds wrong.
#pragma once

#include <string>

namespace soak {

class Driver;

// Empty when everything holds, else the first invariant broken.
std::string ModemInvariants(Driver& driver);
std::string PageInvariants(Driver& driver);

}  // namespace soak
