#pragma once
// A picture control that shows a GIF and, when the GIF has several frames,
// plays it on a drawing thread of its own. The thread draws into the memory
// picture under a lock that the paint shares, sleeps between frames on an
// exit event, and is always joined before the frames it draws are freed.

#include "app/ui/gif_animation.h"

#include <QWidget>

#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

namespace twl {

class AnimatedPicture : public QWidget {
public:
    explicit AnimatedPicture(QWidget* parent = nullptr);
    ~AnimatedPicture() override;

    // The program's GIF resource ":/twl/gif/<id>.gif" (type "GIF").
    bool LoadFromResource(int id, const QString& type = QStringLiteral("GIF"));
    // Replaces the picture; the control takes the GIF's logical size.
    bool LoadFromMemory(std::span<const uint8_t> data);
    // Shows the picture: a one-frame GIF at once (true), an animation by
    // starting its thread unless it runs (false).
    bool Draw();
    QSize GetSize() const;
    bool IsAnimated() const;
    // Ends the drawing thread; the frame shown stays the current one.
    void Stop();
    // Stops and forgets the picture.
    void Unload();

    bool Running() const;
    // The memory picture as it stands (tests and screenshots).
    QImage Snapshot() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Play();

    mutable std::mutex mutex_;  // the animation and the memory picture
    GifAnimation anim_;
    std::mutex eventMutex_;     // the exit event and the stop flag
    std::condition_variable exitEvent_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace twl
