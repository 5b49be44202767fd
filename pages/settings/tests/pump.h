#pragma once
// Waits in the connection pages' widget tests: delivers what other threads
// posted to the manual loop (when there is one) and Qt's events, until pred
// holds or ms of real time have passed. Returns pred().

#include "platform/msg_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace twl::conn::testing {

inline bool PumpUntil(ManualLoop* loop, const std::function<bool()>& pred, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms)
            return pred();
        if (loop != nullptr)
            loop->RunPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace twl::conn::testing
