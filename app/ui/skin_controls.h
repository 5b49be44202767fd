#pragma once
// The smaller skinned controls: a flicker-free tree, the volume slider, the
// owner-drawn tab bar and the property sheet used inside pages.

#include "app/ui/bitmap_draw.h"
#include "app/ui/ids.h"

#include <QColor>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

namespace twl {

// The folder trees of the pages. Qt paints views through a buffer already,
// so nothing differs from the plain tree but the name the pages use.
class SkinTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
};

// Where the slider's thumb goes: the client narrowed by a quarter of its
// width on each side when there is a thumb bitmap; the thumb's height is the
// bitmap's, 11 without one; its top moves with the position's fraction.
QRect SliderThumbRect(const QRect& client, int position, int minimum, int maximum,
                      int thumbBitmapHeight);
// The position for a point's y: (y - top) * range / height + minimum, in
// integer arithmetic, clamped to the range.
int SliderPositionFromY(const QRect& client, int y, int minimum, int maximum);

// A vertical slider, minimum at the top, drawn from four bitmaps; keys and
// the wheel do nothing.
class SkinSlider : public QWidget {
    Q_OBJECT
public:
    explicit SkinSlider(QWidget* parent = nullptr);

    // Loads each bitmap only into a slot that is still empty.
    void SetBitmaps(ImageId thumb, ImageId channel, ImageId disabledThumb, ImageId disabledChannel);
    void SetBkColor(QColor colour);
    void SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    void SetRange(int minimum, int maximum);
    void SetPos(int position);
    int Pos() const { return position_; }
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    bool Dragging() const { return dragging_; }
    QRect ThumbRect() const;

signals:
    // The position while dragging, and once when the button is released.
    void ThumbTrack(int position);
    void EndScroll(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetFromPoint(int y);

    QImage thumb_, channel_, disabledThumb_, disabledChannel_;
    QColor background_;
    bool dragging_ = false;
    bool mouseEnabled_ = true;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

// How one tab is drawn.
// The selected tab stands out as the raised one, the header tile over it
// reaching 2 pixels down into the pane; the others lie flat in the
// background colour.
struct TabDrawPlan {
    bool fillBackground = false;  // the tabs not selected: filled with the background colour
    QRect tileRect;               // the selected tab: the header tile over this rectangle
    QPoint imagePos;              // where the tab's image goes (when it has one)
    QRect textRect;               // text, centred in it
};
TabDrawPlan PlanTab(const QRect& tab, bool selected, bool hasImage);

// The owner-drawn tab bar of the Main, Settings and Connection pages.
class SkinTabCtrl : public QTabBar {
    Q_OBJECT
public:
    explicit SkinTabCtrl(QWidget* parent = nullptr);
    void EnableOwnerDraw(QColor background);
    // A new image list of that image size; every tab shows the image of its
    // own index.
    void SetImageList(const ImageList* list);
    QColor Background() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    QColor background_;
    const ImageList* images_ = nullptr;
    bool ownerDraw_ = false;
};

// The property sheet inside pages: F1 goes on to the main frame. Its frame
// is drawn in bands of rows that Qt's raster engine draws on the calling
// thread, with the pixels of one draw.
class CCustomSheet : public QTabWidget {
    Q_OBJECT
public:
    explicit CCustomSheet(QWidget* parent = nullptr);
    SkinTabCtrl* TabCtrl() const { return tabs_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SkinTabCtrl* tabs_;
};

inline constexpr ImageId kSliderThumb{476};
inline constexpr ImageId kSliderChannel{477};
inline constexpr ImageId kSliderDisabledChannel{478};
inline constexpr ImageId kSliderDisabledThumb{479};

}  // namespace twl
