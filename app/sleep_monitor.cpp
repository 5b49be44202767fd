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
        if (!bus_.isConnected()) {
            return;
        }
        bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kManager),
                     QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        TakeDelay();
    }
    ~LogindSleepMonitor() override { ReleaseDelay(); }

    void TakeDelay() override {
        if (fd_ >= 0 || !bus_.isConnected()) {
            return;
        }
        // A plain method call: an interface object would introspect logind
        // first, for nothing.
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                           QString::fromLatin1(kManager), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << QStringLiteral("Tarnwell") << QStringLiteral("Powering the modem off")
             << QStringLiteral("delay");
        QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(call);
        if (reply.isValid() && reply.value().isValid()) {
            fd_ = ::dup(reply.value().fileDescriptor());
        }
    }
    void ReleaseDelay() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    bool HoldsDelay() const override { return fd_ >= 0; }

private slots:
    void prepareForSleep(bool sleeping) {
        Raise(sleeping);
        if (!sleeping) {
            TakeDelay();  // for the next sleep
        }
    }

private:
    QDBusConnection bus_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<SleepMonitor> MakeLogindSleepMonitor() {
    return std::make_unique<LogindSleepMonitor>();
}

#include "sleep_monitor.moc"
