#pragma once
// A cell broadcast page stored and read back is the page it was.

#include "fuzz/fuzz_check.h"
#include "modem/data/sms_record.h"

#include <sstream>

namespace twl::fuzz {

inline void CheckPageStoresWhole(const CbMessage& m) {
    std::ostringstream out;
    WriteCbRecord(out, m);
    FUZZ_CHECK(out.good());
    std::istringstream in(out.str());
    CbMessage back;
    ReadCbRecord(in, back);
    FUZZ_CHECK(!in.fail(), "a stored page does not read back");
    FUZZ_CHECK(back.narrowText == m.narrowText && back.wideText == m.wideText, "stored page text changed");
    FUZZ_CHECK(back.coding == m.coding && back.messageId == m.messageId && back.serialNumber == m.serialNumber &&
               back.totalPages == m.totalPages && back.pageNumber == m.pageNumber && back.complete == m.complete);
}

}  // namespace twl::fuzz
