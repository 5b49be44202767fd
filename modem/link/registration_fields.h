#pragma once
// The fields of a registration line (+CREG, +CGREG, +CEREG), shared by the
// query reply parsers and the report handlers. Modems send lac and ci quoted
// or bare, with blanks around them or not, leave the optional fields out, and
// some put <n> before <stat> in their reports as well: every field is found
// by its position between the commas.

#include "modem/link/at_result.h"
#include "modem/link/line_fields.h"

#include <vector>

enum class RegistrationKind { Creg, Cgreg, Cereg };

// True when the fields begin with <n>: the first two are both plain numbers
// of one or two digits (a lac or tac is never that; a stat is).
bool RegistrationHasN(const std::vector<LineField>& fields);

// Appends [stat, lac, ci, AcT, (rac for +CGREG), cause type, reject cause]
// from fields[first] on, each only while the line has it. A query reply
// (reply true) stops at an empty lac or ci, as a modem that is not
// registered leaves them empty. Returns the AcT, or -1 when it is absent.
int AppendRegistrationFields(RegistrationKind kind, const std::vector<LineField>& fields, size_t first,
                             bool reply, ATLine& out);
