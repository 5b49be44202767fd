// Start to first paint and resident memory, each in a fresh process, the
// program against an empty Qt main window:
//
//   first_paint_bench            the program's start-up (as bin/tarnwell,
//                                with the data file of $TWL_HOME) until its
//                                main window has painted once
//   first_paint_empty            the anchor: a QMainWindow shown until it has
//                                painted once, in a program that links Qt
//                                Widgets only
//   first_paint_bench --empty    the same window in this program: the anchor
//                                plus the loading of the program's libraries
//   first_paint_bench --page N   the same with page N shown first, as the
//                                program's --page chooses it
//   first_paint_bench --rounds N the program's cases (default data, the full
//                                file with the main page or the message page
//                                first, that chosen by config.ini or --page)
//                                against the anchor, interleaved, N rounds of
//                                fresh processes (see first_paint_rounds.h):
//                                the figures to quote
//
// Each prints "painted <CLOCK_MONOTONIC seconds> rss_kb <VmRSS>" at the first
// paint and exits; the caller takes the clock before starting it, as
// --rounds does (it makes the homes too: see first_paint_rounds.h). By hand:
// TWL_HOME holds the data file (data_file_bench --write-file
// $TWL_HOME/TWL.bin: 10,000 messages, 5,000 contacts, 3.7 MB) and config.ini the page
// shown first ([software] ActivePage=0 main, 3 messages); run with
// QT_QPA_PLATFORM=offscreen. FIRST_PAINT_EXIT_NOW=1 ends the process right
// after the report (for profiling the start-up alone).

#include "bench/first_paint_rounds.h"
#include "bench/first_paint_watch.h"
#include "program/register_pages.h"
#include "app/startup_warmup.h"
#include "app/tarnwell_app.h"
#include "app/window_system.h"
#include "platform/allocator.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0)
        return first_paint_rounds::Run(std::max(1, std::atoi(argv[2])));
    if (argc > 1 && std::strcmp(argv[1], "--empty") == 0) {
        QApplication qapp(argc, argv);
        return ShowEmptyWindow();
    }
    // As the program's main does.
    twl::KeepAllocatorThresholdsFixed();
    ChooseWindowSystem();
    StartupWarmup warmup;
    QApplication qapp(argc, argv);
    warmup.WithApplication();
    const auto joinWarmup = qScopeGuard([&warmup] { warmup.Join(); });
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QApplication::setQuitOnLastWindowClosed(false);
    RegisterProgramPages();
    AppSetup setup;
    // --page N as the program takes it: the page shown first.
    if (argc > 2 && std::strcmp(argv[1], "--page") == 0)
        setup.firstPage = std::atoi(argv[2]);
    setup.notice = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    setup.frame.onClosed = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    CTWLApp app(std::move(setup));
    if (!app.InitInstance())
        return app.StartExitCode();
    // Shown at the end of InitInstance; nothing is painted before the loop runs.
    first_paint::FirstPaint watch(app.Frame(), [&app] { app.Frame()->close(); });
    return QApplication::exec();
}
