#pragma once
// Four-state bitmap and colour sets of the skinned buttons and captions:
// normal, hover, inactive (disabled), pressed.

#include "app/ui/ids.h"

#include <QColor>
#include <QImage>

#include <array>

namespace twl {

// Which of the four states to draw: disabled wins, then pressed, then hover.
enum class DrawState { Normal = 0, Hover = 1, Inactive = 2, Pressed = 3 };
DrawState PickState(bool hover, bool pressed, bool enabled);

class StateBitmaps {
public:
    virtual ~StateBitmaps() = default;
    // Loads four skin bitmaps; when any is missing the set is left empty.
    bool Load(ImageId normal, ImageId hover, ImageId inactive, ImageId pressed);
    bool Attach(QImage normal, QImage hover, QImage inactive, QImage pressed);
    void Clear();
    bool IsEmpty() const { return bitmaps_[0].isNull(); }
    int width() const { return width_; }
    int height() const { return height_; }
    const QImage& Get(DrawState s) const { return bitmaps_[static_cast<int>(s)]; }
    const QImage& Pick(bool hover, bool pressed, bool enabled) const {
        return Get(PickState(hover, pressed, enabled));
    }

private:
    std::array<QImage, 4> bitmaps_;
    int width_ = 0;
    int height_ = 0;
};

class StateColors {
public:
    virtual ~StateColors() = default;
    // Defaults: black, bright blue, light grey, dark blue.
    StateColors();
    void Set(QColor normal, QColor hover, QColor inactive, QColor pressed);
    QColor Get(DrawState s) const { return colors_[static_cast<int>(s)]; }
    QColor Pick(bool hover, bool pressed, bool enabled) const {
        return Get(PickState(hover, pressed, enabled));
    }

private:
    std::array<QColor, 4> colors_;
};

}  // namespace twl
