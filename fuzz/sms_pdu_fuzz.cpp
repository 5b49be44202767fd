// SMS PDUs as AT+CMGR delivers them: decoded, built again and decoded once
// more, and received parts joined and rebuilt into their EMS message.
// A decoded message builds to a PDU that decodes and builds to the same PDU
// again; a join keeps every part's text; the rebuilt EMS object keeps its
// objects inside its text.

#include "fuzz/ems_check.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_pdu.h"

#include <string>

namespace {

using twl::fuzz::Hex;
using twl::fuzz::Input;

// Builds the message as the kind it was decoded as, with a fixed reference.
bool Build(SmsFields& m, std::string& pdu) {
    SetMessageReferenceForTests(0x42);
    const SmsSettings settings;
    return m.mti == 0 ? BuildDeliverPdu(m, settings, pdu) : BuildSubmitPdu(m, settings, pdu);
}

void CheckRebuild(const SmsFields& decoded) {
    SmsFields m = decoded;
    m.segments.clear();
    std::string first;
    if (!Build(m, first))
        return;  // a coding or a length that one PDU cannot carry
    FUZZ_CHECK(!first.empty());
    SmsFields again;
    FUZZ_CHECK(DecodeSmsPdu(again, first), "a built PDU does not decode: %s", first.c_str());
    FUZZ_CHECK(again.mti == m.mti && again.coding == m.coding);
    again.segments.clear();
    std::string second;
    FUZZ_CHECK(Build(again, second), "a decoded built PDU does not build: %s", first.c_str());
    FUZZ_CHECK(second == first, "built %s, then %s", first.c_str(), second.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twl::fuzz::EnsureEmsLibrary();
    Input in(data, size);
    const uint8_t mode = in.Byte();
    // Raw text reaches the hexadecimal checks; otherwise the bytes are the PDU.
    auto next = [&](size_t n) { return mode & 1 ? in.Bytes(n) : Hex(in.Bytes(n)); };
    const std::string firstPdu = next(mode & 2 ? in.Byte() : in.Remaining());

    SmsFields first;
    if (!DecodeSmsPdu(first, firstPdu))
        return 0;
    FUZZ_CHECK(first.segments.size() <= 1);
    CheckRebuild(first);
    if (!(mode & 2))
        return 0;

    // A second part joined onto the first, then the EMS message rebuilt
    // from their segments.
    SmsFields second;
    if (!DecodeSmsPdu(second, next(in.Remaining())))
        return 0;
    SMSMessage whole;
    whole.fields() = first;
    whole.fields().storageIndexes = {1};
    SMSMessage part;
    part.fields() = second;
    part.fields().storageIndexes = {2};
    // Whatever form each text takes, the joined message reads as the two
    // texts one after the other.
    QString before;
    whole.GetTextW(before);
    QString partText;
    part.GetTextW(partText);
    FUZZ_CHECK(whole.AppendPart(part));
    QString after;
    whole.GetTextW(after);
    FUZZ_CHECK(after == before + partText, "a join lost text: %zu + %zu characters gave %zu", size_t(before.size()),
               size_t(partText.size()), size_t(after.size()));
    FUZZ_CHECK(whole.fields().storageIndexes.size() == 2);
    whole.DecodeSegments();
    if (const EmsData* ems = whole.GetEmsData()) {
        twl::fuzz::CheckEmsInvariants(ems);
        // What was rebuilt packs into segments again, or is refused whole.
        whole.EncodeSegments();
        FUZZ_CHECK(whole.fields().segments.size() <= kSmsMaxParts);
    }
    return 0;
}
