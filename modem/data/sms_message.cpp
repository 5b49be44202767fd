// The message object's copying, accessors and content functions, and the
// split of a long text into PDU slices.

#include "modem/data/sms_message.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/data/pdu_stream.h"
#include "modem/data/sms_pdu.h"
#include "modem/link/base_services.h"
#include "platform/latin1.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr size_t kNarrowTextMax = 1600;
constexpr qsizetype kWideTextMax = 17085;

struct PartLimits {
    int single;  // what one PDU without a header holds
    int slice;   // what one part of a concatenated message holds
};

// Units one character takes: septets for coding 0, UTF-16 units for coding 8.
int CharUnits(int coding, char16_t c) {
    return coding == kCodingGsm7 ? GsmCharSeptets(c) : 1;
}

bool IsConcatElement(uint8_t id, uint8_t length) {
    return (id == 0 && length == 3) || (id == 8 && length == 4);
}

}  // namespace

bool SmsSplitText(const QString& text, int coding, std::vector<QString>& parts) {
    parts.clear();
    PartLimits limits;
    if (coding == kCodingGsm7)
        limits = {kMaxSeptets, 153};
    else if (coding == kCodingUcs2)
        limits = {70, 67};
    else
        return false;
    int total = 0;
    for (const QChar c : text)
        total += CharUnits(coding, c.unicode());
    if (total <= limits.single) {
        parts.push_back(text);
        return true;
    }
    qsizetype start = 0;
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character: it goes into a slice whole.
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        int cost = 0;
        for (qsizetype k = 0; k < width; ++k)
            cost += CharUnits(coding, text[i + k].unicode());
        if (used + cost > limits.slice) {
            parts.push_back(text.mid(start, i - start));
            start = i;
            used = 0;
            if (static_cast<int>(parts.size()) >= kSmsMaxParts) {
                parts.clear();
                return false;
            }
        }
        used += cost;
        i += width;
    }
    parts.push_back(text.mid(start));
    return true;
}

SmsRecordId::SmsRecordId() {
    // Messages are made on the agent's thread too (working copies).
    static std::atomic<uint64_t> next{1};
    value_ = next.fetch_add(1, std::memory_order_relaxed);
}

SMSMessage::SMSMessage() = default;

SMSMessage::SMSMessage(const SmsTimeStamp& stamps) : m_(SmsFieldsUnstamped{}) {
    m_.timeStamp = stamps;
    m_.secondStamp = stamps;
}

SMSMessage::~SMSMessage() = default;

int SMSMessage::GetStatIndex() const {
    switch (m_.status) {
    case kSmsReceivedUnread:
        return 0;
    case kSmsReceivedRead:
        return 1;
    case kSmsStoredSent:
        return 3;
    case kSmsStat4:
        return 4;
    default:
        return 2;
    }
}

void SMSMessage::SetStatIndex(int stat) {
    NoteRecordChange();
    static constexpr int kStatusOfStat[] = {kSmsReceivedUnread, kSmsReceivedRead, kSmsStoredUnsent,
                                            kSmsStoredSent, kSmsStat4};
    m_.status = stat >= 1 && stat <= 4 ? kStatusOfStat[stat] : kSmsReceivedUnread;
}

QString SMSMessage::GetRatText() const {
    // One shared text per value: a list of thousands of messages shows one
    // per row.
    static const QString texts[] = {QStringLiteral("2G"), QStringLiteral("3G"), QStringLiteral("4G"),
                                    QStringLiteral("N/A")};
    const QLatin1StringView text(RatText(m_.accessTechnology));
    for (const QString& shared : texts) {
        if (shared == text)
            return shared;
    }
    return QString(text);
}

QString SMSMessage::GetNumber() const {
    // A sender's name read from a PDU is held as SMS bytes (its Greek capitals too).
    if (m_.peer.type == kTonAlphanumeric)
        return SmsBytesToText(m_.peer.digits);
    return twl::AnsiToQString(m_.peer.Digits());
}

void SMSMessage::SetNumber(const QString& number) {
    NoteRecordChange();
    m_.peer.Assign(NarrowCString(number), kTonUnknown);
}

void SMSMessage::GetTextA(std::string& out) const {
    if (!m_.narrowText.empty()) {
        out = m_.narrowText;
        return;
    }
    out = twl::QStringToAnsi(m_.wideText);
    if (out.size() > kNarrowTextMax)
        out.resize(kNarrowTextMax);
}

void SMSMessage::GetTextW(QString& out) const {
    out = !m_.wideText.isEmpty() ? m_.wideText : twl::AnsiToQString(m_.narrowText).left(kWideTextMax);
}

void SMSMessage::SetTextA(std::string_view text) {
    NoteRecordChange();
    m_.narrowText.assign(text);
    m_.wideText.clear();
}

void SMSMessage::SetTextW(const QString& text, int asWide) {
    NoteRecordChange();
    if (asWide == 1) {
        m_.wideText = text;
        m_.narrowText.clear();
        m_.coding = kCodingUcs2;
        return;
    }
    if (m_.coding == kCodingGsm7 && GsmTextNeedsWide(text)) {
        // Characters the alphabet sends but 8-bit text would turn into '?'.
        m_.wideText = text.left(kWideTextMax);
        m_.narrowText.clear();
        return;
    }
    m_.narrowText = twl::QStringToAnsi(text);
    if (m_.narrowText.size() > kNarrowTextMax)
        m_.narrowText.resize(kNarrowTextMax);
    m_.wideText.clear();
}

void SMSMessage::AttachEms(EmsData* ems) {
    NoteRecordChange();
    m_.ems.reset(ems);
    m_.emsOnDemand.Release();
    if (m_.segmentsHoldEms) {
        m_.segments.clear();
        m_.segmentsHoldEms = false;
    }
    if (ems)
        m_.coding = ems->coding;
}

bool SMSMessage::EncodeSegments() {
    NoteRecordChange();
    return SmsEncodeSegments(m_);
}

bool SMSMessage::DecodeSegments() {
    NoteRecordChange();
    return SmsDecodeSegments(m_);
}

bool SMSMessage::GetConcatInfo(std::array<uint8_t, 4>& out) const {
    out = {};
    const std::string& h = m_.userDataHeader;
    if (h.size() < 5)
        return false;
    auto at = [&h](size_t i) { return static_cast<uint8_t>(h[i]); };
    for (size_t i = 0; i + 2 <= h.size();) {
        const uint8_t id = at(i);
        const uint8_t length = at(i + 1);
        const size_t data = i + 2;
        if (data + length > h.size())
            break;  // a truncated element ends the header
        std::array<uint8_t, 4> info{};
        if (id == 0 && length == 3)
            info = {at(data), static_cast<uint8_t>(GetStatIndex() == 1 ? 1 : 2), at(data + 1), at(data + 2)};
        else if (id == 8 && length == 4)
            info = {at(data), at(data + 1), at(data + 2), at(data + 3)};
        if (IsConcatElement(id, length) && info[2] != 0 && info[3] != 0 && info[3] <= info[2]) {
            out = info;
            return true;
        }
        i = data + length;
    }
    return false;
}

bool SMSMessage::AppendPart(const SMSMessage& part) {
    NoteRecordChange();
    if (part.m_.storageIndexes.empty())
        return false;
    // A part the network delivered twice holds the locations of both copies.
    m_.storageIndexes.insert(m_.storageIndexes.end(), part.m_.storageIndexes.begin(), part.m_.storageIndexes.end());
    if (!part.m_.segments.empty())
        m_.segments.push_back(part.m_.segments.front());
    if (!m_.narrowText.empty() && part.m_.wideText.isEmpty()) {
        m_.narrowText += part.m_.narrowText;
    } else if (!m_.narrowText.empty()) {
        // A part whose text only the wide form holds makes the message wide.
        m_.wideText = twl::AnsiToQString(m_.narrowText) + part.m_.wideText;
        m_.narrowText.clear();
    } else {
        QString text;
        part.GetTextW(text);
        m_.wideText += text;
    }
    return true;
}

void SMSMessage::SetConcatHeader(const uint8_t* element, int count) {
    NoteRecordChange();
    if (!element || count <= 0)
        return;
    const std::string& h = m_.userDataHeader;
    std::string kept;
    for (size_t i = 0; i + 2 <= h.size();) {
        const uint8_t id = static_cast<uint8_t>(h[i]);
        const uint8_t length = static_cast<uint8_t>(h[i + 1]);
        const size_t end = i + 2 + length;
        if (end > h.size())
            break;  // a truncated element is dropped with whatever follows
        if (!IsConcatElement(id, length))
            kept.append(h, i, end - i);
        i = end;
    }
    std::string header(reinterpret_cast<const char*>(element), static_cast<size_t>(count));
    m_.userDataHeader = header + kept;
}

QString SMSMessage::TextForCoding() const {
    if (m_.coding == kCodingUcs2) {
        QString text;
        GetTextW(text);
        return text;
    }
    // Coding-0 text that Latin-1 cannot hold lives in the wide text; the
    // narrow form would turn it into '?'.
    return !m_.narrowText.empty() ? twl::AnsiToQString(m_.narrowText) : m_.wideText;
}

void SMSMessage::SetSliceText(const QString& slice) {
    if (m_.coding == kCodingUcs2 || !IsLatin1Text(slice)) {
        m_.wideText = slice;
        m_.narrowText.clear();
    } else {
        SetTextA(twl::QStringToAnsi(slice));
    }
}

SMSMessage SMSMessage::WorkingCopy() const {
    SMSMessage copy(*this);
    // Each part carries its slice as text and only its own header.
    copy.m_.segments.clear();
    copy.m_.userDataHeader.clear();
    copy.m_.udhi = 0;
    return copy;
}

void SMSMessage::SetPartHeader(uint8_t reference, int count, int seq) {
    const uint8_t element[] = {0, 3, reference, static_cast<uint8_t>(count), static_cast<uint8_t>(seq)};
    SetConcatHeader(element, static_cast<int>(sizeof element));
}
