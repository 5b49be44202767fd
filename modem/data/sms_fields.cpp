#include "modem/data/sms_fields.h"

#include "modem/link/debug_out.h"

#include <algorithm>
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

SmsFields::SmsFields() {
    timeStamp.SetNow();
    secondStamp = timeStamp;
}

bool SmsEncodeSegments(SmsFields& m) {
    if (!m.ems || m.ems->segmentCount > kEmsMaxSegments)
        return false;
    uint8_t buffers[kEmsMaxSegments][kEmsSegmentBytes] = {};
    uint8_t* pointers[kEmsMaxSegments];
    for (int i = 0; i < kEmsMaxSegments; ++i)
        pointers[i] = buffers[i];
    uint8_t lengths[kEmsMaxSegments] = {};
    uint8_t count = 0;
    if (EmsPackSegments(m.ems.get(), 1, &count, pointers, lengths) != kEmsOk)
        return false;
    m.segments.clear();
    for (int i = 0; i < count; ++i)
        m.segments.emplace_back(reinterpret_cast<const char*>(buffers[i]), lengths[i]);
    return true;
}

bool SmsDecodeSegments(SmsFields& m) {
    constexpr size_t kMaxSegments = 255;
    // Nothing to rebuild from: an empty object would stand in for the
    // message's text (sending it would send nothing), so none is made.
    if (m.segments.empty())
        return false;
    m.ems.reset();
    EmsDataPtr ems = MakeEmsData(static_cast<uint8_t>(m.coding));
    if (!ems)
        return false;  // no handle (or a coding the library does not know): keep the segments
    ems->headerNeeded = m.udhi != 0;
    const size_t count = std::min(m.segments.size(), kMaxSegments);
    std::vector<const uint8_t*> pointers(count);
    std::vector<uint8_t> lengths(count);
    for (size_t i = 0; i < count; ++i) {
        pointers[i] = reinterpret_cast<const uint8_t*>(m.segments[i].data());
        lengths[i] = static_cast<uint8_t>(std::min<size_t>(m.segments[i].size(), kEmsSegmentBytes));
    }
    const int32_t s = EmsUnpackSegment(ems.get(), m.udhi ? 1 : 0, static_cast<uint8_t>(count),
                                       pointers.data(), lengths.data());
    const bool complete = s == kEmsOk && ems->layout->layoutStatus == kEmsOk &&
                          m.segments.size() <= kMaxSegments;
    m.ems = std::move(ems);
    if (complete)
        m.segments.clear();
    return s == kEmsOk;
}
