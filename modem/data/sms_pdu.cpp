/*
 * Turns the fields of a message into the upper-case hexadecimal PDU text that the modem commands
 * carry, and such text back into fields. On the way out, a builder gathers header and payload,
 * checks their length, takes the service centre and flags from the settings and writes the fields
 * in TPDU order. On the way in, the text becomes bytes, the message type picks a decoder, and a
 * scratch record is moved into the message once the whole PDU has been read. The builders write
 * back into the message, so GetSmscLength must follow the build whose PDU it measures. The message
 * reference counter is the one state shared between calls.
 */
#include "modem/data/sms_pdu.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/data/pdu_stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>

namespace {

// Holds the last number handed out, so the first is 1 and 255 is followed by 0.
std::atomic<uint8_t> g_messageReference{0};

// The value of each upper-case hexadecimal digit; -1 for any other character.
constexpr std::array<int8_t, 256> MakeHexValues() {
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
    return t;
}

constexpr std::array<int8_t, 256> kHexValue = MakeHexValues();

// The user data of one PDU: the header (without its length octet) and the
// payload, as septet codes for coding 0 and as bytes otherwise.
struct UserData {
    std::string header;
    std::string payload;
    // Header and payload together as TP-UDL counts them: septets for coding 0, octets otherwise.
    int udl = 0;
};

// Whether the message's single segment starts with a header: the EMS object
// says so; a message without one (a decoded message whose EMS object was not
// rebuilt) goes by its TP-UDHI.
bool SegmentHasHeader(const SmsFields& m) {
    return m.ems ? m.ems->headerNeeded != 0 : m.udhi != 0;
}

std::string Utf16BigEndian(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()) * 2);
    for (const QChar c : text) {
        out.push_back(static_cast<char>(c.unicode() >> 8));
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
    }
    return out;
}

QString Latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Takes the content from the segment when there is exactly one, else from the texts and
// userDataHeader. False for an unknown coding, a header longer than its segment, or user data that
// does not fit one PDU; nothing is split here.
bool PrepareUserData(SmsFields& m, UserData& ud) {
    if (m.coding != kCodingGsm7 && m.coding != kCoding8Bit && m.coding != kCodingUcs2)
        return false;
    if (m.segments.size() == 1) {
        const std::string_view seg = m.segments[0];
        std::string_view data = seg;
        if (SegmentHasHeader(m) && !seg.empty()) {
            // The segment's first byte is the header length without itself: 5 means bytes 1 to 5
            // are header and the data starts at byte 6.
            const size_t length = static_cast<uint8_t>(seg[0]);
            if (length + 1 > seg.size())
                return false;
            ud.header = seg.substr(1, length);
            data.remove_prefix(1 + length);
            m.userDataHeader = ud.header;
        }
        ud.payload = m.coding == kCodingGsm7 ? GsmEncodeText(SmsBytesToText(data)) : std::string(data);
    } else {
        ud.header = m.userDataHeader;
        if (m.coding == kCodingUcs2)
            ud.payload = Utf16BigEndian(m.wideText.isEmpty() ? Latin1(m.narrowText).left(256) : m.wideText);
        else if (m.coding == kCodingGsm7)
            ud.payload = GsmEncodeText(m.narrowText.empty() ? m.wideText : Latin1(m.narrowText));
        else
            ud.payload = m.narrowText;
    }
    const int l = static_cast<int>(ud.header.size());
    const int payload = static_cast<int>(ud.payload.size());
    if (m.coding == kCodingGsm7) {
        // The header and its length octet take 8 * l + 8 bits, rounded up to whole septets. With l
        // = 5 that is 48 bits, 54 / 7 = 7 septets, so a slice of 153 gives 160.
        ud.udl = (l > 0 ? (8 * l + 14) / 7 : 0) + payload;
        return ud.udl <= kMaxSeptets;
    }
    // With l = 5, a slice of 67 UTF-16 units gives 134 + 6 = 140 octets.
    ud.udl = payload + (l > 0 ? l + 1 : 0);
    return ud.udl <= kMaxOctets;
}

void WriteUserData(PduWriter& w, int coding, const UserData& ud) {
    w.WriteByte(static_cast<uint8_t>(ud.udl));
    // Septet positions count from the first octet after TP-UDL, so the mark is set before the
    // header and not after it.
    w.SetMark();
    if (!ud.header.empty()) {
        w.WriteByte(static_cast<uint8_t>(ud.header.size()));
        for (const char c : ud.header)
            w.WriteByte(static_cast<uint8_t>(c));
    }
    if (coding == kCodingGsm7) {
        w.WriteSeptets(ud.payload);
    } else {
        for (const char c : ud.payload)
            w.WriteByte(static_cast<uint8_t>(c));
    }
}

// Replaces the message's own service centre by the one in the settings; GetSmscLength later
// measures this value.
bool WriteServiceCentre(SmsFields& m, const SmsSettings& s, PduWriter& w) {
    m.smsc = SmsAddress{};
    m.smsc.Assign(s.smsc, kTonUnknown);
    return w.WriteSmscAddress(m.smsc);
}

std::string ReadBytes(PduWriter& r, int n) {
    std::string out(static_cast<size_t>(n), '\0');
    for (auto& c : out)
        c = static_cast<char>(r.ReadByte());
    return out;
}

// Reads TP-UDL and the user data into t (coding and TP-UDHI already read).
bool DecodeUserData(PduWriter& r, SmsFields& t) {
    const int udl = r.ReadByte();
    r.SetMark();
    int n = udl;
    std::string prefix;
    if (t.udhi) {
        const int l = r.ReadByte();
        // The header length comes from the PDU itself, so it is compared with the bytes left
        // before that many are read.
        if (r.Overrun() || static_cast<size_t>(l) > r.BytesLeft())
            return false;
        t.userDataHeader = ReadBytes(r, l);
        prefix = static_cast<char>(l) + t.userDataHeader;
        // TP-UDL includes the header, so its share comes off. With l = 5, 160 septets leave 160 -
        // 7 = 153, and 140 octets leave 134. A TP-UDL smaller than the header falls back to the
        // full count, which is cut to the remaining data below.
        n = t.coding == kCodingGsm7 ? udl - (8 * l + 14) / 7 : udl - l - 1;
        if (n < 0)
            n = udl;
    }
    if (r.Overrun())
        return false;
    std::string segment = prefix;
    if (t.coding == kCodingGsm7) {
        // Skips the fill bits after a header: 48 header bits are followed by one fill bit, and the
        // text starts at bit 49.
        r.AlignSeptet();
        // A PDU shorter than its TP-UDL claims yields the characters that are there instead of
        // failing.
        n = std::min<int>(n, static_cast<int>(r.BitsLeft() / 7));
        const QString text = GsmDecodeText(r.ReadSeptets(n));
        const std::string bytes = TextToSmsBytes(text);
        if (IsLatin1Text(text))
            t.narrowText = bytes;  // SMS bytes are Latin-1 for Latin-1 text
        else
            t.wideText = text;
        segment += bytes;
    } else {
        n = std::min<int>(n, static_cast<int>(r.BytesLeft()));
        const std::string bytes = ReadBytes(r, n);
        if (t.coding == kCodingUcs2) {
            // An odd last byte is left out of the text, and a zero unit ends it; the segment below
            // still gets every byte read.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) << 8 |
                                                         static_cast<uint8_t>(bytes[i + 1]));
                if (c == 0)
                    break;
                t.wideText.append(QChar(c));
            }
        } else {
            // 8-bit data as the builder wrote it: the bytes themselves.
            t.narrowText = bytes.substr(0, bytes.find('\0'));
        }
        segment += bytes;
    }
    // Length octet, header and data in one segment is the layout PrepareUserData takes apart, with
    // TP-UDHI telling whether the header is there.
    t.segments.assign(1, segment);
    return true;
}

// Moves what a decoder read into the message.
void Apply(SmsFields& t, SmsFields& m, bool submit) {
    m.narrowText = std::move(t.narrowText);
    m.wideText = std::move(t.wideText);
    m.userDataHeader = std::move(t.userDataHeader);
    m.smsc = std::move(t.smsc);
    m.peer = std::move(t.peer);
    m.timeStamp = t.timeStamp;
    m.secondStamp = t.secondStamp;
    m.mti = t.mti;
    m.srr = t.srr;
    m.udhi = t.udhi;
    m.rp = t.rp;
    m.pid = t.pid;
    m.coding = t.coding;
    m.segments = std::move(t.segments);
    if (submit) {
        m.rd = t.rd;
        m.vpf = t.vpf;
        m.mr = t.mr;
        m.vp = t.vp;
    } else {
        m.mms = t.mms;
    }
}

}  // namespace

// Maps a settings index to the one-octet relative period. Index 0 gives 11, which is (11 + 1) * 5
// = 60 minutes; index 5 gives 173, which is 173 - 166 = 7 days. An index outside the table gives
// 255, the longest period.
uint8_t ValidTimeToVp(int validTime) {
    static constexpr uint8_t kPeriods[] = {11, 71, 143, 167, 169, 173};
    if (validTime < 0 || validTime >= static_cast<int>(std::size(kPeriods)))
        return 255;
    return kPeriods[validTime];
}

uint8_t NextMessageReference() {
    return static_cast<uint8_t>(++g_messageReference);
}

void SetMessageReferenceForTests(uint8_t value) {
    g_messageReference = value;
}

int GetSmscLength(const SmsFields& m) {
    return SmscFieldLength(m.smsc);
}

bool BuildSubmitPdu(SmsFields& m, const SmsSettings& s, std::string& out) {
    out.clear();
    UserData ud;
    if (!PrepareUserData(m, ud))
        return false;
    // Taken after the content check, so a message refused for its length uses up no reference.
    m.mr = NextMessageReference();
    m.mti = 1;
    PduWriter w;
    if (!WriteServiceCentre(m, s, w))
        return false;
    if (m.vpf == 1)
        m.vpf = 0;  // the enhanced format is never sent
    m.srr = s.deliveryReport != 0;
    if (!ud.header.empty())
        m.udhi = 1;
    m.rp = s.replyPath != 0;
    // The first octet is filled from its lowest bit: type, rd, vpf, srr, header bit, rp. A SUBMIT
    // with vpf 2 and nothing else set is 1 + (2 << 3) = 0x11.
    w.WriteBits(1, 2);
    w.WriteBit(m.rd);
    w.WriteBits(static_cast<unsigned>(m.vpf), 2);
    w.WriteBit(m.srr);
    // The bit says whether this PDU carries a header, whatever the message
    // carried before.
    w.WriteBit(!ud.header.empty());
    w.WriteBit(m.rp);
    w.WriteByte(m.mr);
    if (!w.WriteAddress(m.peer))
        return false;
    w.WriteByte(m.pid);
    w.WriteByte(static_cast<uint8_t>(m.coding));
    m.vp = ValidTimeToVp(s.validTime);
    // The format bits written above promise this field's size: one octet for 2, a time stamp for
    // 3, nothing for 0. Writing anything else would shift the user data.
    if (m.vpf == 2)
        w.WriteByte(static_cast<uint8_t>(m.vp));
    else if (m.vpf == 3)
        w.WriteTimeStamp(m.secondStamp);
    WriteUserData(w, m.coding, ud);
    w.ToHex(out);
    return true;
}

bool BuildDeliverPdu(SmsFields& m, const SmsSettings& s, std::string& out) {
    out.clear();
    UserData ud;
    if (!PrepareUserData(m, ud))
        return false;
    m.mti = 0;
    PduWriter w;
    if (!WriteServiceCentre(m, s, w))
        return false;
    m.srr = s.deliveryReport != 0;
    if (!ud.header.empty())
        m.udhi = 1;
    m.rp = s.replyPath != 0;
    w.WriteBits(0, 2);
    w.WriteBit(m.mms);
    w.WriteBits(0, 2);  // TP-LP and the spare bit
    w.WriteBit(m.srr);
    w.WriteBit(!ud.header.empty());
    w.WriteBit(m.rp);
    if (!w.WriteAddress(m.peer))
        return false;
    w.WriteByte(m.pid);
    w.WriteByte(static_cast<uint8_t>(m.coding));
    // A DELIVER carries a time stamp where a SUBMIT has its validity period. The decoder sets
    // secondStamp to the received time, so a received message stored again keeps it.
    w.WriteTimeStamp(m.secondStamp);
    WriteUserData(w, m.coding, ud);
    w.ToHex(out);
    return true;
}

// Lower-case digits are refused. An odd digit count leaves the last low half zero: "07A" becomes
// 07 A0. out changes only on success.
bool HexToPduBytes(std::string_view hex, std::vector<uint8_t>& out) {
    if (hex.empty() || hex.size() > 2 * PduBitStream::kCapacity)
        return false;
    std::vector<uint8_t> bytes((hex.size() - 1) / 2 + 1, 0);
    for (size_t i = 0; i < hex.size(); ++i) {
        const int v = kHexValue[static_cast<uint8_t>(hex[i])];
        if (v < 0)
            return false;
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | (i % 2 ? v : v << 4));
    }
    out = std::move(bytes);
    return true;
}

bool DecodeSmsPdu(SmsFields& m, std::string_view hex) {
    std::vector<uint8_t> bytes;
    if (!HexToPduBytes(hex, bytes))
        return false;
    PduWriter r(bytes.data(), static_cast<int>(bytes.size()));
    // Read just to reach the type bits behind it; the chosen decoder starts again from the first
    // byte.
    r.ReadSmscAddress();
    switch (r.ReadBits(2)) {
    case 0:
        return DecodeDeliver(m, bytes.data(), static_cast<int>(bytes.size()));
    case 1:
        return DecodeSubmit(m, bytes.data(), static_cast<int>(bytes.size()));
    default:
        return false;  // status reports and commands are not decoded here
    }
}

bool DecodeDeliver(SmsFields& m, const uint8_t* bytes, int count) {
    // Everything is read into a scratch record, so a PDU that fails halfway leaves m as it was.
    SmsFields t{SmsFieldsUnstamped{}};
    PduWriter r(bytes, count);
    t.smsc = r.ReadSmscAddress();
    t.mti = r.ReadBits(2);
    t.mms = r.ReadBit();
    r.ReadBits(2);
    t.srr = r.ReadBit();
    t.udhi = r.ReadBit();
    t.rp = r.ReadBit();
    t.peer = r.ReadAddress();
    t.pid = r.ReadByte();
    t.coding = r.SmsCoding();
    t.timeStamp = r.ReadTimeStamp();
    t.secondStamp = t.timeStamp;
    if (r.Overrun() || !DecodeUserData(r, t))
        return false;
    Apply(t, m, false);
    return true;
}

bool DecodeSubmit(SmsFields& m, const uint8_t* bytes, int count) {
    SmsFields t{SmsFieldsUnstamped{}};
    PduWriter r(bytes, count);
    t.smsc = r.ReadSmscAddress();
    t.mti = r.ReadBits(2);
    t.rd = r.ReadBit();
    t.vpf = r.ReadBits(2);
    t.srr = r.ReadBit();
    t.udhi = r.ReadBit();
    t.rp = r.ReadBit();
    t.mr = r.ReadByte();
    t.peer = r.ReadAddress();
    t.pid = r.ReadByte();
    t.coding = r.SmsCoding();
    // A SUBMIT holds no sending time, so the time of decoding stands in.
    t.timeStamp.SetNow();
    t.secondStamp = t.timeStamp;
    // The period must be consumed in the size its format gives, even when unused, or the user data
    // would be read from the wrong place.
    if (t.vpf == 3) {
        t.secondStamp = r.ReadTimeStamp();
    } else if (t.vpf == 2) {
        t.vp = r.ReadByte();
    } else if (t.vpf == 1) {
        for (int i = 0; i < 7; ++i)
            r.ReadByte();  // enhanced format: not used
    }
    // One check covers all the reads above; values read past the end are dropped with t.
    if (r.Overrun() || !DecodeUserData(r, t))
        return false;
    Apply(t, m, true);
    return true;
}
