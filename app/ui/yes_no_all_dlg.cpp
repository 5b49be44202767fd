/*
 * Shows a question with up to four answer buttons in a window sized to its text. The constructor
 * creates a hidden label and all four buttons, then calls Layout once, which measures the
 * question, fixes the window size and places the offered buttons. paintEvent later draws the
 * question into the rectangle Layout stored, using the same font and wrap flags, so that the drawn
 * text matches the measured one. A click ends the dialog with the button's answer flag as its
 * result.
 */
#include "app/ui/yes_no_all_dlg.h"

#include "app/ui/palette.h"
#include "app/ui/skin_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace twl {

namespace {
constexpr int kMeasureWidth = 600;
constexpr QSize kButtonSize(75, 23);
constexpr QSize kTemplateTextSize(300, 24);
constexpr int kTemplateWidth = 330;
}

YesNoAllDlg::YesNoAllDlg(const QString& title, const QString& question, int flags, QWidget* parent)
    : QDialog(parent), question_(question), flags_(flags) {
    setObjectName(QStringLiteral("dlg_%1").arg(kDialogId));
    setWindowTitle(title);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kFrameBackground));
    setPalette(pal);
    setAutoFillBackground(true);

    // Stays hidden: its font and size feed Layout, so it must have its size before that call.
    textArea_ = new QLabel(this);
    textArea_->setObjectName(ControlName(1606));
    textArea_->resize(kTemplateTextSize);
    textArea_->hide();

    const auto makeButton = [this](const QString& text, int id, int flag) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(ControlName(id));
        b->resize(kButtonSize);
        connect(b, &QPushButton::clicked, this, [this, flag] { done(flag); });
        return b;
    };
    yes_ = makeButton(QStringLiteral("Yes"), 6, kAnswerYes);
    yesAll_ = makeButton(QStringLiteral("Yes to All"), 3, kAnswerYesToAll);
    no_ = makeButton(QStringLiteral("No"), 7, kAnswerNo);
    noAll_ = makeButton(QStringLiteral("No to All"), 4, kAnswerNoToAll);
    yes_->setDefault(true);
    Layout();
}

QPushButton* YesNoAllDlg::Button(int flag) const {
    switch (flag) {
    case kAnswerYes: return yes_;
    case kAnswerNo: return no_;
    case kAnswerYesToAll: return yesAll_;
    case kAnswerNoToAll: return noAll_;
    default: return nullptr;
    }
}

// A question that fits in 300 by 24 gives a window of 330 + 20 = 350 by 23 + 24 + 30 = 77. With
// buttons, the text starts at y 10 and the buttons at 44, which leaves 10 below them.
void YesNoAllDlg::Layout() {
    const QFontMetrics fm(textArea_->font());
    const QRect measured = fm.boundingRect(QRect(0, 0, kMeasureWidth, 10000),
                                           Qt::TextWordWrap | Qt::TextExpandTabs, question_);
    const QSize area(std::max(textArea_->width(), measured.width()),
                     std::max(textArea_->height(), measured.height()));
    // The caption is the window system's; the client area holds the rest.
    const int width = std::max(kTemplateWidth, area.width()) + 20;
    const int height = kButtonSize.height() + area.height() + 30;
    setFixedSize(width, height);

    const bool anyButton = (flags_ & kAnswerAll) != 0;
    const int top = anyButton ? 10 : (height - area.height()) / 2;
    textRect_ = QRect(10, top, width - 20, area.height());

    int right = width - 10;
    const int y = textRect_.bottom() + 1 + 10;
    // Placed from the right edge inwards, so the row reads Yes, Yes to All, No, No to All. An
    // answer not offered takes no room: with flags 0x300 in a window 350 wide, No lands at x 265
    // and Yes at 180.
    for (QPushButton* b : {noAll_, no_, yesAll_, yes_}) {
        const int flag = b == noAll_ ? kAnswerNoToAll : b == no_ ? kAnswerNo
                       : b == yesAll_ ? kAnswerYesToAll : kAnswerYes;
        const bool shown = (flags_ & flag) != 0;
        b->setVisible(shown);
        b->setEnabled(shown);
        if (!shown) continue;
        b->move(right - b->width(), y);
        right -= b->width() + 10;
    }
}

void YesNoAllDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setFont(textArea_->font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(textRect_, Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop,
               question_);
}

}  // namespace twl
