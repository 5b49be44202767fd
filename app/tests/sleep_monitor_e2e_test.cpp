// The logind sleep monitor against a stand-in logind (python3-dbusmock's
// logind template) on a private bus: the delay inhibitor is taken and given
// back, and PrepareForSleep reaches the handler both ways.

#include "app/sleep_monitor.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Starts a bus daemon and a mock logind for the test, then follows the delay locks from both ends:
// what the monitor says it holds, and what the mock lists over a separate control connection.
// Signals are emitted by the mock on request and reach the handlers while Qt events are processed,
// so the test waits by pumping events until a condition holds or the time is up, checking it once
// more at the end. The bus address must be in the environment before the mock and the monitor are
// made.
template <class Pred>
bool PumpUntil(Pred pred, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pred();
}

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

class LogindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QCoreApplication keeps references to argc and argv, which must stay valid
        // as long as the application object does.
        static int argc = 1;
        static char name[] = "app_e2e_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);  // lives until the process ends, as Qt's bus connections do
        }
    }
    void SetUp() override {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays the child that QProcess started, so TearDown can stop it;
        // --print-address=1 writes the bus address to standard output, where it is read below.
        daemon_.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1"});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_TRUE(daemon_.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The monitor uses the system bus: this test's private one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        // Taken after the address was set, so the mock inherits it and its --system option leads
        // to the private bus.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.setStandardOutputFile(QProcess::nullDevice());
        mock_.start("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "logind"});
        ASSERT_TRUE(mock_.waitForStarted(5000));
        control_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "twl-logind-control"));
        // A started process does not yet own its bus name. Calls made before the name is
        // registered would fail, hence the wait of up to 30 seconds.
        ASSERT_TRUE(PumpUntil([&] { return control_->interface()->isServiceRegistered(kService).value(); }, 30000))
            << "the logind stand-in did not start (python3-dbusmock installed?)";
    }
    void TearDown() override {
        // The object goes first: a QDBusConnection still held would keep the connection open after
        // its name is removed.
        control_.reset();
        QDBusConnection::disconnectFromBus("twl-logind-control");
        // The mock is stopped before the bus it is connected to. This also runs after a skipped
        // SetUp, when neither process may be running, hence the state check.
        for (QProcess* p : {&mock_, &daemon_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }
    // The inhibitors logind holds: (what, who, why, mode).
    std::vector<QStringList> Inhibitors() {
        const QDBusMessage reply =
            control_->call(QDBusMessage::createMethodCall(kService, kPath, kManager, "ListInhibitors"));
        std::vector<QStringList> out;
        // A failed call gives the same empty list as no inhibitors, so the test first requires one
        // entry before it waits for none.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return out;
        }
        const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            arg.beginStructure();
            // The fields must be read in the order they are sent. uid and pid are read to use up
            // the structure and then dropped.
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            out.push_back({what, who, why, mode});
        }
        arg.endArray();
        return out;
    }
    // The inhibitors of one kind ("sleep", "shutdown").
    std::vector<QStringList> Inhibitors(const QString& what) {
        std::vector<QStringList> out;
        for (const QStringList& i : Inhibitors()) {
            if (i.value(0) == what) {
                out.push_back(i);
            }
        }
        return out;
    }
    // "b" is the signature of the signal's arguments, a single boolean. PrepareForShutdown has the
    // same one, so the helper sends either signal.
    void EmitPrepareForSleep(bool sleeping, const char* signal = "PrepareForSleep") {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Mock", "EmitSignal");
        call << kManager << QString::fromLatin1(signal) << QStringLiteral("b")
             << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(sleeping))});
        const QDBusMessage reply = control_->call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QProcess daemon_, mock_;
    std::unique_ptr<QDBusConnection> control_;
};

TEST_F(LogindTest, DelayInhibitorsAndPrepareForSleepAndShutdown) {
    std::unique_ptr<SleepMonitor> monitor = MakeLogindSleepMonitor();
    std::vector<bool> events;
    monitor->OnPrepareForSleep([&](bool sleeping) {
        events.push_back(sleeping);
        if (sleeping) {
            monitor->ReleaseDelay();  // the frame gives the delay back once the modem is off
        }
    });
    // The lock must be held before any signal is sent: a delay holds up a sleep only if it was
    // taken before the sleep began.
    ASSERT_TRUE(monitor->HoldsDelay());
    const std::vector<QStringList> held = Inhibitors("sleep");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].value(0), "sleep");
    EXPECT_EQ(held[0].value(1), "Tarnwell");
    EXPECT_EQ(held[0].value(3), "delay");

    EmitPrepareForSleep(true);
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 1; }));
    EXPECT_TRUE(events[0]);
    EXPECT_FALSE(monitor->HoldsDelay());
    // The monitor's own answer changes at once, but logind learns of the release when the lock's
    // file descriptor closes, so its list is polled.
    EXPECT_TRUE(PumpUntil([&] { return Inhibitors("sleep").empty(); })) << "logind still holds the delay";

    // False reports the wake-up. The handler does nothing for it but record the event, so the lock
    // found next was taken by the monitor itself.
    EmitPrepareForSleep(false);
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
    EXPECT_FALSE(events[1]);
    EXPECT_TRUE(monitor->HoldsDelay());  // taken again for the next sleep
    EXPECT_EQ(Inhibitors("sleep").size(), 1u);

    // The shutdown has a delay of its own, held until the exit procedure ran.
    // (One test: Qt keeps its first system bus connection for the process.)
    int shutdowns = 0;
    // Set on the same monitor, whose sleep lock is held again by now; that lets the end of the
    // test show that releasing one lock leaves the other.
    monitor->OnPrepareForShutdown([&] {
        ++shutdowns;
        monitor->ReleaseShutdownDelay();  // the frame gives it back once the exit procedure ran
    });
    const std::vector<QStringList> shutdownHeld = Inhibitors("shutdown");
    ASSERT_EQ(shutdownHeld.size(), 1u);
    EXPECT_EQ(shutdownHeld[0].value(1), "Tarnwell");
    EXPECT_EQ(shutdownHeld[0].value(3), "delay");
    EmitPrepareForSleep(true, "PrepareForShutdown");
    ASSERT_TRUE(PumpUntil([&] { return shutdowns == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return Inhibitors("shutdown").empty(); })) << "logind still holds the delay";
    EXPECT_EQ(Inhibitors("sleep").size(), 1u) << "the sleep delay is another matter";
}

}  // namespace
