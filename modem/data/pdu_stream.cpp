#include "modem/data/pdu_stream.h"

#include "modem/data/gsm_alphabet.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Bits 3..2 of a general data coding octet.
int GeneralCoding(uint8_t dcs) {
    static constexpr int kByAlphabet[] = {kCodingGsm7, kCoding8Bit, kCodingUcs2, kCodingGsm7};
    return kByAlphabet[(dcs >> 2) & 3];
}

constexpr char kDialChars[] = "*#pw+";  // semi-octet values 0xA..0xE

uint8_t DialNibble(char c) {
    const char* p = std::strchr(kDialChars, c);
    if (c != '\0' && p)
        return static_cast<uint8_t>(0xA + (p - kDialChars));
    return static_cast<uint8_t>((c - '0') & 0x0F);
}

// Semi-octets 0xC and 0xD are a dial string's pause and wait, which no
// network routes: an address holding p or w is not a number but a name.
bool HoldsPauseOrWait(const std::string& text) {
    return text.find_first_of("pw") != std::string::npos;
}

// An alphanumeric address is held as SMS bytes, as coding-0 text is: the
// Greek capitals and the euro sign keep bytes of their own, so "ΔEH" and
// "ΣEH" stay two senders, and the extension table's characters travel
// as escape sequences.
std::string TextForSeptets(const std::string& smsBytes) {
    return GsmEncodeText(SmsBytesToText(smsBytes));
}

std::string TextFromSeptets(const std::string& codes) {
    return TextToSmsBytes(GsmDecodeText(codes));
}

// The digits of an international number read from a PDU never hold its
// prefix: a first semi-octet 0xE is a digit '+' of its own, so the prefix
// goes in front of it, and writing the address strips just that prefix.
std::string InternationalText(std::string text, int type) {
    if (type == kTonInternational)
        text.insert(text.begin(), '+');
    return text;
}

}  // namespace

int SmsCodingOf(uint8_t dcs) {
    const int group = dcs >> 4;
    if (group < 8)
        return GeneralCoding(dcs);  // 00xx and 01xx: general data coding
    if (group == 0xE)
        return kCodingUcs2;  // message waiting, UCS2
    if (group == 0xF)
        return (dcs & 0x04) ? kCoding8Bit : kCodingGsm7;
    return kCodingGsm7;
}

int CbsCodingOf(uint8_t dcs) {
    const int group = dcs >> 4;
    if (dcs == 0x11)
        return kCodingUcs2;
    if (group >= 4 && group <= 7)
        return GeneralCoding(dcs);
    if (group == 0xF)
        return (dcs & 0x04) ? kCoding8Bit : kCodingGsm7;
    return kCodingGsm7;
}

int AlphanumericAddressLength(int septets) {
    // Whole octets of packed text, counted in semi-octets; when the last
    // octet holds a single bit of the text (n mod 8 = 7) the octets would be
    // one short, so the exact semi-octet count is used instead.
    if (septets % 8 == 7)
        return (7 * septets + 3) / 4;
    return 2 * ((7 * septets + 6) / 8);
}

int SmscFieldLength(const SmsAddress& a) {
    std::string text = a.digits;
    if (a.type == kTonInternational && !text.empty() && text[0] == '+')
        text.erase(0, 1);
    if (text.empty())
        return 1;
    if (a.type == kTonAlphanumeric) {
        const int septets = static_cast<int>(TextForSeptets(text).size());
        return 2 + (7 * septets + 7) / 8;
    }
    return 2 + static_cast<int>((text.size() + 1) / 2);
}

PduBitStream::PduBitStream(const uint8_t* bytes, int count) {
    const size_t n = count <= 0 || !bytes ? 0 : std::min<size_t>(static_cast<size_t>(count), kCapacity);
    if (n)
        std::memcpy(buf_.data(), bytes, n);
    end_ = n;
}

void PduBitStream::Advance() {
    if (++bit_ == 8) {
        bit_ = 0;
        ++cursor_;
    }
}

uint8_t PduBitStream::ReadBit() {
    uint8_t b = 0;
    if (InData())
        b = (buf_[cursor_] >> bit_) & 1;
    else
        overrun_ = true;
    Advance();
    return b;
}

uint8_t PduBitStream::ReadBits(int n) {
    n = std::min(n, 8);
    if (n <= 0)
        return 0;
    // The bits lie in this byte and perhaps the next: both are read at once
    // while they are in the data; at the end of the data bit by bit, so that
    // a read past it marks the overrun.
    const size_t last = cursor_ + (bit_ + n - 1) / 8;
    if (last >= end_) {
        uint8_t v = 0;
        for (int i = 0; i < n; ++i)
            v = static_cast<uint8_t>(v | (ReadBit() << i));
        return v;
    }
    const unsigned window = buf_[cursor_] | static_cast<unsigned>(buf_[last]) << 8;
    const uint8_t v = static_cast<uint8_t>((window >> bit_) & ((1u << n) - 1));
    bit_ = static_cast<uint8_t>(bit_ + n);
    cursor_ += bit_ / 8;
    bit_ %= 8;
    return v;
}

void PduBitStream::Flush() {
    if (bit_ != 0) {
        bit_ = 0;
        ++cursor_;
    }
}

uint8_t PduBitStream::ReadByte() {
    Flush();
    uint8_t b = 0;
    if (InData())
        b = buf_[cursor_];
    else
        overrun_ = true;
    ++cursor_;
    return b;
}

void PduBitStream::SetMark() {
    Flush();
    mark_ = cursor_;
}

int PduBitStream::AlignSeptet() {
    while ((bit_ + 8 * (cursor_ - mark_)) % 7 != 0)
        Advance();
    return static_cast<int>((bit_ + 8 * (cursor_ - mark_)) / 7);
}

std::string PduBitStream::ReadSeptets(int n) {
    if (n < 1 || n > static_cast<int>(kCapacity))
        return {};
    AlignSeptet();
    std::string out(static_cast<size_t>(n), '\0');
    for (auto& c : out)
        c = static_cast<char>(ReadBits(7));
    return out;
}

size_t PduBitStream::BytesLeft() const {
    return cursor_ < end_ ? end_ - cursor_ : 0;
}

size_t PduBitStream::BitsLeft() const {
    return cursor_ < end_ ? 8 * (end_ - cursor_) - bit_ : 0;
}

void PduBitStream::Seek(size_t offset) {
    cursor_ = offset;
    bit_ = 0;
}

void PduWriter::WriteBit(int bit) {
    if (InData() && bit)
        buf_[cursor_] = static_cast<uint8_t>(buf_[cursor_] | (1u << bit_));
    Advance();
}

void PduWriter::WriteBits(unsigned value, int n) {
    const size_t last = n > 0 ? cursor_ + (bit_ + n - 1) / 8 : cursor_;
    if (n <= 0 || n > 8 || last >= end_) {
        // Past the end of the buffer the bits are dropped, one by one.
        for (int i = 0; i < n; ++i)
            WriteBit((value >> i) & 1);
        return;
    }
    // The bits go into this byte and perhaps the next, ORed in as WriteBit does.
    const unsigned bits = (value & ((1u << n) - 1)) << bit_;
    buf_[cursor_] = static_cast<uint8_t>(buf_[cursor_] | (bits & 0xFF));
    if (last != cursor_)
        buf_[last] = static_cast<uint8_t>(buf_[last] | (bits >> 8));
    bit_ = static_cast<uint8_t>(bit_ + n);
    cursor_ += bit_ / 8;
    bit_ %= 8;
}

void PduWriter::WriteByte(uint8_t b) {
    Flush();
    if (InData())
        buf_[cursor_] = b;
    ++cursor_;
}

void PduWriter::WriteSeptets(const std::string& codes) {
    AlignSeptet();
    for (const char c : codes)
        WriteBits(static_cast<uint8_t>(c) & 0x7F, 7);
}

void PduWriter::WriteDialDigits(const std::string& text) {
    Flush();
    for (const char c : text) {
        const uint8_t v = DialNibble(c);
        if (bit_ == 0) {
            if (InData())
                buf_[cursor_] = v;
            bit_ = 4;
        } else {
            if (InData())
                buf_[cursor_] = static_cast<uint8_t>(buf_[cursor_] | (v << 4));
            bit_ = 0;
            ++cursor_;
        }
    }
    if (bit_ != 0) {
        if (InData())
            buf_[cursor_] = static_cast<uint8_t>(buf_[cursor_] | 0xF0);
        bit_ = 0;
        ++cursor_;
    }
}

void PduWriter::WriteSemiOctets(const std::string& digits) {
    WriteDialDigits(digits);
}

void PduWriter::WriteDecimal(int value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    WriteSemiOctets(s);
}

void PduWriter::WriteTimeStamp(const SmsTimeStamp& t) {
    for (const int field : {int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute), int(t.second)})
        WriteDecimal(field % 100, 2);
    WriteDecimal((t.zoneOffset / 15) % 80, 2);
    if (t.zoneSign == 0 && cursor_ >= 1 && cursor_ - 1 < end_)
        buf_[cursor_ - 1] = static_cast<uint8_t>(buf_[cursor_ - 1] | 0x08);
}

bool PduWriter::WriteAddress(const SmsAddress& a) {
    const bool alpha = a.type == kTonAlphanumeric || HoldsPauseOrWait(a.digits);
    std::string text = a.digits;
    if (!alpha && a.type == kTonInternational && !text.empty() && text[0] == '+')
        text.erase(0, 1);
    const std::string septets = alpha ? TextForSeptets(text) : std::string();
    const int length = alpha ? AlphanumericAddressLength(static_cast<int>(septets.size()))
                             : static_cast<int>(text.size());
    if (length > kMaxAddressLength)
        return false;
    WriteByte(static_cast<uint8_t>(length));
    WriteBits(static_cast<unsigned>(a.plan), 4);
    WriteBits(static_cast<unsigned>(alpha ? int{kTonAlphanumeric} : a.type), 3);
    WriteBit(1);
    if (text.empty())
        return true;
    if (alpha) {
        SetMark();
        WriteSeptets(septets);
        Flush();
    } else {
        WriteDialDigits(text);
    }
    return true;
}

bool PduWriter::WriteSmscAddress(const SmsAddress& a) {
    std::string text = a.digits;
    if (a.type == kTonInternational && !text.empty() && text[0] == '+')
        text.erase(0, 1);
    if (text.empty()) {
        WriteByte(0);
        return true;
    }
    const int octets = SmscFieldLength(a) - 1;
    if (octets > kMaxAddressLength)
        return false;
    WriteByte(static_cast<uint8_t>(octets));
    WriteBits(static_cast<unsigned>(a.plan), 4);
    WriteBits(static_cast<unsigned>(a.type), 3);
    WriteBit(1);
    if (a.type == kTonAlphanumeric) {
        // Septets counted from the start of the address text.
        SetMark();
        WriteSeptets(TextForSeptets(text));
        Flush();
    } else {
        WriteDialDigits(text);
    }
    return true;
}

size_t PduWriter::GetLength() {
    Flush();
    return std::min(cursor_, end_);
}

void PduWriter::ToHex(std::string& out) {
    const size_t n = GetLength();
    out.clear();
    out.reserve(2 * n);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kHex[buf_[i] >> 4]);
        out.push_back(kHex[buf_[i] & 0xF]);
    }
}

std::string PduWriter::ReadDialDigits(int n) {
    Flush();
    std::string out;
    for (int i = 0; i < n; ++i) {
        const bool high = bit_ == 4;
        const uint8_t v = ReadBits(4);
        if (v >= 0xA && v <= 0xE)
            out.push_back(kDialChars[v - 0xA]);
        else if (!(high && v == 0xF))
            out.push_back(static_cast<char>('0' + v));
    }
    Flush();
    return out;
}

int PduWriter::ReadDecimal(int n) {
    int number = 0;
    for (int i = 0; i < n; ++i) {
        const bool high = bit_ == 4;
        const uint8_t v = ReadBits(4);
        if (!(high && v == 0xF))
            number = number * 10 + v;
    }
    return number;
}

void PduWriter::ReadZone(uint16_t& minutes, uint8_t& sign) {
    Flush();
    const uint8_t low = ReadBits(4);
    const uint8_t high = ReadBits(4);
    sign = (low & 0x08) ? 0 : 1;
    minutes = static_cast<uint16_t>(((low & 0x07) * 10 + high) * 15);
    Flush();
}

SmsTimeStamp PduWriter::ReadTimeStamp() {
    Flush();
    SmsTimeStamp t;
    t.year = static_cast<uint16_t>(ReadDecimal(2));
    t.month = static_cast<uint8_t>(ReadDecimal(2));
    t.day = static_cast<uint8_t>(ReadDecimal(2));
    t.hour = static_cast<uint8_t>(ReadDecimal(2));
    t.minute = static_cast<uint8_t>(ReadDecimal(2));
    t.second = static_cast<uint8_t>(ReadDecimal(2));
    ReadZone(t.zoneOffset, t.zoneSign);
    return t;
}

SmsAddress PduWriter::ReadAddress() {
    Flush();
    const int n = ReadByte();
    SmsAddress a;
    a.plan = ReadBits(4);
    const int type = ReadBits(3);
    ReadBit();
    const size_t start = cursor_;
    const int octets = (n + 1) / 2;
    std::string text;
    if (static_cast<size_t>(octets) > BytesLeft()) {
        overrun_ = true;
    } else if (type == kTonAlphanumeric) {
        SetMark();
        text = TextFromSeptets(ReadSeptets(4 * n / 7));
    } else {
        text = ReadDialDigits(n);
    }
    // The field's own length decides where the next field starts.
    Seek(start + static_cast<size_t>(octets));
    if (type == kTonAlphanumeric) {
        // A sender's name keeps its blanks ("My Bank"); Assign would drop them.
        a.type = type;
        a.digits = text;
    } else {
        a.Assign(InternationalText(text, type), type);
    }
    return a;
}

SmsAddress PduWriter::ReadSmscAddress() {
    Flush();
    const int n = ReadByte();
    SmsAddress a;
    if (n == 0)
        return a;
    a.plan = ReadBits(4);
    const int type = ReadBits(3);
    ReadBit();
    const size_t start = cursor_;
    std::string text;
    if (static_cast<size_t>(n - 1) > BytesLeft()) {
        overrun_ = true;
    } else if (type == kTonAlphanumeric) {
        SetMark();
        text = TextFromSeptets(ReadSeptets(8 * (n - 1) / 7));
    } else {
        text = ReadDialDigits(2 * (n - 1));
    }
    Seek(start + static_cast<size_t>(n - 1));
    a.Assign(InternationalText(text, type), type);
    return a;
}

int PduWriter::SmsCoding() {
    return SmsCodingOf(ReadByte());
}

void PduReader::Rewind() {
    cursor_ = 0;
    bit_ = 0;
    overrun_ = false;
}

uint16_t PduReader::ReadWord() {
    const uint8_t high = ReadByte();
    const uint8_t low = ReadByte();
    return static_cast<uint16_t>(high << 8 | low);
}

int PduReader::CbsCoding() {
    return CbsCodingOf(ReadByte());
}
