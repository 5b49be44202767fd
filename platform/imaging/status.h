#pragma once
// Result of a picture operation: a code and a text that says what went wrong.
//
// Decoders never throw; every step answers a PicStatus. The numbering is the
// program's own; 8, 10 and 12 are the chooser's documented codes.

#include <string>

namespace twl::img {

enum class PicErr : int {
    kOk = 0,
    kWrongSignature = 1,      // the data is not a valid picture of its kind
    kFileNotFound = 3,        // the file cannot be opened or read
    kFormatNotSupported = 4,  // a valid picture that this layer does not handle
    kInternal = 5,            // a decoder was used out of order
    kUnknownFileType = 8,
    kNoMemory = 10,
    kEndOfFile = 11,          // the data ends before the picture does
    kNotCompiled = 12,        // a known kind without a decoder here
};

struct PicStatus {
    PicErr code = PicErr::kOk;
    std::string text;

    bool ok() const { return code == PicErr::kOk; }
    static PicStatus Ok() { return {}; }
    static PicStatus Error(PicErr c, std::string t) { return {c, std::move(t)}; }
};

}  // namespace twl::img
