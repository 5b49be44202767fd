// Cell broadcast pages (+CBM) and ETWS warnings (+ETWS) as the modem reports
// them. A page decodes exactly when its header is there, its header fields
// are the page's bytes, two pages join without losing text, and a page
// stored and read back is the page it was.

#include "fuzz/record_check.h"
#include "modem/data/cb_message.h"

namespace {

using twl::fuzz::Hex;
using twl::fuzz::Input;

void CheckPage(const CbMessage& m, const std::string& page) {
    auto at = [&](size_t i) { return uint8_t(page[i]); };
    FUZZ_CHECK(m.GetSerialNumber() == (at(0) << 8 | at(1)));
    FUZZ_CHECK(m.GetMessageId() == (at(2) << 8 | at(3)));
    // The page parameter: total pages in the low nibble, the page number in the high one.
    FUZZ_CHECK(m.GetTotalPages() == (at(5) & 15) && m.GetPageNumber() == (at(5) >> 4));
    uint8_t header[6];
    m.ParsePageHeader(header);
    FUZZ_CHECK(header[0] == at(0) && header[1] == at(1) && header[2] == at(2) && header[3] == at(3));
    FUZZ_CHECK(header[4] == (at(5) & 15) && header[5] == (at(5) >> 4));
    FUZZ_CHECK(m.narrowText.find('\0') == std::string::npos);
    QString wide;
    m.GetTextW(wide);
    FUZZ_CHECK(wide.size() <= 17085);
    std::string narrow;
    m.GetTextA(narrow);
    FUZZ_CHECK(narrow.size() <= 1320);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.Byte();
    if (mode & 0x80) {
        // ETWS: the warning type and flags come from the value and the serial.
        const uint16_t id = in.U16();
        const uint16_t serial = in.U16();
        const int high = in.U16();
        const int value = high << 8 | in.Byte();
        const std::string first = in.ShortString();
        EtwsMessage w(id, first, serial, value, in.Rest());
        FUZZ_CHECK(w.WarningType() >= 0 && w.WarningType() <= 5);
        FUZZ_CHECK(w.Popup() == (((value & 0x80) || (serial & 0x1000)) ? 1 : 0));
        FUZZ_CHECK(w.UserAlert() == (((value & 0x100) || (serial & 0x2000)) ? 1 : 0));
        FUZZ_CHECK(w.MessageId() == id && w.SerialNumber() == serial);
        return 0;
    }
    const uint8_t length = in.Byte();
    const std::string page = in.Bytes(mode & 1 ? in.Byte() : in.Remaining());
    CbMessage m;
    m.SetPduLength(length);
    const bool ok = m.DecodePdu(Hex(page));
    FUZZ_CHECK(ok == (page.size() >= 6 && page.size() <= 512), "decode %d of %zu bytes", ok, page.size());
    if (!ok)
        return 0;
    CheckPage(m, page);
    twl::fuzz::CheckPageStoresWhole(m);
    if (!(mode & 1))
        return 0;
    // The next page of the message joined on.
    CbMessage next;
    next.SetPduLength(in.Byte());
    if (!next.DecodePdu(Hex(in.Rest())))
        return 0;
    std::string narrow = m.narrowText;
    QString wide = m.wideText;
    if (!narrow.empty()) {
        std::string t;
        next.GetTextA(t);
        narrow += t;
    } else {
        QString t;
        next.GetTextW(t);
        wide += t;
    }
    FUZZ_CHECK(m.AppendPage(next));
    FUZZ_CHECK(m.narrowText == narrow && m.wideText == wide, "a join lost text");
    return 0;
}
