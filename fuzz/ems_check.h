#pragma once
// What every EMS message must satisfy, whatever came in: text within its
// buffer, cursor and objects inside the text, the object list in order.

#include "fuzz/fuzz_check.h"
#include "modem/data/ems_lib.h"

#include <string>

namespace twl::fuzz {

// Initialises the EMS library once per process.
inline void EnsureEmsLibrary() {
    static const bool ready = [] {
        const int32_t s = EmsLibInit();
        return s == kEmsOk || s == kEmsAlreadyInit;
    }();
    FUZZ_CHECK(ready);
}

inline void CheckEmsInvariants(const EmsData* d) {
    FUZZ_CHECK(d->textLength <= kEmsTextBufferBytes && d->textLength % 2 == 0, "length %d", d->textLength);
    FUZZ_CHECK(d->cursor <= d->textLength, "cursor %d of %d", d->cursor, d->textLength);
    const EmsObject* prev = nullptr;
    for (const EmsObject* o = d->firstObject; o; o = o->next) {
        FUZZ_CHECK(o->prev == prev);
        FUZZ_CHECK(o->position <= d->textLength, "object at %d past the text of %d", o->position, d->textLength);
        if (o->type == kEmsTextFormat)
            FUZZ_CHECK(o->position + o->format.length <= d->textLength, "format %d+%d past %d", o->position,
                       o->format.length, d->textLength);
        if (prev)
            FUZZ_CHECK(prev->position <= o->position, "objects out of order");
        prev = o;
    }
    FUZZ_CHECK(d->lastObject == prev);
}

inline std::u16string EmsText(const EmsData* d) {
    std::u16string out;
    for (int i = 0; i + 1 < d->textLength; i += 2)
        out.push_back(char16_t(d->text[i] << 8 | d->text[i + 1]));
    return out;
}

}  // namespace twl::fuzz
