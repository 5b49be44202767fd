/*
 * Keeps the page command ids and the checked id itself and leaves drawing and clicks to a child
 * button bar. LoadButtons has to run before SetImages, which hands the ids to the bar. Cutting the
 * strips waits for the first show, and a click only calls the handler: the checked page changes
 * through SetChecked.
 */
#include "app/main_toolbar.h"

#include "app/ui/image_button_bar.h"
#include "app/ui/skin.h"

#include <QList>
#include <QShowEvent>

MainToolBar::MainToolBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctl_toolbar"));
}

MainToolBar::~MainToolBar() = default;

void MainToolBar::LoadButtons(const std::vector<int>& ids) {
    ids_ = ids;
    // 0 stands for no checked page, as with an empty list.
    checked_ = ids_.empty() ? 0 : ids_.front();
}

void MainToolBar::SetImages(int imageWidth, int normalId, int hotId, int disabledId, int checkedId) {
    imageWidth_ = imageWidth;
    stripIds_ = {normalId, hotId, disabledId, checkedId};
    const QSize normal = twl::SkinImageSize(twl::ImageId(static_cast<uint32_t>(normalId)));
    // An invalid size for the normal strip gives a height of 60.
    imageHeight_ = normal.isValid() ? normal.height() : 60;
    // Emptied lists and a cleared flag let a repeated call cut the new strips.
    for (twl::ImageList& list : lists_) list.Destroy();
    imagesCut_ = false;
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
    // A toolbar already on screen gets no show event to cut them.
    if (isVisible()) CutImages();
}

void MainToolBar::CutImages() {
    // Shown before SetImages, the flag stays false, so the cut can still happen later.
    if (imagesCut_ || !bar_) return;
    imagesCut_ = true;
    for (int i = 0; i < 4; ++i) {
        twl::CreateImageListFromBitmap(lists_[i], twl::ImageId(static_cast<uint32_t>(stripIds_[i])), imageWidth_,
                                       imageHeight_);
    }
    // The button size comes from the filled normal list.
    bar_->SetImageList(&lists_[0]);
}

void MainToolBar::showEvent(QShowEvent* event) {
    CutImages();
    QWidget::showEvent(event);
}

void MainToolBar::SetChecked(int commandId, bool check) {
    checked_ = check ? commandId : 0;
    if (bar_) {
        if (check) {
            bar_->SetChecked(commandId, true, true);
        } else {
            // Unchecking clears every button, whichever commandId was passed.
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
    // A resize can arrive before SetImages has created the bar.
    if (bar_) {
        bar_->setGeometry(rect());
    }
}
