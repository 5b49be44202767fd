/*
 * Decodes cell broadcast pages into text, joins pages, and works out the flags and type of an ETWS
 * warning. DecodePdu reads the page header, then decodes the content by its coding into narrowText
 * or wideText and leaves the other empty. GetTextA and GetTextW fall back from one text to the
 * other, and AppendPage reads the later page through them. The length given to SetPduLength (88 by
 * default) bounds the content, so it has to be set before DecodePdu runs.
 */
#include "modem/data/cb_message.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/data/pdu_stream.h"
#include "modem/data/sms_pdu.h"

#include <algorithm>

namespace {

constexpr int kPageHeaderBytes = 6;
constexpr size_t kMaxNarrowBytes = 1320;
constexpr qsizetype kMaxWideChars = 17085;
constexpr uint8_t kUcs2WithLanguage = 0x11;  // two octets of language, then UCS2

std::string ReadBytes(PduReader& r, int n) {
    // A negative count gives an empty string; DecodePdu relies on this when the page length is
    // below the header size.
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    for (auto& c : out)
        c = static_cast<char>(r.ReadByte());
    return out;
}

QString Ucs2UpToZero(const std::string& bytes) {
    QString out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The uint8_t casts keep a byte of 0x80 or more from being sign-extended into the high
        // half.
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) << 8 |
                                                 static_cast<uint8_t>(bytes[i + 1]));
        if (c == 0)
            break;
        out.append(QChar(c));
    }
    return out;
}

}  // namespace

CbMessage::CbMessage() {
    receiveTime.SetNow();
}

void CbMessage::FormatMessageId(QString& out) const {
    out = QString::asprintf("%4x", messageId);
}

void CbMessage::GetText(QString& out) const {
    // A GSM page that Latin-1 cannot hold still has coding 0, so its text is then taken from
    // wideText.
    if (coding == 0)
        out = narrowText.empty() && !wideText.isEmpty() ? wideText : QString::fromLatin1(narrowText.data(), static_cast<qsizetype>(narrowText.size()));
    else if (coding == 8)
        out = wideText;
}

void CbMessage::GetTextA(std::string& out) const {
    out = narrowText.empty() ? wideText.toLatin1().toStdString() : narrowText;
    if (out.size() > kMaxNarrowBytes)
        out.resize(kMaxNarrowBytes);
}

void CbMessage::GetTextW(QString& out) const {
    out = wideText.isEmpty() ? QString::fromLatin1(narrowText.data(), static_cast<qsizetype>(narrowText.size()))
                             : wideText;
    out.truncate(kMaxWideChars);
}

bool CbMessage::DecodePdu(std::string_view hex) {
    NoteRecordChange();
    std::vector<uint8_t> bytes;
    if (!HexToPduBytes(hex, bytes) || bytes.size() < kPageHeaderBytes)
        return false;
    PduReader r(bytes.data(), static_cast<int>(bytes.size()));
    r.Rewind();
    serialNumber = r.ReadWord();
    messageId = r.ReadWord();
    const uint8_t dcs = r.ReadByte();
    coding = CbsCodingOf(dcs);
    totalPages = r.ReadBits(4);
    pageNumber = r.ReadBits(4);
    r.SetMark();
    // Byte 4, the coding scheme, is left out, so the page parameter sits at index 4, where
    // ParsePageHeader looks for it.
    rawPageHeader = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), static_cast<char>(bytes[2]),
                     static_cast<char>(bytes[3]), static_cast<char>(bytes[5])};
    // The page's length as the report gave it, but never past the data.
    const int content = std::min<int>(pduLength, static_cast<int>(bytes.size())) - kPageHeaderBytes;
    narrowText.clear();
    wideText.clear();
    if (coding == 0) {
        // Septets are counted rounded down: 82 octets of content hold 82 * 8 / 7 = 93.
        QString text = GsmDecodeText(r.ReadSeptets(std::max(content, 0) * 8 / 7));
        // The last page is padded with carriage returns; on an earlier page
        // (filled whole) a closing one is the text's own line break.
        const bool lastPage = pageNumber >= totalPages;
        // Stopping at one character leaves a page of nothing but carriage returns with a single
        // one.
        while (lastPage && text.size() > 1 && text.endsWith(QChar('\r')))
            text.chop(1);
        if (IsLatin1Text(text))
            narrowText = text.toLatin1().toStdString();
        else
            wideText = text;
    } else if (coding == 8) {
        const int language = dcs == kUcs2WithLanguage ? 2 : 0;
        ReadBytes(r, std::min(language, content));
        // The language octets count towards the content: 82 octets with a language leave 80, or 40
        // characters.
        wideText = Ucs2UpToZero(ReadBytes(r, content - language));
    } else {
        const std::string data = ReadBytes(r, content);
        narrowText = data.substr(0, data.find('\0'));
    }
    return true;
}

bool CbMessage::ParsePageHeader(uint8_t out[6]) const {
    auto at = [this](size_t i) { return i < rawPageHeader.size() ? static_cast<uint8_t>(rawPageHeader[i]) : 0; };
    for (size_t i = 0; i < 4; ++i)
        out[i] = at(i);
    // The low half is the total and the high half the page number: 0x23 is page 2 of 3.
    out[4] = at(4) & 0x0F;
    out[5] = at(4) >> 4;
    return out[4] > 1;
}

bool CbMessage::AppendPage(const CbMessage& other) {
    NoteRecordChange();
    // A page whose text Latin-1 cannot hold (Greek capitals, the euro sign)
    // turns the joined text wide.
    if (!narrowText.empty() && !other.wideText.isEmpty() && !IsLatin1Text(other.wideText)) {
        wideText = QString::fromLatin1(narrowText.data(), static_cast<qsizetype>(narrowText.size()));
        narrowText.clear();
    }
    // Once widened above, narrowText is empty and the page takes the wide branch; so does a page
    // joined to a record without text.
    if (!narrowText.empty()) {
        std::string text;
        other.GetTextA(text);
        narrowText += text;
    } else {
        QString text;
        other.GetTextW(text);
        wideText += text;
    }
    return true;
}

EtwsMessage::EtwsMessage(uint16_t messageId, std::string firstText, uint16_t serialNumber, int warningValue,
                         std::string secondText)
    : firstText_(std::move(firstText)),
      messageId_(messageId),
      serialNumber_(serialNumber),
      secondText_(std::move(secondText)) {
    InterpretDcs(warningValue, serialNumber);
}

void EtwsMessage::InterpretDcs(int value, uint16_t serial) {
    popup_ = ((value & 0x80) || (serial & 0x1000)) ? 1 : 0;
    userAlert_ = ((value & 0x100) || (serial & 0x2000)) ? 1 : 0;
    // The type is the seven bits above the alert bit: 0x0580 gives type 2 with popup and alert
    // both set.
    const int type = (value & 0xFFFF) >> 9;
    warningType_ = type <= 4 ? type : 5;
}
