/*
 * Open checks the header and the amount of data behind it, then announces a 1-bit picture; Decode
 * reads the rows from the same source and inverts their bits into the bitmap. Open has to come
 * first, because it reads past the header and stores the size that Decode compares with the
 * bitmap.
 */
#include "modem/data/ems_picture.h"

#include "modem/link/debug_out.h"

#include <string>

using twl::img::Bitmap;
using twl::img::DataSource;
using twl::img::PicErr;
using twl::img::PicStatus;

namespace {

// Low byte first. The signed result makes sizes of 0x8000 and above negative, so bytes 00 80 give
// -32768 and fail the check for sizes below 1.
int16_t S16(const uint8_t* p) {
    return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8));
}

}  // namespace

PicStatus PLEMSDecoder::Open(DataSource& source) {
    DebugOutA("Decoding EMS.\n");
    SetSource(&source);
    const uint8_t* header = source.Read(kHeaderBytes);
    if (!header)
        return PicStatus::Error(PicErr::kEndOfFile, "EMS: header cut short.");
    m_nWidth = S16(header + 2);
    m_nHeight = S16(header + 4);
    if (m_nWidth < 1 || m_nHeight < 1)
        return PicStatus::Error(PicErr::kWrongSignature, "EMS: bad picture size " + std::to_string(m_nWidth) +
                                                             "x" + std::to_string(m_nHeight) + ".");
    // Only whole bytes count: a width of 20 gives 2 bytes per row. Decode must use the same
    // rounding, or its reads would drift out of step with the rows.
    size_t rowBytes = size_t(m_nWidth) / 8;
    if (source.Remaining() < rowBytes * size_t(m_nHeight))
        return PicStatus::Error(PicErr::kEndOfFile, "EMS: picture data cut short.");
    twl::img::PictureInfo info;
    info.width = m_nWidth;
    info.height = m_nHeight;
    info.bpp = 1;
    Announce(info);
    return PicStatus::Ok();
}

PicStatus PLEMSDecoder::Decode(Bitmap& bmp) {
    DataSource* source = Source();
    if (!source || bmp.Width() != m_nWidth || bmp.Height() != m_nHeight || bmp.Bpp() != 1)
        return PicStatus::Error(PicErr::kInternal, "EMS: decode without a matching open.");
    size_t rowBytes = size_t(m_nWidth) / 8;
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* in = source->Read(rowBytes);
        if (!in)
            return PicStatus::Error(PicErr::kEndOfFile, "EMS: picture data cut short.");
        uint8_t* row = bmp.Line(y);
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = uint8_t(~in[i]);
        // The pixels the file has no bits for show white rather than whatever
        // the row held.
        for (size_t i = rowBytes; i < bmp.Stride(); ++i)
            row[i] = 0xFF;
    }
    return PicStatus::Ok();
}
