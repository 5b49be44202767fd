/*
 * Splits GIF data into frames and composes them on one canvas image. Load walks the blocks first,
 * then uses the offsets found to decode the frames, and creates the canvas last, so a failed load
 * leaves the object empty. An animation is stepped with Begin, then Show and Advance by turns; a
 * one-frame picture uses DrawSingle instead. The steps share current_, canvas_ and saved_, and
 * undoing a frame relies on what Show saved.
 */
#include "app/ui/gif_animation.h"

#include "platform/imaging/picture_decoder.h"

#include <QPainter>

namespace twl {
namespace {

// A 16-bit little-endian value; the caller has checked the bounds.
int U16(std::span<const uint8_t> d, size_t at) {
    return d[at] | d[at + 1] << 8;
}

// Size of a colour table announced by a packed byte.
size_t ColourTableSize(uint8_t packed) {
    // The top bit says whether there is a table, the low three bits n give 2^(n+1) entries of
    // three bytes: 0xF7 gives 3 x 256 = 768.
    return (packed & 0x80) ? 3u * (size_t{1} << ((packed & 7) + 1)) : 0;
}

// The end of a sub-block chain starting at at, or none when it runs past
// the data.
std::optional<size_t> SkipSubBlocks(std::span<const uint8_t> d, size_t at) {
    // Each sub-block is a length byte and that many data bytes; length 0 ends the chain. For 02 AA
    // BB 00 at offset 10 the result is 14, just behind the terminator.
    while (at < d.size()) {
        const size_t len = d[at];
        ++at;
        if (len == 0)
            return at;
        at += len;
    }
    return std::nullopt;
}

// Cuts a rectangle out of a decoded bitmap, left and top being its corner there. What lies outside
// the bitmap stays transparent, so the result has the full size asked for.
QImage ToImage(const img::Bitmap& bmp, int left, int top, int width, int height) {
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        const int sy = top + y;
        if (sy < 0 || sy >= bmp.Height())
            continue;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int sx = left + x;
            if (sx < 0 || sx >= bmp.Width())
                continue;
            const img::Rgba c = bmp.Pixel(sx, sy);
            line[x] = qRgba(c.r, c.g, c.b, c.a);
        }
    }
    return out;
}

}  // namespace

bool WalkGifBlocks(std::span<const uint8_t> d, GifLayout& layout) {
    layout = GifLayout{};
    if (d.size() < 13 || d[0] != 'G' || d[1] != 'I' || d[2] != 'F')
        return false;
    layout.width = U16(d, 6);
    layout.height = U16(d, 8);
    const size_t first = 13 + ColourTableSize(d[10]);
    if (first > d.size())
        return false;
    layout.firstBlock = first;
    // A control extension waits here until the next image takes it, so a comment or application
    // block in between does not separate the two.
    std::optional<size_t> control;
    size_t at = first;
    while (at < d.size()) {
        std::optional<size_t> next;
        if (d[at] == '!') {
            if (at + 1 >= d.size())
                break;
            const uint8_t kind = d[at + 1];
            if (kind == 0xF9) {
                // Introducer, label, size 4, packed, delay, colour index, terminator.
                if (at + 8 > d.size())
                    break;
                control = at;
                next = at + 8;
            } else if (kind == 0xFF || kind == 0xFE || kind == 0x01) {
                // The fixed part before the sub-blocks: introducer, label, size byte and 11 bytes
                // for 0xFF, introducer and label for 0xFE, 12 bytes instead of 11 for 0x01.
                const size_t fixed = kind == 0xFF ? 14 : kind == 0xFE ? 2 : 15;
                if (at + fixed > d.size())
                    break;
                next = SkipSubBlocks(d, at + fixed);
            } else {
                break;
            }
        } else if (d[at] == ',') {
            if (at + 10 > d.size())
                break;
            // Ten descriptor bytes and the local colour table, if announced, come before the code
            // size byte; the sub-blocks start right behind it.
            const size_t codeSize = at + 10 + ColourTableSize(d[at + 9]);
            if (codeSize >= d.size())
                break;
            next = SkipSubBlocks(d, codeSize + 1);
            if (next)
                layout.frames.push_back({control.value_or(at), *next, control, at});
            control.reset();
        } else {
            break;  // the trailer, or a block this walk does not know
        }
        if (!next || *next > d.size())
            break;
        at = *next;
    }
    return true;
}

std::optional<std::chrono::milliseconds> FrameWait(uint32_t delay) {
    if (delay == 0xFFFFFFFF)
        return std::nullopt;
    if (delay < 5)
        return std::chrono::milliseconds(100);
    return std::chrono::milliseconds(int64_t{delay} * 10);
}

bool GifAnimation::Load(std::span<const uint8_t> data, QColor background) {
    Unload();
    GifLayout layout;
    if (!WalkGifBlocks(data, layout) || layout.frames.empty() || layout.width <= 0 || layout.height <= 0)
        return false;
    // A lone frame is decoded from the whole data and kept at screen size, so it is drawn at 0, 0.
    if (layout.frames.size() == 1) {
        img::Bitmap bmp;
        if (!img::DecodeGif(data, bmp).ok())
            return false;
        single_ = GifFrame{ToImage(bmp, 0, 0, layout.width, layout.height), layout.width, layout.height, 0, 0};
    } else {
        for (const GifLayout::Frame& f : layout.frames) {
            // The header and global colour table, the frame's blocks, the trailer.
            std::vector<uint8_t> one(data.begin(), data.begin() + static_cast<ptrdiff_t>(layout.firstBlock));
            one.insert(one.end(), data.begin() + static_cast<ptrdiff_t>(f.start),
                       data.begin() + static_cast<ptrdiff_t>(f.end));
            one.push_back(0x3B);
            img::Bitmap bmp;
            if (!img::DecodeGif(one, bmp).ok())
                continue;  // a frame that does not decode is left out
            GifFrame frame;
            frame.left = U16(data, f.descriptor + 1);
            frame.top = U16(data, f.descriptor + 3);
            frame.width = U16(data, f.descriptor + 5);
            frame.height = U16(data, f.descriptor + 7);
            if (f.control) {
                // Counted from the introducer, the packed byte is at 3 and the delay at 4.
                // Disposal is bits 2 to 4 of the packed byte: 0x0D gives 3.
                frame.delay = static_cast<uint32_t>(U16(data, *f.control + 4));
                frame.disposal = (data[*f.control + 3] >> 2) & 7;
            }
            frame.image = ToImage(bmp, frame.left, frame.top, frame.width, frame.height);
            frames_.push_back(std::move(frame));
        }
        if (frames_.empty())
            return false;
    }
    width_ = layout.width;
    height_ = layout.height;
    background_ = background;
    canvas_ = QImage(width_, height_, QImage::Format_ARGB32);
    canvas_.fill(background_);
    return true;
}

void GifAnimation::Unload() {
    frames_.clear();
    single_.reset();
    canvas_ = QImage();
    saved_ = QImage();
    background_ = Qt::white;
    width_ = height_ = 0;
    current_ = 0;
}

bool GifAnimation::DrawSingle() {
    if (!single_ || canvas_.isNull())
        return false;
    QPainter p(&canvas_);
    p.drawImage(0, 0, single_->image);
    return true;
}

void GifAnimation::Begin() {
    if (current_ < frames_.size())
        Dispose();
}

void GifAnimation::Show() {
    if (current_ >= frames_.size() || canvas_.isNull())
        return;
    const GifFrame& f = frames_[current_];
    // The area has to be saved before the frame is drawn over it, or Dispose would put the frame
    // itself back.
    if (f.disposal == 3)
        saved_ = canvas_.copy(f.left, f.top, f.width, f.height);
    QPainter p(&canvas_);
    p.drawImage(f.left, f.top, f.image);
}

void GifAnimation::Dispose() {
    const GifFrame& f = frames_[current_];
    if (f.disposal == 2) {
        QPainter p(&canvas_);
        // Source mode replaces the pixels outright; blending would leave the frame showing through
        // a translucent background.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(f.left, f.top, f.width, f.height, background_);
    } else if (f.disposal == 3 && !saved_.isNull()) {
        QPainter p(&canvas_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(f.left, f.top, saved_);
        // Dropped once used, so a second Dispose before the next Show changes nothing.
        saved_ = QImage();
    }
}

void GifAnimation::Advance() {
    if (frames_.empty())
        return;
    Dispose();
    // With three frames current_ runs 0, 1, 2, 0. The wrap wipes the whole canvas, so frames their
    // disposal left in place do not reach the next round.
    if (++current_ >= frames_.size()) {
        current_ = 0;
        canvas_.fill(background_);
    }
}

}  // namespace twl
