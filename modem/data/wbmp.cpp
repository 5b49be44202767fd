/*
 * Turns a WBMP file into a 1-bit bitmap in two steps that share the header fields. Open reads the
 * header, refuses bad sizes and short data, and announces the picture. Decode then continues from
 * the same source position and copies the rows, so nothing may read from the source in between.
 */
#include "modem/data/wbmp.h"

#include "modem/link/debug_out.h"

#include <string>

using twl::img::Bitmap;
using twl::img::DataSource;
using twl::img::PicErr;
using twl::img::PicStatus;

std::optional<uint32_t> ReadWbmpInteger(DataSource& source) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* b = source.Read(1);
        if (!b)
            return std::nullopt;
        // Earlier groups move up seven bits: 0x82 0x2C gives 2, then 2 * 128 + 44 = 300. Four
        // groups make 28 bits, so the value cannot overflow.
        value = value << 7 | (*b & 0x7F);
        if (!(*b & 0x80))
            break;
    }
    return value;
}

namespace {

// Rounds up to whole bytes: 10 pixels need 17 / 8 = 2.
size_t RowBytes(uint32_t width) {
    return (size_t(width) + 7) / 8;
}

}  // namespace

PicStatus PLWBMPDecoder::Open(DataSource& source) {
    DebugOutA("Decoding WBMP.\n");
    SetSource(&source);
    const uint8_t* fixed = source.Read(2);
    // Each read depends on the one before, so a missing height stands for a cut anywhere in the
    // header.
    std::optional<uint32_t> width = fixed ? ReadWbmpInteger(source) : std::nullopt;
    std::optional<uint32_t> height = width ? ReadWbmpInteger(source) : std::nullopt;
    if (!height)
        return PicStatus::Error(PicErr::kEndOfFile, "WBMP: header cut short.");
    // The pointer is used after further reads, so this relies on the source keeping its bytes in
    // place.
    m_nType = fixed[0];
    m_nFixHeader = fixed[1];
    m_nWidth = *width;
    m_nHeight = *height;
    if (m_nWidth < 1 || m_nHeight < 1 || m_nWidth > uint32_t(Bitmap::kMaxSide) ||
        m_nHeight > uint32_t(Bitmap::kMaxSide))
        return PicStatus::Error(PicErr::kFormatNotSupported, "WBMP: unsupported picture size " +
                                                                 std::to_string(m_nWidth) + "x" +
                                                                 std::to_string(m_nHeight) + ".");
    // Dividing avoids a large product, and the size check above rules out a zero divisor. With 3
    // bytes left and 2 a row, 3 / 2 = 1 is less than 2 rows.
    if (source.Remaining() / RowBytes(m_nWidth) < m_nHeight)
        return PicStatus::Error(PicErr::kEndOfFile, "WBMP: picture data cut short.");
    twl::img::PictureInfo info;
    info.width = int(m_nWidth);
    info.height = int(m_nHeight);
    info.bpp = 1;
    Announce(info);
    return PicStatus::Ok();
}

PicStatus PLWBMPDecoder::Decode(Bitmap& bmp) {
    DataSource* source = Source();
    if (!source || uint32_t(bmp.Width()) != m_nWidth || uint32_t(bmp.Height()) != m_nHeight ||
        bmp.Bpp() != 1)
        return PicStatus::Error(PicErr::kInternal, "WBMP: decode without a matching open.");
    size_t rowBytes = RowBytes(m_nWidth);
    for (int y = 0; y < bmp.Height(); ++y) {
        const uint8_t* in = source->Read(rowBytes);
        if (!in)
            return PicStatus::Error(PicErr::kEndOfFile, "WBMP: picture data cut short.");
        std::copy(in, in + rowBytes, bmp.Line(y));
    }
    return PicStatus::Ok();
}
