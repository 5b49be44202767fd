/*
 * Wraps the EMS library's calls for the tests. A Message initialises the library if needed and
 * owns one record, which the other helpers take by pointer: Add and Unpack fill it, Text and
 * Objects read it back, and Pack turns it into segments. Text is held as two bytes a character,
 * high byte first.
 */
#include "ems_test_util.h"

#include <gtest/gtest.h>

namespace emstest {

void EnsureLibrary() {
    // A failed ASSERT_TRUE leaves just this function, so the Message constructor still goes on to
    // EmsDataInit and keeps its status for the test.
    const int32_t s = EmsLibInit();
    ASSERT_TRUE(s == kEmsOk || s == kEmsAlreadyInit) << s;
}

Message::Message(uint8_t coding) {
    EnsureLibrary();
    status_ = EmsDataInit(&data_, coding);
}

Message::~Message() {
    if (status_ == kEmsOk)
        EmsDataRelease(&data_);
}

QString Text(const EmsData* d) {
    QString out;
    // textLength is in bytes, so "ab" takes two rounds; testing i + 1 leaves out an odd last byte.
    for (int i = 0; i + 1 < d->textLength; i += 2)
        out.append(QChar(static_cast<char16_t>(d->text[i] << 8 | d->text[i + 1])));
    return out;
}

int32_t Add(EmsData* d, const QString& text, const EmsFormatRecord* format) {
    std::vector<uint8_t> be;
    for (const QChar c : text) {
        be.push_back(static_cast<uint8_t>(c.unicode() >> 8));
        be.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
    }
    // The count passed is in 16-bit units, half the number of bytes in be.
    return EmsAddText(d, be.empty() ? nullptr : be.data(), static_cast<uint16_t>(text.size()), format);
}

std::vector<std::string> Pack(EmsData* d, bool newReference, int32_t* status) {
    uint8_t buffers[kEmsMaxSegments][kEmsSegmentBytes] = {};
    uint8_t* pointers[kEmsMaxSegments];
    for (int i = 0; i < kEmsMaxSegments; ++i)
        pointers[i] = buffers[i];
    uint8_t lengths[kEmsMaxSegments] = {};
    uint8_t count = 0;
    const int32_t s = EmsPackSegments(d, newReference ? 1 : 0, &count, pointers, lengths);
    if (status)
        *status = s;
    std::vector<std::string> out;
    if (s != kEmsOk)
        return out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(reinterpret_cast<const char*>(buffers[i]), lengths[i]);
    return out;
}

int32_t Unpack(EmsData* d, const std::vector<std::string>& segments, bool header,
               const std::vector<bool>& missing) {
    std::vector<const uint8_t*> pointers;
    std::vector<uint8_t> lengths;
    for (size_t i = 0; i < segments.size(); ++i) {
        const bool absent = i < missing.size() && missing[i];
        // A missing segment gets a null pointer but keeps its place and its length.
        pointers.push_back(absent ? nullptr : reinterpret_cast<const uint8_t*>(segments[i].data()));
        lengths.push_back(static_cast<uint8_t>(segments[i].size()));
    }
    return EmsUnpackSegment(d, header ? 1 : 0, static_cast<uint8_t>(segments.size()), pointers.data(),
                            lengths.data());
}

std::vector<const EmsObject*> Objects(const EmsData* d) {
    std::vector<const EmsObject*> out;
    for (const EmsObject* o = d->firstObject; o; o = o->next)
        out.push_back(o);
    return out;
}

EmsFormatRecord Bold() {
    EmsFormatRecord f;
    f.bold = 1;
    return f;
}

}  // namespace emstest
