#include "pages/message/ems_mirror.h"

#include "app/core/record_funcs.h"
#include "app/core/validators.h"
#include "modem/data/ems_lib.h"

#include <algorithm>
#include <vector>

namespace msg {
namespace {

QString ToEmsForm(const QString& piece) {
    QString out = piece;
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}

}  // namespace

EmsMirror::EmsMirror() : ems_(MakeEmsData(0)) {}

int EmsMirror::Units(const QString& piece) {
    int count = 0;
    IsUcs2Text(ToEmsForm(piece), count);
    return count;
}

void EmsMirror::Clear() {
    ems_ = MakeEmsData(0);
    text_.clear();
    objectText_.clear();
    caret_ = 0;
    ucs2_ = false;
}

void EmsMirror::Load(const EmsData* ems) {
    Clear();
    if (!ems || !ems_)
        return;
    EmsDataCopy(ems_.get(), ems);
    QString text;
    EmsMessageToText(ems_.get(), text);
    objectText_ = text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text_ = text;
    ucs2_ = ems_->coding == 8;
    EmsCursorReset(ems_.get());
}

int EmsMirror::ObjectOffset(int pos) const {
    // A CR LF pair is one line break of the editor's text; a bare CR or LF
    // is one too.
    int offset = 0;
    const int size = static_cast<int>(objectText_.size());
    for (int i = 0; i < pos && offset < size; ++i) {
        if (objectText_[offset] == QLatin1Char('\r') && offset + 1 < size && objectText_[offset + 1] == QLatin1Char('\n'))
            offset += 2;
        else
            offset += 1;
    }
    return offset;
}

void EmsMirror::MoveCursor(int pos) {
    if (!ems_)
        return;
    // The library counts a picture, sound or animation as a cursor step of
    // its own, so the cursor is moved until it stands at the text offset of
    // pos (two bytes a character) rather than by a count of characters.
    const int target = 2 * ObjectOffset(pos);
    while (ems_->cursor < target) {
        if (!EmsCursorForward(ems_.get(), static_cast<uint16_t>((target - ems_->cursor) / 2)))
            break;
    }
    while (ems_->cursor > target) {
        if (!EmsCursorBack(ems_.get(), static_cast<uint16_t>((ems_->cursor - target) / 2)))
            break;
    }
    caret_ = pos;
}

int EmsMirror::UpdateCoding(const QString& text) {
    int count = 0;
    const bool wide = IsUcs2Text(text, count);
    if (wide == ucs2_ || !ems_)
        return 0;
    const int32_t status = EmsSetCoding(ems_.get(), wide ? 8 : 0);
    if (status == kEmsOk) {
        ucs2_ = wide;
        // The cursor is not trusted across a coding switch: start over.
        EmsCursorReset(ems_.get());
        caret_ = 0;
    }
    return status;
}

int EmsMirror::Insert(int pos, const QString& text, int& inserted) {
    inserted = 0;
    if (!ems_)
        return kEmsNullPointer;
    pos = std::clamp(pos, 0, static_cast<int>(text_.size()));
    if (text.isEmpty())
        return 0;
    QString after = text_;
    after.insert(pos, text);
    int status = UpdateCoding(after);
    if (status != 0) {
        // The whole piece would not fit in UCS-2: none of it goes in.
        return status;
    }
    MoveCursor(pos);
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair goes in as one piece.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = ToEmsForm(text.mid(i, n));
        std::vector<uint16_t> be(piece.utf16(), piece.utf16() + piece.size());
        SwapUtf16ByteOrder(be.data(), static_cast<int>(be.size()));
        status = EmsAddText(ems_.get(), reinterpret_cast<const uint8_t*>(be.data()),
                            static_cast<uint16_t>(piece.size()), nullptr);
        if (status != kEmsOk)
            break;
        objectText_.insert(ObjectOffset(caret_), piece);
        text_.insert(caret_, text.mid(i, n));
        caret_ += static_cast<int>(n);
        inserted += static_cast<int>(n);
        i += n;
    }
    if (status != kEmsOk)
        UpdateCoding(text_);  // what did go in decides the coding
    return status;
}

void EmsMirror::Remove(int from, int to) {
    from = std::clamp(from, 0, static_cast<int>(text_.size()));
    to = std::clamp(to, from, static_cast<int>(text_.size()));
    if (from == to || !ems_)
        return;
    MoveCursor(to);
    // Deleted until the text is gone; an element standing inside the range
    // goes with it, one at either end stays.
    const int start = 2 * ObjectOffset(from);
    while (ems_->cursor > start) {
        if (!EmsDeleteBack(ems_.get(), static_cast<uint16_t>((ems_->cursor - start) / 2)))
            break;
    }
    const int objectFrom = ObjectOffset(from);
    objectText_.remove(objectFrom, ObjectOffset(to) - objectFrom);
    text_.remove(from, to - from);
    caret_ = from;
    UpdateCoding(text_);
}

EmsCounters EmsMirror::Counters() const {
    EmsCounters c;
    if (!ems_)
        return c;
    c.parts = ems_->segmentCount;
    c.free = ems_->freeInLastSegment;
    c.used = c.parts * ems_->unitsPerSegment - c.free;
    c.hasElements = ems_->firstObject != nullptr;
    return c;
}

}  // namespace msg
