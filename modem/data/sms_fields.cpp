#include "modem/data/sms_fields.h"

#include "modem/link/debug_out.h"

#include <algorithm>
#include <mutex>
#include <new>

void EmsDataDeleter::operator()(EmsData* d) const {
    EmsDataRelease(d);
    delete d;
}

EmsDataPtr MakeEmsData(uint8_t coding, int32_t* status) {
    EmsDataPtr d(new (std::nothrow) EmsData);
    int32_t s = d ? EmsDataInit(d.get(), coding) : kEmsNoMemory;
    if (status)
        *status = s;
    if (s != kEmsOk) {
        delete d.release();  // never initialised: nothing to release
        return nullptr;
    }
    return d;
}

namespace {

// A deep copy of an EMS object, or null when there is none or no object can
// be made (every handle taken).
EmsData* CopyEms(const EmsData* src) {
    if (!src)
        return nullptr;
    int32_t status = 0;
    EmsDataPtr copy = MakeEmsData(src->coding, &status);
    if (copy && (status = EmsDataCopy(copy.get(), src)) == kEmsOk)
        return copy.release();
    DebugOutA("SMSMessage: EMS object not copied (status %d)\n", static_cast<int>(status));
    return nullptr;
}

}  // namespace

EmsDataPtr::EmsDataPtr(const EmsDataPtr& other) : unique_ptr(CopyEms(other.get())) {}

EmsDataPtr& EmsDataPtr::operator=(const EmsDataPtr& other) {
    if (this != &other)
        reset(CopyEms(other.get()));
    return *this;
}

namespace {

// An EMS object rebuilt from the segments; *complete tells whether it carries
// them all. Null when no object can be made (no handle, or a coding the
// library does not know).
EmsDataPtr EmsFromSegments(const SmsSegments& segments, int coding, uint8_t udhi, int32_t* status,
                           bool* complete) {
    constexpr size_t kMaxSegments = 255;
    EmsDataPtr ems = MakeEmsData(static_cast<uint8_t>(coding));
    if (!ems)
        return nullptr;
    ems->headerNeeded = udhi != 0;
    const size_t count = std::min(segments.size(), kMaxSegments);
    std::vector<const uint8_t*> pointers(count);
    std::vector<uint8_t> lengths(count);
    for (size_t i = 0; i < count; ++i) {
        pointers[i] = reinterpret_cast<const uint8_t*>(segments[i].data());
        lengths[i] = static_cast<uint8_t>(std::min<size_t>(segments[i].size(), kEmsSegmentBytes));
    }
    *status = EmsUnpackSegment(ems.get(), udhi ? 1 : 0, static_cast<uint8_t>(count), pointers.data(),
                               lengths.data());
    *complete = *status == kEmsOk && ems->layout->layoutStatus == kEmsOk && segments.size() <= kMaxSegments;
    return ems;
}

}  // namespace

struct EmsOnDemand::Held {
    EmsDataPtr object;
    SmsSegments source;  // what the object was made from
    int coding = 0;
    uint8_t udhi = 0;
    const EmsOnDemand* owner = nullptr;
    Held* older = nullptr;
    Held* newer = nullptr;
};

// The objects made on demand, oldest first, under one lock; the holders are
// records anywhere in the program, each unlinked when it goes.
struct EmsOnDemandList {
    using Held = EmsOnDemand::Held;
    std::mutex lock;
    Held* oldest = nullptr;
    Held* newest = nullptr;
    int count = 0;

    static EmsOnDemandList& Get() {
        // Never destroyed: records may outlive static destruction's order.
        static EmsOnDemandList* list = new EmsOnDemandList;
        return *list;
    }

    void Unlink(Held* h) {
        (h->older ? h->older->newer : oldest) = h->newer;
        (h->newer ? h->newer->older : newest) = h->older;
        h->older = h->newer = nullptr;
        --count;
    }
    void PushNewest(Held* h) {
        h->older = newest;
        h->newer = nullptr;
        (newest ? newest->newer : oldest) = h;
        newest = h;
        ++count;
    }
    // Drops a holder's object; the list lock is held.
    void Drop(const EmsOnDemand* owner) {
        Held* h = owner->held_;
        if (!h)
            return;
        Unlink(h);
        owner->held_ = nullptr;
        delete h;
    }
};

EmsOnDemand& EmsOnDemand::operator=(const EmsOnDemand& other) noexcept {
    if (this != &other)
        Release();
    return *this;
}

EmsOnDemand::~EmsOnDemand() {
    Release();
}

void EmsOnDemand::Release() const {
    EmsOnDemandList& list = EmsOnDemandList::Get();
    std::lock_guard<std::mutex> hold(list.lock);
    list.Drop(this);
}

EmsData* EmsOnDemand::Get(const SmsSegments& segments, int coding, uint8_t udhi) const {
    EmsOnDemandList& list = EmsOnDemandList::Get();
    std::lock_guard<std::mutex> hold(list.lock);
    if (Held* h = held_; h && h->coding == coding && h->udhi == udhi && h->source == segments) {
        list.Unlink(h);
        list.PushNewest(h);
        return h->object.get();
    }
    list.Drop(this);
    // Room first, so that the new object can take a released handle.
    while (list.count >= kLiveObjects)
        list.Drop(list.oldest->owner);
    int32_t status = 0;
    bool complete = false;
    EmsDataPtr made = EmsFromSegments(segments, coding, udhi, &status, &complete);
    if (!made) {
        DebugOutA("SMSMessage: no EMS object for a stored message\n");
        return nullptr;
    }
    auto* h = new Held{std::move(made), segments, coding, udhi, this};
    held_ = h;
    list.PushNewest(h);
    return h->object.get();
}

int EmsOnDemand::LiveCount() {
    EmsOnDemandList& list = EmsOnDemandList::Get();
    std::lock_guard<std::mutex> hold(list.lock);
    return list.count;
}

EmsData* SmsFields::EmsObject() const {
    if (ems)
        return ems.get();
    if (!segmentsHoldEms || segments.empty())
        return nullptr;
    return emsOnDemand.Get(segments, coding, udhi);
}

SmsFields::SmsFields() {
    timeStamp.SetNow();
    secondStamp = timeStamp;
}

bool SmsEncodeSegments(SmsFields& m, bool newReference) {
    EmsData* ems = m.EmsObject();
    if (!ems || ems->segmentCount > kEmsMaxSegments)
        return false;
    uint8_t buffers[kEmsMaxSegments][kEmsSegmentBytes] = {};
    uint8_t* pointers[kEmsMaxSegments];
    for (int i = 0; i < kEmsMaxSegments; ++i)
        pointers[i] = buffers[i];
    uint8_t lengths[kEmsMaxSegments] = {};
    uint8_t count = 0;
    if (EmsPackSegments(ems, newReference ? 1 : 0, &count, pointers, lengths) != kEmsOk)
        return false;
    const bool header = ems->headerNeeded != 0;
    uint32_t ends[kEmsMaxSegments] = {};
    std::string packed;
    for (int i = 0; i < count; ++i) {
        packed.append(reinterpret_cast<const char*>(buffers[i]), lengths[i]);
        ends[i] = static_cast<uint32_t>(packed.size());
    }
    m.segments = SmsSegments(std::span<const uint32_t>(ends, count), packed);
    // A stored message's segments go by its TP-UDHI: it follows the new ones.
    if (!m.ems)
        m.udhi = header ? 1 : 0;
    return true;
}

bool SmsDecodeSegments(SmsFields& m) {
    // Nothing to rebuild from: an empty object would stand in for the
    // message's text (sending it would send nothing), so none is made.
    if (m.segments.empty())
        return false;
    m.ems.reset();
    m.emsOnDemand.Release();
    int32_t status = 0;
    bool complete = false;
    EmsDataPtr ems = EmsFromSegments(m.segments, m.coding, m.udhi, &status, &complete);
    if (!ems)
        return false;  // no handle (or a coding the library does not know): keep the segments
    m.ems = std::move(ems);
    m.segmentsHoldEms = false;  // the object is the content now
    if (complete)
        m.segments.clear();
    return status == kEmsOk;
}
