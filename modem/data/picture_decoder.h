#pragma once
// The program's any-format picture decoder: it owns one decoder of each kind
// and chooses one per file, by name for WMF, EMF, WBMP and EMS files and by
// the first bytes for the others.

#include "modem/data/ems_picture.h"
#include "modem/data/wbmp.h"
#include "platform/imaging/file_type.h"
#include "platform/imaging/picture_decoder.h"

#include <string_view>

class PLAnyPicDecoder : public twl::img::PictureDecoder {
public:
    // Chooses the decoder and opens the file with it. Errors: 8 "Unknown file
    // type." when neither the name nor the content tells the kind; 12
    // "Library not compiled for this file type." for a kind without a decoder
    // here (Mac PICT, TGA, EPS, WMF, EMF, PCX, PGM, PPM, PSD).
    twl::img::PicStatus Open(twl::img::DataSource& source) override;
    twl::img::PicStatus Decode(twl::img::Bitmap& bmp) override;
    void Close() override;

    twl::img::PicFileType FileType() const { return m_nType; }

private:
    twl::img::PictureDecoder* DecoderFor(twl::img::PicFileType type);

    twl::img::PicFileType m_nType = twl::img::PicFileType::kUnknown;
    twl::img::PictureDecoder* m_pCurDec = nullptr;

    twl::img::BmpDecoder m_bmpDec;
    twl::img::TiffDecoder m_tiffDec;
    twl::img::JpegDecoder m_jpegDec;
    twl::img::PngDecoder m_pngDec;
    twl::img::GifDecoder m_gifDec;
    PLWBMPDecoder m_wbmpDec;
    PLEMSDecoder m_emsDec;
};

// The kind a file's name gives: ".WMF", ".EMF", ".WBMP" or ".EMS" anywhere
// in the file name (not its folders), case-insensitive, tested in that order;
// kUnknown otherwise.
twl::img::PicFileType PictureTypeFromName(std::string_view path);
