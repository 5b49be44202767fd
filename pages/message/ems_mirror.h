#pragma once
// The message body's EMS object kept equal to the text the user sees.
//
// The editor's text holds a line break as one character ('\n'); the EMS
// object holds it as it came (CR LF, a bare LF or a bare CR from a loaded
// message) or as CR LF when typed. The mirror keeps the object's form of the
// text beside the editor's and maps positions between them. Every change of the text is applied here as a
// removal and an insertion at text positions; the mirror moves the object's
// cursor, deletes and adds through the EMS library, and switches the object
// between GSM 7-bit and UCS-2 as the text needs. An insertion that does not
// fit stops at the first character that does not go in; the caller removes
// the rest from its text, so text and object never differ.

#include "modem/data/sms_fields.h"

#include <QString>

#include <cstdint>

namespace msg {

struct EmsCounters {
    int used = 0;   // units of the current coding
    int free = 0;   // units still free in the last part
    int parts = 1;
    bool hasElements = false;  // pictures, sounds, animations or formats
};

class EmsMirror {
public:
    EmsMirror();

    // Replaces the content by a copy of the object (nothing but an empty text
    // without one); the text becomes the object's plain text.
    void Load(const EmsData* ems);
    void Clear();

    // The text as the editor shows it.
    const QString& Text() const { return text_; }
    EmsData* Ems() const { return ems_.get(); }
    bool Ucs2() const { return ucs2_; }

    // Inserts text at position pos. Returns the EMS library's status of the
    // first character that did not go in (0 when all did); inserted receives
    // how many characters of text went in.
    int Insert(int pos, const QString& text, int& inserted);
    // Removes the characters [from, to).
    void Remove(int from, int to);

    EmsCounters Counters() const;

    // The units a piece of the editor's text takes in the object: a line
    // break counts two.
    static int Units(const QString& piece);
    // The object's form of the text: each line break as the object holds it.
    const QString& ObjectForm() const { return objectText_; }
    // Switches the object to UCS-2 when text needs it, back to GSM 7-bit
    // when it does not; the EMS library's status of a failed switch, else 0.
    int UpdateCoding(const QString& text);

private:
    // The offset in the object's form (UTF-16 units, as the object's
    // cursor counts them) of the editor's text position pos.
    int ObjectOffset(int pos) const;
    void MoveCursor(int pos);
    // Keeps two line breaks apart that a removal at the object offset made meet.
    void SeparateBreaks(int offset);

    EmsDataPtr ems_;
    QString text_;
    QString objectText_;
    int caret_ = 0;
    bool ucs2_ = false;
};

}  // namespace msg
