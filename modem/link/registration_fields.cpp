/*
 * Reads a registration line's fields by position into a token line and stops at the first one
 * missing, so an index keeps its meaning within one kind of line.
 */
#include "modem/link/registration_fields.h"

bool RegistrationHasN(const std::vector<LineField>& fields) {
    return fields.size() >= 2 && fields[0].IsShortNumber(2) && fields[1].IsShortNumber(2);
}

int AppendRegistrationFields(RegistrationKind kind, const std::vector<LineField>& fields, size_t first,
                             bool reply, ATLine& out) {
    auto has = [&](size_t k) { return first + k < fields.size(); };
    auto at = [&](size_t k) -> const LineField& { return fields[first + k]; };
    out.push_back(ATToken::makeInt(has(0) ? at(0).Int() : 0));  // stat
    for (size_t k = 1; k <= 2; ++k) {                              // lac (tac), ci
        // A report keeps an empty lac or ci as an empty text; a query reply ends there with -1, so
        // its line may hold only the tokens before it.
        if (!has(k) || (reply && at(k).text.empty()))
            return -1;
        out.push_back(ATToken::makeText(at(k).text));
    }
    if (!has(3))
        return -1;
    const int act = at(3).Int();
    out.push_back(ATToken::makeInt(act));
    size_t next = 4;
    if (kind == RegistrationKind::Cgreg) {
        if (!has(4))
            return act;
        out.push_back(ATToken::makeText(at(4).text));  // rac
        next = 5;
    }
    // Starts at field 4, or at 5 for +CGREG, whose rac comes first.
    for (size_t k = next; k < next + 2 && has(k); ++k)  // cause type, reject cause
        out.push_back(ATToken::makeInt(at(k).Int()));
    return act;
}
