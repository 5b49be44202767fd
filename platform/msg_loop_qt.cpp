#include "platform/msg_loop_qt.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace twl {

// The loop's object on the Qt thread: a posted event of its own type has it
// serve the loop. A plain event costs the poster one allocation and the
// loop's thread one virtual call, less than a queued call of a functor.
class QtLoop::Context final : public QObject {
public:
    explicit Context(QtLoop& loop) : loop_(loop) {}

    static QEvent::Type ServiceType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    bool event(QEvent* e) override {
        if (e->type() != ServiceType())
            return QObject::event(e);
        loop_.Service();
        return true;
    }

private:
    QtLoop& loop_;
};

QtLoop::QtLoop()
    : start_(std::chrono::steady_clock::now()),
      context_(std::make_unique<Context>(*this)),
      timer_(new QTimer(context_.get())) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { Service(); });
}

QtLoop::~QtLoop() {
    DetachWindows();
    // Deleting the context also discards a service event still queued for it.
    context_.reset();
}

std::int64_t QtLoop::Now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void QtLoop::Wake() {
    // Any thread; one queued Service call at a time is enough, since it looks
    // at everything queued when it runs.
    if (!serviceQueued_.exchange(true))
        QCoreApplication::postEvent(context_.get(), new QEvent(Context::ServiceType()));
}

void QtLoop::TimerSet(std::int64_t due) {
    // On the loop's own thread only the timer needs to change: no event is
    // posted and the event loop need not wake itself.
    if (IsLoopThread())
        ArmTimer(due, true);
    else
        Wake();
}

void QtLoop::Service() {
    serviceQueued_.store(false);
    QueueDueTimers(Now());
    // Only what is queued now: later posts wake the loop again, so a window
    // that keeps posting to itself cannot starve the Qt event loop.
    DeliverQueued(QueuedCount());
    if (const std::optional<std::int64_t> due = NextTimerDue()) {
        ArmTimer(*due, false);
    } else {
        timer_->stop();
    }
}

void QtLoop::ArmTimer(std::int64_t due, bool orEarlier) {
    if (timer_->isActive() && (timerDue_ == due || (orEarlier && timerDue_ < due)))
        return;
    timerDue_ = due;
    const std::int64_t wait = std::clamp<std::int64_t>(due - Now(), 0, INT_MAX);
    timer_->start(static_cast<int>(wait));
}

}  // namespace twl
