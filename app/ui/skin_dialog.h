#pragma once
// The base of every dialog embedded in another window: the pages, the phone
// panel, its sub-panels and the panels pages embed. It paints the frame's
// background, lays its children out again in proportion when resized
// (against the marker control 1600, which holds the size the current layout
// was made for), never closes on Enter or Escape, and lets F1 travel up to
// the main frame's Help command.

#include "platform/msg_window.h"

#include <QRect>
#include <QWidget>

class QComboBox;

namespace twl {

inline constexpr int kLayoutMarkerId = 1600;
// Room below a combo box for its drop-down list, added once to its laid-out rectangle.
inline constexpr int kComboDropRoom = 200;

// objectName of a control with a dialog control id: "ctl_<id>".
QString ControlName(int controlId);
// The control id of a widget named "ctl_<id>", or -1.
int ControlIdOf(const QObject* widget);

class SkinDialog : public QWidget {
    Q_OBJECT
public:
    SkinDialog(int dialogId, QWidget* parent);
    ~SkinDialog() override;

    int DialogId() const { return dialogId_; }

    // Creates the hidden marker control 1600 over the designed client area
    // and gives the dialog that size.
    void SetDesignSize(const QSize& size);
    QWidget* LayoutMarker() const { return marker_; }

    // A page that keeps windows of its own outside its children shows or
    // hides them here (show = true for shown).
    virtual void ShowOwnedWindows(bool show);

    // The message window other windows post and send this dialog's private
    // messages to (app/core/private_messages.h); null while it has none.
    twl::HWND MessageWindow() const { return msgWnd_; }

    // Enter and Escape reach these; an embedded page does nothing.
    virtual void OnOK() {}
    virtual void OnCancel() {}

    // The rectangle a combo box's list may take below it: its laid-out
    // bottom plus kComboDropRoom; null rect for a combo never laid out again.
    static QRect DropDownRect(const QComboBox* combo);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

    // A page that takes messages from other windows names its message window
    // here (it keeps creating and destroying it).
    void SetMessageWindow(twl::HWND hwnd) { msgWnd_ = hwnd; }

    // Scales every child from the marker's size to the new one.
    void Relayout(const QSize& size);

private:
    int dialogId_;
    QWidget* marker_ = nullptr;
    twl::HWND msgWnd_ = nullptr;
};

}  // namespace twl
