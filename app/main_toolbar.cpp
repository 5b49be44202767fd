#include "app/main_toolbar.h"

#include "app/skin.h"

#include <QMouseEvent>
#include <QPainter>

MainToolBar::MainToolBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctl_toolbar"));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void MainToolBar::LoadButtons(const std::vector<int>& ids) {
    ids_ = ids;
    checked_ = ids_.empty() ? 0 : ids_.front();
    for (size_t i = 0; i < ids_.size(); ++i) {
        setProperty(qPrintable(QStringLiteral("button%1").arg(i)), ids_[i]);
    }
}

void MainToolBar::SetImages(int imageWidth, int normalId, int hotId, int disabledId, int checkedId) {
    imageWidth_ = imageWidth;
    strips_ = {AppBitmap(normalId), AppBitmap(hotId), AppBitmap(disabledId), AppBitmap(checkedId)};
    if (!strips_[0].isNull()) {
        imageHeight_ = strips_[0].height();
    }
    setFixedHeight(imageHeight_);
    update();
}

void MainToolBar::SetChecked(int commandId, bool check) {
    checked_ = check ? commandId : 0;
    update();
}

QSize MainToolBar::sizeHint() const {
    return {imageWidth_ * static_cast<int>(ids_.size()), imageHeight_};
}

QRect MainToolBar::ButtonRect(int index) const {
    return {index * imageWidth_, 0, imageWidth_, imageHeight_};
}

int MainToolBar::ButtonAt(QPoint pos) const {
    for (size_t i = 0; i < ids_.size(); ++i) {
        if (ButtonRect(static_cast<int>(i)).contains(pos)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void MainToolBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(223, 223, 223));
    for (size_t i = 0; i < ids_.size(); ++i) {
        const int index = static_cast<int>(i);
        int strip = 0;
        if (!isEnabled()) {
            strip = 2;
        } else if (ids_[i] == checked_) {
            strip = 3;
        } else if (index == hot_) {
            strip = 1;
        }
        const QPixmap& image = strips_.size() > static_cast<size_t>(strip) ? strips_[strip] : QPixmap();
        if (!image.isNull()) {
            p.drawPixmap(ButtonRect(index), image, QRect(index * imageWidth_, 0, imageWidth_, imageHeight_));
        }
    }
}

void MainToolBar::mouseMoveEvent(QMouseEvent* event) {
    const int hot = ButtonAt(event->position().toPoint());
    if (hot != hot_) {
        hot_ = hot;
        update();
    }
}

void MainToolBar::leaveEvent(QEvent*) {
    hot_ = -1;
    update();
}

void MainToolBar::mouseReleaseEvent(QMouseEvent* event) {
    const int index = ButtonAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || index < 0) {
        return;
    }
    const int id = ids_[index];
    if (id != checked_ && command_) {
        command_(id);
    }
}
