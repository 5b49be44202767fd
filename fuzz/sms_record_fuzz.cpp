// Message and cell broadcast records of the data file, as read from a file
// that may be damaged. A record that reads is written again, and what was
// written reads back to the same message.

#include "fuzz/ems_check.h"
#include "fuzz/record_check.h"
#include "modem/data/sms_record.h"

#include <sstream>

namespace {

using twl::fuzz::Input;

bool SameAddress(const SmsAddress& a, const SmsAddress& b) {
    return a.type == b.type && a.plan == b.plan && a.digits == b.digits;
}

bool SameStamp(const SmsTimeStamp& a, const SmsTimeStamp& b) {
    return a.zoneOffset == b.zoneOffset && a.year == b.year && a.month == b.month && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.zoneSign == b.zoneSign;
}

void CheckSame(const SmsFields& a, const SmsFields& b) {
    FUZZ_CHECK(a.narrowText == b.narrowText, "narrow text changed");
    FUZZ_CHECK(a.wideText == b.wideText, "wide text changed: %zu units, then %zu", size_t(a.wideText.size()),
               size_t(b.wideText.size()));
    FUZZ_CHECK(a.storage == b.storage && a.storageIndexes == b.storageIndexes && a.status == b.status);
    FUZZ_CHECK(SameAddress(a.smsc, b.smsc) && SameAddress(a.peer, b.peer), "address changed");
    FUZZ_CHECK(SameStamp(a.timeStamp, b.timeStamp) && SameStamp(a.secondStamp, b.secondStamp));
    FUZZ_CHECK(a.mti == b.mti && a.coding == b.coding && a.pid == b.pid && a.vpf == b.vpf && a.vp == b.vp);
    // The header flag of segments packed from an EMS object follows the object.
    FUZZ_CHECK(a.ems || a.udhi == b.udhi);
    FUZZ_CHECK(bool(a.ems) == bool(b.ems));
    // A stored message's segments are written back as they were read.
    if (!a.ems)
        FUZZ_CHECK(a.segments == b.segments, "segments changed");
    const EmsData* ea = a.EmsObject();
    const EmsData* eb = b.EmsObject();
    FUZZ_CHECK(bool(ea) == bool(eb));
    if (ea) {
        twl::fuzz::CheckEmsInvariants(ea);
        FUZZ_CHECK(twl::fuzz::EmsText(ea) == twl::fuzz::EmsText(eb), "EMS text changed");
    }
}

// The reader over bytes in memory (the data file's) reads what the stream
// reader reads: the same failure, the same bytes taken, the same fields.
void CheckInPlaceReader(const std::string& bytes) {
    std::istringstream in(bytes);
    SmsFields fromStream{SmsFieldsUnstamped{}}, inPlace{SmsFieldsUnstamped{}};
    ReadSmsRecord(in, fromStream);
    twl::ByteReader reader(bytes);
    ReadSmsRecord(reader, inPlace);
    FUZZ_CHECK(static_cast<bool>(reader) == !in.fail(), "the readers disagree on damage");
    if (reader)
        FUZZ_CHECK(static_cast<std::streamoff>(reader.Offset()) == in.tellg(), "the readers took other lengths");
    FUZZ_CHECK(inPlace.segmentsHoldEms == fromStream.segmentsHoldEms);
    std::ostringstream a, b;
    WriteSmsRecord(a, inPlace);
    WriteSmsRecord(b, fromStream);
    FUZZ_CHECK(a.str() == b.str(), "the readers read other fields");
}

void CheckMessage(const std::string& bytes) {
    CheckInPlaceReader(bytes);
    std::istringstream in(bytes);
    SmsFields first;
    ReadSmsRecord(in, first);
    if (in.fail())
        return;
    if (const EmsData* ems = first.EmsObject())
        twl::fuzz::CheckEmsInvariants(ems);
    SmsFields toWrite = first;
    std::ostringstream out;
    WriteSmsRecord(out, toWrite);
    FUZZ_CHECK(out.good());
    std::istringstream again(out.str());
    SmsFields second;
    ReadSmsRecord(again, second);
    FUZZ_CHECK(!again.fail(), "a written record does not read back");
    FUZZ_CHECK(again.peek() == std::char_traits<char>::eof(), "a written record reads short");
    CheckSame(first, second);
}

void CheckBroadcast(const std::string& bytes) {
    std::istringstream in(bytes);
    CbMessage page;
    ReadCbRecord(in, page);
    if (!in.fail())
        twl::fuzz::CheckPageStoresWhole(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twl::fuzz::EnsureEmsLibrary();
    Input in(data, size);
    const bool broadcast = in.Byte() & 1;
    const std::string bytes = in.Rest();
    if (broadcast)
        CheckBroadcast(bytes);
    else
        CheckMessage(bytes);
    return 0;
}
