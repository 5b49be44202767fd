#pragma once
// SIGTERM (logout, shutdown, systemctl), SIGINT and SIGHUP as requests to end
// the program: the signal handler only writes the signal's number to a pipe,
// and the handler given here runs on the UI thread's event loop.

#include <QObject>

#include <functional>

class QSocketNotifier;

class ExitSignals final : public QObject {
public:
    // Installs the handlers (a signal ignored when it is made stays
    // ignored); one instance at a time. handler gets the signal's number.
    explicit ExitSignals(std::function<void(int)> handler, QObject* parent = nullptr);
    // Restores the actions that were there before.
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    bool Installed() const { return installed_; }

private:
    void Drain();

    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};
