/*
 * Polls every 100 ms until the start-up has settled, then saves the main window as a PNG, closes
 * it and passes the outcome to done.
 */
#include "app/screenshot.h"

#include "app/tarnwell_app.h"

#include "modem/agent/agent_types.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QTimer>

#include <memory>

void ScheduleScreenshot(CTWLApp& app, const QString& file, std::function<void(bool, const QString&)> done) {
    // The frame owns the timer and is the context of both callbacks, so neither runs once the
    // frame is gone.
    auto* timer = new QTimer(app.Frame());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, app.Frame(), [&app, timer, clock, file, done] {
        twl::CTwlDoc& doc = *app.Doc();
        const bool registered = doc.GetAgent().State() > SYS_NETREADY && app.Frame()->Core().ModemReady();
        // The three seconds leave time for the port search; otherwise the first tick, at about 100
        // ms, could already pass for "no modem".
        const bool noModem = doc.AtPort() < 0 && clock->elapsed() > 3000;
        if (!registered && !noModem && clock->elapsed() < 25000) {
            return;
        }
        timer->stop();
        // Let the reports that follow the registration (signal, bearer) paint.
        QTimer::singleShot(1500, app.Frame(), [&app, file, done] {
            const bool ok = app.Frame()->grab().save(file, "PNG");
            const QString message =
                ok ? QStringLiteral("Screenshot written to %1").arg(file) : QStringLiteral("Cannot write %1").arg(file);
            app.Frame()->close();
            done(ok, message);
        });
    });
    timer->start();
}

