#pragma once
// The popup dialog bases: tooltips from the string table for every control
// with a text under its id, centring over the parent when shown, the pages'
// colours, and on old system versions (version class below 3) a caption drawn
// from bitmaps with a bitmap close button.

#include "app/ui/ids.h"
#include "app/ui/state_sets.h"

#include <QDialog>
#include <QFont>
#include <QImage>

namespace twl {

class CToolTipDialog : public QDialog {
    Q_OBJECT
public:
    explicit CToolTipDialog(QWidget* parent = nullptr);
    ~CToolTipDialog() override;

    void SetTitleBitmap(ImageId id);
    void SetTitleBackBitmap(ImageId id);
    void SetCloseButtonBitmaps(ImageId normal, ImageId hover, ImageId inactive, ImageId pressed);

    // The system draws the caption (version class 3 or more).
    bool StandardCaption() const { return standardCaption_; }
    int CaptionHeight() const { return standardCaption_ ? 0 : captionBackHeight_; }
    // The close button in widget coordinates (empty with the standard caption).
    QRect CloseButtonRect() const;
    // A press here moves the window (the caption, off the button and off its
    // right end, where a press is dropped).
    bool IsCaptionDragPoint(const QPoint& point) const;
    bool ClosePressed() const { return closePressed_; }
    const QImage& TitleBitmap() const { return titleBitmap_; }
    bool CaptionActive() const { return active_; }

    // Gives every direct child named "ctl_<id>" whose id has a string-table
    // text that text as its tooltip; done once when first shown.
    void ApplyControlTooltips();

    // Chooses the caption kind (tests; normally from the version class).
    void SetStandardCaption(bool standard);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Moves the dialog so that it is centred on its parent's window; a
    // negative or zero position becomes 0.
    void CentreOverParent();

private:
    void ApplyCaptionKind();
    void DrawCaption(QPainter& p);

    bool active_ = true;
    bool closePressed_ = false;
    bool closeHover_ = false;
    bool standardCaption_ = true;
    bool tooltipsApplied_ = false;
    QPoint dragOffset_{-1, -1};  // caption drag in progress: cursor offset in the window
    QImage titleBitmap_;
    QImage captionBack_;
    int captionBackHeight_ = 0;
    QFont captionFont_;
    StateBitmaps closeButton_;
};

// The phonebook and settings popups: fixed caption bitmaps.
class CPbDialog : public CToolTipDialog {
    Q_OBJECT
public:
    explicit CPbDialog(QWidget* parent = nullptr);
};

// The message popups (and the phonebook's find and select-contacts dialogs):
// one caption look of their own.
class CSmsDialog : public CToolTipDialog {
    Q_OBJECT
public:
    explicit CSmsDialog(QWidget* parent = nullptr);
};

inline constexpr ImageId kPbTitleBitmap{442};
inline constexpr ImageId kSmsTitleBitmap{333};
inline constexpr ImageId kCaptionBackBitmap{334};
inline constexpr ImageId kCloseNormalBitmap{335};
inline constexpr ImageId kCloseHoverBitmap{336};
inline constexpr ImageId kClosePressedBitmap{338};

}  // namespace twl
