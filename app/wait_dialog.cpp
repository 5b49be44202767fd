/*
 * Shows a small fixed-size modal window whose picture and text core_ drives through the
 * WaitDialogView methods. The first show starts core_, which got the task and text id from the
 * constructor. Key presses and close events do not dismiss the window; EndDialog finishes it.
 */
#include "app/wait_dialog.h"

#include "app/skin.h"
#include "app/ui/bitmap_draw.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

WaitDialog::WaitDialog(twl::MessageLoop& loop, int stringId, WaitTask* task, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      picture_(new QLabel(this)),
      text_(new QLabel(this)),
      core_(loop, *this, stringId, task) {
    setObjectName(QStringLiteral("dlg_594"));
    setWindowTitle(QStringLiteral("Tarnwell"));
    setModal(true);
    picture_->setObjectName(QStringLiteral("ctl_1655"));
    picture_->setFixedSize(45, 45);
    text_->setObjectName(QStringLiteral("ctl_1606"));
    text_->setMinimumWidth(220);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture_);
    layout->addWidget(text_, 1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(219, 234, 239));
    setPalette(pal);
    setFixedSize(300, 80);
}

QString WaitDialog::StatusText() const {
    return text_->text();
}

void WaitDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden, so the flag keeps core_ from being started
    // twice.
    if (!started_) {
        started_ = true;
        core_.Start();
    }
}

void WaitDialog::ShowStatus(int stringId) {
    text_->setText(AppString(stringId).left(255));
}

void WaitDialog::ShowFrame(int frameIndex) {
    // frameIndex must be a valid index into kWaitFrameBitmaps.
    picture_->setPixmap(twl::ToPixmap(twl::LoadBitmapObject(twl::ImageId(kWaitFrameBitmaps[frameIndex]))));
}

void WaitDialog::EndDialog() {
    // Set before done(), so that a close event from then on is let through. done() is called
    // directly because reject() is overridden to do nothing.
    ending_ = true;
    done(QDialog::Rejected);
}

void WaitDialog::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc do not end a wait.
    event->accept();
}

void WaitDialog::closeEvent(QCloseEvent* event) {
    if (!ending_) {
        event->ignore();
    }
}
