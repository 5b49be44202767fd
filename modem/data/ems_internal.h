#pragma once
// Internals shared by the EMS library's source files.

#include "modem/data/ems_lib.h"

#include <cstdint>
#include <vector>

namespace ems {

// 8, 5 or 10 as every call checks them, else 0.
int32_t CheckData(const EmsData* data);
bool IsValidCoding(uint8_t coding);

inline bool IsFormat(const EmsObject* o) { return o->type == kEmsTextFormat; }
inline int FormatEnd(const EmsObject* o) { return o->position + o->format.length; }

bool SameAttributes(const EmsFormatRecord& a, const EmsFormatRecord& b);
bool IsDefaultFormat(const EmsFormatRecord& f);
bool IsValidFormat(const EmsFormatRecord& f);

// Object list. New objects come from NewObject (null when out of memory).
EmsObject* NewObject(uint8_t type);
EmsObject* CloneObject(const EmsObject* o);
void InsertAfter(EmsData* d, EmsObject* after, EmsObject* o);  // after null: at the head
void Unlink(EmsData* d, EmsObject* o);
void FreeObjects(EmsData* d);
// Puts o among the objects by position: after those at its position, but a
// non-format object before the formats there.
void InsertByPosition(EmsData* d, EmsObject* o);
// Sorts by position (non-formats before formats at one position), removes
// empty formats and merges equal formats that touch; keeps the current
// object pointing at a live object behind the cursor.
void Normalize(EmsData* d);
// The first format whose range holds the cursor (its end included), or null.
EmsObject* CoveringFormat(const EmsData* d, int offset);

// UCS-2 character at a byte offset.
inline char16_t CharAt(const EmsData* d, int offset) {
    return static_cast<char16_t>(d->text[offset] << 8 | d->text[offset + 1]);
}
// Units one character takes in the message's coding (a coding-0 extension
// character takes two septets).
int CharUnits(const EmsData* d, char16_t c);

// Capacities, header decision, dry layout and counters. Returns 0 or 2; on 2
// the counters are left as they were.
int32_t Relayout(EmsData* d);

// Deletes len bytes of text at start; objects behind move back and formats
// over the range shrink.
void DeleteText(EmsData* d, int start, int len);
// The shared cursor-back / delete-back routine.
uint16_t MoveBack(EmsData* d, uint16_t count, bool erase);

// Draws the next concatenation reference under the library lock.
uint8_t DrawReference();

// One planned segment of a layout.
struct SegmentPlan {
    int headerBytes = 0;  // length octet included
    int textUnits = 0;
    int firstChar = 0;    // character index range of its text
    int endChar = 0;
    std::vector<const EmsObject*> elements;  // in header order
};

struct LayoutPlan {
    bool concatenated = false;
    bool headerNeeded = false;
    std::vector<SegmentPlan> segments;
};

// Lays out the message; 0 or 2.
int32_t PlanLayout(const EmsData* d, LayoutPlan& plan);
// Size of an object's header element.
int ElementSize(const EmsObject* o);

}  // namespace ems
