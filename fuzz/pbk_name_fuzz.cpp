// Contact names on the AT link. A name written in any coding that applies
// reads back as the same name, and SIM alpha fields of any bytes decode
// within their bounds.

#include "fuzz/fuzz_check.h"
#include "modem/data/pbk_name.h"

#include <string>

namespace {

using twl::fuzz::Hex;
using twl::fuzz::Input;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string rest = in.Rest();
    if (mode & 1) {
        // A SIM alpha field, raw and as the hexadecimal text the modem sends.
        QString text;
        const bool ok = SimAlphaToUcs2(rest, text);
        FUZZ_CHECK(ok || text.isEmpty());
        FUZZ_CHECK(text.size() <= qsizetype(rest.size()), "%zu characters from %zu octets", size_t(text.size()),
                   rest.size());
        const QString viaHex = DecodePbkText(Hex(rest), 2);
        if (ok)
            FUZZ_CHECK(viaHex == text, "the hexadecimal form decodes otherwise");
        DecodePbkText(rest, mode >> 1 & 3);
        return 0;
    }
    QString name;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
        name.append(QChar(char16_t(uint8_t(rest[i]) << 8 | uint8_t(rest[i + 1]))));

    // UCS2 always applies.
    const std::string ucs2 = PbkNameText(name, kPbkNameUcs2);
    FUZZ_CHECK(ucs2.size() == size_t(name.size()) * 4);
    FUZZ_CHECK(DecodePbkText(ucs2, kPbkNameUcs2) == name, "UCS2 name changed");
    // The 0x81 form when the name fits it.
    std::string sim;
    if (Ucs2To0x81(name, sim)) {
        FUZZ_CHECK(!sim.empty() && sim.size() == 6 + 2 * size_t(name.size()));
        FUZZ_CHECK(PbkNameText(name, kPbkName0x81) == sim);
        FUZZ_CHECK(DecodePbkText(sim, kPbkName0x81) == name, "0x81 name changed: %s", sim.c_str());
    } else {
        FUZZ_CHECK(sim.empty());
    }
    // The plain form when the name may go inside quotes as it stands.
    if (IsPlainPbkName(name)) {
        const std::string plain = PbkNameText(name, kPbkNameIra);
        FUZZ_CHECK(plain.find('"') == std::string::npos && plain.find('\\') == std::string::npos);
        FUZZ_CHECK(DecodePbkText(plain, kPbkNameIra) == name, "plain name changed");
    }
    for (const QChar c : name)
        if (c.unicode() < 0x80) {
            const int code = AsciiToGsmDefault(c.unicode());
            if (code >= 0)
                FUZZ_CHECK(GsmDefaultToUcs2(uint8_t(code)) == c.unicode(), "GSM code %d", code);
        }
    return 0;
}
