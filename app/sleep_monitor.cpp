/*
 * Watches logind on the system bus for coming sleep and shutdown, and holds a delay inhibitor for
 * each so that the program has time to act first. An inhibitor is a file descriptor: logind waits
 * while it is open, up to its own time limit, and closing it lets the system go on. The sleep one
 * is taken anew after each wake-up, the shutdown one only at construction.
 */
#include "app/sleep_monitor.h"

#include "modem/link/debug_out.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace {

const char kService[] = "org.freedesktop.login1";
const char kPath[] = "/org/freedesktop/login1";
const char kManager[] = "org.freedesktop.login1.Manager";

class LogindSleepMonitor final : public QObject, public SleepMonitor {
    Q_OBJECT
public:
    LogindSleepMonitor() : bus_(QDBusConnection::systemBus()) {
        // Without a bus both descriptors stay -1, so HoldsDelay is false and no signal arrives.
        if (!bus_.isConnected()) {
            return;
        }
        bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kManager),
                     QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kManager),
                     QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
        TakeDelay();
        shutdownFd_ = Inhibit(QStringLiteral("shutdown"), QStringLiteral("Saving the user's data"));
    }
    ~LogindSleepMonitor() override {
        ReleaseDelay();
        ReleaseShutdownDelay();
    }

    void TakeDelay() override {
        // Taking it twice would overwrite the open descriptor, which could then never be closed to
        // let the system sleep.
        if (fd_ < 0) {
            fd_ = Inhibit(QStringLiteral("sleep"), QStringLiteral("Powering the modem off"));
        }
    }
    void ReleaseDelay() override {
        if (fd_ >= 0) {
            ::close(fd_);
            // Marks it as given up, so that a later release, such as the destructor's, does not
            // close a number that may by then belong to another file.
            fd_ = -1;
        }
    }
    void ReleaseShutdownDelay() override {
        if (shutdownFd_ >= 0) {
            ::close(shutdownFd_);
            shutdownFd_ = -1;
        }
    }
    bool HoldsDelay() const override { return fd_ >= 0; }

private slots:
    void prepareForSleep(bool sleeping) {
        // logind sends true before the sleep and false after waking; listeners hear of both.
        Raise(sleeping);
        if (!sleeping) {
            TakeDelay();  // for the next sleep
        }
    }

    void prepareForShutdown(bool starting) {
        if (starting) {
            RaiseShutdown();
        }
    }

private:
    // A delay inhibitor of logind; -1 when none could be taken.
    int Inhibit(const QString& what, const QString& why) {
        if (!bus_.isConnected()) {
            return -1;
        }
        // A plain method call: an interface object would introspect logind
        // first, for nothing.
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                           QString::fromLatin1(kManager), QStringLiteral("Inhibit"));
        call << what << QStringLiteral("Tarnwell") << why << QStringLiteral("delay");
        QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(call);
        if (reply.isValid() && reply.value().isValid()) {
            // The reply closes its own descriptor when it is destroyed, so the caller gets a
            // duplicate to keep and close. A failed dup also gives -1.
            return ::dup(reply.value().fileDescriptor());
        }
        return -1;
    }

    QDBusConnection bus_;
    int fd_ = -1;
    int shutdownFd_ = -1;
};

}  // namespace

std::unique_ptr<SleepMonitor> MakeLogindSleepMonitor() {
    return std::make_unique<LogindSleepMonitor>();
}

#include "sleep_monitor.moc"
