#pragma once
// The page toolbar: six large image buttons, one per page, cut from four
// strips (normal, hot, disabled, checked). A click on a page that is not
// the checked one asks for that page.

#include <QWidget>

#include <functional>
#include <vector>

class MainToolBar final : public QWidget {
public:
    explicit MainToolBar(QWidget* parent);

    // The button command ids; the first becomes the checked one.
    void LoadButtons(const std::vector<int>& ids);
    // Cuts the four strips into images of imageWidth and the normal strip's
    // height.
    void SetImages(int imageWidth, int normalId, int hotId, int disabledId, int checkedId);
    void SetChecked(int commandId, bool check);
    int Checked() const { return checked_; }
    // Called with the command of a clicked button that is not checked.
    void OnCommand(std::function<void(int)> handler) { command_ = std::move(handler); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int ButtonAt(QPoint pos) const;
    QRect ButtonRect(int index) const;

    std::vector<int> ids_;
    std::vector<QPixmap> strips_;  // normal, hot, disabled, checked
    int imageWidth_ = 139;
    int imageHeight_ = 60;
    int checked_ = 0;
    int hot_ = -1;
    std::function<void(int)> command_;
};
