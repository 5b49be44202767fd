#pragma once
// Shared test helpers: a compact text form of parsed replies, so a table row
// can state its expected tokens and a failure shows both sides.
//   text token  "abc"      integer  7      range  1-250      group  {"SM" "ME"}
//   tokens are separated by blanks, lines by " | ".

#include "modem/link/at_result.h"

#include <string>

std::string RenderToken(const ATToken& t);
std::string RenderLine(const ATLine& line);
std::string RenderResult(const ATResult& r);
