// Editing an EMS message: cursor movement, deletion and text insertion with
// text formats.

#include "modem/data/ems_internal.h"

#include <algorithm>
#include <cstring>

namespace ems {

// Offsets and lengths are in bytes, two per character. Formats emptied here stay in the list until
// the caller runs Normalize.
void DeleteText(EmsData* d, int start, int len) {
    // Only text that exists is deleted.
    start = std::clamp(start, 0, static_cast<int>(d->textLength));
    const int end = std::clamp(start + len, start, static_cast<int>(d->textLength));
    len = end - start;
    if (len == 0)
        return;
    std::memmove(d->text + start, d->text + end, static_cast<size_t>(d->textLength - end));
    d->textLength = static_cast<uint16_t>(d->textLength - len);
    for (EmsObject* o = d->firstObject; o; o = o->next) {
        const int p = o->position;
        if (IsFormat(o)) {
            // The overlap is taken before the position changes, since FormatEnd depends on it.
            // Deleting bytes 4 to 10 from a format at 7 with length 5 removes 3, leaving length 2
            // at position 4.
            const int overlap = std::max(0, std::min(FormatEnd(o), end) - std::max(p, start));
            o->format.length = static_cast<uint16_t>(o->format.length - overlap);
        }
        if (p >= end)
            o->position = static_cast<uint16_t>(p - len);
        else if (p > start)
            o->position = static_cast<uint16_t>(start);
    }
}

// Walks back from the cursor, alternating between objects and runs of text; currentObject is the
// last object behind the cursor. With the cursor at 10, a non-format object at 4 and a count of 5,
// it takes three characters, the object, then one more character, and ends at 2. The result is
// below count when the start of the message is reached.
uint16_t MoveBack(EmsData* d, uint16_t count, bool erase) {
    int steps = 0;
    while (steps < count) {
        EmsObject* cur = d->currentObject;
        // The current object is moved back before cur may be deleted, so it is not left pointing
        // at freed memory.
        if (cur && cur->position >= d->cursor) {
            // An object at the cursor is stepped over (formats take no step).
            d->currentObject = cur->prev;
            if (!IsFormat(cur) && cur->position == d->cursor) {
                ++steps;
                if (erase) {
                    Unlink(d, cur);
                    delete cur;
                }
            }
            continue;
        }
        if (d->cursor == 0)
            break;
        if (d->cursor > d->textLength) {
            // Never edit from beyond the text.
            d->cursor = d->textLength;
            // Starts the loop again because the current object may now be at or ahead of the
            // lowered cursor.
            continue;
        }
        const int previous = cur ? cur->position : 0;
        // A run stops at the previous object, so objects still behind the cursor keep their
        // positions when the text is erased.
        const int chars = std::min((d->cursor - previous) / 2, count - steps);
        if (chars <= 0)
            break;
        const int start = d->cursor - 2 * chars;
        if (erase)
            DeleteText(d, start, 2 * chars);
        d->cursor = static_cast<uint16_t>(start);
        steps += chars;
    }
    if (erase)
        Normalize(d);
    // Looked up only after Normalize, which may have removed or merged the format that was
    // current.
    d->currentFormat = CoveringFormat(d, d->cursor);
    return static_cast<uint16_t>(steps);
}

namespace {

// Mirror of MoveBack without erasing. Passing an object costs a step but leaves the cursor offset
// alone, so one offset can stand for several cursor places, told apart by currentObject.
uint16_t MoveForward(EmsData* d, uint16_t count) {
    int steps = 0;
    while (steps < count) {
        EmsObject* next = d->currentObject ? d->currentObject->next : d->firstObject;
        if (next && next->position <= d->cursor) {
            d->currentObject = next;
            if (!IsFormat(next))
                ++steps;
            continue;
        }
        if (d->cursor >= d->textLength)
            break;
        // The limit is also held to the text length, as an object's position could lie beyond it.
        const int limit = next ? std::min<int>(next->position, d->textLength) : d->textLength;
        const int chars = std::min((limit - d->cursor) / 2, count - steps);
        if (chars <= 0)
            break;
        d->cursor = static_cast<uint16_t>(d->cursor + 2 * chars);
        steps += chars;
    }
    d->currentFormat = CoveringFormat(d, d->cursor);
    return static_cast<uint16_t>(steps);
}

// A format with the given attributes that starts exactly at offset, or null.
EmsObject* FormatStartingAt(const EmsData* d, int offset, const EmsFormatRecord& f) {
    for (EmsObject* o = d->firstObject; o; o = o->next) {
        if (IsFormat(o) && o->position == offset && SameAttributes(o->format, f))
            return o;
    }
    return nullptr;
}

// What inserting formatted text at the cursor does to the format objects.
struct FormatPlan {
    EmsObject* grown = nullptr;    // an existing format that covers the new text
    EmsObject* split = nullptr;    // the rest of a format cut at the cursor
    EmsObject* created = nullptr;  // a new format for the new text
};

// Decides how the formats take the new text. It may already shorten the enclosing format, but it
// links nothing into the list: split and created belong to the plan until InsertText places them.
int32_t PlanFormat(EmsData* d, EmsFormatRecord fmt, FormatPlan& plan) {
    const int c = d->cursor;
    EmsObject* enclosing = CoveringFormat(d, c);
    if (enclosing && SameAttributes(enclosing->format, fmt)) {
        plan.grown = enclosing;
        return kEmsOk;
    }
    // CoveringFormat also matches at a format's end, so only a cursor strictly inside causes a
    // cut. A format over 0 to 10 cut at 4 keeps length 4, and the split gets position 4 and length
    // 6.
    if (enclosing && enclosing->position < c && c < FormatEnd(enclosing)) {
        plan.split = NewObject(kEmsTextFormat);
        if (!plan.split)
            return kEmsNoMemory;
        plan.split->format = enclosing->format;
        plan.split->position = static_cast<uint16_t>(c);
        plan.split->format.length = static_cast<uint16_t>(FormatEnd(enclosing) - c);
        enclosing->format.length = static_cast<uint16_t>(c - enclosing->position);
        // Alignment belongs to the whole paragraph.
        if (!IsDefaultFormat(fmt) && enclosing->format.alignment != 3)
            fmt.alignment = enclosing->format.alignment;
    }
    // Searched after the alignment is taken over, so the match is made on the final attributes.
    // Default text needs no format object of its own.
    plan.grown = FormatStartingAt(d, c, fmt);
    if (plan.grown || IsDefaultFormat(fmt))
        return kEmsOk;
    plan.created = NewObject(kEmsTextFormat);
    if (!plan.created) {
        if (plan.split) {
            // Gives the enclosing format its cut-off length back, so a failure leaves the message
            // unchanged.
            enclosing->format.length = static_cast<uint16_t>(enclosing->format.length + plan.split->format.length);
            delete plan.split;
            plan.split = nullptr;
        }
        return kEmsNoMemory;
    }
    plan.created->format = fmt;
    plan.created->position = static_cast<uint16_t>(c);
    return kEmsOk;
}

// Moves up the objects that stand behind the insertion point by n bytes. At
// the insertion point, formats move (the new text comes before their text)
// and other objects move when they are ahead of the cursor.
void ShiftObjects(EmsData* d, int c, int n, const EmsObject* fixed) {
    bool behind = d->currentObject != nullptr;
    for (EmsObject* o = d->firstObject; o; o = o->next) {
        // Objects up to and including the current one are behind the cursor, so the flag is saved
        // before the current object clears it.
        const bool wasBehind = behind;
        if (o == d->currentObject)
            behind = false;
        // Skipped only after the flag is updated, because the growing format may itself be the
        // current object. If it starts at the insertion point it must stay there to cover the new
        // text.
        if (o == fixed)
            continue;
        if (o->position > c || (o->position == c && (IsFormat(o) || !wasBehind)))
            o->position = static_cast<uint16_t>(o->position + n);
    }
}

void InsertText(EmsData* d, const uint8_t* textBE, int n, const FormatPlan& plan) {
    const int c = d->cursor;
    ShiftObjects(d, c, n, plan.grown);
    if (plan.grown)
        plan.grown->format.length = static_cast<uint16_t>(plan.grown->format.length + n);
    // Needs the old textLength, which is raised further down: inserting 4 bytes at 6 into 10 moves
    // the last 4 bytes to 10.
    std::memmove(d->text + c + n, d->text + c, static_cast<size_t>(d->textLength - c));
    std::memcpy(d->text + c, textBE, static_cast<size_t>(n));
    if (plan.split) {
        // The split joins the list after ShiftObjects has run, so its move past the new text is
        // made here.
        plan.split->position = static_cast<uint16_t>(c + n);
        InsertByPosition(d, plan.split);
    }
    if (plan.created) {
        plan.created->format.length = static_cast<uint16_t>(n);
        // Linked behind the cursor at the old offset and made current, so the cursor ends after
        // both the format and its text.
        InsertAfter(d, d->currentObject, plan.created);
        d->currentObject = plan.created;
    }
    d->textLength = static_cast<uint16_t>(d->textLength + n);
    d->cursor = static_cast<uint16_t>(c + n);
    // Runs once cursor and textLength are final, since it keeps the current object behind the
    // cursor.
    Normalize(d);
    d->currentFormat = CoveringFormat(d, d->cursor);
}

}  // namespace

}  // namespace ems

using namespace ems;

void EmsCursorReset(EmsData* data) {
    if (CheckData(data))
        return;
    data->cursor = 0;
    // With no current object, even objects at position 0 are ahead of the cursor.
    data->currentObject = nullptr;
    data->currentFormat = nullptr;
}

uint16_t EmsCursorForward(EmsData* data, uint16_t count) {
    if (CheckData(data) || count == 0)
        return 0;
    return MoveForward(data, count);
}

uint16_t EmsCursorBack(EmsData* data, uint16_t count) {
    if (CheckData(data) || count == 0)
        return 0;
    return MoveBack(data, count, false);
}

uint16_t EmsDeleteBack(EmsData* data, uint16_t count) {
    if (CheckData(data) || count == 0)
        return 0;
    // The count includes deleted non-format objects as well as characters.
    const uint16_t deleted = MoveBack(data, count, true);
    Relayout(data);
    return deleted;
}

// Inserts count big-endian characters at the cursor. The checks come before any change, and a
// layout that does not fit is undone.
int32_t EmsAddText(EmsData* data, const uint8_t* textBE, uint16_t count, const EmsFormatRecord* format) {
    if (const int32_t s = CheckData(data))
        return s;
    if (!textBE)
        return kEmsNullPointer;
    if (count == 0)
        return kEmsBadParam;
    const int n = 2 * count;
    int units = 0;
    // Units can exceed the character count: in coding 0 an extension character takes two.
    for (int i = 0; i < n; i += 2)
        units += CharUnits(data, static_cast<char16_t>(textBE[i] << 8 | textBE[i + 1]));
    if (data->cursor > data->textLength || data->cursor % 2)
        return kEmsBadParam;
    if (units > data->freeInMessage || data->textLength + n > kEmsTextCapacity)
        return kEmsNoFit;
    EmsFormatRecord fmt;
    if (format)
        fmt = *format;
    else if (const EmsObject* current = CoveringFormat(data, data->cursor))
        fmt = current->format;
    if (!IsValidFormat(fmt))
        return kEmsBadFormat;
    FormatPlan plan;
    if (const int32_t s = PlanFormat(data, fmt, plan))
        return s;
    InsertText(data, textBE, n, plan);
    // The check above counts text units only; header elements and the split into segments can
    // still make the message too long.
    if (Relayout(data) == kEmsNoFit) {
        // The cursor stands right after the new text, so going back count characters removes just
        // that. Normalize then drops an emptied format and merges the halves of a cut one.
        MoveBack(data, count, true);
        Relayout(data);
        return kEmsNoFit;
    }
    return kEmsOk;
}
