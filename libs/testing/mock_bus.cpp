/*
 * Runs a private bus in two child processes, dbus-daemon and a python3-dbusmock service, and
 * drives the service over a connection of the test's own. Start has to get as far as making that
 * connection before CallMock or Hold is used, since both go through it unchecked. Hold blocks the
 * service with a file that ReleaseHold creates later. Stop undoes it all in reverse: the hold, the
 * connection, the service and then the daemon.
 */
#include "libs/testing/mock_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>

#include <atomic>

void MockBus::EnsureApplication(const char* name) {
    // QCoreApplication keeps a reference to argc and the argv pointer, so both must outlive this
    // call; hence the statics.
    static int argc = 1;
    static char program[64];
    static char* argv[] = {program, nullptr};
    if (QCoreApplication::instance() != nullptr)
        return;
    // Cuts a long name to 63 characters and always ends it with a zero.
    qstrncpy(program, name, sizeof program);
    new QCoreApplication(argc, argv);  // lives until the process ends
}

QString MockBus::Start(const QString& templateArg, const QString& serviceName, int timeoutMs) {
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) {
        m_daemonMissing = true;
        return QStringLiteral("dbus-daemon is not installed");
    }
    if (!m_daemon.waitForReadyRead(5000))
        return QStringLiteral("dbus-daemon printed no address");
    // The daemon prints the address as one line on its standard output; trimming takes off the
    // newline.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        return QStringLiteral("dbus-daemon printed no address");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mock.setStandardOutputFile(QProcess::nullDevice());
    m_mock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                      QStringLiteral("--system"), QStringLiteral("--template"),
                                                      templateArg});
    if (!m_mock.waitForStarted(5000))
        return QStringLiteral("python3 did not start");

    static std::atomic<int> counter{0};
    // QtDBus keeps connections by name for the whole process, so each start takes a new number
    // (twl-test-mock-bus-0, then -1) and never gets an older bus back.
    m_controlName = QStringLiteral("twl-test-mock-bus-%1").arg(counter.fetch_add(1));
    m_control = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_controlName));
    QDeadlineTimer deadline(timeoutMs);
    auto up = [&] { return m_control->interface()->isServiceRegistered(serviceName).value(); };
    while (!up() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!up())
        return QStringLiteral("the %1 stand-in did not start (python3-dbusmock installed?)").arg(serviceName);
    return QString();
}

QVariant MockBus::CallMock(const QString& service, const QString& path, const QString& method,
                          const QVariantList& args, QString* error) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
    m.setArguments(args);
    const QDBusMessage reply = m_control->call(m, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error != nullptr)
            *error = method + QStringLiteral(": ") + reply.errorMessage();
        return {};
    }
    return reply.arguments().value(0);
}

QDBusPendingCall MockBus::Hold(const QString& service, const QString& path) {
    // Added to the object at run time: it makes a file when the hold begins
    // and waits for the release file.
    static const char kHold[] = R"(import os
open(args[0], 'w').close()
end = time.time() + 60
while not os.path.exists(args[1]) and time.time() < end:
    time.sleep(0.02)
)";
    const QString iface = QStringLiteral("com.example.Hold");
    // A new directory for each hold, so a release file left from an earlier one cannot end this
    // one at once.
    m_hold = std::make_unique<QTemporaryDir>();
    CallMock(service, path, QStringLiteral("AddMethod"),
             {iface, QStringLiteral("Hold"), QStringLiteral("ss"), QString(), QString::fromLatin1(kHold)});
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("Hold"));
    const QString held = m_hold->filePath(QStringLiteral("held"));
    m.setArguments({held, m_hold->filePath(QStringLiteral("release"))});
    // The timeout of 120 s is longer than the script's own 60 s limit, so the held call ends with
    // the script's reply.
    QDBusPendingCall call = m_control->asyncCall(m, 120000);
    QDeadlineTimer deadline(30000);
    // A call that finishes early, as with an error reply, ends the wait before the 30 s are over.
    while (!QFile::exists(held) && !deadline.hasExpired() && !call.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return call;
}

void MockBus::ReleaseHold() {
    if (!m_hold)
        return;
    QFile release(m_hold->filePath(QStringLiteral("release")));
    // Opening for writing creates the file, which is all the script looks for; a second release
    // does no harm.
    release.open(QIODevice::WriteOnly);
}

void MockBus::StopService() {
    if (m_mock.state() == QProcess::NotRunning)
        return;
    m_mock.terminate();
    if (!m_mock.waitForFinished(3000)) {
        m_mock.kill();
        m_mock.waitForFinished(3000);
    }
}

void MockBus::Stop() {
    ReleaseHold();
    if (m_control) {
        // The connection object goes before its name is disconnected, because QtDBus closes the
        // link only when no object uses it.
        m_control.reset();
        QDBusConnection::disconnectFromBus(m_controlName);
    }
    for (QProcess* p : {&m_mock, &m_daemon}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
}
