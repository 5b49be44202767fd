#pragma once
// A private D-Bus bus for tests: a dbus-daemon of its own with a
// python3-dbusmock service on it that stands in for a system service
// (NetworkManager, ModemManager). The stand-in sees the bus as its system
// bus; the code under test is given the bus address.

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class MockBus {
public:
    MockBus() = default;
    ~MockBus() { Stop(); }
    MockBus(const MockBus&) = delete;
    MockBus& operator=(const MockBus&) = delete;

    // QtDBus needs an application object; makes one that lives until the
    // process ends when there is none.
    static void EnsureApplication(const char* name);

    // Starts the daemon, then the stand-in with the template (a template
    // name or a file), and waits at most timeoutMs until serviceName is on
    // the bus. Returns "" when all runs, else what went wrong.
    QString Start(const QString& templateArg, const QString& serviceName, int timeoutMs = 30000);
    // True when dbus-daemon itself could not start (the test skips).
    bool DaemonMissing() const { return m_daemonMissing; }
    const QString& Address() const { return m_address; }
    // A connection of the test's own to the bus, to drive the stand-in.
    QDBusConnection& Control() { return *m_control; }
    // Calls a method of the stand-in's control interface
    // (org.freedesktop.DBus.Mock) on path; the reply's first value. On an
    // error the result is invalid and *error says what went wrong.
    QVariant CallMock(const QString& service, const QString& path, const QString& method, const QVariantList& args,
                      QString* error = nullptr);
    // Makes the stand-in answer nothing (it serves one call at a time) until
    // ReleaseHold(), or for a minute at the most: a service that hangs. path:
    // any object of the stand-in. Returns once the hold has begun; the call
    // returned finishes when the hold ends.
    QDBusPendingCall Hold(const QString& service, const QString& path);
    void ReleaseHold();
    // Ends the stand-in only: the service leaves the bus.
    void StopService();
    void Stop();

private:
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QString m_controlName;
    std::unique_ptr<QDBusConnection> m_control;
    bool m_daemonMissing = false;
    std::unique_ptr<QTemporaryDir> m_hold;
};
