#pragma once
// The binary forms of the data file: little-endian integers, byte strings and
// the UTF-16 string form (WriteCString / ReadCString).
//
// Every writer and reader does nothing when the stream has already failed, and
// a reader that runs short sets the stream's failbit. Counts read from a
// stream are never trusted for an allocation: the bytes are read in bounded
// chunks, so an over-long count fails at the end of the data instead of
// reserving memory for it.

#include <QString>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

// u32 count of UTF-16 units including the terminating zero, then the units
// (little-endian) and the zero. The empty string is the count 1 and one zero.
std::ostream& WriteCString(std::ostream& out, const QString& s);

// Reads the count and that many units; the string is the units up to the
// first zero (a count of 0 gives the empty string), taken as they stand:
// there is no byte-order mark. On a short read the stream fails and s is left
// as it was.
std::istream& ReadCString(std::istream& in, QString& s);

namespace twl {

std::ostream& WriteU8(std::ostream& out, uint8_t v);
std::ostream& WriteU16(std::ostream& out, uint16_t v);
std::ostream& WriteU32(std::ostream& out, uint32_t v);
std::ostream& WriteBytes(std::ostream& out, const void* data, size_t count);

// On a short read the stream fails and v is left as it was.
std::istream& ReadU8(std::istream& in, uint8_t& v);
std::istream& ReadU16(std::istream& in, uint16_t& v);
std::istream& ReadU32(std::istream& in, uint32_t& v);

// Reads exactly count bytes into out (replacing it), growing the buffer only
// as the data arrives. On a short read the stream fails and out is left as it was.
std::istream& ReadBytes(std::istream& in, uint64_t count, std::string& out);

// Reads count UTF-16 units (little-endian), as ReadBytes does.
std::istream& ReadUnits(std::istream& in, uint64_t count, std::u16string& out);

}  // namespace twl
