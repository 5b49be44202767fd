// WBMP and EMS picture files, and the any-format decoder that chooses
// between the picture decoders by name and content. A picture that decodes
// holds exactly the rows of its file (EMS pictures inverted, the bits the
// file has no byte for white).

#include "fuzz/fuzz_check.h"
#include "modem/data/ems_picture.h"
#include "modem/data/picture_decoder.h"
#include "modem/data/wbmp.h"

#include <vector>

namespace {

using twl::fuzz::Input;
using twl::img::Bitmap;
using twl::img::DataSource;

void CheckWbmp(const std::vector<uint8_t>& file) {
    DataSource source("x.wbmp", file);
    PLWBMPDecoder dec;
    Bitmap bmp;
    if (!dec.MakeBitmap(source, bmp).ok()) {
        FUZZ_CHECK(bmp.Empty());
        return;
    }
    FUZZ_CHECK(uint32_t(bmp.Width()) == dec.HeaderWidth() && uint32_t(bmp.Height()) == dec.HeaderHeight());
    FUZZ_CHECK(bmp.Bpp() == 1);
    // The rows are the file's last bytes before any trailing data.
    DataSource header("x.wbmp", file);
    header.Read(2);
    ReadWbmpInteger(header);
    ReadWbmpInteger(header);
    const size_t start = header.Position();
    for (int y = 0; y < bmp.Height(); ++y)
        FUZZ_CHECK(std::equal(bmp.Line(y), bmp.Line(y) + bmp.Stride(), file.begin() + start + y * bmp.Stride()),
                   "row %d differs from the file", y);
}

void CheckEms(const std::vector<uint8_t>& file) {
    DataSource source("x.ems", file);
    PLEMSDecoder dec;
    Bitmap bmp;
    if (!dec.MakeBitmap(source, bmp).ok()) {
        FUZZ_CHECK(bmp.Empty());
        return;
    }
    FUZZ_CHECK(bmp.Width() == dec.HeaderWidth() && bmp.Height() == dec.HeaderHeight() && bmp.Bpp() == 1);
    const size_t rowBytes = size_t(bmp.Width()) / 8;
    for (int y = 0; y < bmp.Height(); ++y) {
        const uint8_t* row = bmp.Line(y);
        for (size_t i = 0; i < bmp.Stride(); ++i) {
            const uint8_t want = i < rowBytes ? uint8_t(~file[PLEMSDecoder::kHeaderBytes + y * rowBytes + i]) : 0xFF;
            FUZZ_CHECK(row[i] == want, "row %d byte %zu", y, i);
        }
    }
}

void CheckAny(const std::string& name, const std::vector<uint8_t>& file) {
    DataSource source(name, file);
    PLAnyPicDecoder dec;
    Bitmap bmp;
    const twl::img::PicStatus st = dec.MakeBitmap(source, bmp);
    if (!st.ok()) {
        FUZZ_CHECK(bmp.Empty() && !st.text.empty());
        return;
    }
    FUZZ_CHECK(bmp.Width() >= 1 && bmp.Height() >= 1);
    FUZZ_CHECK(bmp.Stride() == twl::img::RowBytes(bmp.Width(), bmp.Bpp()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string rest = in.Rest();
    const std::vector<uint8_t> file(rest.begin(), rest.end());
    switch (mode % 4) {
    case 0:
        CheckWbmp(file);
        break;
    case 1:
        CheckEms(file);
        break;
    case 2:
        CheckAny("picture", file);
        break;
    default:
        CheckAny(mode & 4 ? "c:/pics/logo.WBMP" : "a.ems", file);
        break;
    }
    return 0;
}
