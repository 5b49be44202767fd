// GB2312 text both ways. Valid GB2312 comes back byte for byte, text of
// characters that GB2312 has comes back character for character, and the
// buffer forms stay in their buffers, end with a zero and agree with the
// whole-string forms.

#include "fuzz/fuzz_check.h"
#include "modem/data/gb2312.h"

#include <string>
#include <vector>

namespace {

using twl::fuzz::Input;

void CheckBytes(const std::string& gb, int outBytes) {
    const std::string text = gb.substr(0, gb.find('\0'));
    const QString wide = Gb2312ToQString(text);
    // Bytes that are all ASCII or valid two-byte codes come back as they were.
    if (!wide.contains(QChar(0xFFFF)) && Gb2312CodeCount() > 0) {
        bool whole = true;
        for (size_t i = 0; i < text.size(); ++i)
            if (uint8_t(text[i]) >= 0x80 && i + 1 == text.size())
                whole = false;  // a lead byte at the end ends the conversion
        if (whole)
            FUZZ_CHECK(QStringToGb2312(wide) == text, "valid GB2312 changed in a round trip");
    }
    // The buffer form: within the buffer, zero-ended, a prefix of the whole.
    std::vector<char16_t> out(size_t(std::max(outBytes, 0)) / 2 + 1, u'\x7777');
    const char* end = nullptr;
    const int written = Gb2312ToUcs2(out.data(), outBytes, text.c_str(), &end);
    FUZZ_CHECK(written >= 0 && written <= std::max(outBytes, 0), "wrote %d of %d", written, outBytes);
    FUZZ_CHECK(end >= text.c_str() && end <= text.c_str() + text.size());
    if (written >= 2) {
        const int units = written / 2 - 1;
        FUZZ_CHECK(out[size_t(units)] == 0, "no zero at the end");
        FUZZ_CHECK(QStringView(out.data(), units) == QStringView(wide).left(units),
                   "the buffer form differs from the whole form");
    }
}

void CheckText(const std::u16string& units, int outBytes) {
    const std::u16string text = units.substr(0, units.find(u'\0'));
    // Not QString::fromUtf16, which takes a leading U+FEFF for a byte-order mark.
    const QString wide = QStringView(text.data(), qsizetype(text.size())).toString();
    const std::string gb = QStringToGb2312(wide);
    if (Gb2312CodeCount() > 0 && gb.find("\xFF\xFF") == std::string::npos)
        FUZZ_CHECK(QStringView(Gb2312ToQString(gb)) == QStringView(text.data(), qsizetype(text.size())),
                   "GB2312 text changed in a round trip");
    std::vector<char> out(size_t(std::max(outBytes, 0)) + 1, '\x77');
    const char16_t* end = nullptr;
    const int written = Ucs2ToGb2312(out.data(), outBytes, text.c_str(), &end);
    FUZZ_CHECK(written >= 0 && written <= std::max(outBytes, 0), "wrote %d of %d", written, outBytes);
    FUZZ_CHECK(end >= text.c_str() && end <= text.c_str() + text.size());
    if (written >= 1) {
        FUZZ_CHECK(out[size_t(written) - 1] == 0, "no zero at the end");
        FUZZ_CHECK(gb.compare(0, size_t(written) - 1, out.data(), size_t(written) - 1) == 0,
                   "the buffer form differs from the whole form");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.Byte();
    const int outBytes = int(in.U16() % 600) - 2;
    const std::string rest = in.Rest();
    if (mode & 1) {
        std::u16string units;
        for (size_t i = 0; i + 1 < rest.size(); i += 2)
            units.push_back(char16_t(uint8_t(rest[i]) << 8 | uint8_t(rest[i + 1])));
        CheckText(units, outBytes);
    } else {
        CheckBytes(rest, outBytes);
    }
    return 0;
}
