// The EMS library's handle table, record lifecycle, copying and object list.

#include "modem/data/ems_internal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

namespace ems {

namespace {

// The per-handle storage: taken with the handle, returned with it.
struct Slot {
    uint8_t text[kEmsTextBufferBytes] = {};
    EmsLayout layout;
};

struct Library {
    std::mutex lock;
    // Atomic because CheckData, EmsDataInit and EmsDataCopy read it without taking the lock.
    std::atomic<bool> initialised{false};
    // The reference drawn last, not the next one, so a counter at 0 hands out 1 first.
    uint16_t reference = 0;
    std::function<void(uint8_t)> keepReference;  // told each reference drawn
    int lowestFree = 1;  // no handle below this one is free
    // One element more than there are handles, so a handle can be used directly as the index;
    // element 0 stays empty.
    std::array<std::unique_ptr<Slot>, kEmsMaxHandles + 1> slots;  // index = handle
};

Library& Lib() {
    // Built on the first call, and the language makes that first construction thread-safe, so the
    // lock inside can be used from any thread.
    static Library lib;
    return lib;
}

bool HandleInUse(const EmsData* d) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> hold(lib.lock);
    // The range test has to come before the table access. It also turns away released records and
    // default-constructed ones, whose handle is 0.
    if (d->handle < 1 || d->handle > kEmsMaxHandles)
        return false;
    const Slot* slot = lib.slots[static_cast<size_t>(d->handle)].get();
    // A record that is not the one the handle was given to (a stale or
    // shallow copy) does not own the slot.
    return slot && d->text == slot->text && d->layout == &slot->layout;
}

}  // namespace

int32_t CheckData(const EmsData* data) {
    // The order of the checks matters: HandleInUse reads through the pointer, so null has to be
    // ruled out before it.
    if (!Lib().initialised)
        return kEmsNotInit;
    if (!data)
        return kEmsNullPointer;
    if (!HandleInUse(data))
        return kEmsBadHandle;
    return kEmsOk;
}

bool IsValidCoding(uint8_t coding) {
    return coding == 0 || coding == 4 || coding == 8;
}

// The length is left out on purpose of the comparison: two runs of different length still look the
// same, which is what Normalize needs to join them.
bool SameAttributes(const EmsFormatRecord& a, const EmsFormatRecord& b) {
    return a.fontSize == b.fontSize && a.alignment == b.alignment && a.bold == b.bold &&
           a.italic == b.italic && a.underline == b.underline && a.strikethrough == b.strikethrough &&
           a.background == b.background && a.foreground == b.foreground;
}

bool IsDefaultFormat(const EmsFormatRecord& f) {
    return SameAttributes(f, EmsFormatRecord{});
}

bool IsValidFormat(const EmsFormatRecord& f) {
    auto flag = [](int32_t v) { return v == 0 || v == 1; };
    auto colour = [](int32_t v) { return v >= 0 && v <= 15; };
    return f.alignment >= 0 && f.alignment <= 3 &&
           (f.fontSize == 0 || f.fontSize == 4 || f.fontSize == 8) && flag(f.bold) &&
           flag(f.italic) && flag(f.underline) && flag(f.strikethrough) && colour(f.background) &&
           colour(f.foreground);
}

EmsObject* NewObject(uint8_t type) {
    // Returns null when memory runs out, so callers can report kEmsNoMemory instead of dealing
    // with an exception.
    EmsObject* o = new (std::nothrow) EmsObject;
    if (o)
        o->type = type;
    return o;
}

// The copy is not linked to any list; prev and next stay null until the caller inserts it and so
// hands it to a record.
EmsObject* CloneObject(const EmsObject* src) {
    EmsObject* o = NewObject(src->type);
    if (!o)
        return nullptr;
    try {
        o->value = src->value;
        o->position = src->position;
        o->format = src->format;
        o->data = src->data;
    } catch (const std::bad_alloc&) {
        delete o;
        return nullptr;
    }
    return o;
}

// A null after puts the object at the front. Positions are not compared, so the caller must pick a
// place that keeps the list in order. From here on the object belongs to the record and
// FreeObjects deletes it.
void InsertAfter(EmsData* d, EmsObject* after, EmsObject* o) {
    o->prev = after;
    o->next = after ? after->next : d->firstObject;
    if (o->next)
        o->next->prev = o;
    else
        d->lastObject = o;
    if (after)
        after->next = o;
    else
        d->firstObject = o;
}

// Takes the object out without deleting it. currentObject and currentFormat are not adjusted, so a
// caller that removes one of those must move the pointer itself.
void Unlink(EmsData* d, EmsObject* o) {
    (o->prev ? o->prev->next : d->firstObject) = o->next;
    (o->next ? o->next->prev : d->lastObject) = o->prev;
    o->prev = o->next = nullptr;
}

void FreeObjects(EmsData* d) {
    for (EmsObject* o = d->lastObject; o;) {
        EmsObject* prev = o->prev;
        delete o;
        o = prev;
    }
    d->firstObject = d->lastObject = nullptr;
    // Both pointers refer to objects of the list just deleted, so they have to be cleared with it.
    d->currentObject = d->currentFormat = nullptr;
}

// Searches from the end, so an object goes behind those already at its position, except that a
// non-format goes ahead of formats there. A sound added at 10, where a format starts, lands before
// the format. Normalize sorts by the same rule.
void InsertByPosition(EmsData* d, EmsObject* o) {
    EmsObject* after = d->lastObject;
    while (after && (after->position > o->position ||
                     (after->position == o->position && !IsFormat(o) && IsFormat(after))))
        after = after->prev;
    InsertAfter(d, after, o);
}

namespace {

// Keeps the current object the last object behind the cursor: none of the
// objects after it may stand before the cursor, and it may not stand after it.
void FixCurrent(EmsData* d) {
    EmsObject* cur = d->currentObject;
    // An object exactly at the cursor can be on either side of it, so both loops leave that case
    // as it is. With objects at 4, 10 and 20, the cursor at 12 and no current object, the second
    // loop stops at the one at 10.
    while (cur && cur->position > d->cursor)
        cur = cur->prev;
    for (EmsObject* n = cur ? cur->next : d->firstObject; n && n->position < d->cursor; n = n->next)
        cur = n;
    d->currentObject = cur;
}

}  // namespace

void Normalize(EmsData* d) {
    std::vector<EmsObject*> all;
    for (EmsObject* o = d->firstObject; o; o = o->next)
        all.push_back(o);
    // The sort must be stable: objects of the same kind at one position have no other order than
    // the one in the list, and it would be lost otherwise.
    std::stable_sort(all.begin(), all.end(), [](const EmsObject* a, const EmsObject* b) {
        if (a->position != b->position)
            return a->position < b->position;
        return !IsFormat(a) && IsFormat(b);
    });
    std::vector<EmsObject*> keep;
    std::vector<EmsObject*> dead;
    EmsObject* lastFormat = nullptr;
    for (EmsObject* o : all) {
        bool drop = false;
        if (IsFormat(o)) {
            if (o->format.length == 0) {
                // Joins a run to the one ending where it starts. Bold over bytes 0 to 10 and bold
                // over 10 to 16 become one format of length 16. A picture or sound between them
                // does not prevent this, as lastFormat changes only at formats.
                drop = true;
            } else if (lastFormat && FormatEnd(lastFormat) == o->position &&
                       SameAttributes(lastFormat->format, o->format)) {
                lastFormat->format.length = static_cast<uint16_t>(lastFormat->format.length + o->format.length);
                drop = true;
            } else {
                lastFormat = o;
            }
        }
        if (!drop) {
            keep.push_back(o);
            continue;
        }
        dead.push_back(o);
        // The current object falls back to the nearest kept object before the dropped one. The
        // current format is cleared instead, even when another format has taken over its text.
        if (o == d->currentObject)
            d->currentObject = keep.empty() ? nullptr : keep.back();
        if (o == d->currentFormat)
            d->currentFormat = nullptr;
    }
    // The list is relinked from nothing in sorted order. The dropped objects are deleted only
    // afterwards, when neither the list nor the current pointers refer to them.
    d->firstObject = d->lastObject = nullptr;
    for (EmsObject* o : keep) {
        o->prev = o->next = nullptr;
        InsertAfter(d, d->lastObject, o);
    }
    for (EmsObject* o : dead)
        delete o;
    // Has to come last, since it walks the links that were just rebuilt.
    FixCurrent(d);
}

EmsObject* CoveringFormat(const EmsData* d, int offset) {
    for (EmsObject* o = d->firstObject; o; o = o->next) {
        // The end is included, so an offset right behind a run's last character still finds that
        // run. Where runs 0 to 10 and 10 to 16 meet, offset 10 gives the first one.
        if (IsFormat(o) && o->position <= offset && offset <= FormatEnd(o))
            return o;
    }
    return nullptr;
}

uint8_t DrawReference() {
    Library& lib = Lib();
    std::function<void(uint8_t)> keep;
    uint8_t drawn = 0;
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        if (lib.reference == 255)
            lib.reference = 0;
        else
            ++lib.reference;
        drawn = static_cast<uint8_t>(lib.reference & 0xFF);
        // The callback is copied under the lock and called after it is released. The mutex is not
        // recursive, so a callback that calls back into the library would otherwise block itself.
        keep = lib.keepReference;
    }
    if (keep)
        keep(drawn);
    return drawn;
}

}  // namespace ems

using namespace ems;

int32_t EmsLibInit() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (lib.initialised)
        return kEmsAlreadyInit;
    lib.reference = 0;
    // A lower bound is enough here: EmsDataInit tests each slot from this handle on and skips
    // those in use.
    lib.lowestFree = 1;
    lib.initialised = true;
    return kEmsOk;
}

void EmsSetConcatReferenceStore(int lastDrawn, std::function<void(uint8_t)> keep) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> hold(lib.lock);
    // Since EmsLibInit sets the counter to 0, a value set before it would be lost.
    if (lastDrawn >= 0 && lastDrawn <= 255)
        lib.reference = static_cast<uint16_t>(lastDrawn);
    lib.keepReference = std::move(keep);
}

void EmsLibResetForTests() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> hold(lib.lock);
    // The slots are not emptied here, which is why every handle has to be returned first.
    lib.initialised = false;
    lib.reference = 0;
    lib.keepReference = nullptr;
}

int32_t EmsDataInit(EmsData* data, uint8_t coding) {
    Library& lib = Lib();
    if (!lib.initialised)
        return kEmsNotInit;
    if (!data)
        return kEmsNullPointer;
    if (!IsValidCoding(coding))
        return kEmsBadCoding;
    Slot* slot = nullptr;
    int handle = 0;
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        // Example: with 1 to 3 in use, releasing 2 moves lowestFree to 2. The next call takes 2
        // and sets it to 3; the one after finds 3 in use and takes 4.
        for (int h = lib.lowestFree; h <= kEmsMaxHandles && !handle; ++h) {
            if (!lib.slots[static_cast<size_t>(h)])
                handle = h;
        }
        if (!handle)
            return kEmsNoHandle;
        auto fresh = std::unique_ptr<Slot>(new (std::nothrow) Slot);
        if (!fresh)
            return kEmsNoMemory;
        // The address is taken before ownership moves into the table; the move does not relocate
        // the slot, so the pointer stays valid until the release.
        slot = fresh.get();
        lib.slots[static_cast<size_t>(handle)] = std::move(fresh);
        lib.lowestFree = handle + 1;
    }
    *data = EmsData{};
    // The record was just reset without freeing anything, so one that still holds a handle must be
    // released before it is initialised again.
    data->handle = handle;
    data->text = slot->text;
    data->layout = &slot->layout;
    data->textCapacity = kEmsTextCapacity;
    data->coding = coding;
    data->dataCodingScheme = coding;
    // Laying out the empty text fills in the counters: one segment with 160 septets or 140 octets
    // free.
    Relayout(data);
    return kEmsOk;
}

int32_t EmsDataRelease(EmsData* data) {
    if (const int32_t s = CheckData(data))
        return s;
    // Objects are owned by the record, not by the slot, so they are deleted separately.
    FreeObjects(data);
    Library& lib = Lib();
    {
        std::lock_guard<std::mutex> hold(lib.lock);
        lib.slots[static_cast<size_t>(data->handle)].reset();
        // Keeps the rule that no handle below lowestFree is free.
        lib.lowestFree = std::min(lib.lowestFree, static_cast<int>(data->handle));
    }
    // With the handle at 0, a second release or any later call on this record ends with
    // kEmsBadHandle.
    data->handle = 0;
    data->text = nullptr;
    data->layout = nullptr;
    data->textLength = 0;
    data->textCapacity = 0;
    data->cursor = 0;
    return kEmsOk;
}

int32_t EmsDataCopy(EmsData* dest, const EmsData* src) {
    if (!Lib().initialised)
        return kEmsNotInit;
    if (!dest || !src)
        return kEmsNullPointer;
    if (!HandleInUse(dest) || !HandleInUse(src))
        return kEmsBadHandle;
    // Copying a record onto itself must stop here, because freeing the destination's objects would
    // destroy the source.
    if (dest == src)
        return kEmsOk;
    FreeObjects(dest);
    dest->coding = src->coding;
    dest->dataCodingScheme = src->dataCodingScheme;
    dest->headerNeeded = src->headerNeeded;
    dest->concatenated = src->concatenated;
    dest->segmentCountChanged = src->segmentCountChanged;
    dest->textLength = src->textLength;
    dest->segmentCount = src->segmentCount;
    dest->freeInLastSegment = src->freeInLastSegment;
    dest->unitsPerSegment = src->unitsPerSegment;
    dest->freeInMessage = src->freeInMessage;
    dest->unitsPerConcatSegment = src->unitsPerConcatSegment;
    dest->cursor = src->cursor;
    // The contents are copied, not the pointer: text and layout keep pointing into the
    // destination's own slot, which HandleInUse checks for.
    std::memcpy(dest->text, src->text, src->textLength);
    EmsLayout& layout = *dest->layout;
    layout = EmsLayout{};
    layout.unitsPerSegment = src->layout->unitsPerSegment;
    layout.unitsPerConcatSegment = src->layout->unitsPerConcatSegment;
    layout.concatOverhead = src->layout->concatOverhead;
    // The reference goes along, so packing the copy with newReference 0 repeats that of the
    // source.
    layout.concatReference = src->layout->concatReference;
    for (const EmsObject* o = src->firstObject; o; o = o->next) {
        EmsObject* copy = CloneObject(o);
        // The objects copied so far are already linked into the destination, so releasing it or
        // copying to it again frees them.
        if (!copy)
            return kEmsNoMemory;
        InsertAfter(dest, dest->lastObject, copy);
        // The current pointers must refer to the destination's own objects, so they are translated
        // while source and copy are both at hand.
        if (o == src->currentObject)
            dest->currentObject = copy;
        if (o == src->currentFormat)
            dest->currentFormat = copy;
    }
    return Relayout(dest);
}

int32_t EmsSetCoding(EmsData* data, uint8_t coding) {
    if (const int32_t s = CheckData(data))
        return s;
    if (!IsValidCoding(coding))
        return kEmsBadCoding;
    if (coding == data->coding)
        return kEmsOk;
    const uint8_t oldCoding = data->coding;
    const uint8_t oldDcs = data->dataCodingScheme;
    data->coding = coding;
    // Only bits 2 and 3, which hold the coding, are replaced. A scheme of 0x11 with coding 8
    // becomes 0x19.
    data->dataCodingScheme = static_cast<uint8_t>((oldDcs & ~0x0C) | (coding & 0x0C));
    const int32_t result = Relayout(data);
    // The stored text is UCS-2 in every coding, so going back needs only the two fields and a new
    // layout. For example, 1400 one-septet characters fit ten 7-bit segments of 153, but in UCS-2
    // ten segments hold 670, so the old coding returns and the caller gets kEmsNoFit.
    if (result == kEmsNoFit) {
        data->coding = oldCoding;
        data->dataCodingScheme = oldDcs;
        Relayout(data);
    }
    return result;
}

uint8_t EmsNewConcatReference() {
    return DrawReference();
}
