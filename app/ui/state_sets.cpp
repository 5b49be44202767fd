/*
 * Holds a bitmap or colour for each button state and picks one from the hover, pressed and enabled
 * flags. Entries are stored in the order of the DrawState values, which serve as array indices.
 */
#include "app/ui/state_sets.h"

#include "app/ui/bitmap_draw.h"

namespace twl {

DrawState PickState(bool hover, bool pressed, bool enabled) {
    if (!enabled) return DrawState::Inactive;
    if (pressed) return DrawState::Pressed;
    if (hover) return DrawState::Hover;
    return DrawState::Normal;
}

bool StateBitmaps::Load(ImageId normal, ImageId hover, ImageId inactive, ImageId pressed) {
    return Attach(LoadBitmapObject(normal), LoadBitmapObject(hover), LoadBitmapObject(inactive),
                  LoadBitmapObject(pressed));
}

bool StateBitmaps::Attach(QImage normal, QImage hover, QImage inactive, QImage pressed) {
    // Cleared before the check, so a failed call also drops the previous set: either all four are
    // held or none, which is why IsEmpty can look at the first alone.
    Clear();
    if (normal.isNull() || hover.isNull() || inactive.isNull() || pressed.isNull()) return false;
    bitmaps_ = {std::move(normal), std::move(hover), std::move(inactive), std::move(pressed)};
    // The normal bitmap gives the size for the whole set; the others are not compared with it.
    width_ = bitmaps_[0].width();
    height_ = bitmaps_[0].height();
    return true;
}

void StateBitmaps::Clear() {
    bitmaps_ = {};
    width_ = height_ = 0;
}

StateColors::StateColors() {
    Set(QColor(0, 0, 0), QColor(0, 101, 202), QColor(192, 192, 192), QColor(0, 77, 157));
}

void StateColors::Set(QColor normal, QColor hover, QColor inactive, QColor pressed) {
    colors_ = {normal, hover, inactive, pressed};
}

}  // namespace twl
