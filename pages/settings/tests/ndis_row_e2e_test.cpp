// The network-interface row of the Connection tab over the program's own
// chain: the connection manager, the network-interface manager, the
// mobile-broadband library and its ModemManager backend, against a stand-in
// ModemManager (python3-dbusmock with the library's template) on a private
// bus. The row says what is missing while the service is absent, and a
// connect the service does not answer in time ends failed, naming the
// service, and is never completed behind the user's back when the service
// answers late: not after automatic reconnection, nor after the program's
// end.

#include "libs/ovilan/mm_backend.h"
#include "libs/ovilan/ovilan.h"
#include "libs/testing/mock_bus.h"
#include "managers/conn_mgr.h"
#include "managers/dial_store.h"
#include "managers/ndis_mgr.h"
#include "managers/ppp_mgr.h"
#include "managers/secret_store.h"
#include "managers/sim_dial_backend.h"
#include "managers/tests/fake_system.h"
#include "pages/settings/conn_list_core.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace twl::conn {
namespace {

constexpr char kService[] = "org.freedesktop.ModemManager1";
constexpr char kManager[] = "/org/freedesktop/ModemManager1";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr UINT kStateMessage = 4100;
constexpr UINT kListMessage = 4101;

class Factory final : public ConnMgrFactory {
public:
    Factory(MessageLoop& loop, const std::string& home) : loop_(loop) {
        CPppMgr::Deps deps;
        deps.backend = std::make_unique<SimDialBackend>();
        deps.store = std::make_unique<DialStore>(nullptr, MakeFileSecretStore(home + "/secrets"));
        deps.findModem = [](int&, QString&) { return false; };
        ppp_ = std::make_unique<CPppMgr>(std::move(deps));
    }
    std::unique_ptr<DialupConnMgr> CreateDialup() override { return std::move(ppp_); }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return nullptr; }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind) override { return std::make_unique<CNdisAdvMgr>(loop_); }

private:
    MessageLoop& loop_;
    std::unique_ptr<CPppMgr> ppp_;
};

class NullTimer final : public TickTimer {
public:
    void Start(int) override {}
    void Stop() override {}
};

class NdisRowE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const QString problem =
            bus_.Start(qEnvironmentVariable("TWL_SOURCE_DIR") + QStringLiteral("/libs/ovilan/tests/mm_template.py"),
                       QString::fromLatin1(kService));
        if (bus_.DaemonMissing())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        system_.Plug(fake::SimModem("1-2", 0, "TWLSIM0001"));
        ResetProgramDirForTests();
        deviceDir_ = QString::fromStdString((system_.Sys() / "devices/pci0000:00/0000:00:14.0/usb1/1-2").string());
        owner_ = bus_.Control().interface()->serviceOwner(QString::fromLatin1(kService));
        listener_ = CreateMessageWindow(loop_, [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == kStateMessage && (w & ConnTypeBit(CONN_TYPE_NDIS)) && (w & 0xFF) == CONN_NOTIFY_STATE)
                states_.push_back(static_cast<int>(l));
            return 0;
        });
    }
    void TearDown() override {
        if (listWindow_ != nullptr)
            DestroyWindow(listWindow_);
        core_.reset();
        backend_.reset();
        if (mgr_)
            mgr_->Save();
        mgr_.reset();
        factory_.reset();
        SetMBCallBack(nullptr, 0);
        OvilanSetBackend(nullptr);
        if (listener_ != nullptr)
            DestroyWindow(listener_);
        loop_.RunPending();
        bus_.Stop();
        ResetProgramDirForTests();
    }

    // The library over ModemManager on the test's bus (its connect waits
    // less than a minute for the service), the managers, and the list, which
    // hears the manager as the page does.
    void StartProgram(int connectTimeoutMs = 800) {
        auto* mm = new ovilan::MmBackend(bus_.Address(), profiles_.path());
        mm->SetConnectTimeout(connectTimeoutMs);
        OvilanSetBackend(static_cast<ovilan::MbnBackend*>(mm));  // the library takes it over
        factory_ = std::make_unique<Factory>(loop_, system_.Home().string());
        mgr_ = std::make_unique<CConnMgr>(*factory_, [] { return 0; });
        mgr_->Init();
        ASSERT_TRUE(mgr_->AddProfile({"Home", "internet", "*99#", {}, {}}));
        ASSERT_TRUE(mgr_->SetDefaultProfile("Home"));
        mgr_->AddListener(listener_, kStateMessage, ConnTypeBit(CONN_TYPE_NDIS));
        mgr_->SetSysState(3);
        backend_ = MakeConnMgrBackend(*mgr_);
        core_ = std::make_unique<ConnListCore>(*backend_, timer_, QString::fromStdString((system_.Home() / "config.ini").string()));
        listWindow_ = CreateMessageWindow(loop_, [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == kListMessage && core_)
                core_->OnConnNotify(static_cast<unsigned>(w), static_cast<long>(l));
            return 0;
        });
        mgr_->AddListener(listWindow_, kListMessage, 0xFFFFFFFF);
    }

    // Makes the stand-in answer nothing until the returned file is made (a
    // minute at the most); *hold ends when it answers again.
    QString HoldService(QDBusPendingCall* hold = nullptr) {
        const QString marker = profiles_.filePath(QStringLiteral("hanging"));
        const QString release = profiles_.filePath(QStringLiteral("release"));
        QDBusMessage hang = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kManager),
                                                           QString::fromLatin1(kMock), QStringLiteral("HangUntil"));
        hang << marker << release;
        QDBusPendingCall call = bus_.Control().asyncCall(hang, 120000);
        if (hold != nullptr)
            *hold = call;
        EXPECT_TRUE(Pump([&] { return QFileInfo::exists(marker); })) << "the service did not start hanging";
        return release;
    }
    QString AddModem() {
        return Mock("AddModem", {deviceDir_, QStringLiteral("wwan0"), QStringLiteral("001010123456789"), 60u}, owner_)
            .toString();
    }

    // Delivers D-Bus replies and signals and the managers' posted messages
    // until pred holds; bounded in real time.
    bool Pump(const std::function<bool()>& pred, int realMs = 20000) {
        return loop_.RunUntil(
            [&] {
                QCoreApplication::processEvents();
                return pred();
            },
            realMs, 200);
    }
    int NdisRow() const { return mgr_->GetRecord(CONN_TYPE_NDIS)->order; }
    QString Status() {
        core_->Reload();
        return core_->Rows()[NdisRow()].status;
    }
    QVariant Mock(const char* method, const QVariantList& args = {}, const QString& to = QString::fromLatin1(kService)) {
        QDBusMessage call = QDBusMessage::createMethodCall(to, QString::fromLatin1(kManager), QString::fromLatin1(kMock),
                                                           QString::fromLatin1(method));
        call.setArguments(args);
        const QDBusMessage reply = bus_.Control().call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method << " " << reply.errorMessage().toStdString();
        return reply.arguments().value(0);
    }
    int ModemState(const QString& modem) {
        QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), modem,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.ModemManager1.Modem") << QStringLiteral("State");
        return bus_.Control().call(get, QDBus::Block, 5000).arguments().value(0).value<QDBusVariant>().variant().toInt();
    }

    MockBus bus_;
    fake::System system_;
    QTemporaryDir profiles_;
    QString deviceDir_;
    QString owner_;  // the stand-in's unique name, which Return is sent to
    ManualLoop loop_;
    HWND listener_ = nullptr;
    HWND listWindow_ = nullptr;
    std::vector<int> states_;  // the network-interface states the manager told
    std::unique_ptr<Factory> factory_;
    std::unique_ptr<CConnMgr> mgr_;
    std::unique_ptr<ConnListBackend> backend_;
    NullTimer timer_;
    std::unique_ptr<ConnListCore> core_;
};

TEST_F(NdisRowE2e, TheRowSaysWhatIsMissingAndALateAnswerCompletesNothing) {
    Mock("Leave");  // no ModemManager on the bus
    StartProgram();

    // Without the service the row says so, and nothing can connect.
    ASSERT_TRUE(Pump([&] {
        return Status() == "Unavailable: the mobile-broadband service (ModemManager) is not running";
    })) << Status().toStdString();
    core_->Select(NdisRow());
    EXPECT_FALSE(core_->Buttons().connect);

    // The service comes and lists the modem: the row is ready.
    const QString modem = AddModem();
    Mock("Return", {}, owner_);
    ASSERT_TRUE(Pump([&] { return Status() == "Disconnected"; })) << Status().toStdString();
    EXPECT_TRUE(core_->Buttons().connect);

    // The service stops answering: the connect fails in time, naming it.
    const QString release = HoldService();
    states_.clear();
    core_->OnConnect(0);
    EXPECT_TRUE(core_->TakeRefusal().isEmpty());
    ASSERT_TRUE(Pump([&] {
        return Status() == "Failed to connect: the mobile-broadband service (ModemManager) did not answer";
    })) << Status().toStdString();

    // It answers late and carries the connect out: the connection is taken
    // down again and the row never reads "Connected".
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(Pump([&] { return !Mock("LastConnect", {modem}).toString().isEmpty(); }));
    ASSERT_TRUE(Pump([&] { return ModemState(modem) == 8; })) << "still connected: " << ModemState(modem);
    EXPECT_EQ(std::count(states_.begin(), states_.end(), CONN_STATE_CONNECTED), 0) << ::testing::PrintToString(states_);
    EXPECT_EQ(mgr_->GetRecord(CONN_TYPE_NDIS)->state, CONN_STATE_FAILED);
    EXPECT_EQ(Status(), "Failed to connect: the mobile-broadband service (ModemManager) did not answer");

    // The service leaves: the row says it is gone, not just "Unavailable".
    Mock("Leave");
    ASSERT_TRUE(Pump([&] {
        return Status() == "Unavailable: the mobile-broadband service (ModemManager) is not running";
    })) << Status().toStdString();
}

// Automatic reconnection against a service that stopped answering: the
// connect it did not answer is the only one sent; each retry fails at once,
// saying that the service does not answer, and the connect the service
// carries out late is taken down, never shown as connected.
TEST_F(NdisRowE2e, AutomaticReconnectionSendsNoSecondConnectToASilentService) {
    const QString modem = AddModem();
    StartProgram();
    ASSERT_TRUE(Pump([&] { return Status() == "Disconnected"; })) << Status().toStdString();
    core_->SetAutoReconnect(true);
    const QString release = HoldService();
    states_.clear();
    core_->Select(NdisRow());
    core_->OnConnect(0);
    ASSERT_TRUE(Pump([&] {
        return Status() == "Failed to connect: the mobile-broadband service (ModemManager) did not answer" &&
               core_->Countdown() > 0;
    })) << Status().toStdString();

    for (int retry = 1; retry <= 2; ++retry) {
        SCOPED_TRACE(retry);
        while (core_->Countdown() > 0)
            core_->OnTick();
        ASSERT_TRUE(Pump([&] { return core_->Countdown() > 0; })) << "counting down again";
        EXPECT_EQ(Status(), "Failed to connect: the mobile-broadband service (ModemManager) does not answer");
    }

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(Pump([&] { return Mock("ConnectCount", {modem}).toUInt() == 1; })) << "the service carries it out";
    ASSERT_TRUE(Pump([&] { return ModemState(modem) == 8; })) << "still connected: " << ModemState(modem);
    EXPECT_EQ(Mock("ConnectCount", {modem}).toUInt(), 1u) << "the retries sent nothing to the silent service";
    EXPECT_EQ(std::count(states_.begin(), states_.end(), CONN_STATE_CONNECTED), 0) << ::testing::PrintToString(states_);
}

// The program ends while the service holds the connect it has not answered,
// still awaited or already reported failed: the end takes it back without
// waiting for the service, and the modem is not left connected when the
// service goes on.
class NdisRowAtTheEnd : public NdisRowE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(NdisRowAtTheEnd, TheProgramsEndTakesBackTheConnectTheServiceHolds) {
    const bool givenUp = GetParam();
    const QString modem = AddModem();
    StartProgram(givenUp ? 800 : 120000);
    ASSERT_TRUE(Pump([&] { return Status() == "Disconnected"; })) << Status().toStdString();
    QDBusPendingCall hold = QDBusPendingCall::fromError(QDBusError());
    const QString release = HoldService(&hold);
    core_->Select(NdisRow());
    core_->OnConnect(0);
    ASSERT_TRUE(Pump([&] {
        return givenUp ? Status() == "Failed to connect: the mobile-broadband service (ModemManager) did not answer"
                       : Status() == "Connecting";
    })) << Status().toStdString();

    // The program's end: the list, then the connection manager with its
    // managers, then the library's service connection.
    core_.reset();
    backend_.reset();
    mgr_.reset();
    OvilanSetBackend(nullptr);
    EXPECT_FALSE(hold.isFinished()) << "the end waited for the service";

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(Pump([&] { return Mock("ConnectCount", {modem}).toUInt() == 1; })) << "the service carries it out";
    EXPECT_TRUE(Pump([&] { return ModemState(modem) == 8; })) << "left connected: " << ModemState(modem);
}

INSTANTIATE_TEST_SUITE_P(StillAwaitedOrGivenUp, NdisRowAtTheEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "GivenUp" : "StillAwaited");
                         });

}  // namespace
}  // namespace twl::conn
