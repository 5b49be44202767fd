/*
 * Lays out, paints and tracks a bar of image buttons. A button is addressed by its position in
 * ids_; ButtonRect turns the position into a rectangle, and painting, hit testing and partial
 * repaints all go through it. Mouse events change only hot_index_ and pressed_, from which ListFor
 * picks the image list at the next paint. TrackHot and LeaveHot keep these two, the status text
 * and the tip in step. The bar needs buttons, a row record covering them and a normal image list
 * before it shows anything.
 */
#include "app/ui/image_button_bar.h"

#include "app/ui/palette.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace twl {

namespace {
// The screen position of the last mouse move any bar handled; a move to the
// same position again is not tracked again.
QPoint g_lastMove(-100000, -100000);
}

ImageButtonBar::ImageButtonBar(QWidget* parent) : QWidget(parent), bkColor_(QColor::fromRgb(kBarBackground)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ImageButtonBar::~ImageButtonBar() { HideTip(); }

// Every button starts enabled. States are kept by id, so slots with the same id share one.
void ImageButtonBar::SetButtons(const QList<int>& ids) {
    if (ids.isEmpty()) return;
    ids_ = ids;
    states_.clear();
    for (int id : ids_) states_.insert(id, 1);
    update();
}

int ImageButtonBar::FindButton(int id) const { return static_cast<int>(ids_.indexOf(id)); }

void ImageButtonBar::SetImageList(const ImageList* list) {
    normal_ = list;
    // The normal list alone sets the size of the buttons and their hit areas; a null or empty list
    // keeps the previous size.
    if (list && list->Count() > 0) buttonSize_ = list->ImageSize();
    update();
}

bool ImageButtonBar::SetButtonState(int id, int state) {
    const auto it = states_.find(id);
    if (it == states_.end() || *it == state) return false;
    *it = state;
    const int index = FindButton(id);
    // Disabling the lit button also ends its press and takes down its tip and prompt.
    if (state == 0 && index == hot_index_) LeaveHot();
    update(ButtonRect(index));
    return true;
}

void ImageButtonBar::SetChecked(int id, bool checked, bool exclusive) {
    const int index = FindButton(id);
    if (!checked) {
        checkedIndexes_.removeAll(index);
    } else {
        if (exclusive) checkedIndexes_.clear();
        if (!checkedIndexes_.contains(index)) checkedIndexes_ << index;
    }
    update();
}

void ImageButtonBar::AddItemRecord(const BarRow& row) {
    rows_ << row;
    update();
}

void ImageButtonBar::SetBkColor(QColor colour) {
    bkColor_ = colour;
    update();
}

void ImageButtonBar::SetBkBitmap(const QImage& bitmap) {
    bkBitmap_ = bitmap;
    update();
}

// The first row holding the index places the button. With ids 10, 0, 12, a row at x 5 and a step
// of 40, index 2 has one used slot before it and lands at 5 + 1 x 40 = 45. An empty slot or a
// button in no row gives an empty rectangle, which contains no point and repaints nothing.
QRect ImageButtonBar::ButtonRect(int index) const {
    if (index < 0 || index >= ids_.size() || ids_[index] == 0) return {};
    for (const BarRow& row : rows_) {
        if (index < row.firstButton || index >= row.firstButton + row.buttonCount) continue;
        const int step = std::max(row.step, buttonSize_.width());
        // Earlier buttons of the whole bar count, empty slots take no room.
        int before = 0;
        for (int i = 0; i < index; ++i) before += ids_[i] != 0 ? 1 : 0;
        return QRect(QPoint(row.x + before * step, row.y), buttonSize_);
    }
    return {};
}

int ImageButtonBar::ButtonAt(const QPoint& point) const {
    for (int i = 0; i < ids_.size(); ++i) {
        if (ButtonRect(i).contains(point)) return i;
    }
    return -1;
}

// The order of the tests is the priority: disabled hides every other state, and a pressed button
// takes the checked picture even while it is lit.
ImageButtonBar::ListKind ImageButtonBar::ListFor(int index) const {
    if (index < 0 || index >= ids_.size() || ids_[index] == 0) return ListKind::None;
    if (states_.value(ids_[index]) == 0) return ListKind::Disabled;
    if (index == pressed_ || checkedIndexes_.contains(index)) return ListKind::Checked;
    if (index == hot_index_) return ListKind::Hot;
    return ListKind::Normal;
}

const ImageList* ImageButtonBar::ListPointer(ListKind kind) const {
    switch (kind) {
    case ListKind::Normal: return normal_;
    case ListKind::Hot: return hot_;
    case ListKind::Disabled: return disabled_;
    case ListKind::Checked: return checked_;
    case ListKind::None: break;
    }
    return nullptr;
}

void ImageButtonBar::paintEvent(QPaintEvent*) {
    QPainter target(this);
    MemDC dc(target, rect());
    QPainter& p = dc.painter();
    if (!bkBitmap_.isNull()) TileBitmap(p, bkBitmap_, rect());
    else p.fillRect(rect(), bkColor_);
    for (int i = 0; i < ids_.size(); ++i) {
        const ImageList* list = ListPointer(ListFor(i));
        // The image index is the bar position, empty slots included: with ids 10, 0, 12 the last
        // button uses image 2 though it stands second. A state without a list leaves the
        // background bare.
        if (list) list->Draw(p, i, ButtonRect(i).topLeft());
    }
}

void ImageButtonBar::ShowStatus(const QString& text) {
    if (statusSink_) statusSink_(text);
    else SetMainStatusText(text);
}

void ImageButtonBar::ShowTip(const QString& text, const QPoint& local) {
    tipText_ = text;
    tipPos_ = mapToGlobal(local);
    QToolTip::showText(tipPos_, text, this);
}

void ImageButtonBar::HideTip() {
    // The tooltip is shared by the whole application, so it is hidden only when this bar has put
    // one up.
    if (tipText_.isEmpty()) return;
    tipText_.clear();
    QToolTip::hideText();
}

void ImageButtonBar::TrackHot(const QPoint& point, bool showTip) {
    const int index = ButtonAt(point);
    if (index != hot_index_) {
        const int old = hot_index_;
        hot_index_ = index;
        update(ButtonRect(old));
        update(ButtonRect(index));
    }
    if (index < 0) {
        ShowStatus(LoadString(kIdleText));
        HideTip();
        pressed_ = -1;
    } else {
        // The command id is also the id of the string that holds both prompt and tip.
        const QString text = LoadString(StringId(static_cast<std::uint32_t>(ids_[index])));
        ShowStatus(PromptPart(text));
        const QRect r = ButtonRect(index);
        // Just below the button, right of its centre: a 32 x 24 button at 40, 2 gives 61, 30.
        if (showTip) ShowTip(TipPart(text), QPoint(r.left() + r.width() / 2 + 5, r.top() + r.height() + 4));
        else HideTip();
    }
    // Sliding off a pressed button drops the press; sliding back does not restore it.
    if (hot_index_ != pressed_) {
        if (pressed_ >= 0) update(ButtonRect(pressed_));
        pressed_ = -1;
    }
}

void ImageButtonBar::LeaveHot() {
    g_lastMove = QPoint(-100000, -100000);  // coming back to the same point tracks again
    ShowStatus(LoadString(kIdleText));
    HideTip();
    const int old = hot_index_;
    hot_index_ = -1;
    pressed_ = -1;
    update(ButtonRect(old));
}

void ImageButtonBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    // A repeated move at the same spot would otherwise bring back the tip that a press has just
    // hidden.
    if (global == g_lastMove) return QWidget::mouseMoveEvent(event);
    g_lastMove = global;
    TrackHot(event->position().toPoint(), true);
    QWidget::mouseMoveEvent(event);
}

void ImageButtonBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    HideTip();
    const int index = ButtonAt(event->position().toPoint());
    pressed_ = (index >= 0 && states_.value(ids_[index]) != 0) ? index : -1;
    if (pressed_ >= 0) update(ButtonRect(pressed_));
}

void ImageButtonBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    const int index = ButtonAt(point);
    // A click counts only when the release is on the button that took the press.
    if (pressed_ < 0 || index != pressed_) return;
    const int id = ids_[index];
    const int screenLeft = mapToGlobal(ButtonRect(index).topLeft()).x();
    // Sent while pressed_ is still set, so directly connected slots run before the press is
    // cleared.
    emit BarCommand(id, screenLeft);
    pressed_ = -1;
    LeaveHot();
    // The mouse may have moved while the command ran, so the button now under it is looked up
    // afresh, without a tip.
    TrackHot(mapFromGlobal(QCursor::pos()), false);
}

void ImageButtonBar::leaveEvent(QEvent* event) {
    // An untouched bar must not overwrite the status text with the idle one.
    if (hot_index_ >= 0 || pressed_ >= 0 || !tipText_.isEmpty()) LeaveHot();
    QWidget::leaveEvent(event);
}

void ImageButtonBar::focusOutEvent(QFocusEvent* event) {
    if (hot_index_ >= 0) LeaveHot();
    QWidget::focusOutEvent(event);
}

bool BarImageLists::Load(ImageId normalId, ImageId hotId, ImageId disabledId, ImageId checkedId,
                         int width, int height) {
    bool ok = true;
    const std::pair<ImageList*, ImageId> lists[] = {
        {&normal, normalId}, {&hot, hotId}, {&disabled, disabledId}, {&checked, checkedId}};
    for (const auto& [list, id] : lists) {
        // Creating a list fails while it exists, so a reload has to destroy it first. A missing
        // strip does not stop the remaining lists from loading.
        list->Destroy();
        if (id.value != 0) ok &= CreateImageListFromBitmap(*list, id, width, height);
    }
    return ok;
}

// Hands out pointers to the members and tests at this moment whether each list exists, so Load has
// to come first.
void BarImageLists::AttachTo(ImageButtonBar& bar) const {
    const auto orNull = [](const ImageList& l) { return l.IsCreated() ? &l : nullptr; };
    bar.SetImageList(orNull(normal));
    bar.SetHotImageList(orNull(hot));
    bar.SetDisabledImageList(orNull(disabled));
    bar.SetCheckedImageList(orNull(checked));
}

}  // namespace twl
