#include "app/main_toolbar.h"

#include "app/ui/image_button_bar.h"
#include "app/ui/skin.h"

#include <QList>

MainToolBar::MainToolBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctl_toolbar"));
}

MainToolBar::~MainToolBar() = default;

void MainToolBar::LoadButtons(const std::vector<int>& ids) {
    ids_ = ids;
    checked_ = ids_.empty() ? 0 : ids_.front();
}

void MainToolBar::SetImages(int imageWidth, int normalId, int hotId, int disabledId, int checkedId) {
    const int ids[4] = {normalId, hotId, disabledId, checkedId};
    // The normal strip is rendered first: its kept bitmap gives the height
    // without parsing the SVG once more.
    const twl::ImageId normalImage(static_cast<uint32_t>(normalId));
    twl::LoadBitmapObject(normalImage);
    const QSize normal = twl::SkinImageSize(normalImage);
    imageHeight_ = normal.isValid() ? normal.height() : 60;
    for (int i = 0; i < 4; ++i) {
        lists_[i].Destroy();
        twl::CreateImageListFromBitmap(lists_[i], twl::ImageId(static_cast<uint32_t>(ids[i])), imageWidth,
                                       imageHeight_);
    }
    if (!bar_) {
        bar_ = new twl::ImageButtonBar(this);
        bar_->setObjectName(QStringLiteral("ctl_toolbar_bar"));
        QObject::connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { OnBarCommand(id); });
    }
    bar_->SetBkColor(QColor(223, 223, 223));
    bar_->SetButtons(QList<int>(ids_.begin(), ids_.end()));
    bar_->SetImageList(&lists_[0]);
    bar_->SetHotImageList(&lists_[1]);
    bar_->SetDisabledImageList(&lists_[2]);
    bar_->SetCheckedImageList(&lists_[3]);
    bar_->AddItemRecord({0, 0, 0, static_cast<int>(ids_.size()), imageWidth});
    bar_->SetChecked(checked_, true, true);
    setFixedHeight(imageHeight_);
    bar_->setGeometry(rect());
    bar_->show();
}

void MainToolBar::SetChecked(int commandId, bool check) {
    checked_ = check ? commandId : 0;
    if (bar_) {
        if (check) {
            bar_->SetChecked(commandId, true, true);
        } else {
            for (int id : ids_) {
                bar_->SetChecked(id, false, false);
            }
        }
    }
}

void MainToolBar::OnBarCommand(int id) {
    if (id != checked_ && command_) {
        command_(id);
    }
}

void MainToolBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (bar_) {
        bar_->setGeometry(rect());
    }
}
