/*
 * Decodes GIF bytes into anim_ and shows its canvas: Draw() draws a single frame itself or starts
 * Play() on a thread, which draws each frame and posts a repaint to the window thread. mutex_
 * guards the animation and eventMutex_ the stop flag; the two are never held together. thread_
 * itself has no lock, so Draw, Stop, Running and the loads belong on one thread.
 */
#include "app/ui/animated_picture.h"

#include <QFile>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>

namespace twl {

AnimatedPicture::AnimatedPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

AnimatedPicture::~AnimatedPicture() {
    Unload();
}

bool AnimatedPicture::LoadFromResource(int id, const QString& type) {
    const QString kind = type.toLower();
    QFile file(QStringLiteral(":/twl/%1/%2.%1").arg(kind).arg(id));
    // A missing resource leaves the old picture in place, while bytes that fail to decode have
    // already cost it in LoadFromMemory.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return LoadFromMemory({reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())});
}

bool AnimatedPicture::LoadFromMemory(std::span<const uint8_t> data) {
    Unload();
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        ok = anim_.Load(data, palette().color(QPalette::Button));
    }
    // Resized after the lock is released: mutex_ is not recursive, and a resize handler that calls
    // GetSize would deadlock.
    if (ok)
        resize(anim_.Size());
    update();
    return ok;
}

bool AnimatedPicture::Draw() {
    std::lock_guard lock(mutex_);
    if (!anim_.Loaded())
        return false;
    if (anim_.IsAnimated()) {
        // The thread stays joinable until Stop joins it, so repeated calls never start a second
        // one.
        if (!thread_.joinable())
            thread_ = std::thread(&AnimatedPicture::Play, this);
        return false;
    }
    if (!anim_.DrawSingle())
        return false;
    update();
    return true;
}

void AnimatedPicture::Play() {
    {
        std::lock_guard lock(mutex_);
        anim_.Begin();
    }
    for (;;) {
        std::optional<std::chrono::milliseconds> wait;
        {
            std::lock_guard lock(mutex_);
            anim_.Show();
            wait = FrameWait(anim_.Frames()[anim_.Current()].delay);
        }
        // Widgets may be touched only on the window thread, so the update is queued to it.
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        {
            std::unique_lock lock(eventMutex_);
            // The predicate catches a stop set before the wait began and ignores spurious wakeups.
            // Without a delay the frame stays until Stop.
            if (wait)
                exitEvent_.wait_for(lock, *wait, [this] { return stop_; });
            else
                exitEvent_.wait(lock, [this] { return stop_; });
            // Leaving before Advance keeps the frame on the canvas the current one.
            if (stop_)
                break;
        }
        std::lock_guard lock(mutex_);
        anim_.Advance();
    }
}

void AnimatedPicture::Stop() {
    {
        std::lock_guard lock(eventMutex_);
        stop_ = true;
    }
    // Joined without eventMutex_ held, since Play needs it to wake and see the flag.
    exitEvent_.notify_all();
    // The thread only ever waits on the exit event, so it ends promptly.
    if (thread_.joinable())
        thread_.join();
    // Cleared so that a later Draw can start a thread that does not end after its first frame.
    std::lock_guard lock(eventMutex_);
    stop_ = false;
}

void AnimatedPicture::Unload() {
    Stop();  // joined before the frames go
    std::lock_guard lock(mutex_);
    anim_.Unload();
}

QSize AnimatedPicture::GetSize() const {
    std::lock_guard lock(mutex_);
    return anim_.Size();
}

bool AnimatedPicture::IsAnimated() const {
    std::lock_guard lock(mutex_);
    return anim_.IsAnimated();
}

bool AnimatedPicture::Running() const {
    return thread_.joinable();
}

QImage AnimatedPicture::Snapshot() const {
    std::lock_guard lock(mutex_);
    // A deep copy, which the drawing thread cannot change afterwards.
    return anim_.Canvas().copy();
}

void AnimatedPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    std::lock_guard lock(mutex_);
    if (!anim_.Canvas().isNull())
        p.drawImage(0, 0, anim_.Canvas());
}

}  // namespace twl
