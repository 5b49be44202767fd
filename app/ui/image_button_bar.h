#pragma once
// A row of image buttons painted from up to four image lists (normal, hot,
// disabled, checked). The button under the mouse is lit and shows its
// command text's prompt in the status bar and its tip beside it; a click is
// reported to the owner with the button's command id.

#include "app/ui/bitmap_draw.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QWidget>

#include <functional>

namespace twl {

struct BarRow {
    int x = 0;
    int y = 0;
    int firstButton = 0;
    int buttonCount = 0;
    int step = 0;
};

class ImageButtonBar : public QWidget {
    Q_OBJECT
public:
    explicit ImageButtonBar(QWidget* parent = nullptr);
    ~ImageButtonBar() override;

    // The button command ids; an id of 0 is an empty slot. Ignored when empty.
    void SetButtons(const QList<int>& ids);
    int FindButton(int id) const;
    int ButtonCount() const { return static_cast<int>(ids_.size()); }
    int ButtonId(int index) const { return ids_.value(index); }

    // The lists are not owned and must outlive the bar.
    void SetImageList(const ImageList* list);
    void SetHotImageList(const ImageList* list) { hot_ = list; update(); }
    void SetDisabledImageList(const ImageList* list) { disabled_ = list; update(); }
    void SetCheckedImageList(const ImageList* list) { checked_ = list; update(); }

    // 0 disabled, 1 enabled. Returns false for an unknown id or no change.
    bool SetButtonState(int id, int state);
    int ButtonState(int id) const { return states_.value(id, -1); }
    void SetChecked(int id, bool checked, bool exclusive);
    bool IsChecked(int index) const { return checkedIndexes_.contains(index); }
    void AddItemRecord(const BarRow& row);
    void SetBkColor(QColor colour);
    void SetBkBitmap(const QImage& bitmap);
    // Prompts go to this sink instead of the main frame's status bar.
    void SetStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }

    QRect ButtonRect(int index) const;
    int ButtonAt(const QPoint& point) const;
    int HotIndex() const { return hot_index_; }
    int PressedIndex() const { return pressed_; }

    // Which image list a button is drawn from.
    enum class ListKind { None, Normal, Hot, Disabled, Checked };
    ListKind ListFor(int index) const;

    // The tip shown beside the lit button, empty when hidden, and where.
    QString TipText() const { return tipText_; }
    QPoint TipPosition() const { return tipPos_; }

signals:
    // A click on an enabled button: its command id and the screen x of its left edge.
    void BarCommand(int id, int screenLeft);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void TrackHot(const QPoint& point, bool showTip);
    void LeaveHot();
    void ShowStatus(const QString& text);
    void ShowTip(const QString& text, const QPoint& local);
    void HideTip();
    const ImageList* ListPointer(ListKind kind) const;

    QList<int> ids_;
    QMap<int, int> states_;
    QList<int> checkedIndexes_;
    const ImageList* normal_ = nullptr;
    const ImageList* hot_ = nullptr;
    const ImageList* disabled_ = nullptr;
    const ImageList* checked_ = nullptr;
    QSize buttonSize_;
    QList<BarRow> rows_;
    int hot_index_ = -1;
    int pressed_ = -1;
    QColor bkColor_;
    QImage bkBitmap_;
    std::function<void(const QString&)> statusSink_;
    QString tipText_;
    QPoint tipPos_;
};

// The four image lists of one bar, cut from four strips; ImageId{0} means the
// bar has no list of that kind. They must outlive the bar they are given to.
struct BarImageLists {
    ImageList normal, hot, disabled, checked;
    // False when a named strip is missing.
    bool Load(ImageId normalId, ImageId hotId, ImageId disabledId, ImageId checkedId, int width, int height);
    void AttachTo(ImageButtonBar& bar) const;
};

}  // namespace twl
