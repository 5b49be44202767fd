#pragma once
// The program's message loop: delivers on the thread that created it (the Qt
// main thread) from the Qt event loop, so message windows work beside
// widgets, also while a modal dialog runs its own event loop.

#include "platform/msg_loop.h"

#include <atomic>
#include <chrono>
#include <memory>

class QObject;
class QTimer;

namespace twl {

class QtLoop final : public MessageLoop {
public:
    // Create and destroy it on the thread whose Qt event loop is to deliver.
    QtLoop();
    ~QtLoop() override;

    // Milliseconds of a steady clock since the loop was created.
    std::int64_t Now() const override;

protected:
    void Wake() override;
    void TimerSet(std::int64_t due) override;

private:
    class Context;
    void Service();
    // Has the timer fire at due (the loop's time), or leaves it as it is when
    // it already fires then; with orEarlier, also when it fires earlier.
    void ArmTimer(std::int64_t due, bool orEarlier);

    const std::chrono::steady_clock::time_point start_;
    std::unique_ptr<Context> context_;
    QTimer* timer_;  // child of context_; touched only on the loop's thread
    std::int64_t timerDue_ = 0;  // when timer_ fires, while it is active
    std::atomic<bool> serviceQueued_{false};
};

}  // namespace twl
