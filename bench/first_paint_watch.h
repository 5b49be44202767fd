#pragma once
// The first paint of a window, reported once on stdout as
// "painted <CLOCK_MONOTONIC seconds> rss_kb <VmRSS>"; shared by the program's
// start-up benchmark and its anchor, an empty main window.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QTimer>

#include <functional>

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace first_paint {

inline long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Reports the first paint of a widget, once, and then runs done.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, std::function<void()> done) : done_(std::move(done)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the paint event has been handled.
            QTimer::singleShot(0, this, [this] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("painted %.6f rss_kb %ld\n", now.tv_sec + now.tv_nsec / 1e9, ResidentKb());
                std::fflush(stdout);
                // For profiling only the start-up: end here, without the exit's save.
                if (qEnvironmentVariableIsSet("FIRST_PAINT_EXIT_NOW"))
                    _exit(0);
                done_();
            });
        }
        return false;
    }

private:
    std::function<void()> done_;
    bool seen_ = false;
};

}  // namespace first_paint

// Shows an empty main window and ends at its first paint.
inline int ShowEmptyWindow() {
    QMainWindow window;
    first_paint::FirstPaint watch(&window, [] { QApplication::exit(0); });
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
