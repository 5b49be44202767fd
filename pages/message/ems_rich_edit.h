#pragma once
// The message body control: a text edit whose EMS object always holds what
// it shows. Every change of the text is mirrored into the object; a piece
// that does not fit is taken out of the text again and the user is told.

#include "pages/message/ems_mirror.h"

#include <QTextEdit>

namespace msg {

class EmsRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit EmsRichEdit(QWidget* parent = nullptr);

    // The body's font (Arial, 10 points, no bold, italic or underline);
    // its owner calls it once the control is made.
    void SetDefaultFormat();
    // Shows the object's text (a copy of the object is kept); null or clear
    // empties the control.
    void LoadEms(const EmsData* ems, bool clear = false);
    // Shows a text as it stands, for reading (the preview, the reader): no
    // editing limit applies, and the object stays empty.
    void ShowText(const QString& text);
    const EmsMirror& Mirror() const { return mirror_; }
    // The object that holds what the control shows.
    const EmsData* EmsObject() const { return mirror_.Ems(); }
    EmsCounters GetCounters() const { return mirror_.Counters(); }
    // Text is selected (the body holds text only).
    bool HasTextSelection() const { return textCursor().hasSelection(); }
    // Cuts the selected text to the clipboard.
    void Cut();
    // Types text at the caret, replacing the selection; what does not fit is
    // left out and the user told. The EMS library's status (0: all went in).
    int InsertText(const QString& text);
    // Puts the caret at a text position.
    void MoveCursor(int position);
    // Switches the object between GSM 7-bit and UCS-2 as the whole text
    // needs; the EMS library's status of a switch that failed, else 0.
    int UpdateCoding();
    // Remembers the selection (start, end) for DeleteSavedSelection.
    void SaveSelection();
    // Deletes the remembered selection: the characters deleted, or -1 when
    // none was remembered.
    int DeleteSavedSelection();

signals:
    // The text and the object changed.
    void EmsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void OnContentsChange(int pos, int removed, int added);
    static void ReportFailure(QWidget* owner, int status);

    EmsMirror mirror_;
    bool loading_ = false;
    int lastStatus_ = 0;
    int savedStart_ = -1;
    int savedEnd_ = -1;
};

}  // namespace msg
