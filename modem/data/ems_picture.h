#pragma once
// Decoder of the black-and-white EMS picture files.
//
// File layout: 2 bytes skipped, width and height in pixels (16-bit
// little-endian each), 2 bytes skipped, then height rows of width / 8 bytes,
// top row first, 1 bit per pixel with 1 for black. The bitmap gets the bits
// inverted, so that its palette (index 0 black, 1 white) shows them.

#include "platform/imaging/picture_decoder.h"

#include <cstdint>

class PLEMSDecoder : public twl::img::PictureDecoder {
public:
    static constexpr size_t kHeaderBytes = 8;

    // Reads the header and announces width x height at 1 bit per pixel.
    // Sizes below 1 and data shorter than the rows the header claims are
    // refused.
    twl::img::PicStatus Open(twl::img::DataSource& source) override;
    // Fills the rows. A width that is not a multiple of 8 has no data for
    // the pixels after the last whole byte of a row; they are white.
    twl::img::PicStatus Decode(twl::img::Bitmap& bmp) override;

    int16_t HeaderWidth() const { return m_nWidth; }
    int16_t HeaderHeight() const { return m_nHeight; }

private:
    int16_t m_nWidth = 0;
    int16_t m_nHeight = 0;
};
