// tarnwell: the dashboard.
//
//   tarnwell [--screenshot FILE] [--page N]
//
// --page shows page N (0 Main .. 5 Settings) first; any other value ends
// the program with status 2 before it makes a window. With --screenshot the
// program starts, waits until the start-up has settled, writes the main
// window to FILE as PNG, closes as the user would, and exits.

#include "program/register_pages.h"
#include "app/frame_messages.h"
#include "app/screenshot.h"
#include "app/startup_warmup.h"
#include "app/tarnwell_app.h"
#include "app/window_system.h"
#include "platform/allocator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    twl::KeepAllocatorThresholdsFixed();  // before anything allocates much
    ChooseWindowSystem();  // before any thread: it may set the environment
    StartupWarmup warmup;  // then at once: it runs beside everything that follows
    QApplication qapp(argc, argv);
    warmup.WithApplication();
    // Before the application ends, which releases what the warm-up loads.
    const auto joinWarmup = qScopeGuard([&warmup] { warmup.Join(); });
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption shotOption(QStringLiteral("screenshot"),
                                        QStringLiteral("Write the main window to FILE once started, then exit."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("Show page N (0-5) first."),
                                        QStringLiteral("N"));
    parser.addOption(shotOption);
    parser.addOption(pageOption);
    parser.process(qapp);
    // A page number outside the page list would reach other commands of
    // the frame: refused before any window is made.
    int page = -1;
    if (parser.isSet(pageOption)) {
        bool ok = false;
        page = parser.value(pageOption).toInt(&ok);
        if (!ok || page < 0 || page >= kPageCount) {
            QString pages;
            for (int i = 0; i < kPageCount; ++i)
                pages += QStringLiteral("%1%2 %3").arg(i ? QStringLiteral(", ") : QString()).arg(i).arg(
                    QString::fromLatin1(kPageMenu[i].text).remove(QLatin1Char('&')));
            std::fprintf(stderr, "tarnwell: --page takes a page number from 0 to %d (%s), not \"%s\"\n",
                         kPageCount - 1, qPrintable(pages), qPrintable(parser.value(pageOption)));
            return 2;
        }
    }

    RegisterProgramPages();

    AppSetup setup;
    setup.firstPage = page;  // the page the start-up prepares and shows first
    if (parser.isSet(shotOption)) {
        // No one to read a message box: the start-up's notes go to stderr.
        setup.notice = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    }
    // Closing the frame ends the program once the exit procedure ran.
    setup.frame.onClosed = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    CTWLApp app(std::move(setup));
    if (!app.InitInstance()) {
        return app.StartExitCode();
    }
    if (parser.isSet(shotOption)) {
        ScheduleScreenshot(app, parser.value(shotOption), [](bool ok, const QString& message) {
            std::fprintf(ok ? stdout : stderr, "%s\n", qPrintable(message));
            QApplication::exit(ok ? 0 : 1);
        });
    }
    return QApplication::exec();
}
