#pragma once
// Bit streams over one 512-byte PDU buffer (3GPP TS 23.040 / 23.041 packing).
//
// Bits are read and written from bit 0 of a byte upward, which is the septet
// packing of 3GPP TS 23.038. Reading past the data yields zero bits and marks
// the stream overrun (callers that must not invent data check it, or bound
// their counts by BytesLeft); writing past the buffer is dropped. No operation
// allocates, apart from the strings the text readers return.

#include "modem/data/sms_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Message codings of the whole message layer.
enum SmsCoding : int { kCodingGsm7 = 0, kCoding8Bit = 4, kCodingUcs2 = 8 };

// The coding of an SMS data coding scheme octet (3GPP TS 23.038, clause 4).
int SmsCodingOf(uint8_t dcs);
// The coding of a cell broadcast data coding scheme octet (clause 5). DCS 0x11
// (UCS2 preceded by a two-octet language) is UCS2.
int CbsCodingOf(uint8_t dcs);

class PduBitStream {
public:
    static constexpr size_t kCapacity = 512;

    // An empty stream: every byte zero, the end at the buffer's end.
    PduBitStream() = default;
    // A stream over a copy of at most 512 bytes (a negative count copies none).
    PduBitStream(const uint8_t* bytes, int count);

    uint8_t ReadBit();
    uint8_t ReadBits(int n);  // n <= 8; the first bit read is bit 0
    uint8_t ReadByte();       // Flush, then the byte at the cursor
    void Flush();             // to the next byte boundary when within a byte
    void SetMark();           // Flush, then the septet mark is here
    // Advances over bits until the distance from the mark is a whole number of
    // septets; returns that distance in septets.
    int AlignSeptet();
    // AlignSeptet, then n septets as codes (one per byte); empty for n < 1 or n > 512.
    std::string ReadSeptets(int n);

    size_t Offset() const { return cursor_; }
    int BitIndex() const { return bit_; }
    // Whole bytes from the cursor to the end of the data (0 once past it).
    size_t BytesLeft() const;
    // Bits from the cursor to the end of the data.
    size_t BitsLeft() const;
    // True once a read went past the end of the data.
    bool Overrun() const { return overrun_; }
    // Moves the cursor to a byte offset (bit index 0).
    void Seek(size_t offset);

protected:
    void Advance();
    bool InData() const { return cursor_ < end_; }

    std::array<uint8_t, kCapacity> buf_{};
    size_t cursor_ = 0;
    size_t end_ = kCapacity;
    size_t mark_ = 0;
    uint8_t bit_ = 0;
    bool overrun_ = false;
};

// Builds SMS PDUs; also carries the readers of the SMS decoders.
class PduWriter : public PduBitStream {
public:
    using PduBitStream::PduBitStream;

    void WriteBit(int bit);
    void WriteBits(unsigned value, int n);
    void WriteByte(uint8_t b);
    // AlignSeptet, then the seven low bits of each code.
    void WriteSeptets(const std::string& codes);
    // Decimal digits as swapped semi-octets, 0xF filling an odd last nibble.
    void WriteSemiOctets(const std::string& digits);
    // As WriteSemiOctets with the dial characters * # p w + as 0xA..0xE.
    void WriteDialDigits(const std::string& text);
    void WriteDecimal(int value, int width);
    // The 7-octet time stamp; each field is written modulo 100, so a year
    // counted from 1900 still takes its two digits.
    void WriteTimeStamp(const SmsTimeStamp& t);
    // The address field; one that holds p or w (which would be the pause
    // and wait semi-octets) is written as an alphanumeric name. False, with nothing written, when its length
    // (semi-octets of the address, octets of the service centre's) does not
    // fit the one-octet length field.
    bool WriteAddress(const SmsAddress& a);
    bool WriteSmscAddress(const SmsAddress& a);

    size_t GetLength();           // Flush; bytes from the start to the cursor
    void ToHex(std::string& out); // Flush; "%02X" per byte

    std::string ReadDialDigits(int n);
    int ReadDecimal(int n);
    void ReadZone(uint16_t& minutes, uint8_t& sign);
    SmsTimeStamp ReadTimeStamp();
    // The address with the plan and type read; digits as SmsAddress::Assign
    // gives them, except that an alphanumeric name is kept as it stands.
    SmsAddress ReadAddress();
    SmsAddress ReadSmscAddress();
    int SmsCoding();  // reads the DCS octet
};

// Reads cell broadcast pages.
class PduReader : public PduBitStream {
public:
    using PduBitStream::PduBitStream;

    void Rewind();
    uint16_t ReadWord();  // high byte first
    int CbsCoding();      // reads the DCS octet
};

// The largest value of an address-length octet.
constexpr int kMaxAddressLength = 255;

// The address-length octet of an alphanumeric address of n septets: the
// semi-octets its packed text fills.
int AlphanumericAddressLength(int septets);

// Bytes the service-centre address field takes at the head of a PDU.
int SmscFieldLength(const SmsAddress& a);
