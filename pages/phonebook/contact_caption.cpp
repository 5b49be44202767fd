/*
 * Draws a table of label and value cells, one row per contact field, straight from stored state.
 * The setters change that state and call update(), so the new look appears at the next paint
 * event. RowRect is the single source of the geometry: painting and ValuePositions both use it,
 * which keeps fields placed from outside lined up with the drawn cells.
 */
#include "pages/phonebook/contact_caption.h"
#include "pages/phonebook/pbk_texts.h"

#include <QPainter>

namespace pbk {

ContactCaption::ContactCaption(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctl_1581"));
    // Labels, icons and values are paired by index alone, so this order has to match the one
    // SetValues expects.
    labels_ = {PbkText(kStrColName),  PbkText(kStrCapMobile), PbkText(kStrCapHome), PbkText(kStrCapCompany),
               PbkText(kStrCapEmail), PbkText(kStrCapOffice), PbkText(kStrCapFax),  PbkText(kStrCapBirthday)};
    twl::CreateImageListFromBitmap(icons_, twl::ImageId{435}, 17, 18);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    SetPageMode(true);
}

void ContactCaption::SetPageMode(bool page) {
    labelFill_ = page ? QColor(140, 173, 197) : QColor(100, 139, 170);
    valueFill_ = page ? QColor(255, 248, 209) : QColor(255, 255, 255);
    update();
}

void ContactCaption::SetValues(const QStringList& values) {
    values_ = values;
    update();
}

void ContactCaption::ClearValues() {
    values_.clear();
    update();
}

QRect ContactCaption::RowRect(int row, bool label) const {
    // Row 2 starts at 2 * (26 + 2) = 56; in a widget 300 wide its value cell runs from x = 87 and
    // is 213 wide.
    const int top = row * (kRowHeight + kRowGap);
    return label ? QRect(0, top, kLabelWidth, kRowHeight) : QRect(kLabelWidth, top, width() - kLabelWidth, kRowHeight);
}

QList<QPoint> ContactCaption::ValuePositions() const {
    QList<QPoint> out;
    for (int i = 0; i < kRows; ++i)
        out << RowRect(i, false).topLeft() + QPoint(3, 2);
    return out;
}

QSize ContactCaption::sizeHint() const { return {300, kRows * (kRowHeight + kRowGap)}; }

void ContactCaption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Without an image list the icon size is still assumed, so the label text keeps its indent.
    const QSize icon = icons_.IsCreated() ? icons_.ImageSize() : QSize(17, 18);
    for (int i = 0; i < labels_.size(); ++i) {
        const QRect lr = RowRect(i, true);
        p.fillRect(lr, labelFill_);
        const int iconTop = lr.top() + (kRowHeight - icon.height()) / 2;
        if (icons_.IsCreated() && i < icons_.Count())
            p.drawImage(QPoint(lr.left() + 2, iconTop), icons_.Image(i));
        p.setPen(QColor(249, 249, 249));
        // The text starts 2 + 17 + 4 = 23 pixels in but its box is a full label cell wide, so a
        // long label can reach into the value cell; filling that cell afterwards covers the
        // overrun.
        p.drawText(QRect(lr.left() + 2 + icon.width() + 4, lr.top(), lr.width(), kRowHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, labels_[i]);
        const QRect vr = RowRect(i, false);
        p.fillRect(vr, valueFill_);
        // A list shorter than the labels, or a cleared one, leaves the remaining cells filled but
        // blank.
        if (i < values_.size() && !values_[i].isEmpty()) {
            p.setPen(QColor(51, 51, 51));
            p.drawText(vr.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, values_[i]);
        }
    }
}

}  // namespace pbk
