/*
 * Settles a picture's kind from its name or, failing that, from its first bytes, and passes the
 * work to the member decoder for that kind. Open keeps the choice in m_pCurDec, which Decode and
 * Close forward to, so Decode before any Open returns kInternal. Each Open closes the previous
 * picture first.
 */
#include "modem/data/picture_decoder.h"

#include "modem/link/debug_out.h"

#include <algorithm>
#include <cctype>
#include <string>

using twl::img::Bitmap;
using twl::img::DataSource;
using twl::img::PicErr;
using twl::img::PicFileType;
using twl::img::PicStatus;

namespace {

// Only these kinds are known by their names; tested in this order, so that
// "picture.ems.emf" is an EMF file.
struct NamedType {
    const char* ext;
    PicFileType type;
};
constexpr NamedType kNamedTypes[] = {
    {".WMF", PicFileType::kWmf},
    {".EMF", PicFileType::kEmf},
    {".WBMP", PicFileType::kWbmp},
    {".EMS", PicFileType::kEms},
};

// The kit's content test looks at no more than this.
constexpr size_t kContentTestBytes = 512;

}  // namespace

PicFileType PictureTypeFromName(std::string_view path) {
    // Folders are cut off before the test: "/x.emf/a.png" is searched as "A.PNG", gives kUnknown
    // and leaves the choice to the content test.
    size_t slash = path.find_last_of('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // toupper is undefined for negative values, which bytes above 127 can be as plain char.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    for (const NamedType& n : kNamedTypes)
        if (name.find(n.ext) != std::string::npos)
            return n.type;
    return PicFileType::kUnknown;
}

twl::img::PictureDecoder* PLAnyPicDecoder::DecoderFor(PicFileType type) {
    switch (type) {
    case PicFileType::kBmp: return &m_bmpDec;
    case PicFileType::kTiff: return &m_tiffDec;
    case PicFileType::kJpeg: return &m_jpegDec;
    case PicFileType::kPng: return &m_pngDec;
    case PicFileType::kGif: return &m_gifDec;
    case PicFileType::kWbmp: return &m_wbmpDec;
    case PicFileType::kEms: return &m_emsDec;
    // WMF and EMF are recognised by name yet end here, and Open turns the null into kNotCompiled.
    default: return nullptr;
    }
}

PicStatus PLAnyPicDecoder::Open(DataSource& source) {
    // Must precede the reset below, since Close reaches the old decoder through m_pCurDec.
    Close();
    m_pCurDec = nullptr;
    m_nType = PicFileType::kUnknown;
    PicFileType type = PictureTypeFromName(source.Name());
    if (type == PicFileType::kUnknown)
        type = twl::img::DetectFileType(source.Peek(kContentTestBytes));
    if (type == PicFileType::kUnknown)
        return PicStatus::Error(PicErr::kUnknownFileType, "Unknown file type.");
    // Set before the decoder lookup, so FileType() tells the kind even when kNotCompiled is
    // returned.
    m_nType = type;
    twl::img::PictureDecoder* decoder = DecoderFor(type);
    if (!decoder)
        return PicStatus::Error(PicErr::kNotCompiled, "Library not compiled for this file type.");
    DebugOutA("%s file recognized.\n", twl::img::FileTypeName(type));
    // Set before the decoder opens, so that Close reaches it even if that open fails.
    m_pCurDec = decoder;
    SetSource(&source);
    PicStatus st = decoder->Open(source);
    if (st.ok())
        Announce(decoder->Info());
    return st;
}

PicStatus PLAnyPicDecoder::Decode(Bitmap& bmp) {
    if (!m_pCurDec)
        return PicStatus::Error(PicErr::kInternal, "Decode without a successful open.");
    return m_pCurDec->Decode(bmp);
}

// The chosen kind stays known after close, until the next open.
void PLAnyPicDecoder::Close() {
    if (m_pCurDec)
        m_pCurDec->Close();
    PictureDecoder::Close();
}
