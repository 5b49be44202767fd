/*
 * Creates folders and records, splits recipient lists and rewrites a message's EMS content as
 * plain text. The longest path is DecodeSmsRecordText: it reads the text with EmsMessageToText,
 * completes the line ends, turns the units back to network order and copies a newly built object
 * over the old one as its last step.
 */
#include "app/core/record_funcs.h"

#include "app/core/core_services.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"

#include <QtEndian>

#include <new>
#include <vector>

namespace {

// Only a failed allocation of the object itself is reported here; an exception thrown by T's
// constructor still reaches the caller.
template <class T>
T* NewOrReport(const char* failure) {
    T* made = new (std::nothrow) T;
    if (!made)
        ShowAppMessage(QString::fromLatin1(failure));
    return made;
}

constexpr char kFolderFailed[] = "Failed to create new folder!";

}  // namespace

FolderStore* NewSmsFolder() {
    return NewOrReport<FolderStore>(kFolderFailed);
}

FolderStore* NewContactFolder() {
    return NewOrReport<FolderStore>(kFolderFailed);
}

FolderStore* NewOtherFolder() {
    return NewOrReport<FolderStore>(kFolderFailed);
}

SMSMessage* NewSmsRecord() {
    return NewOrReport<SMSMessage>("Failed to create new message!");
}

PhoneBookItem* NewContactRecord() {
    return NewOrReport<PhoneBookItem>("Failed to create new phonebook item!");
}

void SplitRecipients(const QString& text, QStringList& list) {
    list.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The end of the text counts as a separator, so the last piece is added too, and testing
        // it first keeps text[i] in range. "a,;b" gives "a" at i = 1, nothing at i = 2 as the
        // piece is empty, and "b" at i = 4.
        if (i == text.size() || text[i] == u',' || text[i] == u';') {
            if (i > start)
                list.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
}

// With the number "0911,0922" the list gets both and the message keeps "0911"; the other
// recipients are then held only in list. A number made of separators alone stays as it is.
void ApplyRecipientsToSms(SMSMessage* message, QStringList& list) {
    if (!message)
        return;
    SplitRecipients(message->GetNumber(), list);
    if (!list.isEmpty())
        message->SetNumber(list.front());
}

// On a little-endian host 0x0041 becomes 0x4100; on a big-endian one the units stay as they are.
void SwapUtf16ByteOrder(uint16_t* units, int count) {
    if (!units || count < 1)
        return;
    for (int i = 0; i < count; ++i)
        units[i] = qToBigEndian(units[i]);
}

void SwapUtf16FromNetwork(uint16_t* units, int count) {
    if (!units || count < 1)
        return;
    for (int i = 0; i < count; ++i)
        units[i] = qFromBigEndian(units[i]);
}

void EmsMessageToText(const EmsData* ems, QString& text) {
    text.clear();
    if (!ems || !ems->text || ems->textLength < 2)
        return;
    // textLength counts bytes, so an odd last byte is left out: 5 bytes give 2 units.
    const int count = ems->textLength / 2;
    std::vector<uint16_t> units(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        units[static_cast<size_t>(i)] = qFromBigEndian<uint16_t>(ems->text + 2 * i);
    // The units as they stand: a leading U+FEFF or U+FFFE is text, not a
    // byte-order mark (QString::fromUtf16 would drop or honour one).
    text = QString(reinterpret_cast<const QChar*>(units.data()), count);
}

bool DecodeSmsRecordText(SMSMessage& message) {
    // The plain object replaces the content: a stored message's object,
    // made from its segments, becomes its own first.
    if (!message.fields().ems && message.fields().segmentsHoldEms)
        message.DecodeSegments();
    EmsData* current = message.GetEmsData();
    if (!current)
        return false;
    // Built apart from the message with the same coding, so each failure below leaves the current
    // content alone.
    EmsDataPtr plain = MakeEmsData(current->coding);
    if (!plain)
        return false;
    QString text;
    EmsMessageToText(current, text);
    if (!text.isEmpty()) {
        QString lines;
        for (qsizetype i = 0; i < text.size(); ++i) {
            lines += text[i];
            // Looks ahead in the source text so that only a lone carriage return gains a line
            // feed: "a\rb" becomes "a\r\nb", while "a\r\nb" stays the same.
            if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))
                lines += u'\n';
        }
        // Checked after the line feeds are added, since they can push the length past what the
        // uint16_t argument of EmsAddText holds.
        if (lines.size() > 0xFFFF)
            return false;
        std::vector<uint16_t> units(lines.utf16(), lines.utf16() + lines.size());
        SwapUtf16ByteOrder(units.data(), static_cast<int>(units.size()));
        if (EmsAddText(plain.get(), reinterpret_cast<const uint8_t*>(units.data()),
                       static_cast<uint16_t>(units.size()), nullptr) != kEmsOk)
            return false;
    }
    // Without any text, plain is still empty here, and the copy replaces the old content with
    // nothing.
    return EmsDataCopy(current, plain.get()) == kEmsOk;
}

// A pure bit test that changes neither argument: status 5 with mask 4 gives 4, status 1 with mask
// 4 gives 0.
int CopySmsHeaderLocked(const SMSMessage* message, const FolderStore* folder) {
    if (!message || !folder)
        return 0;
    const uint32_t mask = folder->GetAttr().b;  // GetAttr reads under the folder's mutex
    return message->GetStatus() & static_cast<int>(mask);
}
