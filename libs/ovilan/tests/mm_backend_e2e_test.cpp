// The ModemManager backend against a stand-in service: python3-dbusmock with
// our template (mm_template.py) on a private bus that the test starts.

#include "libs/ovilan/mbn_profile.h"
#include "libs/ovilan/mm_backend.h"
#include "libs/ovilan/ovilan_lib.h"

#include "libs/testing/mock_bus.h"
#include "managers/tests/fake_system.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QFileInfo>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <mutex>
#include <thread>

namespace {

using namespace ovilan;

constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr char kManager[] = "/org/freedesktop/ModemManager1";

// Records the backend's events as "kind interface [status]".
class EventLog : public MbnEvents {
public:
    void OnInterfaceArrival(const std::string& id) override { add("arrival " + id); }
    void OnInterfaceRemoval(const std::string& id) override { add("removal " + id); }
    void OnSignalStateChange(const std::string& id) override { add("signal " + id); }
    void OnConnectComplete(const std::string& id, uint32_t status) override {
        add("connect-complete " + id + (status == kOk ? " ok" : " failed"));
    }
    void OnDisconnectComplete(const std::string& id, uint32_t status) override {
        add("disconnect-complete " + id + (status == kOk ? " ok" : " failed"));
    }
    void OnConnectionStateChange(const std::string& id) override { add("state " + id); }
    void OnServiceStateChange() override { add("service"); }

    bool Has(const std::string& entry) const {
        std::lock_guard guard(mutex_);
        return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    }
    std::vector<std::string> Take() {
        std::lock_guard guard(mutex_);
        return std::exchange(entries_, {});
    }

private:
    void add(std::string e) {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(e));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Runs the Qt event loop until pred holds, for at most timeoutMs.
template <class Pred>
bool PumpUntil(Pred pred, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

class MmBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MockBus::EnsureApplication("ovilan_e2e_tests"); }

    void SetUp() override {
        startService();
        if (bus_.DaemonMissing() || HasFatalFailure())
            return;
        system_.Plug(fake::SimModem("1-2", 0, "TWLSIM0001"));
        deviceDir_ = QString::fromStdString((system_.Sys() / "devices/pci0000:00/0000:00:14.0/usb1/1-2").string());
        ASSERT_TRUE(profiles_.isValid());
    }

    void TearDown() override {
        backend_.reset();
        bus_.Stop();
    }

    // A bus of its own with the stand-in on it; again after Stop, a new one.
    void startService() {
        const QString source = QString::fromLocal8Bit(qgetenv("TWL_SOURCE_DIR"));
        const QString problem = bus_.Start(source + QStringLiteral("/libs/ovilan/tests/mm_template.py"),
                                           QStringLiteral("org.freedesktop.ModemManager1"));
        if (bus_.DaemonMissing())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        address_ = bus_.Address();
        control_ = &bus_.Control();
    }

    QDBusMessage mockCall(const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ModemManager1"),
                                                           QString::fromLatin1(kManager),
                                                           QString::fromLatin1(kMock), method);
        call.setArguments(args);
        QDBusMessage reply = control_->call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply;
    }
    QString addModem(uint quality = 60) {
        QDBusMessage reply = mockCall(QStringLiteral("AddModem"),
                                      {deviceDir_, QStringLiteral("wwan0"), QStringLiteral("001010123456789"), quality});
        return reply.arguments().value(0).toString();
    }
    // Makes the service answer nothing until the returned file is made (a
    // minute at the most); empty when the hang did not begin. hold_ ends
    // when the service answers again.
    QString holdService() {
        const QString marker = profiles_.filePath(QStringLiteral("hanging"));
        const QString release = profiles_.filePath(QStringLiteral("release"));
        QFile::remove(marker);
        QFile::remove(release);
        QDBusMessage hang = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ModemManager1"),
                                                           QString::fromLatin1(kManager), QString::fromLatin1(kMock),
                                                           QStringLiteral("HangUntil"));
        hang << marker << release;
        hold_ = control_->asyncCall(hang, 120000);
        return PumpUntil([&] { return QFileInfo::exists(marker); }) ? release : QString();
    }
    std::string lastConnect(const QString& modem) {
        return mockCall(QStringLiteral("LastConnect"), {modem}).arguments().value(0).toString().toStdString();
    }
    uint connectCount(const QString& modem) {
        return mockCall(QStringLiteral("ConnectCount"), {modem}).arguments().value(0).toUInt();
    }
    // ModemManager's state of the modem (8 registered, 11 connected).
    int modemState(const QString& modem) {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ModemManager1"), modem,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.ModemManager1.Modem") << QStringLiteral("State");
        return control_->call(get, QDBus::Block, 5000).arguments().value(0).value<QDBusVariant>().variant().toInt();
    }

    // Open returns at once; the modems the service lists arrive with its
    // answer (withModem: wait for that arrival).
    MmBackend& openBackend(bool withModem = true) {
        backend_ = std::make_unique<MmBackend>(address_, profiles_.path());
        backend_->SetEventSink(&events_);
        EXPECT_EQ(backend_->Open(), kOk);
        if (withModem) {
            EXPECT_TRUE(PumpUntil([&] { return events_.Has("arrival wwan0"); })) << "the service's list never came";
        }
        return *backend_;
    }
    // Another backend on the same service, opened and waited for until its
    // modem (named id) arrived.
    static void openAndWait(MmBackend& mm, const std::string& id) {
        EventLog log;
        mm.SetEventSink(&log);
        ASSERT_EQ(mm.Open(), kOk);
        EXPECT_TRUE(PumpUntil([&] { return log.Has("arrival " + id); }));
        mm.SetEventSink(nullptr);
    }

    static std::string profile(const char* name, const char* apn, const char* user, const char* password) {
        std::optional<std::string> xml;
        BuildMbnProfileXml(xml, {apn, user, name, nullptr, password});
        return *xml;
    }

    MockBus bus_;
    QString address_;
    QDBusConnection* control_ = nullptr;
    fake::System system_;
    QString deviceDir_;
    QTemporaryDir profiles_;
    std::unique_ptr<MmBackend> backend_;
    EventLog events_;
    QDBusPendingCall hold_ = QDBusPendingCall::fromError(QDBusError());
};

TEST_F(MmBackendTest, FindsTheModemBySysfsDeviceAndReadsSimAndSignal) {
    addModem(60);
    MmBackend& mm = openBackend();
    std::vector<std::string> ids;
    ASSERT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_EQ(ids, std::vector<std::string>{"wwan0"});
    std::string imsi;
    EXPECT_EQ(mm.GetSubscriberId("wwan0", imsi), kOk);
    EXPECT_EQ(imsi, "001010123456789");
    uint32_t strength = 0;
    EXPECT_EQ(mm.GetSignalStrength("wwan0", strength), kOk);
    EXPECT_EQ(strength, 19u);  // 60 % of 31
    int32_t ready = 0;
    EXPECT_EQ(mm.GetReadyState("wwan0", ready), kOk);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(mm.GetSubscriberId("wwan9", imsi), kNotFound);
}

TEST_F(MmBackendTest, ConnectsWithTheStoredProfileAndFollowsTheState) {
    QString modem = addModem();
    MmBackend& mm = openBackend();
    ASSERT_EQ(mm.CreateProfile("wwan0", profile("Spare", "spare.apn", "", "")), kOk);
    ASSERT_EQ(mm.CreateProfile("wwan0", profile("Home", "internet", "alice", "s3cret")), kOk);
    EXPECT_EQ(mm.ConnectWithProfile("wwan0", "Elsewhere"), kNotFound);  // never another profile's settings
    EXPECT_EQ(lastConnect(modem), "");

    EXPECT_EQ(mm.ConnectWithProfile("wwan0", "Home"), kPending);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("connect-complete wwan0 ok"); })) << ::testing::PrintToString(events_.Take());
    EXPECT_EQ(lastConnect(modem), "apn=internet;password=s3cret;user=alice");
    // The stored file never holds the password; a new backend reads it without.
    QFile stored(profiles_.filePath(QStringLiteral("modem-351010123456789/1.xml")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    QByteArray text = stored.readAll();
    EXPECT_TRUE(text.contains("<UserName>alice</UserName>")) << text.toStdString();
    EXPECT_FALSE(text.contains("s3cret")) << text.toStdString();
    EXPECT_EQ(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    MmBackend restarted(address_, profiles_.path());
    openAndWait(restarted, "wwan0");
    std::vector<std::string> reread;
    ASSERT_EQ(restarted.GetProfiles("wwan0", reread), kOk);
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_EQ(ReadProfileSettings(reread[1])->password, "");
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("state wwan0"); }));
    ConnectionState state;
    ASSERT_EQ(mm.GetConnectionState("wwan0", state), kOk);
    EXPECT_EQ(state.state, kActivated);
    EXPECT_EQ(state.profileName, "Home");

    events_.Take();
    EXPECT_EQ(mm.Disconnect("wwan0"), kPending);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("disconnect-complete wwan0 ok"); }));
    ASSERT_EQ(mm.GetConnectionState("wwan0", state), kOk);
    EXPECT_EQ(state.state, kDeactivated);
    EXPECT_EQ(state.profileName, std::nullopt);
}

// Stored profiles belong to the modem, not to its interface name: the modem
// back as wwan1 finds them, and a folder an older version named by the
// interface moves to the modem's.
TEST_F(MmBackendTest, ProfilesFollowTheModemAcrossInterfaceNames) {
    namespace fs = std::filesystem;
    QDir(profiles_.path()).mkpath(QStringLiteral("wwan0"));
    {
        QFile old(profiles_.filePath(QStringLiteral("wwan0/0.xml")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(profile("Old", "old.apn", "", "").c_str());
    }
    addModem();
    MmBackend& mm = openBackend();
    ASSERT_EQ(mm.CreateProfile("wwan0", profile("Home", "internet", "alice", "")), kOk);
    EXPECT_FALSE(QFileInfo::exists(profiles_.filePath(QStringLiteral("wwan0")))) << "moved to the modem's folder";

    // The modem comes back with its network interface named wwan1.
    fs::path net;
    for (const auto& e : fs::recursive_directory_iterator(deviceDir_.toStdString()))
        if (e.path().filename() == "wwan0" && e.path().parent_path().filename() == "net")
            net = e.path();
    ASSERT_FALSE(net.empty());
    fs::rename(net, net.parent_path() / "wwan1");
    MmBackend again(address_, profiles_.path());
    openAndWait(again, "wwan1");
    std::vector<std::string> ids;
    ASSERT_EQ(again.GetInterfaces(ids), kOk);
    ASSERT_EQ(ids, std::vector<std::string>{"wwan1"});
    std::vector<std::string> stored;
    ASSERT_EQ(again.GetProfiles("wwan1", stored), kOk);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(ReadProfileSettings(stored[0])->name, "Old");
    EXPECT_EQ(ReadProfileSettings(stored[1])->name, "Home");
}

TEST_F(MmBackendTest, ARefusedConnectCompletesAsAFailure) {
    QString modem = addModem();
    MmBackend& mm = openBackend();
    EXPECT_EQ(mm.ConnectWithTemporaryProfile("wwan0", profile("Temp", "refused", "", "")), kPending);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("connect-complete wwan0 failed"); }));
    EXPECT_EQ(lastConnect(modem), "apn=refused");  // no empty user or password sent
    ConnectionState state;
    ASSERT_EQ(mm.GetConnectionState("wwan0", state), kOk);
    EXPECT_EQ(state.state, kDeactivated);
}

// A connect asked for on another thread (a manager's worker) is made on the
// backend's thread and ends with an event, whether it succeeds or fails.
TEST_F(MmBackendTest, AConnectFromAnotherThreadCompletesOrFailsWithAnEvent) {
    QString modem = addModem();
    MmBackend& mm = openBackend();
    ASSERT_EQ(mm.CreateProfile("wwan0", profile("Home", "internet", "alice", "s3cret")), kOk);
    struct Case {
        std::string xml;
        const char* event;
    };
    const Case cases[] = {
        {profile("Temp", "refused", "", ""), "connect-complete wwan0 failed"},
        {profile("Home", "internet", "alice", "s3cret"), "connect-complete wwan0 ok"},
    };
    for (const Case& c : cases) {
        events_.Take();
        uint32_t hr = 0;
        std::thread([&] { hr = mm.ConnectWithTemporaryProfile("wwan0", c.xml); }).join();
        EXPECT_EQ(hr, kPending);
        ASSERT_TRUE(PumpUntil([&] { return events_.Has(c.event); })) << c.event;
    }
    EXPECT_EQ(lastConnect(modem), "apn=internet;password=s3cret;user=alice");
}

// The service stops answering for 4 s (twice the backend's bound on a bus
// answer): the backend answers from what the service's signals told it,
// without waiting, and a connect asked meanwhile is sent and ends with its
// event once the service answers again.
TEST_F(MmBackendTest, AServiceThatStopsAnsweringHoldsNothingUp) {
    addModem(60);
    MmBackend& mm = openBackend();
    QDBusMessage hang = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ModemManager1"),
                                                       QString::fromLatin1(kManager), QString::fromLatin1(kMock),
                                                       QStringLiteral("Hang"));
    const QString marker = profiles_.filePath(QStringLiteral("hanging"));
    hang << 4u << marker;
    control_->asyncCall(hang, 30000);
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(marker); }));

    std::vector<std::string> ids;
    EXPECT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_EQ(ids, std::vector<std::string>{"wwan0"});
    uint32_t strength = 0;
    EXPECT_EQ(mm.GetSignalStrength("wwan0", strength), kOk);
    EXPECT_EQ(strength, 19u);
    std::string imsi;
    EXPECT_EQ(mm.GetSubscriberId("wwan0", imsi), kOk);
    EXPECT_EQ(imsi, "001010123456789");
    int32_t ready = -1;
    EXPECT_EQ(mm.GetReadyState("wwan0", ready), kOk);
    EXPECT_EQ(ready, 1);
    ConnectionState state;
    EXPECT_EQ(mm.GetConnectionState("wwan0", state), kOk);
    EXPECT_EQ(state.state, kDeactivated);

    EXPECT_EQ(mm.ConnectWithTemporaryProfile("wwan0", profile("Temp", "internet", "", "")), kPending);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("connect-complete wwan0 ok"); }, 40000));
    ASSERT_EQ(mm.GetConnectionState("wwan0", state), kOk);
    EXPECT_EQ(state.state, kActivated);
}

// Open never waits for the service: while the modem list is outstanding the
// caller's thread goes on handling its events, and the list, however late,
// fills the table and tells the modem's arrival.
TEST_F(MmBackendTest, OpenReturnsAtOnceAndTheLateModemListStillArrives) {
    addModem(60);
    const QString release = holdService();
    ASSERT_FALSE(release.isEmpty()) << "the service did not start hanging";

    MmBackend& mm = openBackend(false);  // expects kOk: the service is not waited for
    bool handled = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return handled; })) << "the caller's thread stopped handling events";
    // The service still holds every reply: nothing is known yet.
    std::vector<std::string> ids;
    EXPECT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(events_.Has("arrival wwan0"));
    uint32_t strength = 0;
    EXPECT_EQ(mm.GetSignalStrength("wwan0", strength), kNotFound);

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("arrival wwan0"); }, 60000));
    ASSERT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_EQ(ids, std::vector<std::string>{"wwan0"});
    std::string imsi;
    EXPECT_EQ(mm.GetSubscriberId("wwan0", imsi), kOk);
    EXPECT_EQ(imsi, "001010123456789");
    EXPECT_EQ(mm.GetSignalStrength("wwan0", strength), kOk);
    EXPECT_EQ(strength, 19u);
    // Opened again (the program scans again): the list is not asked for
    // again, and nothing arrives twice.
    EXPECT_EQ(mm.Open(), kOk);
    mockCall(QStringLiteral("SetSignal"), {QStringLiteral("/org/freedesktop/ModemManager1/Modem/0"), 100u});
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("signal wwan0"); }));
    auto seen = events_.Take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "arrival wwan0"), 1) << ::testing::PrintToString(seen);
}

// The backend tells whether the service is there and answers: absent while
// its name is not on the bus, asking until its list comes, then ready.
TEST_F(MmBackendTest, TheServiceStateFollowsTheServiceOnTheBus) {
    addModem(60);
    const QString owner = control_->interface()->serviceOwner(QStringLiteral("org.freedesktop.ModemManager1"));
    mockCall(QStringLiteral("Leave"), {});
    MmBackend& mm = openBackend(false);
    ASSERT_TRUE(PumpUntil([&] { return mm.ServiceState() == MB_SERVICE_ABSENT && events_.Has("service"); }))
        << mm.ServiceState();
    events_.Take();
    QDBusMessage back = QDBusMessage::createMethodCall(owner, QString::fromLatin1(kManager),
                                                       QString::fromLatin1(kMock), QStringLiteral("Return"));
    ASSERT_EQ(control_->call(back, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("arrival wwan0"); }));
    EXPECT_EQ(mm.ServiceState(), MB_SERVICE_READY);
    const auto seen = events_.Take();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"service", "service", "arrival wwan0"}))
        << "asking, then ready, told before the modem it lists";
}

// A connect the service does not answer in time is reported failed, and
// the service is silent. When it answers after all and carries the connect
// out, the backend takes the connection down again and never tells it as
// one: the program reported the attempt failed.
TEST_F(MmBackendTest, AConnectTheServiceAnswersTooLateIsUndoneNeverTold) {
    const QString modem = addModem(60);
    MmBackend& mm = openBackend();
    mm.SetConnectTimeout(800);
    const QString release = holdService();
    ASSERT_FALSE(release.isEmpty()) << "the service did not start hanging";
    events_.Take();

    EXPECT_EQ(mm.ConnectWithTemporaryProfile("wwan0", profile("Temp", "internet", "", "")), kPending);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("connect-complete wwan0 failed"); }, 30000));
    EXPECT_EQ(mm.ServiceState(), MB_SERVICE_SILENT);
    EXPECT_EQ(events_.Take(), (std::vector<std::string>{"service", "connect-complete wwan0 failed"}));

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(PumpUntil([&] { return !lastConnect(modem).empty(); }, 30000)) << "the service carries it out";
    ASSERT_TRUE(PumpUntil([&] { return modemState(modem) == 8; }, 30000)) << "taken down again: " << modemState(modem);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("state wwan0"); }));
    EXPECT_EQ(mm.ServiceState(), MB_SERVICE_READY);
    ConnectionState state;
    ASSERT_EQ(mm.GetConnectionState("wwan0", state), kOk);
    EXPECT_EQ(state.state, kDeactivated);
    const auto seen = events_.Take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "state wwan0"), 1) << "only the end of the undone connection";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "service"), 1) << "answering again";
}

// A connect the service did not answer in time is still queued there: no
// other is sent behind it (automatic reconnection would queue one per
// attempt, each connecting the modem once the service goes on), and a
// connect asked for meanwhile fails at once. The one the service carries
// out late is taken down; once it has answered, connects go through again.
TEST_F(MmBackendTest, NoConnectIsSentWhileOneGivenUpIsUnanswered) {
    const QString modem = addModem(60);
    MmBackend& mm = openBackend();
    mm.SetConnectTimeout(800);
    const QString release = holdService();
    ASSERT_FALSE(release.isEmpty()) << "the service did not start hanging";
    const std::string temp = profile("Temp", "internet", "", "");
    ASSERT_EQ(mm.ConnectWithTemporaryProfile("wwan0", temp), kPending);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("connect-complete wwan0 failed"); }, 30000));
    events_.Take();

    ASSERT_EQ(mm.CreateProfile("wwan0", profile("Home", "internet", "", "")), kOk);
    EXPECT_EQ(mm.ConnectWithProfile("wwan0", "Home"), kServiceUnavailable);
    EXPECT_EQ(mm.ConnectWithTemporaryProfile("wwan0", temp), kServiceUnavailable);
    EXPECT_EQ(mm.ServiceState(), MB_SERVICE_SILENT);

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("state wwan0"); }, 30000)) << "the late connect settled";
    EXPECT_EQ(modemState(modem), 8) << "taken down again";
    EXPECT_EQ(connectCount(modem), 1u) << "only the connect given up on reached the service";
    EXPECT_EQ(mm.ServiceState(), MB_SERVICE_READY);
    const auto seen = events_.Take();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& e) { return e.starts_with("connect"); }),
              0)
        << ::testing::PrintToString(seen);

    ASSERT_EQ(mm.ConnectWithProfile("wwan0", "Home"), kPending);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("connect-complete wwan0 ok"); }));
    EXPECT_EQ(connectCount(modem), 2u);
    EXPECT_EQ(modemState(modem), 11);
}

// The backend goes (the program ends) while the service holds a connect it
// has not answered, still awaited or already given up: the service is asked
// to take back whatever the connect makes, and the backend goes without
// waiting for the service.
TEST_F(MmBackendTest, ABackendThatGoesTakesBackTheConnectTheServiceHolds) {
    const struct {
        const char* name;
        bool givenUp;
    } cases[] = {{"still awaited", false}, {"given up", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString modem = addModem(60);
        MmBackend& mm = openBackend();
        mm.SetConnectTimeout(c.givenUp ? 800 : 120000);
        const QString release = holdService();
        ASSERT_FALSE(release.isEmpty()) << "the service did not start hanging";
        ASSERT_EQ(mm.ConnectWithTemporaryProfile("wwan0", profile("Temp", "internet", "", "")), kPending);
        if (c.givenUp) {
            ASSERT_TRUE(PumpUntil([&] { return events_.Has("connect-complete wwan0 failed"); }, 30000));
        }

        backend_.reset();
        EXPECT_FALSE(hold_.isFinished()) << "the backend went while the service still held every answer";

        QFile(release).open(QIODevice::WriteOnly);
        ASSERT_TRUE(PumpUntil([&] { return connectCount(modem) == 1; }, 30000)) << "the service carries it out";
        EXPECT_TRUE(PumpUntil([&] { return modemState(modem) == 8; })) << "still connected: " << modemState(modem);

        bus_.Stop();
        ASSERT_NO_FATAL_FAILURE(startService());
        events_.Take();
    }
}

// The service's list and its signals may be handled in another order than
// the service sent them: a list older than an arrival or a removal already
// told takes neither back, so the table holds what the service holds.
TEST_F(MmBackendTest, AListOlderThanTheSignalsBeforeItTakesNothingBack) {
    const QString path = QStringLiteral("/org/freedesktop/ModemManager1/Modem/0");
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> interfaces;
    } cases[] = {
        {"added after the list was taken",
         [this] {
             mockCall(QStringLiteral("AddModemAfterList"),
                      {deviceDir_, QStringLiteral("wwan0"), QStringLiteral("001010123456789"), 60u});
         },
         {"wwan0"}},
        {"removed after the list was taken",
         [this, path] {
             addModem(60);
             mockCall(QStringLiteral("RemoveModemAfterList"), {path});
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        MmBackend& mm = openBackend(false);
        // The list's answer has been taken once the service reads as ready
        // (an arrival waits for the SIM's IMSI, which may come later).
        ASSERT_TRUE(PumpUntil([&] { return mm.ServiceState() == MB_SERVICE_READY; }));
        std::vector<std::string> ids;
        EXPECT_TRUE(PumpUntil([&] {
            mm.GetInterfaces(ids);
            return ids == c.interfaces && (ids.empty() || events_.Has("arrival wwan0"));
        })) << ::testing::PrintToString(ids) << " " << ::testing::PrintToString(events_.Take());
        const auto seen = events_.Take();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "removal wwan0"), 0) << ::testing::PrintToString(seen);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "arrival wwan0"), c.interfaces.empty() ? 0 : 1)
            << ::testing::PrintToString(seen);
        backend_.reset();
        bus_.Stop();
        ASSERT_NO_FATAL_FAILURE(startService());
    }
}

// The service leaves the bus (stopped, crashed): its modems are removed.
// Back on the bus, it is read again and its modems arrive again.
TEST_F(MmBackendTest, AServiceThatLeavesAndComesBackIsReadAgain) {
    addModem(60);
    MmBackend& mm = openBackend();
    const QString owner = control_->interface()->serviceOwner(QStringLiteral("org.freedesktop.ModemManager1"));
    ASSERT_FALSE(owner.isEmpty());
    events_.Take();
    mockCall(QStringLiteral("Leave"), {});
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("removal wwan0"); }));
    std::vector<std::string> ids;
    EXPECT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(mm.Disconnect("wwan0"), kNotFound);

    QDBusMessage back = QDBusMessage::createMethodCall(owner, QString::fromLatin1(kManager),
                                                       QString::fromLatin1(kMock), QStringLiteral("Return"));
    QDBusMessage reply = control_->call(back, QDBus::Block, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("arrival wwan0"); }));
    ASSERT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_EQ(ids, std::vector<std::string>{"wwan0"});
    std::string imsi;
    EXPECT_EQ(mm.GetSubscriberId("wwan0", imsi), kOk);
    EXPECT_EQ(imsi, "001010123456789");
}

TEST_F(MmBackendTest, SignalChangesArrivalsAndRemovalsBecomeEvents) {
    MmBackend& mm = openBackend(false);
    std::vector<std::string> ids;
    ASSERT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_TRUE(ids.empty());
    QString modem = addModem(10);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("arrival wwan0"); }));
    mockCall(QStringLiteral("SetSignal"), {modem, 100u});
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("signal wwan0"); }));
    uint32_t strength = 0;
    EXPECT_EQ(mm.GetSignalStrength("wwan0", strength), kOk);
    EXPECT_EQ(strength, 31u);
    mockCall(QStringLiteral("RemoveModem"), {modem});
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("removal wwan0"); }));
    ASSERT_EQ(mm.GetInterfaces(ids), kOk);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(mm.Disconnect("wwan0"), kNotFound);
}

// The library's own workers over this backend: the events reach the callback.
TEST_F(MmBackendTest, TheLibraryConnectsThroughModemManager) {
    QString modem = addModem();
    ResetForTests();
    SetBackend(std::make_unique<MmBackend>(address_, profiles_.path()));
    static std::vector<std::pair<int, int>> seen;
    seen.clear();
    const std::u16string device = u"USB\\VID_1209&PID_7A57&MI_04";
    // The client sets the callback first: the interface arrives with the service's answer.
    SetCallbackImpl([](int32_t value, int32_t event, const char*, intptr_t) { seen.emplace_back(value, event); }, 1);
    InitNdisInterfaceImpl(device.c_str());
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{MB_SERVICE_READY, MB_ServiceStateChange},
                                                      {3, MB_InterfaceArrival}}));
    seen.clear();
    ASSERT_EQ(InitNdisInterfaceImpl(device.c_str()), 1);
    ASSERT_EQ(InitMBImpl(device.c_str()), 1);
    ASSERT_EQ(UpdateMBProfImpl(u"Home", u"internet", u"alice", u"s3cret"), 1);
    ASSERT_EQ(ConnectMBImpl(), 1);
    ASSERT_TRUE(PumpUntil([&] { return std::count(seen.begin(), seen.end(), std::pair{1, 13}) == 1; }));
    EXPECT_EQ(seen.front(), (std::pair{2, 14}));
    EXPECT_EQ(lastConnect(modem), "apn=internet;password=s3cret;user=alice");
    DeinitMBImpl();
    ResetForTests();
}

// Without a service handed to it, the library talks to ModemManager on the
// system bus (here the test's bus), and lets that connection go with DeinitMB.
TEST_F(MmBackendTest, TheLibraryDefaultsToModemManagerOnTheSystemBus) {
    addModem();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    ResetForTests();
    const std::u16string device = u"USB\\VID_1209&PID_7A57&MI_04";
    static int arrivals = 0;
    arrivals = 0;
    SetCallbackImpl([](int32_t, int32_t event, const char*, intptr_t) { arrivals += event == MB_InterfaceArrival; }, 1);
    InitNdisInterfaceImpl(device.c_str());
    ASSERT_TRUE(PumpUntil([&] { return arrivals == 1; }));
    ASSERT_EQ(InitNdisInterfaceImpl(device.c_str()), 1);
    ASSERT_EQ(InitMBImpl(device.c_str()), 1);
    EXPECT_EQ(FindMbnInterface(), "wwan0");
    DeinitMBImpl();
    EXPECT_EQ(ScanConnectionStateImpl(), 0);  // no interface manager any more
    InitNdisInterfaceImpl(device.c_str());  // a new connection is made
    ASSERT_TRUE(PumpUntil([&] { return arrivals == 2; }));
    EXPECT_EQ(InitNdisInterfaceImpl(device.c_str()), 1);
    DeinitMBImpl();
    ResetForTests();
}

TEST(MmBackendNoBus, AServiceThatIsNotThereIsReported) {
    MmBackend mm(QStringLiteral("unix:path=/nonexistent/twl-bus"), QString());
    EXPECT_EQ(mm.Open(), kServiceUnavailable);
    std::vector<std::string> ids;
    EXPECT_EQ(mm.GetInterfaces(ids), kServiceUnavailable);
}

}  // namespace
