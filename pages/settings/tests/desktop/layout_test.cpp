// Every text of the settings, connection and message pages shows whole in
// the page area the frame gives them (830 x 550, less the phone panel, the
// menu and tool bars and the status bar), measured with the fonts a desktop
// draws with: this program runs on Xvfb through the xcb platform with the
// DejaVu fonts, once at 96 and once at 120 dots per inch (ctest runs it as
// "...@96dpi" and "...@120dpi"). No label, button, check box, group title,
// drop-down entry, column title or cell of a typical row is wider than its
// widget, no control reaches past its page or across a group's frame, and
// the lists show their typical rows. With TWL_SCREENSHOT_DIR set, each page
// is also saved there as a picture to look at.

#include "app/ui/skin_controls.h"
#include "managers/conn_mgr.h"
#include "modem/link/connection_records_network.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_list.h"
#include "pages/message/sms_page.h"
#include "pages/message/tests/page_doc_fixture.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/dialup_pages.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_pages.h"
#include "pages/settings/tests/agent_hub.h"
#include "pages/settings/tests/clipped_texts.h"
#include "pages/settings/tests/fake_conn_backend.h"
#include "pages/settings/tests/fake_wifi_backend.h"
#include "pages/settings/tests/memory_profile_store.h"
#include "pages/settings/wifi_pages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>

#include <functional>

namespace twl::settings {
namespace {

// The page area of the frame, as the pages are designed for it.
constexpr QSize kPageArea = kFramePageArea;

// The screen's dots per inch: the logical ones times the frame's scale.
QString Dpi() {
    const QScreen* screen = QApplication::primaryScreen();
    return QString::number(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

void Save(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("TWL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name + QStringLiteral("_%1dpi.png").arg(Dpi())));
}

// Every way a shown page cuts a text.
QStringList Cut(QWidget* page) {
    QApplication::processEvents();
    return twl::testing::ClippedTexts(page) + twl::testing::ControlsCut(page);
}

void ExpectWhole(QWidget* page) {
    const QStringList cut = Cut(page);
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
}

// Clicks each column title of a list that sorts twice (ascending, then
// descending) and returns every text cut off after a click: the sort mark
// moves with the click and needs room beside the title. A list that keeps
// an order of its own does not sort.
QStringList ClippedAfterTitleClicks(SkinListCtrl* list) {
    QStringList out;
    if (!list->header()->sectionsClickable())
        return twl::testing::ClippedTexts(list);
    for (int column = 0; column < list->columnCount(); ++column) {
        for (int click = 0; click < 2; ++click) {
            emit list->header()->sectionClicked(column);
            QApplication::processEvents();
            if (list->SortColumn() != column)
                out << QStringLiteral("%1: a click on column %2 did not sort by it").arg(list->objectName()).arg(column);
            for (const QString& text : twl::testing::ClippedTexts(list))
                out << QStringLiteral("%1 sorted by %2%3: %4")
                           .arg(list->objectName())
                           .arg(column)
                           .arg(click == 0 ? " ascending" : " descending", text);
        }
    }
    return out;
}

// The same for every list that root shows.
QStringList ClippedAfterTitleClicks(QWidget* root, int* lists) {
    QStringList out;
    for (SkinListCtrl* list : root->findChildren<SkinListCtrl*>()) {
        if (!list->isVisibleTo(root))
            continue;
        ++*lists;
        out << ClippedAfterTitleClicks(list);
    }
    return out;
}

// Shows each setting page of every category in turn and calls check with it,
// its category and its tab; returns how many there were.
int ForEachSettingPage(SettingsPage& page, const std::function<void(SettingPageBase*, int, int)>& check) {
    int pages = 0;
    for (int c = 0; c < kCategoryCount; ++c) {
        page.ChooseCategory(c);
        for (int t = 0; t < kTabSlots; ++t) {
            SettingPageBase* shown = page.PageAt(c, t);
            if (shown == nullptr)
                continue;
            page.ChooseTab(t);
            page.Tabs()->setCurrentIndex(t);
            QApplication::processEvents();
            ++pages;
            SCOPED_TRACE(page.TitleAt(c, t).toStdString());
            check(shown, c, t);
        }
    }
    return pages;
}

// Shows each tab of the connection page in turn and calls check with it.
void ForEachConnectionTab(conn::ConnectionPage& page, const std::function<void(QWidget*, int)>& check) {
    for (int t = 0; t < page.Sheet()->count(); ++t) {
        page.Sheet()->setCurrentIndex(t);
        QApplication::processEvents();
        SCOPED_TRACE(t);
        check(page.Sheet()->widget(t), t);
    }
}

// A page of its own with a typical list, shown at the size the settings
// page gives its pages.
template <class P>
void ShowLikeASettingPage(P& page, const SettingsPage& settings) {
    page.resize(settings.PageAt(0, 0)->size());
    page.show();
    QApplication::processEvents();
}

class DesktopLayout : public ::testing::Test {
protected:
    testing::AgentHub hub;
};

TEST_F(DesktopLayout, EveryTextOfEverySettingsPageShowsWhole) {
    SettingsPage page(nullptr);
    page.resize(kPageArea);
    page.show();
    const int pages = ForEachSettingPage(page, [&](SettingPageBase* shown, int c, int t) {
        ExpectWhole(shown);
        Save(&page, QStringLiteral("settings_%1_%2").arg(c).arg(t));
    });
    EXPECT_EQ(pages, 10);
    ExpectWhole(page.CategoryList());
    const QStringList cut = twl::testing::ControlsCut(&page);
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
}

// The operators a search finds: one network under one name on several
// access technologies, in different states.
TEST_F(DesktopLayout, TheOperatorListShowsNameTypeAndStateOfEveryNetwork) {
    SettingsPage settings(nullptr);
    settings.resize(kPageArea);
    NetworkSettingsPage page(nullptr);
    ShowLikeASettingPage(page, settings);
    hub.SysState(SYS_NETREADY);
    hub.Take();
    page.findChild<QRadioButton*>(ControlName(1621))->click();
    page.findChild<SkinButton*>(ControlName(1619))->click();
    std::vector<OPERINFOEX> found(4);
    found[0] = {7, QStringLiteral("00101"), QStringLiteral("TWL Test Network"), 2};
    found[1] = {2, QStringLiteral("00101"), QStringLiteral("TWL Test Network"), 1};
    found[2] = {0, QStringLiteral("00102"), QStringLiteral("TWL Roaming Partner"), 1};
    found[3] = {7, QStringLiteral("26299"), QStringLiteral("Netzbetreiber Nord"), 3};
    hub.Reply(41, 0, testing::Reply<std::vector<OPERINFOEX>>(found));
    QApplication::processEvents();
    auto* list = page.findChild<SkinListCtrl*>(ControlName(1082));
    ASSERT_EQ(list->topLevelItemCount(), 4);
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1);
    EXPECT_EQ(rows.join("\n").toStdString(),
              "TWL Test Network | 4G (current)\nTWL Test Network | 3G\nTWL Roaming Partner | 2G\n"
              "Netzbetreiber Nord | 4G (forbidden)");
    ExpectWhole(&page);
    int lists = 0;
    const QStringList cut = ClippedAfterTitleClicks(&page, &lists);
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
    Save(&page, QStringLiteral("settings_operators"));
}

TEST_F(DesktopLayout, ProfileWifiAndChannelListsShowTheirTypicalRows) {
    SettingsPage settings(nullptr);
    settings.resize(kPageArea);
    int lists = 0;
    {
        conn::MemoryStore store;
        store.profiles = {{QStringLiteral("Vodafone DE Internet"), QStringLiteral("web.vodafone.de"),
                           QStringLiteral("*99#"), QStringLiteral("vodafone"), QStringLiteral("secret")},
                          {QStringLiteral("Home"), QStringLiteral("internet"), QStringLiteral("*99#"), {}, {}}};
        store.defaultName = QStringLiteral("Home");
        conn::DialProfilesPage page(nullptr, &store);
        ShowLikeASettingPage(page, settings);
        ExpectWhole(&page);
        const QStringList cut = ClippedAfterTitleClicks(&page, &lists);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        Save(&page, QStringLiteral("settings_profiles"));
    }
    conn::FakeWifiBackend wifi;
    WlanNetworkEntry cafe;
    cafe.ssid = QStringLiteral("Cafe Lindenhof Guest");
    cafe.signalQuality = 76;
    cafe.authAlgorithm = DOT11_AUTH_ALGO_RSNA_PSK;
    cafe.cipherAlgorithm = DOT11_CIPHER_ALGO_CCMP;
    cafe.mode = 2;
    cafe.profileName = cafe.ssid;
    WlanNetworkEntry open = cafe;
    open.ssid = QStringLiteral("Bahnhof Free WiFi");
    open.authAlgorithm = DOT11_AUTH_ALGO_80211_OPEN;
    open.cipherAlgorithm = DOT11_CIPHER_ALGO_NONE;
    open.mode = 0;
    open.signalQuality = 100;
    wifi.networks = {cafe, open};
    WlanProfileEntry profile;
    profile.profileName = profile.ssid = cafe.ssid;
    profile.authAlgorithm = DOT11_AUTH_ALGO_RSNA_PSK;
    profile.cipherAlgorithm = DOT11_CIPHER_ALGO_CCMP;
    wifi.profiles = {profile};
    wifi.interfaces = {{QStringLiteral("Intel(R) Wi-Fi 6 AX201 160MHz (wlp0s20f3)"), WLAN_GUID()}};
    {
        conn::WifiHotspotsPage page(nullptr, &wifi);
        page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_NETWORKS), 2);
        ShowLikeASettingPage(page, settings);
        ExpectWhole(&page);
        const QStringList cut = ClippedAfterTitleClicks(&page, &lists);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        Save(&page, QStringLiteral("settings_hotspots"));
    }
    {
        QTemporaryDir dir;
        conn::WifiInterfacesPage page(nullptr, &wifi, dir.filePath(QStringLiteral("config.ini")));
        page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_INTERFACES), 1);
        page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_PROFILES), 1);
        ShowLikeASettingPage(page, settings);
        ExpectWhole(&page);
        const QStringList cut = ClippedAfterTitleClicks(&page, &lists);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        Save(&page, QStringLiteral("settings_wifi_profiles"));
    }
    {
        BroadcastSettingsPage page(nullptr);
        page.AddChannels({QStringLiteral("4370"), QStringLiteral("50"), QStringLiteral("65535")});
        ShowLikeASettingPage(page, settings);
        ExpectWhole(&page);
        const QStringList cut = ClippedAfterTitleClicks(&page, &lists);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        Save(&page, QStringLiteral("settings_channels"));
    }
    EXPECT_EQ(lists, 4);
}

TEST_F(DesktopLayout, EveryTextOfEveryConnectionTabShowsWhole) {
    conn::ConnectionPage page(nullptr, nullptr);
    page.resize(kPageArea);
    page.show();
    TrafficStatistics stats;
    stats.totals.DailyTx = 52'428'800;
    stats.totals.DailyRx = 734'003'200;
    stats.totals.WeeklyTx = stats.totals.MonthlyTx = stats.totals.YearlyTx = 3'221'225'472;
    stats.totals.WeeklyRx = stats.totals.MonthlyRx = stats.totals.YearlyRx = 48'318'382'080;
    stats.sessions = {{1'796'000'000, 1'796'007'384, 52'428'800, 734'003'200}};
    page.History()->Take(stats, true);
    int lists = 0;
    ForEachConnectionTab(page, [&](QWidget* tab, int t) {
        ExpectWhole(tab);
        const QStringList cut = ClippedAfterTitleClicks(tab, &lists);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        Save(&page, QStringLiteral("connection_%1").arg(t));
    });
    EXPECT_EQ(lists, 2);
}

// The rows of the connection list say why a type cannot connect; each
// reason shows whole in the list.
TEST_F(DesktopLayout, TheConnectionListShowsEveryReasonWhole) {
    conn::ConnectionPage sheet(nullptr, nullptr);
    sheet.resize(kPageArea);
    sheet.show();
    QApplication::processEvents();
    conn::FakeBackend backend;
    backend.records[CONN_TYPE_PPP].state = CONN_STATE_UNAVAILABLE;
    backend.records[CONN_TYPE_PPP].reason = QStringLiteral("Unavailable: no /dev/ppp (kernel module ppp_generic)");
    backend.records[CONN_TYPE_WIFI].state = CONN_STATE_CONNECTED;
    backend.records[CONN_TYPE_WIFI].text = QStringLiteral("Cafe Lindenhof Guest");
    backend.records[CONN_TYPE_NDIS].state = CONN_STATE_FAILED;
    backend.records[CONN_TYPE_NDIS].text = QStringLiteral("Vodafone DE Internet");
    backend.records[CONN_TYPE_NDIS].reason =
        QStringLiteral("Failed to connect: the mobile-broadband service (ModemManager) did not answer");
    QTemporaryDir dir;
    conn::CDial_ConnPage tab(backend, dir.filePath(QStringLiteral("config.ini")), nullptr);
    tab.resize(sheet.Connection()->size());
    tab.show();
    tab.Reload();
    ExpectWhole(&tab);
    Save(&tab, QStringLiteral("connection_reasons"));
}

class MessageListLayout : public msgtest::PageDocTest {};

// The message list shows a sender's whole number and six rows at once; the
// preview below it keeps two lines of the message.
TEST_F(MessageListLayout, SendersShowWholeAndSixRowsShowAtOnce) {
    msg::SmsPage page(*doc, nullptr);
    page.resize(kPageArea);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    ASSERT_NE(f[msg::kPcInbox], nullptr);
    for (int i = 0; i < 12; ++i) {
        auto* m = new SMSMessage;
        m->SetNumber(QStringLiteral("+155512345%1").arg(10 + i));
        m->SetTextW(QStringLiteral("See you at the station at half past six"), 0);
        m->SetStatus(2);
        f[msg::kPcInbox]->AddItem(m);
    }
    page.show();
    page.SelectFolder(f[msg::kPcInbox]);
    page.ShowFolder(f[msg::kPcInbox]);
    QApplication::processEvents();
    msg::SmsMessageList* list = page.List();
    ASSERT_EQ(list->topLevelItemCount(), 12);
    int whole = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QRect row = list->visualItemRect(list->topLevelItem(i));
        if (row.top() >= 0 && row.bottom() < list->viewport()->height())
            ++whole;
    }
    EXPECT_GE(whole, 6) << "rows shown whole at once";
    auto* body = page.findChild<QWidget*>(ControlName(1077));
    ASSERT_NE(body, nullptr);
    EXPECT_GE(body->height(), 2 * body->fontMetrics().lineSpacing()) << "the preview's message text";
    QStringList cut;
    for (const QString& c : twl::testing::ClippedCells(list))
        if (!c.contains(QLatin1String("column 4")))  // the message text is shortened by design
            cut << c;
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
    Save(&page, QStringLiteral("message_list"));
}

}  // namespace
}  // namespace twl::settings
