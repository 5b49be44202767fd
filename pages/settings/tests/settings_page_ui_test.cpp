// The settings page and its setting pages offscreen, against scripted agents.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "app/ui/sub_panel.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/link/connection_records_broadcast.h"
#include "modem/link/connection_records_network.h"
#include "pages/settings/pin_puk_panel.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_pages.h"
#include "pages/settings/tests/agent_hub.h"
#include "app/document.h"
#include "app/ui/ui_host.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "modem/link/base_services.h"
#include "platform/ini.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <functional>
#include <QAbstractItemView>
#include <QTabBar>

using namespace twl;
using namespace twl::settings;
using twl::settings::testing::AgentHub;

namespace {

// The event goes straight to w before the call returns, with no press or release around it. The
// position is in w's own coordinates, so for an item view the caller has to pass the viewport, not
// the view.
void DoubleClick(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Sends one key press to w itself, whether or not w has the focus. There is no release and the
// event carries no text, so it suits keys that are handled by their key code, such as Escape and
// Delete.
void Key(QWidget* w, Qt::Key key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Finds a control at any depth below parent by the object name made from its numeric id. The
// result is null when no descendant has both that name and the type W, and most callers use it
// unchecked, so a wrong id or type ends in a crash rather than a failed expectation.
template <class W = QWidget>
W* Ctl(QWidget* parent, int id) {
    return parent->findChild<W*>(ControlName(id));
}

// Records message boxes instead of showing them.
class ScriptedPrompter final : public Prompter {
public:
    // Texts in the order they were asked for. Tests compare the whole list and clear it between
    // steps, so an extra message fails them just as a missing one does.
    QStringList shown;
    // The answer is OK whatever buttons the caller asked for, and the caption and flags are
    // dropped. A test can therefore check wording and count, but not the way a user would answer.
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        shown << text;
        return kIdOk;
    }
    // Returns at once without running the dialog, so no nested event loop can block a test.
    int RunModal(QDialog&) override { return kIdOk; }
};

// The member order matters: prompter has to exist before the initialiser of previous installs it.
// The destructor body puts the former prompter back while this one is still alive, so no pointer
// to a dead fixture stays installed.
struct SettingsUi : ::testing::Test {
    AgentHub hub;
    ScriptedPrompter prompter;
    Prompter* previous = InstallPrompter(&prompter);
    ~SettingsUi() override { InstallPrompter(previous); }
};

}  // namespace

// The category list sorts itself on a click on its title; a row still opens
// its own category, and a category chosen by the program is the one marked.
TEST_F(SettingsUi, TheMarkedCategoryIsTheOneShownInEitherOrder) {
    SettingsPage page(nullptr);
    page.resize(830, 420);
    page.show();
    SkinListCtrl* list = page.CategoryList();
    // With anything but exactly one marked row the result is a text such as "<0 marked>", so a
    // failed comparison shows how many rows were marked.
    auto marked = [&] {
        const auto rows = list->selectedItems();
        return rows.size() == 1 ? rows.front()->text(0) : QStringLiteral("<%1 marked>").arg(rows.size());
    };
    // Rows are looked up by their text because sorting breaks the link between row position and
    // category number. An unknown text gives null.
    auto row = [&](const QString& text) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == text)
                return list->topLevelItem(i);
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    // The header's signal is raised directly instead of by a mouse click. After it, row 0 is no
    // longer category 0, which is what the rest of the test depends on.
    emit list->Header()->sectionClicked(0);  // by name: "Broadcast Message" first
    ASSERT_EQ(list->topLevelItem(0)->text(0), "Broadcast Message");
    struct Case {
        const char* text;
        int category;
    };
    // A page that took the row position for the category would open category 0 for "Broadcast
    // Message", which now stands in row 0. "General" comes last because it is the category shown
    // at the start; by then, returning to it is a real change.
    for (const Case c : {Case{"Broadcast Message", kBroadcastCategory}, Case{"Call", 1}, Case{"Wi-Fi", 4},
                         Case{"General", 0}}) {
        SCOPED_TRACE(c.text);
        list->setCurrentItem(row(c.text));
        EXPECT_EQ(page.CurrentCategory(), c.category);
        EXPECT_TRUE(page.PageAt(c.category, 0)->isVisible());
    }
    // As the Wi-Fi menu's "Profiles..." does it.
    page.ChooseCategory(4);
    // The mark has to be found through the category: in the sorted list row 4 need not be "Wi-Fi".
    EXPECT_EQ(marked(), "Wi-Fi");
    EXPECT_TRUE(page.PageAt(4, 0)->isVisible());
    page.ChooseCategory(kBroadcastCategory);
    EXPECT_EQ(marked(), "Broadcast Message");
    EXPECT_EQ(page.CurrentCategory(), kBroadcastCategory);
    // A channel from the message page goes straight to the shown list.
    page.OnCbsText("50");
    // Nothing may be left waiting while the broadcast category is shown. Once "Call" is chosen,
    // the next channel, "60", has to be held back instead.
    EXPECT_TRUE(page.PendingCbs().isEmpty());
    list->setCurrentItem(row("Call"));
    page.OnCbsText("60");
    EXPECT_EQ(page.PendingCbs(), QStringList{"60"});
}

TEST_F(SettingsUi, CategoriesFillTheTabsAndActivatePages) {
    SettingsPage page(nullptr);
    page.resize(830, 420);
    page.show();
    EXPECT_EQ(page.CurrentCategory(), 0);
    EXPECT_TRUE(page.PageAt(0, 0)->isVisible());
    // The list is still in its first order here, so row 1 is category 1.
    page.CategoryList()->setCurrentItem(page.CategoryList()->topLevelItem(1));
    ASSERT_EQ(page.Tabs()->count(), 2);
    // "&&" is how the tab bar shows one "&" (a single one would be a mnemonic).
    EXPECT_EQ(page.Tabs()->tabText(0), "Forward&&Barring");
    EXPECT_EQ(page.Tabs()->tabText(1), "Cost&&Waiting");
    EXPECT_TRUE(page.PageAt(1, 0)->isVisible());
    EXPECT_FALSE(page.PageAt(1, 1)->isVisible());
    EXPECT_FALSE(page.PageAt(0, 0)->isVisible());
    page.Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(page.PageAt(1, 1)->isVisible());
    EXPECT_FALSE(page.PageAt(1, 0)->isVisible());
    // Category 1 is left while its second tab is in front. Both of its pages are checked, so
    // hiding just the page of tab 0 would not pass.
    page.ChooseCategory(2);
    EXPECT_EQ(page.Tabs()->count(), 1);
    EXPECT_FALSE(page.PageAt(1, 0)->isVisible());
    EXPECT_FALSE(page.PageAt(1, 1)->isVisible());
    page.ChooseCategory(3);
    ASSERT_EQ(page.Tabs()->count(), 1);
    EXPECT_EQ(page.Tabs()->tabText(0), "Profile");
    EXPECT_TRUE(page.PageAt(3, 0)->isVisible());
    page.ChooseCategory(4);
    ASSERT_EQ(page.Tabs()->count(), 2) << "the empty third slot gives no tab";
    EXPECT_EQ(page.Tabs()->tabText(0), "Interfaces&&Profiles");
    EXPECT_EQ(page.Tabs()->tabText(1), "Hotspots");
}

TEST_F(SettingsUi, PagesFillTheTabAreaAfterResize) {
    SettingsPage page(nullptr);
    page.resize(700, 400);
    page.show();
    // The expected page rectangle leaves 4 pixels at the left, right and bottom and 25 at the top.
    // An area of 500 by 300 would give a page of 492 by 271 at (4, 25).
    const QRect area = page.TabArea()->rect();
    // No category is chosen in this test, so the pages that have not been shown yet must have
    // their geometry as well.
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7}) {
        const QRect g = page.PageAt(c, 0)->geometry();
        EXPECT_EQ(g, area.adjusted(4, 25, -4, -4)) << c;
    }
}

TEST_F(SettingsUi, BroadcastRepliesWaitForTheirCategory) {
    SettingsPage page(nullptr);
    page.show();
    auto* reply = new CRespType<CBSInfo>();
    reply->m_value.etwsChannel = "4370";
    page.OnCbsInfo(reply);
    // The General category is in front, so the channel is kept as text by the page and the
    // broadcast list itself stays empty.
    EXPECT_EQ(page.PendingCbs(), QStringList{"4370"});
    EXPECT_EQ(page.Broadcast()->Core().Channels().Count(), 0);
    // Choosing the category is what hands the waiting channel over. The list is unsorted, so the
    // category number serves as the row number.
    page.CategoryList()->setCurrentItem(page.CategoryList()->topLevelItem(kBroadcastCategory));
    ASSERT_EQ(page.Broadcast()->Core().Channels().Count(), 1);
    EXPECT_EQ(page.Broadcast()->Core().Channels().Rows()[0].number, "4370");
    EXPECT_TRUE(page.Broadcast()->Core().Receive());
    page.OnCbsText("50");
    EXPECT_EQ(page.Broadcast()->Core().Channels().Count(), 2) << "applied at once while shown";
}

TEST_F(SettingsUi, GeneralPageFollowsTheLockState) {
    SettingsPage page(nullptr);
    page.show();
    GeneralSettingsPage* general = page.General();
    auto* lock = Ctl<SkinButton>(general, 1086);
    EXPECT_FALSE(lock->isEnabled());
    // The lock button stays off until the SIM is ready and the modem has answered GetSIMLock. The
    // state change alone is not enough to enable it.
    hub.SysState(SYS_PINREADY);
    // Take returns the calls gathered so far and empties the record. That is why the exact
    // comparison after the click on the lock button sees QueryPIN alone.
    EXPECT_TRUE(hub.Take().contains("GetSIMLock 0"));
    twl::settings::testing::Reply<int> off(0);
    // The first argument of Reply is the number the request carried, here the 0 of "GetSIMLock 0";
    // in the same way "QueryPIN 35 10" is answered with 35. The value 0 means the lock is off, so
    // the button offers "Lock" and button 1087 stays disabled.
    hub.Reply(0, 0, off);
    EXPECT_TRUE(lock->isEnabled());
    EXPECT_EQ(lock->text(), "Lock");
    EXPECT_FALSE(Ctl<SkinButton>(general, 1087)->isEnabled());
    lock->click();
    ASSERT_NE(general->Security(), nullptr);
    EXPECT_FALSE(page.CategoryList()->isEnabled());
    for (int option : {1051, 1052})
        EXPECT_FALSE(Ctl(general, option)->isEnabled()) << "no option clicks behind the security dialog " << option;
    EXPECT_EQ(hub.Take(), QStringList{"QueryPIN 35 10"});
    hub.SysState(SYS_NOSIM);
    // Runs the queued events before the dialog pointer is read, so closing work that was put off
    // has been done.
    QApplication::processEvents();
    EXPECT_EQ(general->Security(), nullptr) << "losing the SIM closes the dialog";
    EXPECT_TRUE(page.CategoryList()->isEnabled());
    for (int option : {1051, 1052})
        EXPECT_TRUE(Ctl(general, option)->isEnabled()) << option;
    // The lock counts as enabled while the SIM asks for its PUK, although the last answer to
    // GetSIMLock was 0.
    hub.SetState(SYS_PUKREQ);
    EXPECT_TRUE(page.IsSimLockEnabled());
}

namespace {

// The view's part for the General page: the document, nothing else.
class DocHost final : public UiHost {
public:
    explicit DocHost(CTwlDoc& doc) : doc_(doc) {}
    CTwlDoc* ActiveDoc() override { return &doc_; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    SkinDialog* PageForDialogId(int) override { return nullptr; }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString&) override {}

private:
    // Borrowed, not owned: the document must outlive the host. The test declares doc before host,
    // so they are destroyed in the right order.
    CTwlDoc& doc_;
};

}  // namespace

// The option boxes show what the exit and the frame read (automatic
// disconnection only for 1). A click is written to config.ini at once; a
// write the disk does not take is said once (until a write works again) and
// the box shows what is stored.
TEST_F(SettingsUi, GeneralOptionsShowWhatIsStoredAndAWriteThatFailsIsSaid) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The order matters: TWL_HOME is set first and the program directory is reset after it, so
    // that config.ini is looked up under the temporary directory. The end of the test does the
    // same two steps to go back.
    qputenv("TWL_HOME", QFile::encodeName(home.path()));
    ResetProgramDirForTests();
    ManualLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_GENERAL_PAGE_TEST_DEVICE"};
    CTwlDoc doc(loop, TheConnection(), devMgr, nullptr, nullptr);
    DocHost host(doc);
    // The installed host is a local object, so the former one is kept here and has to be put back
    // before this scope ends.
    UiHost* previousHost = InstallUiHost(&host);

    // The two boxes read the same number differently: 1051 is checked for 1 alone, 1052 for
    // anything but 0. A stored 2 or -1 therefore gives 1051 off and 1052 on. A new page is built
    // for each value, after the document has been set.
    for (const int stored : {0, 1, 2, -1}) {
        doc.m_nAutoDisconn = stored;
        doc.m_nMiniToTray = stored;
        GeneralSettingsPage page(nullptr);
        EXPECT_EQ(Ctl<QCheckBox>(&page, 1051)->isChecked(), stored == 1) << stored;
        EXPECT_EQ(Ctl<QCheckBox>(&page, 1052)->isChecked(), stored != 0) << stored;
    }

    // Both options start from 0 before the page is built, so the first click on either box turns
    // it on.
    doc.m_nAutoDisconn = 0;
    doc.m_nMiniToTray = 0;
    GeneralSettingsPage page(nullptr);
    auto* disconnect = Ctl<QCheckBox>(&page, 1051);
    auto* tray = Ctl<QCheckBox>(&page, 1052);
    disconnect->click();
    EXPECT_EQ(doc.m_nAutoDisconn, 1);
    // The default of -1 is neither 0 nor 1, so a key that was not written cannot pass for a stored
    // value.
    EXPECT_EQ(GetConfigInt("connection", "auto_disconn", -1), 1);
    EXPECT_TRUE(prompter.shown.isEmpty()) << qPrintable(prompter.shown.join('\n'));

    // Every rewrite fails: its new text is gone before it can replace the file.
    SetIniBeforeRenameHookForTests([](const std::string& temp) { std::remove(temp.c_str()); });
    // Two writes fail in a row, from opposite states: this click would take the box from on to
    // off, the next one takes the other box from off to on. Each box and its document value must
    // fall back to what was stored, and the two failures together give one message.
    disconnect->click();
    tray->click();
    SetIniBeforeRenameHookForTests(nullptr);
    EXPECT_TRUE(disconnect->isChecked());
    EXPECT_EQ(doc.m_nAutoDisconn, 1);
    EXPECT_FALSE(tray->isChecked());
    EXPECT_EQ(doc.m_nMiniToTray, 0);
    ASSERT_EQ(prompter.shown.size(), 1) << "said once for the full disk: " << qPrintable(prompter.shown.join('\n'));
    EXPECT_TRUE(prompter.shown[0].contains("config.ini")) << qPrintable(prompter.shown[0]);

    // A write that works ends the silence after a failure, so the failure that follows is reported
    // again and the count goes from 1 to 2.
    tray->click();
    EXPECT_TRUE(tray->isChecked());
    EXPECT_EQ(GetConfigInt("software", "mini_to_tray", -1), 1);
    // Full again after a write that worked: said again.
    SetIniBeforeRenameHookForTests([](const std::string& temp) { std::remove(temp.c_str()); });
    tray->click();
    SetIniBeforeRenameHookForTests(nullptr);
    EXPECT_TRUE(tray->isChecked());
    EXPECT_EQ(prompter.shown.size(), 2);

    // Done while host and doc are still alive, since the installed pointer refers to this scope.
    InstallUiHost(previousHost);
    qunsetenv("TWL_HOME");
    ResetProgramDirForTests();
}

TEST_F(SettingsUi, ForwardBarringButtonsAndPrompts) {
    ForwardBarringPage page(nullptr);
    page.show();
    hub.SysState(SYS_NETREADY);
    EXPECT_TRUE(Ctl(&page, 1588)->isEnabled());
    // With no option chosen yet these buttons have nothing to act on. Choosing 1591 below enables
    // 1008, while 1588 and 1004 need just the network.
    for (int id : {1006, 1007, 1005, 1009, 1010, 1008}) EXPECT_FALSE(Ctl(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(Ctl(&page, 1004)->isEnabled());
    Ctl<QRadioButton>(&page, 1591)->click();
    EXPECT_TRUE(Ctl(&page, 1008)->isEnabled());
    // Empties the record of what the state change sent, so the click can be compared exactly.
    hub.Take();
    Ctl<SkinButton>(&page, 1008)->click();
    ASSERT_NE(page.OpenPrompt(), nullptr);
    EXPECT_EQ(hub.Take(), QStringList{"GetCallBarring 2 5 0"});
    EXPECT_EQ(page.OpenPrompt()->StatusText(), "Please wait...");
    // The page's own options are off while its prompt is open.
    EXPECT_FALSE(Ctl(&page, 1591)->isEnabled());
    hub.SysState(SYS_NETSEARCH);
    QApplication::processEvents();
    EXPECT_EQ(page.OpenPrompt(), nullptr) << "losing the network closes the prompt";
    // Still off after the prompt has gone, now because the network is lost. Closing a prompt must
    // not simply enable everything again.
    EXPECT_FALSE(Ctl(&page, 1591)->isEnabled());
}

TEST_F(SettingsUi, ForwardNumberDialogClosesAndReEnables) {
    ForwardBarringPage page(nullptr);
    page.show();
    hub.SysState(SYS_NETREADY);
    // This choice is one that needs a no reply time, so the dialog shows the time box and insists
    // on a selection.
    Ctl<QRadioButton>(&page, 1609)->click();
    Ctl<SkinButton>(&page, 1006)->click();
    auto* dlg = dynamic_cast<ForwardNumberDlg*>(page.OpenPrompt());
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->TimeCombo()->isVisible());
    EXPECT_EQ(dlg->NumberEdit()->maxLength(), 41) << "\"+\" and 40 digits";
    // The focus is moved away from the number first; otherwise finding it there after the refusal
    // would prove nothing.
    dlg->TimeCombo()->setFocus();
    // A "+" is refused inside a number but accepted in front, as in "+4912345" below. The number
    // is checked before the time, so each OK brings up one message.
    dlg->NumberEdit()->setText("1+2");
    dlg->OkButton()->click();
    EXPECT_EQ(prompter.shown, QStringList{"Invalid phone number format in \"To new number\"!"});
    EXPECT_EQ(dlg->focusWidget(), dlg->NumberEdit()) << "the focus goes to the refused number";
    prompter.shown.clear();
    dlg->NumberEdit()->setText("+4912345");
    dlg->OkButton()->click();
    EXPECT_EQ(prompter.shown, QStringList{"Please select no reply time!"});
    dlg->TimeCombo()->setCurrentIndex(0);
    hub.Take();
    dlg->OkButton()->click();
    EXPECT_EQ(hub.Take(), QStringList{"WriteCallForward 0 2 3 +4912345"});
    // A result of 0 without a value counts as success. The dialog then stays open with its status
    // text until the user closes it.
    hub.Reply(0, 0, nullptr);
    EXPECT_EQ(dlg->StatusText(), "Setting succeeded.");
    dlg->CancelButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(page.OpenPrompt(), nullptr);
    EXPECT_TRUE(Ctl(&page, 1006)->isEnabled());
}

TEST_F(SettingsUi, CostPageButtonsFollowTheCostValue) {
    CostWaitingPage page(nullptr);
    page.show();
    hub.SysState(SYS_NETREADY);
    // Setting (1005) and reading (1006) both wait for a cost to be chosen, even with the network
    // ready. Choice 1625 enables reading alone, and 1585 enables both.
    EXPECT_FALSE(Ctl(&page, 1005)->isEnabled());
    EXPECT_FALSE(Ctl(&page, 1006)->isEnabled());
    EXPECT_TRUE(Ctl(&page, 1012)->isEnabled());
    Ctl<QRadioButton>(&page, 1625)->click();
    EXPECT_FALSE(Ctl(&page, 1005)->isEnabled()) << "the last call cost cannot be set";
    EXPECT_TRUE(Ctl(&page, 1006)->isEnabled());
    Ctl<QRadioButton>(&page, 1585)->click();
    EXPECT_TRUE(Ctl(&page, 1005)->isEnabled());
    hub.Take();
    Ctl<SkinButton>(&page, 1006)->click();
    EXPECT_EQ(hub.Take(), QStringList{"GetACM 18"});
    // The count is shown divided by 1000 and rounded to two decimals: 12345 is 12.345 and appears
    // as "12.35".
    twl::settings::testing::Reply<int> acm(12345);
    hub.Reply(18, 0, acm);
    EXPECT_EQ(page.OpenPrompt()->StatusText(), "12.35");
}

// The controls of the settings page a user could use while a popup of one
// of its pages is open: every shown input control outside the popup.
QStringList UsableBesidePopup(SettingsPage& page, const QWidget* popup) {
    QStringList out;
    // The search goes through all levels, so it also meets the controls of a popup that is a child
    // of the page. The filter below takes those out.
    for (QWidget* w : page.findChildren<QWidget*>()) {
        // Labels and plain containers are not counted: they would fill the list without being
        // something a user can operate.
        const bool input = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                           qobject_cast<QTabBar*>(w);
        // isVisible and isEnabled take the parents into account, so a control under a hidden or
        // disabled page drops out without a flag of its own. isAncestorOf does not count the popup
        // itself, hence the separate comparison. With a null popup nothing is left out, which
        // gives the lists before opening and after closing.
        if (!input || !w->isVisible() || !w->isEnabled() || (popup != nullptr && popup->isAncestorOf(w)) || w == popup)
            continue;
        out << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    return out;
}

// While a popup of a setting page is open (a modeless one stands for a
// modal one) the settings page takes no input beside it, whichever page
// opened it and however it came, and its controls come back as they were.
TEST_F(SettingsUi, NothingOfTheSettingsPageIsUsableBesideAPopup) {
    SettingsPage page(nullptr);
    page.show();
    hub.SysState(SYS_NETREADY);
    twl::settings::testing::Reply<int> off(0);
    // Answers GetSIMLock, without which the lock button of the first case would stay disabled and
    // open nothing.
    hub.Reply(0, 0, off);
    // prepare makes the choice that enables the opening button and runs before the first list is
    // taken, so its effect belongs to the state to come back to. open then clicks and returns the
    // popup.
    const struct {
        const char* name;
        int category, tab;
        std::function<void()> prepare;
        std::function<QWidget*()> open;
    } cases[] = {
        {"security dialog", 0, 0, [] {},
         [&]() -> QWidget* {
             Ctl<SkinButton>(page.General(), 1086)->click();
             return page.General()->Security();
         }},
        {"forwarding prompt", 1, 0,
         [&] { Ctl<QRadioButton>(static_cast<ForwardBarringPage*>(page.PageAt(1, 0)), 1607)->click(); },
         [&]() -> QWidget* {
             auto* fwd = static_cast<ForwardBarringPage*>(page.PageAt(1, 0));
             Ctl<SkinButton>(fwd, 1005)->click();
             return fwd->OpenPrompt();
         }},
        {"call waiting prompt", 1, 1, [] {},
         [&]() -> QWidget* {
             auto* cost = static_cast<CostWaitingPage*>(page.PageAt(1, 1));
             Ctl<SkinButton>(cost, 1011)->click();
             return cost->OpenPrompt();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.ChooseCategory(c.category);
        page.Tabs()->setCurrentIndex(c.tab);
        c.prepare();
        QApplication::processEvents();
        const QStringList before = UsableBesidePopup(page, nullptr);
        // An empty list here would make the comparison after closing pass without showing
        // anything.
        ASSERT_FALSE(before.isEmpty());
        QWidget* popup = c.open();
        ASSERT_NE(popup, nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(popup->isEnabled()) << "the popup takes input";
        // Compared as joined text, so a failure names the controls that were left usable.
        EXPECT_EQ(UsableBesidePopup(page, popup).join(", ").toStdString(), "");
        // Closed, the page is as it was.
        auto* prompt = qobject_cast<PromptDialogBase*>(popup);
        ASSERT_NE(prompt, nullptr);
        // No answer to the popup's request is scripted in this loop, so Cancel is enabled by hand
        // before closing.
        prompt->CancelButton()->setEnabled(true);
        prompt->close();
        QApplication::processEvents();
        EXPECT_EQ(UsableBesidePopup(page, nullptr).join(", ").toStdString(), before.join(", ").toStdString());
    }
}

TEST_F(SettingsUi, BlockedPin2HandsTheCostSettingToTheSecurityDialog) {
    SettingsPage page(nullptr);
    page.show();
    hub.SysState(SYS_NETREADY);
    page.ChooseCategory(1);
    page.Tabs()->setCurrentIndex(1);
    auto* cost = static_cast<CostWaitingPage*>(page.PageAt(1, 1));
    Ctl<QRadioButton>(cost, 1585)->click();
    hub.Take();
    // Setting this cost needs PIN2, so the page first asks how many tries are left. The prompt
    // already exists then but is kept hidden.
    Ctl<SkinButton>(cost, 1005)->click();
    EXPECT_EQ(hub.Take(), QStringList{"QueryPIN 35 12"});
    ASSERT_NE(cost->OpenPrompt(), nullptr);
    EXPECT_FALSE(cost->OpenPrompt()->isVisible()) << "hidden until PIN2 tries are confirmed";
    // The first word names the code that was asked about, the 12 of the query, and the second
    // gives the tries left. With 0 tries PIN2 is blocked, so the prompt goes away unseen and the
    // security dialog of the General page opens instead.
    hub.Reply(35, 0, twl::settings::testing::Reply<DualWord>(DualWord{12, 0}));
    QApplication::processEvents();
    // A second turn leaves room for work queued during the first, since the task passes from one
    // page to another.
    QApplication::processEvents();
    EXPECT_EQ(cost->OpenPrompt(), nullptr);
    SecurityDlg* security = page.General()->Security();
    ASSERT_NE(security, nullptr) << "the General page takes over";
    EXPECT_FALSE(page.CategoryList()->isEnabled());
    EXPECT_EQ(hub.Take(), QStringList{"QueryPIN 35 12"});
    // The security dialog does not take over the earlier answer but asks again. This second 0 is
    // what switches it to unblocking, after which it asks about code 13.
    hub.Reply(35, 0, twl::settings::testing::Reply<DualWord>(DualWord{12, 0}));
    EXPECT_EQ(security->Core().Mode(), kSecUnblockPin2);
    EXPECT_EQ(security->Core().Label(0), "Enter PUK2:");
    EXPECT_EQ(hub.Take(), QStringList{"QueryPIN 35 13"});
}

TEST_F(SettingsUi, NetworkPageControlsByState) {
    NetworkSettingsPage page(nullptr);
    page.show();
    EXPECT_FALSE(Ctl(&page, 1614)->isEnabled());
    EXPECT_FALSE(Ctl(&page, 1620)->isEnabled());
    // A usable SIM is enough for 1614 and 1620. Button 1619 also needs the manual choice 1621.
    hub.SysState(SYS_SIMOK);
    EXPECT_TRUE(Ctl(&page, 1614)->isEnabled());
    EXPECT_TRUE(Ctl(&page, 1620)->isEnabled());
    EXPECT_FALSE(Ctl(&page, 1619)->isEnabled());
    Ctl<QRadioButton>(&page, 1621)->click();
    EXPECT_TRUE(Ctl(&page, 1619)->isEnabled());
}

// The operator list sorts itself on a click on a title; Register takes the
// operator the user marked, not the one at that place in the modem's list.
TEST_F(SettingsUi, AfterATitleClickRegisterTakesTheMarkedOperator) {
    NetworkSettingsPage page(nullptr);
    page.show();
    hub.SysState(SYS_NETREADY);
    Ctl<QRadioButton>(&page, 1621)->click();
    hub.Take();
    Ctl<SkinButton>(&page, 1619)->click();
    ASSERT_EQ(hub.Take(), QStringList{"GetOperList 41"});
    OPERINFOEX zeta, alpha;
    zeta.numericName = "00109";
    zeta.longName = "Zeta";
    zeta.act = 2;
    alpha.numericName = "00101";
    alpha.longName = "Alpha";
    alpha.act = 7;
    auto* found = new CRespType<std::vector<OPERINFOEX>>();
    // The modem's order is Zeta, Alpha; the sorted list shows Alpha in row 0. Using that row as an
    // index into this vector would register on Zeta, with 2 and 00109 in the call instead of 7 and
    // 00101.
    found->m_value = {zeta, alpha};
    hub.Reply(41, 0, found);
    // Gives up the test's own reference once the reply has been delivered.
    found->Release();
    auto* list = Ctl<SkinListCtrl>(&page, 1082);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    emit list->Header()->sectionClicked(0);  // by name: Alpha first
    ASSERT_EQ(list->topLevelItem(0)->text(0), "Alpha");
    list->setCurrentItem(list->topLevelItem(0));
    // A disabled button ignores click(), so this is checked first to keep the cause of a failure
    // clear.
    ASSERT_TRUE(Ctl(&page, 1617)->isEnabled());
    Ctl<SkinButton>(&page, 1617)->click();
    EXPECT_EQ(hub.Take(), QStringList{"SelectOperator 43 1 7 00101"});
}

TEST_F(SettingsUi, NetworkSearchWaitEndsAtItsTimeLimit) {
    // Time moves on this loop just when the test calls Advance, so the limit is reached without
    // real waiting. It is declared before the page, which holds a pointer to it.
    ManualLoop loop;
    NetworkSettingsPage page(nullptr);
    page.SetLoop(&loop);
    page.show();
    hub.SysState(SYS_SIMOK);
    Ctl<QRadioButton>(&page, 1621)->click();
    hub.Take();
    Ctl<SkinButton>(&page, 1619)->click();
    EXPECT_EQ(hub.Take(), QStringList{"GetOperList 41"});
    ASSERT_NE(page.WaitWindow(), nullptr);
    // Checks the limit to the millisecond: the window is still open at one less and closed when
    // the limit itself is reached.
    loop.Advance(NetworkCore::kWaitLimitMs - 1);
    EXPECT_NE(page.WaitWindow(), nullptr) << "still within the limit";
    EXPECT_TRUE(prompter.shown.isEmpty());
    loop.Advance(1);
    EXPECT_EQ(page.WaitWindow(), nullptr) << "the modem never answered";
    EXPECT_EQ(prompter.shown, QStringList{"The modem did not answer the network search in time."});

    // A search answered in time stops the clock: nothing is said later.
    prompter.shown.clear();
    // Searching again also shows that a search that timed out does not block the next one.
    Ctl<SkinButton>(&page, 1619)->click();
    ASSERT_NE(page.WaitWindow(), nullptr);
    hub.Reply(41, 0, nullptr);
    EXPECT_EQ(page.WaitWindow(), nullptr);
    // Goes well past the limit, so a clock left running by the answered search would bring up its
    // message here.
    loop.Advance(2 * NetworkCore::kWaitLimitMs);
    EXPECT_TRUE(prompter.shown.isEmpty());
}

// An automatic registration still going on at the time limit: the page says
// so when it stops waiting, and says where the modem registered when the
// registration ends.
TEST_F(SettingsUi, AnAutomaticRegistrationPastTheTimeLimitIsSaidWhenItEnds) {
    ManualLoop loop;
    NetworkSettingsPage page(nullptr);
    page.SetLoop(&loop);
    page.show();
    hub.SysState(SYS_NETREADY);
    Ctl<QRadioButton>(&page, 1621)->click();
    hub.Take();
    // The choice itself starts the registration; no button follows. Choosing 1621 first makes this
    // a real change of choice.
    Ctl<QRadioButton>(&page, 1620)->click();
    EXPECT_EQ(hub.Take(), QStringList{"SelectOperator 42 0 0 "});
    ASSERT_NE(page.WaitWindow(), nullptr);
    loop.Advance(NetworkCore::kWaitLimitMs);
    EXPECT_EQ(page.WaitWindow(), nullptr);
    EXPECT_EQ(prompter.shown, QStringList{"The modem has not finished the automatic search and registration yet. "
                                          "This page says how it ends."});

    prompter.shown.clear();
    // The late answer is still accepted although the wait window has closed. It carries no
    // operator, so the page asks for the current one and can name the network after that second
    // reply.
    hub.Reply(42, 0, nullptr);
    ASSERT_TRUE(hub.Take().contains("QueryOperator 38 0"));
    auto* op = new CRespType<OPERINFO>();
    op->m_value = OPERINFO{0, "Test Net"};
    hub.Reply(38, 0, op);
    op->Release();
    EXPECT_EQ(prompter.shown,
              QStringList{"The automatic search and registration has ended: the modem is registered on Test Net."});
    EXPECT_EQ(Ctl<QLabel>(&page, 1623)->text(), "Test Net");
}

TEST_F(SettingsUi, SmsPageRefusesABadCentre) {
    QTemporaryDir dir;
    SmsSettingsPage page(nullptr, dir.path() + "/config.ini");
    page.Centre()->setText("12#4");
    // Ok is called directly on the page. The bad number has to be stopped before anything reaches
    // the modem, so the record stays empty.
    page.Ok();
    EXPECT_EQ(prompter.shown, QStringList{"Invalid SMS center number."});
    EXPECT_TRUE(hub.Take().isEmpty());
}

TEST_F(SettingsUi, SmsPageShowsTheModemsOwnServiceCentre) {
    QTemporaryDir dir;
    const QString ini = dir.path() + "/config.ini";
    // Written before the page is built, so that the field has a local value to start from.
    twl::WritePrivateProfileString("SMSSetting", "SMSC", "+4900", ini);
    SmsSettingsPage page(nullptr, ini);
    EXPECT_EQ(page.Centre()->text(), "+4900") << "the local value until the modem answers";
    hub.SysState(SYS_NOSIM);
    // Filtered by name, because other requests may go out on the same state change.
    EXPECT_TRUE(hub.Take().filter("GetSMSC").isEmpty());
    hub.SysState(SYS_SIMOK);
    EXPECT_EQ(hub.Take().filter("GetSMSC"), QStringList{"GetSMSC 27"});
    hub.SysState(SYS_NETREADY);
    EXPECT_TRUE(hub.Take().filter("GetSMSC").isEmpty()) << "asked once while the SIM stays ready";
    twl::settings::testing::Reply<QString> modem("+4917000");
    hub.Reply(27, 0, modem);
    EXPECT_EQ(page.Centre()->text(), "+4917000");

    // A value the user typed is not overwritten, and a bad answer is not shown.
    hub.SysState(SYS_NOSIM);
    // Losing the SIM and getting it back starts a new question, so the next reply is a live one
    // and not a leftover.
    hub.SysState(SYS_SIMOK);
    page.Centre()->setText("+4911");
    // QLineEdit::setText clears the modified flag, so the flag is set by hand to stand for typing.
    page.Centre()->setModified(true);
    hub.Reply(27, 0, modem);
    EXPECT_EQ(page.Centre()->text(), "+4911");
    // With the flag cleared, the bad format is the one remaining reason to keep the old text.
    page.Centre()->setModified(false);
    twl::settings::testing::Reply<QString> bad("12#4");
    hub.Reply(27, 0, bad);
    EXPECT_EQ(page.Centre()->text(), "+4911");
}

TEST_F(SettingsUi, ChannelListEditsInPlace) {
    ChannelList list;
    EditableListCtrl ctrl(list, nullptr);
    ctrl.resize(400, 300);
    ctrl.show();
    DoubleClick(ctrl.viewport(), QPoint(250, 200));
    ASSERT_EQ(list.Count(), 1) << "a double-click below the rows adds one";
    QLineEdit* edit = ctrl.findChild<QLineEdit*>(ControlName(4660));
    ASSERT_NE(edit, nullptr);
    edit->setText("007");
    // setText does not raise editingFinished, so it is emitted here to commit the cell. The number
    // is stored without its leading zeros: "007" becomes "7".
    emit edit->editingFinished();
    QApplication::processEvents();
    EXPECT_EQ(list.Rows()[0].number, "7");
    edit = ctrl.EditSubItem(0, 1);
    edit->setText("9");
    Key(&ctrl, Qt::Key_Escape);
    EXPECT_EQ(list.Rows()[0].number, "7") << "Escape keeps the cell";
    // Escape typed into the box reaches the list the same way.
    QPointer<QLineEdit> typed = ctrl.EditSubItem(0, 1);
    typed->setText("8");
    Key(typed, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(list.Rows()[0].number, "7") << "Escape in the box keeps the cell";
    EXPECT_TRUE(typed.isNull() || !typed->isVisible()) << "and closes the box";
    list.AddChannel("4370", "Weather");
    list.AddChannel("60", "Traffic");
    // Sorted by value, descending, the numbers run 4370, 60, 7. Sorted as text they would run 7,
    // 60, 4370.
    ctrl.SortByColumn(1, false);
    ctrl.Reload();
    ASSERT_EQ(ctrl.topLevelItemCount(), 3);
    EXPECT_EQ(ctrl.topLevelItem(0)->text(1), "4370") << "numbers sort descending by value";
    EXPECT_EQ(ctrl.topLevelItem(1)->text(1), "60");
    // Row 1 on screen is 60, but in the stored order 7, 4370, 60 index 1 is 4370. Deleting by the
    // row position would remove the wrong channel.
    ctrl.setCurrentItem(ctrl.topLevelItem(1));
    Key(&ctrl, Qt::Key_Delete);
    EXPECT_EQ(list.ChannelsText(), "7,4370") << "the row shown is the row removed";
    edit = ctrl.EditSubItem(1, 0);
    edit->setText("Storms");
    emit edit->editingFinished();
    EXPECT_EQ(list.Rows()[1].name, "Storms");
}

TEST_F(SettingsUi, PromptsPutOutTheLookOfOkAndCancel) {
    QCursor::setPos(2000, 2000);  // away from every button
    // Sends an enter event with no leave after it, which is how a button's lit look gets stuck.
    // The returned state lets the caller make sure the button is really lit before testing that it
    // goes out.
    const auto lit = [](SkinButton* b) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), b->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(b, &e);
        return b->IsHover();
    };
    // Opening: a look left over until the dialog's first turn is put out.
    std::unique_ptr<PromptDialogBase> dialogs[] = {
        std::make_unique<AdviceOfChargeDlg>(nullptr, 8, nullptr, nullptr),
        std::make_unique<SecurityDlg>(nullptr, false, kSecLock, nullptr),  // newest: the tries go here
    };
    for (auto& dlg : dialogs) {
        // No events have been run since the dialogs were made, so the buttons are lit before the
        // first turn, which must put them out.
        ASSERT_TRUE(lit(dlg->OkButton()));
        ASSERT_TRUE(lit(dlg->CancelButton()));
    }
    QApplication::processEvents();
    for (auto& dlg : dialogs) {
        EXPECT_FALSE(dlg->OkButton()->IsHover()) << dlg->windowTitle().toStdString();
        EXPECT_FALSE(dlg->CancelButton()->IsHover()) << dlg->windowTitle().toStdString();
    }

    // OK of the security dialog puts out its own look, sent or refused.
    auto* security = static_cast<SecurityDlg*>(dialogs[1].get());
    // Three tries left for code 10. Together with the four digits typed next, this enables OK.
    hub.Reply(35, 0, twl::settings::testing::Reply<DualWord>(DualWord{10, 3}));
    security->Edit(0)->setText("1234");
    ASSERT_TRUE(security->OkButton()->isEnabled());
    ASSERT_TRUE(lit(security->OkButton()));
    security->OkButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(security->OkButton()->IsHover());
}

TEST_F(SettingsUi, InPlaceEditWidensAsTheTextGrows) {
    ChannelList list;
    list.AddChannel("4370", "Weather");
    EditableListCtrl ctrl(list, nullptr);
    ctrl.resize(400, 300);
    ctrl.show();
    ctrl.Reload();
    QLineEdit* edit = ctrl.EditSubItem(0, 1);  // the number column, 150 wide at x 200
    ASSERT_NE(edit, nullptr);
    const int narrow = edit->width();
    // Without a higher limit the long text could be cut off before it outgrows the column.
    edit->setMaxLength(200);  // room to outgrow the column
    edit->setText(QString(4, u'9'));
    EXPECT_EQ(edit->width(), narrow) << "a short text keeps the column's width";
    // The box starts at x 200, so it can grow just as far as the rest of the view allows.
    edit->setText(QString(40, u'W'));
    EXPECT_GT(edit->width(), narrow);
    EXPECT_EQ(edit->x() + edit->width(), ctrl.viewport()->width()) << "stops at the list's right edge";
    edit = ctrl.EditSubItem(0, 0);  // the name column, 200 wide at x 0
    const int nameWidth = edit->width();
    edit->setText(QString(25, u'W'));
    // The wanted width is the text plus 5 pixels, never below the column's width and never above
    // the view's. With a column of 200 and a view of 398, a wanted 305 stays 305 and a wanted 450
    // becomes 398.
    const int wanted = edit->fontMetrics().horizontalAdvance(QString(25, u'W')) + 5;
    EXPECT_EQ(edit->width(), std::min(std::max(nameWidth, wanted), ctrl.viewport()->width()));
}

namespace {
class RecordingHost final : public SubPanelHost {
public:
    QStringList got;
    // The untyped parameter is taken to be a PinPukCodes, as the panel sends it. The codes are
    // copied into text during the call, so nothing is kept of the panel's structure.
    long OnSubPanelNotify(int code, void* lParam) override {
        auto* codes = static_cast<PinPukCodes*>(lParam);
        got << QStringLiteral("%1 %2 %3").arg(code).arg(codes->code, codes->newPin);
        return 0;
    }
};
}  // namespace

TEST_F(SettingsUi, PinPukPanelFiltersKeepsCaretAndNotifies) {
    QWidget parent;
    parent.resize(240, 240);
    PinPukPanel panel(&parent);
    RecordingHost host;
    panel.SetHost(&host);
    panel.Show(&parent, true, 3);
    panel.resize(220, 200);
    parent.show();
    panel.show();
    QLineEdit* code = panel.CodeEdit();
    code->setText("12");
    code->setCursorPosition(1);
    // Inserted at the caret between 1 and 2: the "x" is dropped, "34" goes in, and the caret moves
    // from 1 to 3.
    code->insert("3x4");
    EXPECT_EQ(code->text(), "1342");
    EXPECT_EQ(code->cursorPosition(), 3) << "the caret stays after the typed digits";
    // The key goes in at the caret, not at the end: 134, then 5, then 2 gives 13452.
    panel.HandleKey('5');
    panel.HandleOk();
    EXPECT_EQ(host.got, QStringList{"1 13452 "});
    panel.HandleCancel();
    EXPECT_TRUE(code->text().isEmpty());
    // The echo mode is decided again whenever the text changes: "112" stays readable, and one more
    // digit masks the field.
    code->setText("112");
    EXPECT_EQ(code->echoMode(), QLineEdit::Normal);
    code->setText("1123");
    EXPECT_EQ(code->echoMode(), QLineEdit::Password);
    panel.Show(&parent, false, 10);
    code->setText("12345678");
    // A new PIN of two digits is refused even though the code beside it is filled in. The host
    // hears nothing, and the focus goes to the field at fault.
    panel.NewPinEdit()->setText("12");
    host.got.clear();
    panel.HandleOk();
    EXPECT_TRUE(host.got.isEmpty());
    // Qt gives the keyboard focus to widgets of the active window alone, and an offscreen window
    // may not become active, so the focus is not demanded in that case.
    EXPECT_TRUE(panel.NewPinEdit()->hasFocus() || !parent.isActiveWindow());
}
