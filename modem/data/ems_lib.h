#pragma once
// The EMS message library: one EMS message (text plus EMS objects) held while
// it is edited, stored or coded, and its layout into at most ten SMS segments
// (3GPP TS 23.040 user-data-header elements) and back.
//
// Plain functions over a caller-owned EmsData record that return small status
// codes (EmsLibStatus). Text is UCS-2 in network byte order (high byte first);
// positions and lengths are byte offsets into it (twice the character index).
//
// Handles are numbered 1 to 19,999 as a table of 20,000 slots; a slot's text
// buffer is allocated when its handle is taken and freed when it is returned,
// so the table costs nothing up front. One library lock guards the handle
// table and the concatenation reference counter; each EmsData is used by one
// thread at a time.

#include <cstdint>
#include <functional>
#include <vector>

enum EmsLibStatus : int32_t {
    kEmsOk = 0,
    kEmsBadFormat = 1,    // alignment above 3, font size not 0/4/8, style flag not 0/1, colour above 15
    kEmsNoFit = 2,        // the message would need more than 10 segments
    kEmsBadCoding = 3,    // coding not 0, 4 or 8
    kEmsNullPointer = 5,  // a required pointer is null, or no segment was given
    kEmsNoMemory = 6,     // an object could not be allocated
    kEmsAlreadyInit = 7,
    kEmsNotInit = 8,
    kEmsNoHandle = 9,
    kEmsBadHandle = 10,   // outside 1 to 19,999, or not in use
    kEmsBadParam = 11,    // a count of 0, several segments without a header
};

enum EmsObjectType : uint8_t {
    kEmsTextFormat = 0,
    kEmsPredefinedSound = 1,  // value 0-9
    kEmsUserMelody = 2,       // iMelody bytes
    kEmsPredefinedAnim = 3,   // value 0-14
    kEmsUserAnim = 4,         // 4 frames of 8x8 or 16x16 pixels, 1 bit per pixel
    kEmsPicture = 5,          // 16x16, 32x32 or a width that is a multiple of 8
};

constexpr int kEmsMaxHandles = 19999;
constexpr int kEmsMaxSegments = 10;
constexpr int kEmsTextBufferBytes = 3064;  // 10 x 306, plus 4
constexpr int kEmsTextCapacity = 3060;
constexpr int kEmsSegmentBytes = 160;      // each caller segment buffer holds at least this
constexpr int kEmsMaxObjectData = 128;

// Attributes of a text-format object. The default format (language-dependent
// alignment, normal size, no styles, foreground 0, background 9) needs no object.
struct EmsFormatRecord {
    int32_t fontSize = 0;   // 0 normal, 4 large, 8 small (bits 2-3 of the mode octet)
    int32_t alignment = 3;  // 0 left, 1 centre, 2 right, 3 language dependent
    int32_t bold = 0;
    int32_t italic = 0;
    int32_t underline = 0;
    int32_t strikethrough = 0;
    int32_t background = 9;  // 0-15
    int32_t foreground = 0;  // 0-15
    uint16_t length = 0;     // bytes of text covered
};

// Data of a melody, animation or picture object.
struct EmsObjectData {
    std::vector<uint8_t> bytes;  // at most 128
    uint8_t bitsPerPixel = 1;
    uint8_t height = 0;  // pixels
    uint8_t width = 0;   // pixels
    uint8_t frames = 0;  // 4 for animations
};

struct EmsObject {
    uint8_t type = kEmsTextFormat;
    uint8_t value = 0;      // number of a predefined sound or animation
    uint16_t position = 0;  // byte offset of the character before which the object stands
    EmsFormatRecord format; // text formats
    EmsObjectData data;     // melodies, animations, pictures
    EmsObject* prev = nullptr;
    EmsObject* next = nullptr;
};

// Where the last layout put things; one per handle.
struct EmsLayout {
    uint16_t formatElementBytes = 0;
    uint16_t objectElementBytes = 0;
    uint8_t objectCount = 0;
    uint8_t unitsPerSegment = 0;        // 160 for coding 0, 140 otherwise
    uint8_t unitsPerConcatSegment = 0;  // after the concatenation overhead
    uint8_t concatOverhead = 0;         // header-length octet, concatenation (and port) element
    uint8_t concatReference = 0;        // the last reference drawn for this message
    uint8_t segmentLengths[kEmsMaxSegments] = {};  // header and text bytes
    uint8_t headerLengths[kEmsMaxSegments] = {};   // header bytes, length octet included
    uint8_t layoutStatus = 0;           // 0 ok, 2 more than 10 segments
};

struct EmsData {
    uint16_t cursor = 0;                   // byte offset of the insertion point
    EmsObject* currentObject = nullptr;    // the object at or just before the cursor
    EmsObject* currentFormat = nullptr;    // the text format covering the cursor
    EmsObject* firstObject = nullptr;      // objects in position order
    EmsObject* lastObject = nullptr;
    int32_t handle = 0;
    uint8_t* text = nullptr;               // UCS-2, high byte first
    uint16_t textLength = 0;               // bytes
    uint16_t textCapacity = 0;
    uint8_t coding = 0;                    // 0 GSM 7-bit, 4 8-bit, 8 UCS-2
    uint8_t dataCodingScheme = 0;
    int32_t headerNeeded = 0;              // the segments carry a user-data header
    int32_t concatenated = 0;              // more than one segment
    int32_t segmentCountChanged = 0;
    uint8_t segmentCount = 1;
    uint8_t freeInLastSegment = 0;         // units (septets, or octets)
    uint8_t unitsPerSegment = 0;           // what one segment holds, for the editor's counter
    uint16_t freeInMessage = 0;            // units still free in the whole message
    uint8_t unitsPerConcatSegment = 0;
    int32_t portAddressing = 0;
    uint16_t originatorPort = 0;
    uint16_t destinationPort = 0;
    EmsLayout* layout = nullptr;
};

int32_t EmsLibInit();
int32_t EmsDataInit(EmsData* data, uint8_t coding);
int32_t EmsDataRelease(EmsData* data);
// The destination must have been initialised; its old content is dropped.
int32_t EmsDataCopy(EmsData* dest, const EmsData* src);
int32_t EmsSetCoding(EmsData* data, uint8_t coding);

void EmsCursorReset(EmsData* data);
// Each returns the number of steps made: a character, or an object other
// than a text format, is one step.
uint16_t EmsCursorForward(EmsData* data, uint16_t count);
uint16_t EmsCursorBack(EmsData* data, uint16_t count);
uint16_t EmsDeleteBack(EmsData* data, uint16_t count);

// Inserts count characters (2 x count bytes, high byte first) at the cursor,
// formatted with format, or with the format at the cursor when it is null.
int32_t EmsAddText(EmsData* data, const uint8_t* textBE, uint16_t count, const EmsFormatRecord* format);

// Lays the message out into segment buffers (each at least 160 bytes): the
// header-length octet and header when a header is needed, then the text (one
// byte per character for codings 0 and 4, two for coding 8). newReference 1
// draws a new concatenation reference, 0 reuses the message's last one.
int32_t EmsPackSegments(EmsData* data, uint8_t newReference, uint8_t* segmentCount,
                        uint8_t* const* segments, uint8_t* lengths);

// Rebuilds the message from all its received segments (a null segment is
// missing and shows as "(.....)").
int32_t EmsUnpackSegment(EmsData* data, uint8_t headerPresent, uint8_t segmentCount,
                         const uint8_t* const* segments, const uint8_t* lengths);

// A new concatenation reference from the library's counter: 1, 2, ... 255, 0,
// 1, ... Every concatenated message of the program draws from it, so two long
// messages in a row never share a reference.
uint8_t EmsNewConcatReference();

// Where the reference counter lives between starts, so that the first long
// message of a start does not reuse the reference of the last start's: the
// counter goes on from lastDrawn (0..255; any other value leaves it), and
// keep is told each reference drawn (on the drawing thread, outside the
// library's lock; null keeps nothing). Called after EmsLibInit.
void EmsSetConcatReferenceStore(int lastDrawn, std::function<void(uint8_t)> keep);

// Tests only: forgets the library's initialisation, reference counter and store.
// Every handle must have been released.
void EmsLibResetForTests();
