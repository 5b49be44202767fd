/*
 * Keeps a plain-text edit and its EMS object in step. Typing, pasting, InsertText and
 * DeleteSavedSelection all just change the document; its contentsChange signal then brings
 * OnContentsChange, which replays the change on mirror_ and takes back out whatever the mirror did
 * not accept. LoadEms and ShowText fill the two sides themselves and raise loading_ meanwhile, so
 * that the replay stays off. lastStatus_ carries the result of the last replay back to InsertText.
 */
#include "pages/message/ems_rich_edit.h"

#include "app/ui/ui_services.h"
#include "modem/data/ems_lib.h"
#include "pages/message/sms_texts.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace msg {

EmsRichEdit::EmsRichEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(false);  // undo could bring back text the object no longer holds
    connect(document(), &QTextDocument::contentsChange, this, &EmsRichEdit::OnContentsChange);
}

void EmsRichEdit::SetDefaultFormat() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(10);
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    setFont(f);
}

void EmsRichEdit::Cut() {
    if (HasTextSelection())
        cut();
}

int EmsRichEdit::InsertText(const QString& text) {
    // The change signal runs inside insertPlainText, so the status it leaves is ready on return.
    // The reset makes empty text return 0 rather than an earlier call's status.
    lastStatus_ = 0;
    if (!text.isEmpty())
        insertPlainText(text);  // mirrored into the object on the change
    return lastStatus_;
}

void EmsRichEdit::MoveCursor(int position) {
    QTextCursor c = textCursor();
    // Qt ignores a position outside the document, so it is clamped first: 12 in a text of 5
    // characters becomes 5, and -3 becomes 0.
    c.setPosition(std::clamp(position, 0, static_cast<int>(mirror_.Text().size())));
    setTextCursor(c);
}

int EmsRichEdit::UpdateCoding() {
    return mirror_.UpdateCoding(mirror_.Text());
}

void EmsRichEdit::SaveSelection() {
    const QTextCursor c = textCursor();
    // No selection is stored as -1, which DeleteSavedSelection turns down.
    savedStart_ = c.hasSelection() ? c.selectionStart() : -1;
    savedEnd_ = c.hasSelection() ? c.selectionEnd() : -1;
}

int EmsRichEdit::DeleteSavedSelection() {
    const int size = static_cast<int>(mirror_.Text().size());
    // Besides a missing selection this catches a range that reaches past the text because the text
    // got shorter since it was saved.
    if (savedStart_ < 0 || savedEnd_ <= savedStart_ || savedEnd_ > size) {
        savedStart_ = savedEnd_ = -1;
        return -1;
    }
    QTextCursor c(document());
    c.setPosition(savedStart_);
    c.setPosition(savedEnd_, QTextCursor::KeepAnchor);
    c.removeSelectedText();  // mirrored into the object on the change
    setTextCursor(c);
    // A range of 2 to 5 returns 3. The range is then forgotten, so a second call returns -1
    // instead of deleting other text.
    const int deleted = savedEnd_ - savedStart_;
    savedStart_ = savedEnd_ = -1;
    return deleted;
}

void EmsRichEdit::LoadEms(const EmsData* ems, bool clear) {
    // The mirror is loaded directly; without the flag setPlainText would be replayed into it a
    // second time.
    loading_ = true;
    if (!ems || clear) {
        mirror_.Clear();
        setPlainText(QString());
    } else {
        mirror_.Load(ems);
        setPlainText(mirror_.Text());
    }
    moveCursor(QTextCursor::Start);
    loading_ = false;
    // OnContentsChange returned early during the load, so listeners are told here.
    emit EmsChanged();
}

void EmsRichEdit::ShowText(const QString& text) {
    loading_ = true;
    mirror_.Clear();
    setPlainText(text);
    moveCursor(QTextCursor::Start);
    loading_ = false;
    emit EmsChanged();
}

void EmsRichEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Insert)
        return;  // never overwrite mode
    QTextEdit::keyPressEvent(event);
}

void EmsRichEdit::insertFromMimeData(const QMimeData* source) {
    // Plain text only: formats and pictures never reach the object this way.
    if (source && source->hasText())
        insertPlainText(source->text());
}

void EmsRichEdit::OnContentsChange(int pos, int removed, int added) {
    if (loading_)
        return;
    // The document already holds the new text while the mirror still holds the old one; the two
    // are compared below.
    QString now = document()->toPlainText();
    // A change that only reformats leaves the text as it was.
    const QString before = mirror_.Text();
    if (removed == added && before.size() == now.size() && before.mid(pos, removed) == now.mid(pos, added))
        return;
    // The document reports one character more than it holds at its end.
    const int total = static_cast<int>(now.size());
    // With "abc" now in the document, pos 0 and added 4, added becomes 3.
    if (pos + added > total)
        added = total - pos;
    if (pos + removed > static_cast<int>(before.size()))
        removed = static_cast<int>(before.size()) - pos;
    // The old piece goes first, so that the insertion lands at pos and can use the room it leaves.
    mirror_.Remove(pos, pos + removed);
    int inserted = 0;
    const int status = mirror_.Insert(pos, now.mid(pos, added), inserted);
    lastStatus_ = status;
    if (inserted < added) {
        // What did not go in is taken out of the text again.
        loading_ = true;
        QTextCursor c(document());
        // With pos 5, 10 characters added and 7 accepted, positions 12 to 15 are removed. The
        // mirror never took them, hence loading_ around the removal.
        c.setPosition(pos + inserted);
        c.setPosition(pos + added, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        loading_ = false;
        setTextCursor(c);
        // The message box runs its own event loop, so it waits until the document has finished its
        // change. The status is captured by value because a later edit may overwrite lastStatus_.
        QTimer::singleShot(0, this, [this, status] { ReportFailure(window(), status); });
    }
    emit EmsChanged();
}

void EmsRichEdit::ReportFailure(QWidget* owner, int status) {
    QString text;
    switch (status) {
    case kEmsBadFormat: text = QStringLiteral("Invalid Object!"); break;
    case kEmsNoFit: text = kTextTooLong; break;
    case kEmsBadCoding: text = QStringLiteral("Invalid DCS!"); break;
    case 4: text = QStringLiteral("Not Support Color Picture!"); break;
    case kEmsNullPointer: text = QStringLiteral("Null Pointer!"); break;
    case kEmsNoMemory: text = QStringLiteral("No memory, or number of EMS object exceeds!"); break;
    default: text = QStringLiteral("Unspecified Error!"); break;
    }
    twl::AppMessageBox(owner, text, QString(), twl::kMbOk | twl::kMbIconExclamation);
}

}  // namespace msg
