// End to end: the connection manager over the real dial-up manager and a
// simulated dial service. A profile made in the profile editor is dialled
// from the Connection page with IPv4 and IPv6; the link gets the modem's
// IPv6 DNS server, the statistics move, the user disconnects, and the
// History tab shows the session.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_services.h"
#include "managers/conn_mgr.h"
#include "managers/dial_store.h"
#include "managers/ppp_mgr.h"
#include "managers/secret_store.h"
#include "managers/sim_dial_backend.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/dialup_pages.h"
#include "platform/ini.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"

#include "pages/settings/tests/gate_runner.h"
#include "pages/settings/tests/pump.h"
#include "pages/settings/tests/scripted_settings_agent.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/request.h"
#include "modem/link/connection_records_packet.h"
#include "pages/settings/tests/script_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>

namespace twl::conn {
namespace {


// Hands over one ready-made dial-up manager. The pointer is moved out, so a second CreateDialup
// would return null; the other two kinds do not exist in this test.
class PppFactory : public ConnMgrFactory {
public:
    explicit PppFactory(std::unique_ptr<CPppMgr> ppp) : ppp_(std::move(ppp)) {}
    std::unique_ptr<DialupConnMgr> CreateDialup() override { return std::move(ppp_); }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return nullptr; }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind) override { return nullptr; }

private:
    std::unique_ptr<CPppMgr> ppp_;
};

// Builds the real manager chain over a simulated dial service inside a temporary home directory.
// The factory is declared before conn, so it is destroyed after the manager that was given a
// reference to it.
class ConnDialupE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("TWL_HOME", home.path().toUtf8());
        ResetProgramDirForTests();
        WritePrivateProfileString("hardware", "DeviceType", "0", home.filePath("config.ini"));
        auto backend = std::make_unique<SimDialBackend>();
        // Taken before the move below: the manager ends up owning the backend, and the test keeps
        // this plain pointer to steer it. It is valid only until conn is reset.
        sim = backend.get();
        CPppMgr::Deps deps;
        deps.backend = std::move(backend);
        deps.store = std::make_unique<DialStore>(nullptr, MakeFileSecretStore(home.filePath("s").toStdString()));
        deps.findModem = [](int& com, QString& name) {
            com = 1;
            name = "Tarnwell Sim Modem";
            return true;
        };
        // A short poll interval keeps the waits in Pump far below their limit of 5000 ms.
        deps.pollMs = 20;
        factory = std::make_unique<PppFactory>(std::make_unique<CPppMgr>(std::move(deps)));
        conn = std::make_unique<CConnMgr>(*factory, [] { return 0; });
        conn->Init();
    }
    void TearDown() override {
        // The manager goes first, while TWL_HOME still names the temporary directory, so nothing
        // it does while closing lands elsewhere.
        conn.reset();
        qunsetenv("TWL_HOME");
        ResetProgramDirForTests();
    }
    bool Pump(const std::function<bool()>& pred, int ms = 5000) { return testing::PumpUntil(&loop, pred, ms); }

    QTemporaryDir home;
    SimDialBackend* sim = nullptr;
    std::unique_ptr<PppFactory> factory;
    std::unique_ptr<CConnMgr> conn;
    ManualLoop loop;
};

TEST_F(ConnDialupE2e, NewProfileDialsShowsTrafficAndLeavesASessionRecord) {
    ScriptPrompter prompter;
    auto store = MakeConnMgrProfileStore(*conn);
    DialProfilesPage profiles(nullptr, store.get());
    // Set before OnNew, because the dialog opens inside that call and this hook fills it in and
    // accepts it.
    prompter.onModal = [](QDialog& d) {
        d.findChild<QLineEdit*>(ControlName(1060))->setText("Home");
        d.findChild<QLineEdit*>(ControlName(1056))->setText("internet.example");
        d.accept();
    };
    profiles.OnNew();
    ASSERT_EQ(profiles.List()->topLevelItemCount(), 1);
    profiles.OnDefault();
    conn->SetSysState(3);

    settings::testing::ScriptedSettingsAgent agent;  // both outlive the page's setter
    testing::GateRunner runner;
    runner.Open();
    ConnectionPage page(conn.get(), nullptr, &loop);
    page.resize(830, 420);
    page.show();
    CDial_ConnPage* list = page.Connection();
    // The row of the dial-up type, wherever the connection order puts it.
    const int row = conn->GetRecord(CONN_TYPE_PPP)->order;
    // Looks the item up anew on each call, so no pointer is kept across a rebuild of the list.
    auto pppRow = [&] { return list->List()->topLevelItem(row); };
    ASSERT_TRUE(Pump([&] { return pppRow()->text(1) == "Disconnected"; }))
        << pppRow()->text(0).toStdString() << " / "
        << pppRow()->text(1).toStdString() << " state " << conn->GetRecord(0)->state;
    EXPECT_EQ(pppRow()->text(0), "PPP");

    // IPv4 and IPv6: once connected, the link gets the modem's IPv6 DNS.
    list->SetAgent(&agent);
    list->SetProcessRunner(runner);
    list->findChild<QCheckBox*>(ControlName(1660))->setChecked(true);

    // The row has to be current before the click, as Connect acts on the selected row and falls
    // back to the automatic choice without one.
    list->List()->setCurrentItem(pppRow());
    auto* connect = list->findChild<SkinButton*>(ControlName(1065));
    ASSERT_TRUE(connect->isEnabled());
    connect->click();
    ASSERT_TRUE(Pump([&] { return !sim->Dials().empty(); }));
    EXPECT_EQ(sim->Dials()[0].entryName, "Home");
    EXPECT_EQ(sim->Dials()[0].protocols, 3);
    // The counters are set before the dial completes, so they are in place from the first poll of
    // the open link: 1000 bytes sent, 5000 received.
    sim->SetCounters({1000, 5000, 90000});
    ASSERT_TRUE(sim->CompleteDial());
    ASSERT_TRUE(Pump([&] { return pppRow()->text(1) == "Connected"; }));
    EXPECT_EQ(pppRow()->text(0), "PPP (Home)");
    EXPECT_EQ(connect->text(), "Disconnect");

    // Coming up has made the page ask for the modem's DNS settings. The test plays the answer
    // itself by handing the page a response with an IPv4 and an IPv6 address.
    EXPECT_EQ(agent.Take(), QStringList{"GetDefcidPrcoCfg 2 1"});
    auto* cfg = new CRespType<PrcoCfg>();
    cfg->m_value = {1, "10.0.0.1", "", "2001:4860::8888", ""};
    list->OnAgentReply(kReqPppPrco, 0, cfg);
    cfg->Release();
    // Copies the list under the runner's lock, so the comparison works on a snapshot while the
    // runner may still be adding to it.
    auto ran = [&] {
        std::lock_guard lock(runner.m);
        return runner.ran;
    };
    ASSERT_TRUE(Pump([&] { return !ran().isEmpty(); }));
    EXPECT_EQ(ran(), QStringList{"resolvectl dns ppp0 2001:4860::8888"}) << "the simulated dial's interface";

    // The Statistics tab follows the manager's statistics notifications.
    page.Sheet()->setCurrentWidget(page.Statistics());
    auto* received = page.Statistics()->findChild<QLabel*>(ControlName(1640));
    ASSERT_TRUE(Pump([&] {
        // Grabbing renders the page on each try, so its paint code runs without waiting for the
        // window system to ask.
        page.Statistics()->grab();
        return received->text() == "5.00KB";
    }));
    // Kilobytes here are steps of 1000: 5000 reads "5.00KB", while 1000 itself is still shown in
    // bytes.
    EXPECT_EQ(page.Statistics()->findChild<QLabel*>(ControlName(1638))->text(), "1000B");
    EXPECT_FALSE(page.Statistics()->Graph().Download().empty());

    page.Sheet()->setCurrentWidget(page.Connection());
    // This is the same button as before; it now reads Disconnect and ends the session.
    connect->click();
    ASSERT_TRUE(Pump([&] { return pppRow()->text(1) == "Disconnected"; }));
    EXPECT_GE(sim->HangUps(), 1);

    page.Sheet()->setCurrentWidget(page.History());
    ASSERT_TRUE(Pump([&] {
        // The record is written as the session closes, so the list is read again on each try until
        // the row is there.
        page.History()->Refresh(true);
        return page.History()->List()->topLevelItemCount() == 1;
    }));
    // Column 3 is the download, and it has to agree with what the Statistics tab showed.
    EXPECT_EQ(page.History()->List()->topLevelItem(0)->text(3), "5.00KB");
}

}  // namespace
}  // namespace twl::conn
