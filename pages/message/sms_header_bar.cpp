/*
 * Computes where a message's captions, values and body go, and paints the frame, picture, captions
 * and counter at those places. HeaderBarGeometry holds the coordinates. SmsHeaderBar feeds it the
 * current client size and font height, so painting and the areas reported to owners follow the
 * same numbers. Init comes before ShiftDown, because for wide fonts it sets the third caption's y
 * outright and would drop an earlier shift.
 */
#include "pages/message/sms_header_bar.h"

#include "app/ui/bitmap_draw.h"
#include "pages/message/sms_texts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>

namespace msg {
namespace {

constexpr int kValueXString = 34557;
constexpr twl::ImageId kPictureBitmap{321};
constexpr int kInset = 12;
constexpr int kCorner = 20;
constexpr int kRowStep = 40;
const QColor kLightPen(0xBE, 0xBE, 0xBE);
const QColor kDarkPen(0x1E, 0x1E, 0x1E);

}  // namespace

void HeaderBarGeometry::Init(int probeWidth) {
    wideFont = probeWidth >= 12;
    if (wideFont)
        thirdCaptionY = 40;
}

// Adds up: each call moves the rows by another 25 pixels. BodyArea's top stays at 135.
void HeaderBarGeometry::ShiftDown() {
    captionY += 25;
    thirdCaptionY += 25;
    valueY += 25;
}

// For a client 400 wide and the default geometry, x runs from 170 to 371. The -1 terms are there
// because QRect's two-point constructor takes the last pixel inside.
QRect HeaderBarGeometry::ValueArea(int k, const QSize& client, int textHeight) const {
    const int left = valueX + valueGap;
    const int top = valueY + (k == 2 ? kRowStep : 0);
    const int right = client.width() - kInset - 16;
    return QRect(QPoint(left, top), QPoint(right - 1, top + textHeight - 1));
}

QRect HeaderBarGeometry::BodyArea(const QSize& client) const {
    return QRect(QPoint(thirdCaptionX, 135), QPoint(client.width() - 30 - 1, client.height() - 60 - 1));
}

// The gap added by ValueArea is taken off again, leaving valueX plus or minus 3: with 150, x is
// 153 for a wide font and 147 otherwise.
QPoint HeaderBarGeometry::FirstValuePoint(const QSize& client, int textHeight) const {
    const QPoint p = ValueArea(1, client, textHeight).topLeft();
    return QPoint(p.x() + (wideFont ? 3 : -3) - valueGap, p.y());
}

SmsHeaderBar::SmsHeaderBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctl_1041"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The column is a number kept in the string table. toInt gives 0 for text that is no number,
    // which selects the fallback 150.
    geometry_.valueX = TextOf(kValueXString).toInt();
    if (geometry_.valueX <= 0)
        geometry_.valueX = 150;
}

void SmsHeaderBar::Init() {
    geometry_.Init(QFontMetrics(font()).horizontalAdvance(QLatin1Char('A')));
    captionFont_ = font();
    captionFont_.setBold(true);
    captionFont_.setPointSize(13);
    counterFont_ = captionFont_;
    counterFont_.setPointSize(11);
}

bool SmsHeaderBar::LoadPicture() {
    if (!picture_.isNull())
        return false;
    // A failed load leaves the picture null, so a later call tries again.
    picture_ = twl::LoadBitmapObject(kPictureBitmap);
    return !picture_.isNull();
}

void SmsHeaderBar::SetCaptions(int id1, int id2, int id3) {
    caption1 = TextOf(id1);
    // With id2 0 an earlier caption 2 stays, and paintEvent keeps drawing its row.
    if (id2 != 0)
        caption2 = TextOf(id2);
    caption3 = TextOf(id3) + QStringLiteral(" :");
    const int h = QFontMetrics(font()).height();
    QRect first = GetValueArea(1);
    first.setLeft(0);
    update(first.adjusted(0, -h, 0, h));
    update(GetValueArea(2).adjusted(0, -h, 0, h));
}

QRect SmsHeaderBar::GetValueArea(int k) const {
    return geometry_.ValueArea(k, size(), QFontMetrics(font()).height());
}

QRect SmsHeaderBar::GetBodyArea() const {
    return geometry_.BodyArea(size());
}

QPoint SmsHeaderBar::GetFirstValuePoint() const {
    return geometry_.FirstValuePoint(size(), QFontMetrics(font()).height());
}

void SmsHeaderBar::paintEvent(QPaintEvent*) {
    QPainter target(this);
    twl::MemDC dc(target, rect());
    QPainter& p = dc.painter();
    const HeaderBarGeometry& g = geometry_;
    // WA_OpaquePaintEvent stops Qt from erasing the background, so the whole rectangle must be
    // filled here.
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QRect frame = rect().adjusted(kInset, kInset, -kInset, -kInset);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kDarkPen, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, kCorner / 2.0, kCorner / 2.0);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!picture_.isNull())
        p.drawImage(QPoint(frame.left() + kInset, 20), picture_);

    p.setFont(captionFont_);
    p.setPen(palette().color(QPalette::Text));
    const QFontMetrics fm(captionFont_);
    const auto text = [&](int x, int y, const QString& s) {
        p.drawText(QRect(x, y, std::max(0, width() - x), fm.height()), Qt::AlignLeft | Qt::AlignTop, s);
    };
    text(g.captionX, g.captionY, caption1);
    text(g.captionX, g.captionY + kRowStep, caption2);
    text(g.thirdCaptionX, g.thirdCaptionY + 70, caption3);
    text(g.valueX, g.valueY, QStringLiteral(" :"));
    // Without caption 2 the second colon and both underlines are left out.
    if (!caption2.isEmpty()) {
        text(g.valueX, g.valueY + kRowStep, QStringLiteral(" :"));
        p.setPen(QPen(kLightPen, 1));
        const int textHeight = QFontMetrics(font()).height();
        for (int k = 1; k <= 2; ++k) {
            const QRect area = GetValueArea(k);
            const int y = area.top() + textHeight + 3;
            p.drawLine(g.valueX + g.valueGap, y, area.right(), y);
        }
    }
    if (!counterText.isEmpty()) {
        p.setFont(counterFont_);
        // The underlines may have left the light pen set.
        p.setPen(palette().color(QPalette::Text));
        const QFontMetrics cm(counterFont_);
        p.drawText(QRect(frame.left() + kInset, g.captionY + 70, frame.width() - 2 * kInset, cm.height()),
                   Qt::AlignRight | Qt::AlignTop, counterText);
    }
}

}  // namespace msg
