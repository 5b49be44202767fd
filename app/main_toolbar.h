#pragma once
// The page toolbar: six large image buttons, one per page, cut from four
// strips (normal, hot, disabled, checked) and drawn by an image button bar.
// A click on a page that is not the checked one asks for that page.

#include "app/ui/bitmap_draw.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace twl {
class ImageButtonBar;
}

class MainToolBar final : public QWidget {
public:
    explicit MainToolBar(QWidget* parent);
    ~MainToolBar() override;

    // The button command ids; the first becomes the checked one.
    void LoadButtons(const std::vector<int>& ids);
    // Cuts the four strips into images of imageWidth and the normal strip's
    // height and creates the button bar over the toolbar.
    void SetImages(int imageWidth, int normalId, int hotId, int disabledId, int checkedId);
    void SetChecked(int commandId, bool check);
    int Checked() const { return checked_; }
    // Called with the command of a clicked button that is not checked.
    void OnCommand(std::function<void(int)> handler) { command_ = std::move(handler); }
    twl::ImageButtonBar* Bar() const { return bar_; }
    // A click on the button of a command, as the bar reports it.
    void OnBarCommand(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<int> ids_;
    twl::ImageList lists_[4];  // normal, hot, disabled, checked
    twl::ImageButtonBar* bar_ = nullptr;
    int imageHeight_ = 60;
    int checked_ = 0;
    std::function<void(int)> command_;
};
