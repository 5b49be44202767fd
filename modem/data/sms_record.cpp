#include "modem/data/sms_record.h"

#include "modem/link/cstring_io.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using twl::ReadU16;
using twl::ReadU32;
using twl::ReadU8;
using twl::WriteU16;
using twl::WriteU32;
using twl::WriteU8;

template <class Out>
void WriteNarrow(Out& out, const std::string& s) {
    WriteU32(out, static_cast<uint32_t>(s.size() + 1));
    twl::WriteBytes(out, s.c_str(), s.size() + 1);
}

// The counted bytes, terminator included, as a view (of scratch for a stream).
template <class In>
bool ReadCounted(In& in, std::string& scratch, std::string_view& bytes) {
    uint32_t n = 0;
    return ReadU32(in, n) && twl::ReadView(in, n, scratch, bytes);
}

template <class In>
bool ReadNarrow(In& in, std::string& s) {
    std::string scratch;
    std::string_view bytes;
    if (!ReadCounted(in, scratch, bytes))
        return false;
    twl::AssignBytes(s, bytes.substr(0, bytes.find('\0')));
    return true;
}

// The user-data header: binary, its stored count one more than its bytes.
template <class In>
bool ReadHeader(In& in, std::string& s) {
    std::string scratch;
    std::string_view bytes;
    if (!ReadCounted(in, scratch, bytes))
        return false;
    if (!bytes.empty())
        bytes.remove_suffix(1);
    twl::AssignBytes(s, bytes);
    return true;
}

template <class In>
bool ReadInt(In& in, int& field) {
    uint32_t v = 0;
    if (!ReadU32(in, v))
        return false;
    field = static_cast<int32_t>(v);
    return true;
}

template <class In>
bool ReadSegments(In& in, SmsSegments& segments) {
    uint32_t count = 0;
    if (!ReadU32(in, count))
        return false;
    if (count > kMaxStoredSegments) {
        twl::Fail(in);
        return false;
    }
    // Gathered here and made into the list at once (one allocation for it);
    // one segment, what most messages hold, goes straight from the view.
    std::string bytes;
    std::vector<uint32_t> ends;
    std::string scratch;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        std::string_view view;
        if (!ReadU32(in, length))
            return false;
        if (length > kMaxStoredSegmentBytes) {
            twl::Fail(in);
            return false;
        }
        if (!twl::ReadView(in, length, scratch, view))
            return false;
        if (count == 1) {
            segments = SmsSegments{view};
            return true;
        }
        bytes.append(view);
        ends.push_back(static_cast<uint32_t>(bytes.size()));
    }
    segments = SmsSegments(ends, bytes);
    return true;
}

template <class Out>
Out& WriteSmsRecordTo(Out& out, SmsFields& m) {
    if (!out)
        return out;
    WriteNarrow(out, m.narrowText);
    WriteCString(out, m.wideText);
    WriteNarrow(out, m.userDataHeader);
    WriteCString(out, m.storage);
    for (const int v : {m.status, m.sendResult, m.pendingOp, m.userTag})
        WriteU32(out, static_cast<uint32_t>(v));
    WriteSmsAddress(out, m.smsc);
    WriteSmsAddress(out, m.peer);
    WriteSmsTimeStamp(out, m.timeStamp);
    WriteSmsTimeStamp(out, m.secondStamp);
    WriteU32(out, static_cast<uint32_t>(m.mti));
    for (const uint8_t v : {m.rd, m.rp, m.srr, m.mr, m.pid})
        WriteU8(out, v);
    WriteU32(out, static_cast<uint32_t>(m.vpf));
    WriteU32(out, static_cast<uint32_t>(m.coding));
    WriteU16(out, m.vp);
    WriteU8(out, m.mms);
    // Packed under the object's last reference: a save draws none (the
    // modem's store or a send draws its own), and saves of the same
    // message write the same bytes.
    const bool fromEms = m.ems && SmsEncodeSegments(m, false);
    // Segments packed from the EMS object carry a header exactly when the
    // object needs one; a flag left set over header-less segments would make
    // the reader take the text's first byte for a header length.
    if (fromEms)
        m.udhi = m.ems->headerNeeded ? 1 : 0;
    else if (m.ems && m.ems->headerNeeded)
        m.udhi = 1;
    WriteU8(out, m.udhi);
    WriteU32(out, static_cast<uint32_t>(m.segments.size()));
    for (const std::string_view s : m.segments) {
        WriteU32(out, static_cast<uint32_t>(s.size()));
        twl::WriteBytes(out, s.data(), s.size());
    }
    if (fromEms)
        m.segments.clear();
    return out;
}

template <class In>
In& ReadSmsRecordFrom(In& in, SmsFields& m) {
    if (!in || !ReadNarrow(in, m.narrowText) || !ReadCString(in, m.wideText) ||
        !ReadHeader(in, m.userDataHeader) || !ReadCString(in, m.storage, StorageNames()))
        return in;
    for (int* field : {&m.status, &m.sendResult, &m.pendingOp, &m.userTag}) {
        if (!ReadInt(in, *field))
            return in;
    }
    if (!ReadSmsAddress(in, m.smsc) || !ReadSmsAddress(in, m.peer) || !ReadSmsTimeStamp(in, m.timeStamp) ||
        !ReadSmsTimeStamp(in, m.secondStamp) || !ReadInt(in, m.mti))
        return in;
    for (uint8_t* field : {&m.rd, &m.rp, &m.srr, &m.mr, &m.pid}) {
        if (!ReadU8(in, *field))
            return in;
    }
    if (!ReadInt(in, m.vpf) || !ReadInt(in, m.coding) || !ReadU16(in, m.vp) || !ReadU8(in, m.mms) ||
        !ReadU8(in, m.udhi) || !ReadSegments(in, m.segments))
        return in;
    // The segments are the content; the EMS object is made when the message
    // is shown, edited or sent.
    m.segmentsHoldEms = !m.segments.empty();
    return in;
}

template <class Out>
Out& WriteCbRecordTo(Out& out, const CbMessage& m) {
    if (!out)
        return out;
    WriteNarrow(out, m.narrowText);
    WriteCString(out, m.wideText);
    WriteSmsTimeStamp(out, m.receiveTime);
    WriteU32(out, static_cast<uint32_t>(m.coding));
    WriteU16(out, m.messageId);
    WriteU16(out, m.serialNumber);
    WriteU8(out, m.totalPages);
    WriteU8(out, m.pageNumber);
    return WriteU8(out, m.complete);
}

template <class In>
In& ReadCbRecordFrom(In& in, CbMessage& m) {
    if (!in || !ReadNarrow(in, m.narrowText) || !ReadCString(in, m.wideText) ||
        !ReadSmsTimeStamp(in, m.receiveTime) || !ReadInt(in, m.coding) || !ReadU16(in, m.messageId) ||
        !ReadU16(in, m.serialNumber) || !ReadU8(in, m.totalPages) || !ReadU8(in, m.pageNumber))
        return in;
    if (!ReadU8(in, m.complete))
        return in;
    // A page of a broadcast whose other pages had not come keeps waiting for
    // them: its page header (not stored) is made again from the numbers, so
    // that it is read back as the page it was, never as a broadcast of its own.
    if (!m.complete && m.totalPages > 1) {
        m.rawPageHeader = {static_cast<char>(m.serialNumber >> 8), static_cast<char>(m.serialNumber & 0xFF),
                           static_cast<char>(m.messageId >> 8), static_cast<char>(m.messageId & 0xFF),
                           static_cast<char>((m.pageNumber & 0x0F) << 4 | (m.totalPages & 0x0F))};
    }
    return in;
}

}  // namespace

std::ostream& WriteSmsRecord(std::ostream& out, SmsFields& m) { return WriteSmsRecordTo(out, m); }
twl::ByteWriter& WriteSmsRecord(twl::ByteWriter& out, SmsFields& m) { return WriteSmsRecordTo(out, m); }
std::istream& ReadSmsRecord(std::istream& in, SmsFields& m) { return ReadSmsRecordFrom(in, m); }
twl::ByteReader& ReadSmsRecord(twl::ByteReader& in, SmsFields& m) { return ReadSmsRecordFrom(in, m); }
std::ostream& WriteCbRecord(std::ostream& out, const CbMessage& m) { return WriteCbRecordTo(out, m); }
twl::ByteWriter& WriteCbRecord(twl::ByteWriter& out, const CbMessage& m) { return WriteCbRecordTo(out, m); }
std::istream& ReadCbRecord(std::istream& in, CbMessage& m) { return ReadCbRecordFrom(in, m); }
twl::ByteReader& ReadCbRecord(twl::ByteReader& in, CbMessage& m) { return ReadCbRecordFrom(in, m); }
