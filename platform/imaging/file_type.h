#pragma once
// Picture file kinds, with the program's numbering, and the content test
// that tells them apart by their first bytes.

#include <cstdint>
#include <span>

namespace twl::img {

enum class PicFileType : int {
    kUnknown = 0,
    kBmp = 1,
    kPict = 2,
    kTga = 3,
    kTiff = 4,
    kJpeg = 5,
    kPng = 6,
    kEpsTiff = 7,  // EPS file with a TIFF preview
    kWmf = 8,
    kEmf = 9,
    kPcx = 10,
    kPgm = 11,
    kGif = 12,
    kPpm = 13,
    kPsd = 14,
    kWbmp = 15,  // recognised by file name only
    kEms = 16,   // recognised by file name only
};

// The kind of picture the first bytes of a file announce (up to 512 are
// looked at); kUnknown when none matches. Mac PICT and TGA files carry no
// signature in those bytes and come out as kUnknown.
PicFileType DetectFileType(std::span<const uint8_t> head);

// A short upper-case name of the kind ("PNG", "WBMP"); "unknown" for others.
const char* FileTypeName(PicFileType type);

}  // namespace twl::img
