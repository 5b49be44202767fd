#pragma once
// Push buttons of the skinned interface: painted from four state bitmaps,
// the caption in a state colour, lit while the mouse is over them, with an
// optional tooltip of their own.

#include "app/ui/ids.h"
#include "app/ui/state_sets.h"

#include <QAbstractButton>

#include <array>

namespace twl {

class BitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BitmapButton(QWidget* parent = nullptr);
    ~BitmapButton() override;

    bool SetBitmaps(ImageId normal, ImageId hover, ImageId disabled, ImageId pressed);
    bool SetBitmapObjects(QImage normal, QImage hover, QImage disabled, QImage pressed);
    void SetColors(QColor normal, QColor hover, QColor disabled, QColor pressed);
    void SetChecked(bool checked);
    bool IsChecked() const { return checked_; }
    void SetTooltip(const QString& text, bool activate);

    bool IsHover() const { return hover_; }
    // Leaves the lit state (what a dialog does once a message box it opened
    // has closed, so the button does not stay lit).
    void LeaveHover();

    // What the next paint draws: the state chosen from hover, pressed
    // (checked, else held down) and enabled.
    DrawState CurrentState() const;
    QColor CurrentTextColor() const;
    const StateBitmaps& Bitmaps() const { return bitmaps_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // After a move or show: lit when the cursor is over the button, else unlit.
    void FollowCursor();

    // The faces are made when first drawn: a button not shown costs none.
    void ForgetDrawnFaces();
    const QImage& DrawnFace(DrawState state);

    bool hover_ = false;
    bool checked_ = false;
    StateBitmaps bitmaps_;
    std::array<QImage, 4> faces_;  // the four bitmaps with the key made transparent; null until drawn
    StateColors colors_;
};

// The ordinary text button of the dialogs.
class SkinButton : public BitmapButton {
    Q_OBJECT
public:
    explicit SkinButton(const QString& text = QString(), QWidget* parent = nullptr);
};

inline constexpr ImageId kButtonDisabled{177};
inline constexpr ImageId kButtonNormal{178};
inline constexpr ImageId kButtonHover{179};
inline constexpr ImageId kButtonPressed{180};

// Enables or disables a window only when its state differs; true when
// nothing had to change.
bool EnableWindowIfChanged(QWidget* window, bool enable);

}  // namespace twl
