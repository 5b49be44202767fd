#pragma once
// Runs Qt's events (and with them the message windows of the Qt loop)
// until a condition holds; bounded in real time. For the offscreen tests of
// the program's windows.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include <functional>

namespace twl_test {

inline bool PumpEvents(const std::function<bool()>& pred, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pred()) {
            return true;
        }
        QTest::qWait(10);
    }
    return pred();
}

}  // namespace twl_test
