#pragma once
// A GIF picture split into its frames, and the memory picture an animation
// is drawn into, without a window: the animated picture control plays it on
// its drawing thread and copies the memory picture to the screen.
//
// The data is walked block by block; every read stays within the data, so a
// cut-off or malformed file loses the frames it cannot hold and nothing else.
// Each frame is cut out as a GIF of its own (the header and global colour
// table, the frame's blocks, the trailer) and decoded by the imaging layer.

#include <QColor>
#include <QImage>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace twl {

// Where the blocks of a GIF stand.
struct GifLayout {
    struct Frame {
        size_t start = 0;  // its graphic control extension, else its image descriptor
        size_t end = 0;    // just behind its image data
        std::optional<size_t> control;  // the graphic control extension
        size_t descriptor = 0;          // the image descriptor
    };
    int width = 0;
    int height = 0;
    size_t firstBlock = 0;  // behind the global colour table
    std::vector<Frame> frames;
};

// False when the data does not begin with "GIF" or is shorter than its
// header and global colour table; otherwise the frames found before the walk
// stopped (the trailer, an unknown block, or a block reaching past the end).
bool WalkGifBlocks(std::span<const uint8_t> data, GifLayout& layout);

struct GifFrame {
    QImage image;  // the frame's own rectangle, transparent where the GIF says so
    int width = 0, height = 0, left = 0, top = 0;
    uint32_t delay = 0xFFFFFFFF;  // hundredths of a second; none without a control extension
    int disposal = 0;
};

// How long a frame stays: delay x 10 ms, 100 ms below a delay of 5, and
// until stopped (none) for a frame without a control extension.
std::optional<std::chrono::milliseconds> FrameWait(uint32_t delay);

class GifAnimation {
public:
    // Replaces the content. False (and empty) when the data is not a GIF, has
    // no frame, or no frame decodes.
    bool Load(std::span<const uint8_t> data, QColor background);
    void Unload();

    bool Loaded() const { return !canvas_.isNull(); }
    bool IsAnimated() const { return frames_.size() > 1; }
    QSize Size() const { return {width_, height_}; }
    const std::vector<GifFrame>& Frames() const { return frames_; }
    const QImage& Canvas() const { return canvas_; }
    size_t Current() const { return current_; }

    // One-frame picture: draws it into the memory picture.
    bool DrawSingle();
    // Animation steps. Begin undoes what the current frame left behind, so
    // that a restarted animation continues cleanly; Show draws the current
    // frame (saving the area it covers for disposal 3); Advance disposes of
    // it and moves to the next frame, clearing the picture after the last.
    void Begin();
    void Show();
    void Advance();

private:
    void Dispose();

    std::vector<GifFrame> frames_;
    std::optional<GifFrame> single_;
    QImage canvas_;
    QImage saved_;  // the area under a disposal-3 frame
    QColor background_{Qt::white};
    int width_ = 0, height_ = 0;
    size_t current_ = 0;
};

}  // namespace twl
