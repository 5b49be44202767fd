#pragma once
// The page toolbar: six large image buttons, one per page, cut from four
// strips (normal, hot, disabled, checked) and drawn by an image button bar.
// A click on a page that is not the checked one asks for that page.

#include "app/ui/bitmap_draw.h"

#include <QWidget>

#include <array>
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
    // Creates the button bar over the toolbar, its images cut from the four
    // strips (imageWidth wide, the normal strip's height) when the toolbar
    // is first shown: at start the strips render meanwhile on worker threads.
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
    void showEvent(QShowEvent* event) override;

private:
    void CutImages();

    std::vector<int> ids_;
    twl::ImageList lists_[4];  // normal, hot, disabled, checked
    twl::ImageButtonBar* bar_ = nullptr;
    int imageWidth_ = 0;
    int imageHeight_ = 60;
    std::array<int, 4> stripIds_{};
    bool imagesCut_ = false;
    int checked_ = 0;
    std::function<void(int)> command_;
};
