// The Connection page and its tabs offscreen, over a fake connection list
// backend and statistics blocks given directly.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/conn_texts.h"
#include "pages/settings/tests/fake_conn_backend.h"
#include "pages/settings/tests/fake_wifi_backend.h"
#include "pages/settings/tests/gate_runner.h"
#include "pages/settings/tests/modem_sysfs.h"
#include "pages/settings/tests/pump.h"
#include "pages/settings/tests/scripted_settings_agent.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/request.h"
#include "modem/link/connection_records_packet.h"
#include "app/ui/ui_services.h"

#include "pages/settings/tests/script_prompter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ini.h"

namespace twl::conn {
namespace {

// Looks through the whole child tree for a W whose object name is built from the control id. It
// returns null when the id or the widget type doesn't match, and the tests use the result
// unchecked, so a renumbered control crashes a test instead of failing it.
template <class W>
W* Find(QWidget* root, int id) {
    return root->findChild<W*>(ControlName(id));
}

// The page is declared last, so it is destroyed first, while the backend and the folder with
// config.ini still exist. Keep that order when adding members.
class ConnListPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.filePath("config.ini");
        // The setting is in the file before the page is built, so it is there however early the
        // page reads it. The countdown case expects a retry after a lost connection.
        WritePrivateProfileString("connection", "auto_reconnect", "1", config);
        page = std::make_unique<CDial_ConnPage>(backend, config, nullptr);
        page->resize(440, 300);
        // A child's isVisible() is true only when its parents are shown too, so the countdown
        // checks need the page shown even offscreen.
        page->show();
    }
    QTemporaryDir dir;
    FakeBackend backend;
    std::unique_ptr<CDial_ConnPage> page;
};

// Follows one connection from the click through connected to lost. The countdown starts because
// the PPP type was connected and is still checked. The retry itself is not awaited; only the text
// and the running timer are checked.
TEST_F(ConnListPageTest, RowsConnectAndCountdownShowOnThePage) {
    SkinListCtrl* list = page->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "PPP");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Disconnected");
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);

    list->topLevelItem(0)->setSelected(true);
    auto* connect = Find<SkinButton>(page.get(), 1065);
    ASSERT_TRUE(connect->isEnabled());
    connect->click();
    EXPECT_EQ(backend.calls.back(), "connect 0");

    // The record changes before the notification is sent, because the page reads the backend's
    // record again while it handles the notification.
    backend.records[0].state = CONN_STATE_CONNECTED;
    page->OnConnNotify(ConnNotifyWParam(CONN_TYPE_PPP, CONN_NOTIFY_STATE), CONN_STATE_CONNECTED);
    EXPECT_EQ(connect->text(), "Disconnect");
    EXPECT_FALSE(Find<QCheckBox>(page.get(), 1659)->isEnabled());

    backend.records[0].state = CONN_STATE_READY;
    page->OnConnNotify(ConnNotifyWParam(CONN_TYPE_PPP, CONN_NOTIFY_STATE), CONN_STATE_READY);
    auto* countdown = Find<QLabel>(page.get(), 1657);
    EXPECT_TRUE(countdown->isVisible());
    EXPECT_EQ(countdown->text(), "Connection lost. Retry in 30 second(s)...");
    EXPECT_TRUE(page->Timer().isActive());

    // Unchecking a row through the list writes it to the manager.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(backend.calls.back(), "checked 0 off");
    EXPECT_FALSE(countdown->isVisible()) << "the last connected type is no longer checked";
    EXPECT_FALSE(page->Timer().isActive());
}

// The status says why a type cannot connect: a usual reason fits its column,
// and one too long for it reads whole on hover.
TEST_F(ConnListPageTest, AReasonShowsWholeInItsColumnOrOnHover) {
    SkinListCtrl* list = page->List();
    const QString shortReason = QStringLiteral("Unavailable: no /dev/ppp");
    const QString longReason =
        QStringLiteral("Failed to connect: pppd exited with 19 (the peer refused the user name or password)");
    for (const QString& reason : {shortReason, longReason}) {
        backend.records[0].reason = reason;
        // The state passed is the one the record already has, so the row must be refreshed even
        // when only the reason has changed.
        page->OnConnNotify(ConnNotifyWParam(CONN_TYPE_PPP, CONN_NOTIFY_STATE), backend.records[0].state);
        QTreeWidgetItem* ppp = list->topLevelItem(0);
        ASSERT_EQ(ppp->text(0), "PPP");
        EXPECT_EQ(ppp->text(1), reason);
        EXPECT_EQ(ppp->toolTip(1), reason);
    }
    // The needed width is measured in the list's own font, plus 12 pixels for the cell's margins:
    // a text 150 pixels wide needs a column of 162. Only the short reason is measured; the long
    // one may be cut and relies on the tooltip.
    const int needed = list->fontMetrics().horizontalAdvance(shortReason) + 12;
    EXPECT_GE(list->columnWidth(1), needed) << "a usual reason is cut";
}

TEST_F(ConnListPageTest, EachRowShowsTheImageOfItsTypeInTheManagersOrder) {
    const ImageList& images = page->TypeImages();
    ASSERT_GE(images.Count(), kConnTypeCount);
    // Both helpers convert to the same pixel format, because QImage comparison also fails when two
    // equal pictures are stored in different formats.
    auto shown = [&](int row) {
        return page->List()->topLevelItem(row)->icon(0).pixmap(images.ImageSize()).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    };
    auto image = [&](int type) { return images.Image(type).convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    // If two types shared one picture, the row checks below would pass in the wrong order, so the
    // pictures are first shown to differ.
    ASSERT_NE(image(CONN_TYPE_PPP), image(CONN_TYPE_NDIS));
    // Wi-Fi first, then network interface, then dial-up.
    backend.records[CONN_TYPE_WIFI].order = 0;
    backend.records[CONN_TYPE_NDIS].order = 1;
    backend.records[CONN_TYPE_PPP].order = 2;
    // Changing the order fields in the fake sends no notification, so the page has to be told to
    // read them again.
    page->Reload();
    EXPECT_EQ(shown(0), image(CONN_TYPE_WIFI));
    EXPECT_EQ(shown(1), image(CONN_TYPE_NDIS));
    EXPECT_EQ(shown(2), image(CONN_TYPE_PPP));
}

// The list item showing a text in its first column.
QTreeWidgetItem* ItemNamed(SkinListCtrl* list, const QString& name) {
    // Returns the first match, or null when no row has the name. Tests look a row up again after
    // each move rather than keep an item pointer, since a move may rebuild the rows.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name)
            return list->topLevelItem(i);
    return nullptr;
}

// The list shows the manager's order, the order Up and Down change: a click
// on a column title leaves it, and Up and Down move the row the user sees
// selected to where the list then shows it.
TEST_F(ConnListPageTest, AClickOnATitleKeepsTheOrderUpAndDownMove) {
    SkinListCtrl* list = page->List();
    auto shown = [&] {
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        return names;
    };
    ASSERT_EQ(shown(), (QStringList{"PPP", "Wi-Fi", "NDIS"}));
    EXPECT_FALSE(list->Header()->sectionsClickable());
    // A header that is not clickable emits nothing on a mouse click, so the signal is also emitted
    // by hand to catch a slot still connected to it. Column 0 comes twice because a second click
    // on a title usually reverses a sort.
    for (int column : {0, 1, 0}) {
        emit list->Header()->sectionClicked(column);
        QTest::mouseClick(list->Header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->Header()->sectionViewportPosition(column) + 5, 5));
    }
    // No column is the sort column, so the rows stay in the order in which they were inserted.
    EXPECT_EQ(list->SortColumn(), -1);
    EXPECT_EQ(shown(), (QStringList{"PPP", "Wi-Fi", "NDIS"})) << "a title click sorted the order list";

    // NDIS starts in row 2. Two clicks on Up take it to 1 and then 0, and one click on Down brings
    // it back to 1, the value its record must hold at the end.
    ItemNamed(list, "NDIS")->setSelected(true);
    Find<SkinButton>(page.get(), 1631)->click();
    EXPECT_EQ(shown(), (QStringList{"PPP", "NDIS", "Wi-Fi"}));
    EXPECT_TRUE(ItemNamed(list, "NDIS")->isSelected());
    Find<SkinButton>(page.get(), 1631)->click();
    EXPECT_EQ(shown(), (QStringList{"NDIS", "PPP", "Wi-Fi"}));
    EXPECT_FALSE(Find<SkinButton>(page.get(), 1631)->isEnabled()) << "the top row cannot move up";
    Find<SkinButton>(page.get(), 1632)->click();
    EXPECT_EQ(shown(), (QStringList{"PPP", "NDIS", "Wi-Fi"}));
    EXPECT_EQ(backend.records[CONN_TYPE_NDIS].order, 1);

    // Connect and the check boxes act on the row's own type.
    Find<SkinButton>(page.get(), 1065)->click();
    // The number here is the connection type, not the row: NDIS is type 2 but stands in row 1
    // after the moves.
    EXPECT_EQ(backend.calls.back(), "connect 2");
    ItemNamed(list, "Wi-Fi")->setCheckState(0, Qt::Unchecked);
    // Here the number is the place in the order: Wi-Fi is type 1 but now stands in row 2. Mixing
    // up the two numberings would show only in a list that has been reordered, as this one has.
    EXPECT_EQ(backend.calls.back(), "checked 2 off");
    EXPECT_FALSE(page->Core().Rows()[2].checked);
    backend.records[CONN_TYPE_NDIS].state = CONN_STATE_CONNECTED;
    page->OnConnNotify(ConnNotifyWParam(CONN_TYPE_NDIS, CONN_NOTIFY_STATE), CONN_STATE_CONNECTED);
    EXPECT_EQ(ItemNamed(list, "NDIS")->text(1), ConnStateText(CONN_STATE_CONNECTED));
    EXPECT_TRUE(ItemNamed(list, "NDIS")->isSelected());
    EXPECT_EQ(Find<SkinButton>(page.get(), 1065)->text(), "Disconnect");
}

// Writes separators as "-", so positions in the text list equal positions in actions(). In the
// Wi-Fi menu, Connect is 0, the separator is 1 and the first network is 2.
QStringList Texts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST_F(ConnListPageTest, WifiMenuListsNetworksAndConnectsOnlyWithASavedProfile) {
    FakeWifiBackend wifi;
    page->SetWifiBackend(&wifi);
    page->Core().Select(0);
    EXPECT_EQ(page->BuildWifiMenu(), nullptr) << "not the Wi-Fi row";
    page->Core().Select(1);
    // The caller owns the menu it gets, hence the unique_ptr. For a row other than Wi-Fi the
    // result is null.
    std::unique_ptr<QMenu> menu(page->BuildWifiMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(*menu), (QStringList{"Connect", "-", "No network", "-", "Refresh", "Profiles..."}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled()) << "manager state below 4";

    WlanNetworkEntry cafe;
    cafe.ssid = "cafe";
    cafe.authAlgorithm = 7;
    cafe.cipherAlgorithm = 4;
    cafe.signalQuality = 70;
    // The second entry is left as built, without a name, to get the menu text for a hidden
    // network.
    wifi.networks = {cafe, WlanNetworkEntry{}};
    // The menu is filled when it is built, so a change to the networks needs a new menu before it
    // can be seen.
    menu.reset(page->BuildWifiMenu());
    EXPECT_EQ(Texts(*menu), (QStringList{"Connect", "-", "cafe", "[Hidden Network]", "-", "Refresh", "Profiles..."}));
    EXPECT_FALSE(menu->actions()[2]->icon().isNull());

    // The prompter must exist before the action is triggered: the password dialog is modal, and
    // this handler fills in and accepts it from inside the trigger() call.
    ScriptPrompter prompter;
    prompter.onModal = [](QDialog& d) {
        d.findChild<QLineEdit*>(ControlName(1638))->setText("passphrase!");
        d.accept();
    };
    // The dialog is accepted both times; only the saving differs. The first trigger must leave no
    // backend call behind, so the later comparison with exactly one "connect 1" covers both
    // attempts.
    wifi.failSave = true;
    menu->actions()[2]->trigger();
    EXPECT_TRUE(backend.calls.empty()) << "no profile was saved, so nothing connects";
    wifi.failSave = false;
    menu->actions()[2]->trigger();
    ASSERT_EQ(wifi.profiles.size(), 1u);
    EXPECT_EQ(backend.calls, std::vector<std::string>{"connect 1"});
    EXPECT_TRUE(page->Core().UserConnection());
    EXPECT_EQ(page->Core().LastKind(), CONN_TYPE_WIFI);
}

// Menu actions are tied to the networks known when the menu was built. If the list changes under
// an open menu, a choice could reach a different network, so such a notification closes the menu
// and makes its actions do nothing. A change of signal alone leaves it usable.
TEST_F(ConnListPageTest, ARescanWhileTheWifiMenuIsOpenCancelsIt) {
    FakeWifiBackend wifi;
    page->SetWifiBackend(&wifi);
    page->Core().Select(CONN_TYPE_WIFI);
    WlanNetworkEntry home, cafe;
    home.ssid = "home";
    cafe.ssid = "cafe";
    wifi.networks = {home, cafe};
    int dialogs = 0;
    ScriptPrompter prompter;
    prompter.onModal = [&](QDialog& d) {
        ++dialogs;
        d.reject();
    };
    struct Case {
        unsigned code;
        bool cancels;
    };
    for (const Case c : {Case{CONN_NOTIFY_NETWORKS, true}, Case{CONN_NOTIFY_PROFILES, true},
                         Case{CONN_NOTIFY_STATE, true}, Case{CONN_NOTIFY_SIGNAL, false}}) {
        SCOPED_TRACE(c.code);
        std::unique_ptr<QMenu> menu(page->BuildWifiMenu());
        ASSERT_NE(menu, nullptr);
        // popup() returns at once, whereas exec() would block the test before it could send the
        // notification.
        menu->popup(QPoint(0, 0));
        ASSERT_EQ(menu->actions()[2]->text(), "home");
        wifi.networks = {cafe, home};  // the rescan reorders the list
        page->OnConnNotify(ConnNotifyWParam(CONN_TYPE_WIFI, c.code), 2);
        EXPECT_EQ(menu->isVisible(), !c.cancels);
        dialogs = 0;
        // Triggering the action directly also covers a choice already on its way when the menu
        // closes: a hidden menu's action can still fire. The dialog count tells whether it did
        // anything.
        menu->actions()[2]->trigger();  // "home" in the menu, "cafe" in the list now
        EXPECT_EQ(dialogs, c.cancels ? 0 : 1);
        wifi.networks = {home, cafe};
    }
}

// Adds what the address setter needs: a runner that holds commands until Open(), an agent that
// records requests, and a prompter that answers message boxes. Tests play the agent's replies by
// hand, so they decide when each step goes on.
class ConnListSetterTest : public ConnListPageTest {
protected:
    void SetUp() override {
        ConnListPageTest::SetUp();
        page->SetProcessRunner(runner);
        page->SetAgent(&agent);
    }
    void TearDown() override {
        // The order matters. A command still held at the gate would keep the setter's thread from
        // ending, and destroying the page would wait for it forever. The page must also go here,
        // because this class's members, the runner and agent among them, are destroyed before
        // those of the base class.
        runner.Open();
        page.reset();  // joins the setter's thread
        qunsetenv("TWL_SYSFS_ROOT");
    }
    // A modem network interface that the setter finds by config.ini's IDs.
    void AddModemNic() {
        // The interface is given the product ID in lower case while config.ini has 7A58, so
        // finding it must not depend on letter case.
        testing::AddModemInterface(sysfs.path().toStdString(), "7a58");
        qputenv("TWL_SYSFS_ROOT", sysfs.path().toUtf8());
        const QString config = dir.filePath("config.ini");
        WritePrivateProfileString("hardware", "NetCardID", "usb\\vid_1209&pid_%s&mi_04", config);
        WritePrivateProfileString("hardware", "DeviceID_1", "7A58", config);
    }
    void ReplyPdp(const QString& ipv4) {
        // The reply is created with one reference held by this helper. It is released only after
        // the page has handled the reply, so the object lives through the whole call.
        auto* addr = new CRespType<PdpAddr>();
        addr->m_value = {1, ipv4, ""};
        page->OnAgentReply(kReqPdpAddr, 0, addr);
        addr->Release();
    }
    // A state notification of one type's record.
    void Notify(int type, int state) {
        backend.records[type].state = state;
        page->OnConnNotify(ConnNotifyWParam(type, CONN_NOTIFY_STATE), state);
    }
    // The request id decides which flow gets the DNS reply: the network interface's or dial-up's.
    // The second server of each kind is left blank.
    void ReplyPrco(unsigned id, const QString& dns1, const QString& ipv6Dns1) {
        auto* cfg = new CRespType<PrcoCfg>();
        cfg->m_value = {1, dns1, "", ipv6Dns1, ""};
        page->OnAgentReply(id, 0, cfg);
        cfg->Release();
    }
    testing::GateRunner runner;
    settings::testing::ScriptedSettingsAgent agent;
    ScriptPrompter prompter;
    QTemporaryDir sysfs;
};

// The flow is a chain: connected, ask for the address, ask for the DNS servers, ask the user, run
// the commands, show the result. Each request goes out only after the reply to the one before.
TEST_F(ConnListSetterTest, NetworkInterfaceAddressIsSetBehindTheSettingWindow) {
    AddModemNic();
    prompter.boxAnswer = kIdOk;

    backend.ndisDevice = false;
    Notify(CONN_TYPE_NDIS, CONN_STATE_CONNECTED);
    EXPECT_TRUE(agent.Take().isEmpty()) << "the interface is not driven as an NDIS device";
    backend.ndisDevice = true;
    Notify(CONN_TYPE_NDIS, CONN_STATE_CONNECTED);
    EXPECT_EQ(agent.Take(), QStringList{"GetPDPAddr 0 1"});
    ReplyPdp("10.0.0.5");
    EXPECT_EQ(agent.Take(), QStringList{"GetDefcidPrcoCfg 1 1"});
    ReplyPrco(kReqNdisPrco, "", "");

    // The user agreed: the window shows while the commands run, and the page
    // keeps serving events.
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] { return page->SettingWait() != nullptr; }));
    // value(0) gives a blank string when no box was shown, so the check fails with a message
    // instead of reading past the end.
    ASSERT_TRUE(prompter.boxes.value(0).startsWith("NDIS Connection IP information :")) << prompter.boxes.join('|').toStdString();
    EXPECT_TRUE(page->SettingWait()->isVisible());
    EXPECT_FALSE(page->SettingWait()->isModal());
    EXPECT_EQ(page->SettingWait()->windowTitle(), "Setting...");
    EXPECT_FALSE(Find<SkinButton>(page.get(), 1065)->isEnabled()) << "no connect while the setter runs";

    runner.Open();
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] { return prompter.boxes.size() == 2; }));
    EXPECT_EQ(prompter.boxes[1], "Set ip and DNS address ok!");
    EXPECT_EQ(page->SettingWait(), nullptr);
    EXPECT_EQ(runner.ran.value(0), "ip -4 addr replace 10.0.0.5/24 dev wwan0");
}

TEST_F(ConnListSetterTest, DialUpIpv6DnsGoesToTheDialUpInterface) {
    const QString config = dir.filePath("config.ini");
    backend.dialupInterface = "ppp0";
    Notify(CONN_TYPE_PPP, CONN_STATE_CONNECTED);
    EXPECT_TRUE(agent.Take().isEmpty()) << "IPv4 only by default";
    Notify(CONN_TYPE_PPP, CONN_STATE_READY);

    // The page already exists when this is written, so the value has to be read at each connection
    // rather than once at the start.
    WritePrivateProfileString("hardware", "PPPIPTYPE", "3", config);
    Notify(CONN_TYPE_PPP, CONN_STATE_CONNECTED);
    EXPECT_EQ(agent.Take(), QStringList{"GetDefcidPrcoCfg 2 1"});
    runner.exitCode = 1;  // the resolver service refuses
    // The gate is opened before the reply, so the command finishes without waiting.
    runner.Open();
    ReplyPrco(kReqPppPrco, "8.8.8.8", "2001:4860::8888");
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] { return !prompter.boxes.isEmpty(); }));
    EXPECT_EQ(prompter.boxes[0],
              "You do not have Administrator privileges,set PPP ipv6 DNS address fail\nThe command \"resolvectl dns ppp0 "
              "2001:4860::8888\" was refused (exit code 1); it may need administrator privileges.");
    // The IPv4 server in the reply causes no command of its own; only the IPv6 one is set.
    EXPECT_EQ(runner.ran, QStringList{"resolvectl dns ppp0 2001:4860::8888"});
    EXPECT_EQ(page->SettingWait(), nullptr) << "the dial-up step shows no window";
}

TEST_F(ConnListSetterTest, AMissingToolIsNamedNotTakenForMissingRights) {
    WritePrivateProfileString("hardware", "PPPIPTYPE", "3", dir.filePath("config.ini"));
    backend.dialupInterface = "ppp0";
    // The gate stays closed in this test: a missing tool is reported without a command ever
    // waiting there.
    runner.missing = "resolvectl";
    Notify(CONN_TYPE_PPP, CONN_STATE_CONNECTED);
    ASSERT_EQ(agent.Take(), QStringList{"GetDefcidPrcoCfg 2 1"});
    ReplyPrco(kReqPppPrco, "8.8.8.8", "2001:4860::8888");
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] { return !prompter.boxes.isEmpty(); }));
    EXPECT_EQ(prompter.boxes[0], "Set PPP ipv6 DNS address fail\nThe command \"resolvectl\" is not installed.");
    Notify(CONN_TYPE_PPP, CONN_STATE_READY);

    // The network-interface path without `ip`.
    AddModemNic();
    runner.missing = "ip";
    // Cleared so that index 0 is the first box of the network-interface flow.
    prompter.boxes.clear();
    Notify(CONN_TYPE_NDIS, CONN_STATE_CONNECTED);
    ASSERT_EQ(agent.Take(), QStringList{"GetPDPAddr 0 1"});
    ReplyPdp("10.0.0.5");
    ASSERT_EQ(agent.Take(), QStringList{"GetDefcidPrcoCfg 1 1"});
    ReplyPrco(kReqNdisPrco, "", "");
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] { return !prompter.boxes.isEmpty(); }));
    // The failure is the first box, so the missing tool is noticed before the user is asked to
    // agree.
    EXPECT_EQ(prompter.boxes[0], "Set ip and DNS address fail!\nThe command \"ip\" is not installed.");
}

TEST_F(ConnListSetterTest, ConnectStaysDisabledWhileTheSetterRuns) {
    AddModemNic();
    prompter.boxAnswer = kIdOk;
    Notify(CONN_TYPE_NDIS, CONN_STATE_CONNECTED);
    agent.Take();
    ReplyPdp("10.0.0.5");
    agent.Take();
    ReplyPrco(kReqNdisPrco, "", "");
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] { return page->SettingWait() != nullptr; }));
    auto* connect = Find<SkinButton>(page.get(), 1065);
    EXPECT_FALSE(connect->isEnabled());
    // Selecting a row and ticking a box update the buttons: Connect stays off.
    page->List()->topLevelItem(0)->setSelected(true);
    page->List()->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    page->Reload();
    EXPECT_FALSE(connect->isEnabled());
    runner.Open();
    // The first box asked for agreement and the second gives the result, so two boxes mean the
    // setter is done.
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] { return prompter.boxes.size() == 2; }));
    EXPECT_TRUE(connect->isEnabled());
}

TEST_F(ConnListSetterTest, ModemLossStopsTheDialUpDnsStepWithoutAResultBox) {
    WritePrivateProfileString("hardware", "PPPIPTYPE", "3", dir.filePath("config.ini"));
    backend.dialupInterface = "ppp0";
    Notify(CONN_TYPE_PPP, CONN_STATE_CONNECTED);
    ASSERT_EQ(agent.Take(), QStringList{"GetDefcidPrcoCfg 2 1"});
    ReplyPrco(kReqPppPrco, "8.8.8.8", "2001:4860::8888");
    ASSERT_TRUE(testing::PumpUntil(nullptr, [&] {
        // The setter's thread adds to this list while the test reads it, so the read needs the
        // runner's lock.
        std::lock_guard lock(runner.m);
        return !runner.ran.isEmpty();
    })) << "the DNS command is running";
    page->OnSysState(0);
    // The condition is never true, so events are served for the full time limit. That gives an
    // unwanted box the chance to appear before its absence is checked.
    testing::PumpUntil(nullptr, [] { return false; }, 200);
    EXPECT_TRUE(prompter.boxes.isEmpty()) << prompter.boxes.join('|').toStdString();
}

TEST(StatisticsPageTest, FiguresAndNarrowingDropOldSamples) {
    CDial_Statistics page(nullptr, nullptr);
    page.resize(580, 370);
    TrafficStatistics s;
    s.sendRate = 2048;
    s.duration = 25u * 3600 * 1000;
    s.peakRate = 120000;
    for (int i = 0; i < 300; ++i)
        page.Take(s);
    // The plot area leaves out 30 pixels on the left and 10 on the right. A sample takes two
    // pixels, so half the width is the number kept, and 300 samples are more than fit.
    const int width = (page.GraphRect().right() - 10) - (page.GraphRect().left() + 30);
    EXPECT_EQ(static_cast<int>(page.Graph().Upload().size()), width / 2);
    page.grab();  // paints: the texts are set in the paint
    EXPECT_EQ(Find<QLabel>(&page, 1074)->text(), "25:00:00");
    EXPECT_EQ(Find<QLabel>(&page, 1639)->text(), "2.04KB/s");
    // The scale is an eighth of the peak rate: 120000 / 8 = 15000.
    EXPECT_EQ(page.Graph().Scale(), 15000);
}

// With the flag true, Take adds only the sessions beyond the rows already shown: three rows and
// four sessions give one new row, not four. With false the list stays as it is.
TEST(SessionRecordsPageTest, ListOnlyGrowsAtItsEnd) {
    CDial_SessionRecords page(nullptr, nullptr);
    TrafficStatistics s;
    s.sessions = {{100, 200, 1, 2}, {300, 400, 3, 4}, {500, 600, 5, 6}};
    s.totals.DailyTx = 5000;
    page.Take(s, true);
    EXPECT_EQ(page.List()->topLevelItemCount(), 3);
    EXPECT_EQ(page.TotalText(0), "5.00KB");
    s.sessions.push_back({700, 800, 7, 8});
    page.Take(s, false);
    EXPECT_EQ(page.List()->topLevelItemCount(), 3) << "totals only";
    page.Take(s, true);
    ASSERT_EQ(page.List()->topLevelItemCount(), 4);
    EXPECT_EQ(page.List()->topLevelItem(3)->text(2), "7B");
}

TEST(ConnectionPageTest, ThreeTabsAndStopReconnect) {
    ConnectionPage page(nullptr, nullptr);
    page.resize(830, 420);
    ASSERT_EQ(page.Sheet()->count(), 3);
    EXPECT_EQ(page.Sheet()->tabText(0), "Connection");
    EXPECT_EQ(page.Sheet()->tabText(1), "Statistics");
    EXPECT_EQ(page.Sheet()->tabText(2), "History");
    // The second size checks that the tab sheet follows its marker control on a resize, not just
    // at the first layout.
    page.resize(1000, 500);
    const QWidget* marker = page.findChild<QWidget*>(ControlName(1601));
    EXPECT_EQ(page.Sheet()->geometry(), marker->geometry());
    page.StopReconnect();
    EXPECT_FALSE(page.Connection()->Core().UserConnection());
}

}  // namespace
}  // namespace twl::conn
