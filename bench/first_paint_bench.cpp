// Start to first paint and resident memory, each in a fresh process, the
// program against an empty Qt main window:
//
//   first_paint_bench            the program's start-up (as bin/tarnwell,
//                                with the data file of $TWL_HOME) until its
//                                main window has painted once
//   first_paint_bench --empty    a QMainWindow shown until it has painted once
//
// Each prints "painted <CLOCK_MONOTONIC seconds> rss_kb <VmRSS>" at the first
// paint and exits; the caller takes the clock before starting it, e.g.
//
//   data_file_bench --write-file $TWL_HOME/TWL.bin   (10,000 messages, 5,000 contacts)
//   python3 -c 'import time,subprocess,sys; t=time.monotonic(); \
//     o=subprocess.run(sys.argv[1:],capture_output=True,text=True).stdout.split(); \
//     print(float(o[1])-t, o[3])' first_paint_bench [--empty]
//
// several pairs in turn, QT_QPA_PLATFORM=offscreen. FIRST_PAINT_EXIT_NOW=1 ends
// the process right after the report (for profiling the start-up alone).

#include "program/register_pages.h"
#include "app/tarnwell_app.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>


namespace {

long ResidentKb() {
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

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--empty") == 0) {
        QMainWindow window;
        FirstPaint watch(&window, [] { QApplication::exit(0); });
        window.resize(800, 600);
        window.show();
        return QApplication::exec();
    }
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QApplication::setQuitOnLastWindowClosed(false);
    RegisterProgramPages();
    AppSetup setup;
    setup.notice = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    setup.frame.onClosed = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    CTWLApp app(std::move(setup));
    if (!app.InitInstance())
        return app.StartExitCode();
    // Shown at the end of InitInstance; nothing is painted before the loop runs.
    FirstPaint watch(app.Frame(), [&app] { app.Frame()->close(); });
    return QApplication::exec();
}
