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

    // Shows the object's text (a copy of the object is kept); null or clear
    // empties the control.
    void LoadEms(const EmsData* ems, bool clear = false);
    const EmsMirror& Mirror() const { return mirror_; }
    EmsCounters GetCounters() const { return mirror_.Counters(); }
    // Text is selected (the body holds text only).
    bool HasTextSelection() const { return textCursor().hasSelection(); }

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
};

}  // namespace msg
