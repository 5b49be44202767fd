#pragma once
// The skinned status bar: seven panes, each showing a short text or a small
// bitmap, over a tiled background bitmap.

#include "app/frame_core.h"

#include <QWidget>

class SkinStatusBar final : public QWidget {
public:
    // Shows what core holds; core outlives the bar.
    SkinStatusBar(const FrameCore& core, QWidget* parent);

    // The pane's rectangle in bar coordinates.
    QRect PaneRect(int pane) const;
    // Repaints one pane at once (a pane's content changed).
    void RepaintPane(int pane);
    // How many times each pane was repainted on request (tests).
    int RepaintCount(int pane) const { return repaints_.at(pane); }

    QSize sizeHint() const override;

    // What a pane's tooltip says of what it shows; empty for none.
    static QString PaneTip(int pane, const PaneContent& content);
    // The pane at a point of the bar; -1 for none.
    int PaneAt(const QPoint& at) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    const FrameCore& core_;
    std::array<int, kPaneCount> repaints_{};
};
