// What the tests that run the program as a process share: reading a file
// the program writes (its trace, its data) and waiting for a condition on it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <functional>

namespace program_test {

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Polls pred until it holds or ms passed; true when it holds.
inline bool WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

}  // namespace program_test
