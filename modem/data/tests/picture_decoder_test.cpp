/*
 * Checks how the picture chooser settles on a file type, first from the name and then from the
 * leading bytes, and what it reports when that type cannot be decoded. Tables of cases run through
 * a fresh decoder each time, so no type or picture size carries over from one case to the next.
 * In-memory sources cover the choice, the status text and the trace. One test uses the file entry
 * point with images made by ImageMagick and is skipped where that tool is absent.
 */
#include "modem/data/picture_decoder.h"
#include "platform/imaging/tests/external_tool.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using twl::img::Bitmap;
using twl::img::DataSource;
using twl::img::PicErr;
using twl::img::PicFileType;

// Only the eight signature bytes, with no chunk after them: enough to be recognised as PNG, too
// short to decode, so the cases that use it expect kEndOfFile.
const std::vector<uint8_t> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A 16x2 EMS picture file: rows FF 00 and 00 FF.
const std::vector<uint8_t> kEmsFile = {0, 0, 16, 0, 2, 0, 0, 0, 0xFF, 0x00, 0x00, 0xFF};

// The dot is part of the match, so a bare "ems" is unknown, while letter case and further text
// after the extension make no difference.
TEST(PictureTypeFromName, ExtensionsAnywhereInTheFileNameInTheirOrder) {
    struct Case {
        const char* name;
        PicFileType expected;
    };
    const Case cases[] = {
        {"picture.ems", PicFileType::kEms},
        {"PICTURE.Ems", PicFileType::kEms},
        {"picture.ems.emf", PicFileType::kEmf},  // .EMF is tested before .EMS
        {"logo.wbmp", PicFileType::kWbmp},
        {"a.wbmp.bak", PicFileType::kWbmp},
        {"clip.wmf", PicFileType::kWmf},
        {"/home/u/saved.ems/photo.png", PicFileType::kUnknown},  // a folder's name tells nothing
        {"photo.png", PicFileType::kUnknown},
        {"ems", PicFileType::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureTypeFromName(c.name), c.expected);
    }
}

TEST(AnyPicDecoder, ChoosesByNameThenByContent) {
    std::vector<uint8_t> pcx(128, 0);
    // 0x0A opens a PCX header and 5 is its version byte. The rest can stay zero because the type
    // is expected to be refused before any decoding.
    pcx[0] = 0x0A;
    pcx[1] = 5;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        PicErr expected;
        PicFileType type;
        const char* text;
    };
    const Case cases[] = {
        {"picture.ems", kEmsFile, PicErr::kOk, PicFileType::kEms, ""},
        {"x.ems", kPngSignature, PicErr::kEndOfFile, PicFileType::kEms, ""},  // the name wins
        {"picture.ems.emf", kEmsFile, PicErr::kNotCompiled, PicFileType::kEmf,
         "Library not compiled for this file type."},
        {"unnamed", kPngSignature, PicErr::kEndOfFile, PicFileType::kPng, ""},
        {"scan.pcx", pcx, PicErr::kNotCompiled, PicFileType::kPcx,
         "Library not compiled for this file type."},
        {"notes.txt", {'h', 'e', 'l', 'l', 'o'}, PicErr::kUnknownFileType, PicFileType::kUnknown,
         "Unknown file type."},
        {"empty", {}, PicErr::kUnknownFileType, PicFileType::kUnknown, "Unknown file type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataSource src(c.name, c.bytes);
        PLAnyPicDecoder dec;
        Bitmap bmp;
        twl::img::PicStatus st = dec.MakeBitmap(src, bmp);
        EXPECT_EQ(st.code, c.expected) << st.text;
        EXPECT_EQ(dec.FileType(), c.type);
        // An empty text in the table means that the wording is not checked for that case.
        if (*c.text) {
            EXPECT_EQ(st.text, c.text);
        }
        // The bitmap is filled exactly when the status is ok, so a failed decode has to leave it
        // empty.
        EXPECT_EQ(bmp.Empty(), !st.ok());
    }
}

TEST(AnyPicDecoder, EmsFileIsRecognisedDecodedAndTraced) {
    // The capture must exist before decoding starts, because the whole trace is compared: one line
    // for recognition, one for decoding, in that order.
    twl::TraceCapture trace;
    DataSource src("picture.ems", kEmsFile);
    PLAnyPicDecoder dec;
    Bitmap bmp;
    ASSERT_TRUE(dec.MakeBitmap(src, bmp).ok());
    EXPECT_EQ(trace.text(), "EMS file recognized.\nDecoding EMS.\n");
    EXPECT_EQ(dec.Info().width, 16);
    EXPECT_EQ(dec.Info().height, 2);
    EXPECT_EQ(dec.Info().bpp, 1);
    // Bits are inverted on the way in: the file's row FF 00 starts with 00 in the bitmap, and its
    // row 00 FF starts with FF.
    EXPECT_EQ(bmp.Line(0)[0], 0x00);
    EXPECT_EQ(bmp.Line(1)[0], 0xFF);
}

TEST(AnyPicDecoder, DecodeWithoutOpenIsAnError) {
    PLAnyPicDecoder dec;
    Bitmap bmp;
    EXPECT_EQ(dec.Decode(bmp).code, PicErr::kInternal);
}

// Files on disk, made by ImageMagick, through the chooser's file entry point.
TEST(AnyPicDecoder, LoadsFilesOfEachKindByNameOrContent) {
    if (!twl::testing::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick convert is not installed";
    char tmpl[] = "/tmp/twl-anypic-XXXXXX";
    // mkdtemp writes the final name over the X characters, so tmpl must be a writable array and
    // dir can be taken from it only after the call.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    struct Case {
        const char* file;  // ImageMagick picks the format from the name
        const char* saveAs;
        PicFileType type;
    };
    const Case cases[] = {
        {"b.png", "b.picture", PicFileType::kPng},  // recognised by content
        {"c.jpg", "c.jpg", PicFileType::kJpeg},
        {"d.tif", "d.tif", PicFileType::kTiff},
        {"f.bmp", "f.bmp", PicFileType::kBmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path made = dir / c.file;
        ASSERT_EQ(twl::testing::RunTool({"convert", "-size", "12x5", "pattern:checkerboard", made.string()})
                      .exitCode,
                  0);
        // The rename comes after the conversion so that name and content can disagree: b.png
        // becomes b.picture, and only its bytes can still give kPng. Where both names are equal it
        // changes nothing.
        fs::rename(made, dir / c.saveAs);
        PLAnyPicDecoder dec;
        Bitmap bmp;
        twl::img::PicStatus st = dec.MakeBitmapFromFile((dir / c.saveAs).string(), bmp);
        ASSERT_TRUE(st.ok()) << st.text;
        EXPECT_EQ(dec.FileType(), c.type);
        // Width and height differ, so a decoder that swapped them would fail here.
        EXPECT_EQ(bmp.Width(), 12);
        EXPECT_EQ(bmp.Height(), 5);
    }
    PLAnyPicDecoder dec;
    Bitmap bmp;
    EXPECT_EQ(dec.MakeBitmapFromFile((dir / "missing.gif").string(), bmp).code, PicErr::kFileNotFound);
    fs::remove_all(dir);
}

}  // namespace
