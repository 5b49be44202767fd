#pragma once
// The record bodies of messages and cell broadcast messages in the data file.
// The folder block gives no length for a body: a reader consumes exactly what
// the writer produced. All numbers are little-endian; text fields are a u32
// count that includes the terminating zero, then the bytes (8-bit text) or
// UTF-16 units (wide text); the message's storage name is WriteCString's form.
//
// Each has a stream form and a form over bytes in memory (ByteWriter,
// ByteReader: what the data file is read from and written to), with one body.
// Every function does nothing on a failed stream. A reader that meets a short
// or damaged record fails the stream and stops; fields not read keep what the
// record held (readers expect a freshly constructed record).

#include "modem/data/cb_message.h"
#include "modem/data/sms_fields.h"
#include "modem/link/cstring_io.h"

#include <istream>
#include <ostream>

// Limits beyond which a stored message is taken as damaged.
constexpr uint32_t kMaxStoredSegments = 4096;
constexpr uint32_t kMaxStoredSegmentBytes = 512;

// Writes the message. When it has an EMS object of its own, the segments are
// made from it first (its header flag sets TP-UDHI) and the list is emptied
// afterwards, the object being the content; when the object cannot be packed,
// or the message holds none, the segments it holds are written and kept.
std::ostream& WriteSmsRecord(std::ostream& out, SmsFields& m);
twl::ByteWriter& WriteSmsRecord(twl::ByteWriter& out, SmsFields& m);
// Reads a message. Its segments stay its content and its EMS object is made
// from them when asked for (SmsFields::EmsObject), not at load.
std::istream& ReadSmsRecord(std::istream& in, SmsFields& m);
twl::ByteReader& ReadSmsRecord(twl::ByteReader& in, SmsFields& m);

std::ostream& WriteCbRecord(std::ostream& out, const CbMessage& m);
twl::ByteWriter& WriteCbRecord(twl::ByteWriter& out, const CbMessage& m);
// Reads a broadcast record; a page still waiting for the rest of its
// broadcast (not complete, more than one page) gets its page header back.
std::istream& ReadCbRecord(std::istream& in, CbMessage& m);
twl::ByteReader& ReadCbRecord(twl::ByteReader& in, CbMessage& m);
