#pragma once
// Decoder of wireless bitmaps (WBMP, type 0): a type byte, a fixed-header
// byte, width and height as multi-byte integers, then the rows, top first,
// each padded to whole bytes, 1 bit per pixel with 1 for white.

#include "platform/imaging/picture_decoder.h"

#include <cstdint>
#include <optional>

class PLWBMPDecoder : public twl::img::PictureDecoder {
public:
    // Reads the header and announces width x height at 1 bit per pixel.
    // Pictures are decoded at their full size; sizes of 0, sizes a bitmap
    // cannot hold and data shorter than the rows the header claims are refused.
    twl::img::PicStatus Open(twl::img::DataSource& source) override;
    // Copies the rows unchanged.
    twl::img::PicStatus Decode(twl::img::Bitmap& bmp) override;

    uint8_t TypeByte() const { return m_nType; }
    uint8_t FixedHeader() const { return m_nFixHeader; }
    uint32_t HeaderWidth() const { return m_nWidth; }
    uint32_t HeaderHeight() const { return m_nHeight; }

private:
    uint8_t m_nType = 0;
    uint8_t m_nFixHeader = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
};

// One WBMP multi-byte integer: 7 bits a byte, most significant group first,
// bit 0x80 set on every byte but the last; the fourth byte ends the number in
// any case. Empty when the data ends first.
std::optional<uint32_t> ReadWbmpInteger(twl::img::DataSource& source);
