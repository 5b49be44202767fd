#pragma once
// The --screenshot run: wait until the start-up settled, grab the main
// window to a PNG, close the program as the user would.

#include <QObject>
#include <QString>

#include <functional>

class CTWLApp;

// Settled: the modem registered on the network (then 1.5 s more for the
// reports that follow), or no modem port was found for 3 s, or 25 s passed. done gets the outcome
// and a line to print.
void ScheduleScreenshot(CTWLApp& app, const QString& file, std::function<void(bool ok, const QString& message)> done);

