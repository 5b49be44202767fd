// The settings windows with the real agent against the modem simulator:
// PIN entry through the PIN panel, the PIN change through the General page,
// forwarding, barring, operator selection and a broadcast channel, each
// driven through the page's own buttons and fields.

#include "pages/settings/tests/sim_fixture.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"
#include "pages/settings/pin_puk_panel.h"
#include "managers/conn_mgr.h"
#include "managers/dial_store.h"
#include "managers/ndis_mgr.h"
#include "managers/ppp_mgr.h"
#include "managers/secret_store.h"
#include "managers/sim_dial_backend.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_pages.h"
#include "pages/settings/tests/script_prompter.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>

#include <functional>

using namespace twl;
using namespace twl::settings;
using namespace twl::settings::testing;

namespace {

// Finds a page's control by the object name that belongs to its id, at any depth below the parent.
// The result is null when no child has both that name and the type W, so id and type must fit the
// page. The same id may occur on different pages: 1619 is used on the network page and on the
// broadcast page.
template <class W = QWidget>
W* Ctl(QWidget* parent, int id) {
    return parent->findChild<W*>(ControlName(id));
}

// Every test on this fixture calls StartRouted first and builds its windows afterwards.
class UiSimTest : public SettingsSimTest {
protected:
    // The routing is in place before the agent starts.
    void StartRouted(modemsim::Options options = {}) {
        RouteWindowsToAgent();
        Start(std::move(options));
    }
};

// The phone panel's side, as far as this test needs it: it validates the
// codes the PIN panel hands over.
class PinValidator final : public SubPanelHost {
public:
    // Keeps only a reference, so the agent must outlive the validator.
    explicit PinValidator(SettingsAgent& agent) : agent_(agent) {}
    // The pointer is read as codes only for the one notification that carries them; anything else
    // is answered with 0. The result of the agent's call goes back to the panel as the answer.
    long OnSubPanelNotify(int code, void* lParam) override {
        if (code != kPinPukEntered) return 0;
        auto* codes = static_cast<PinPukCodes*>(lParam);
        // The id is raised before the request is sent, so sent then names the request in flight
        // and the test can await exactly that one.
        return agent_.PinValidate(++sent, codes->code, codes->newPin);
    }
    // Starts at 60, which gives the three codes of the test the ids 61, 62 and 63.
    unsigned sent = 60;

private:
    SettingsAgent& agent_;
};

// The codes pass from the panel through its host to the agent. Once the SIM is ready, the General
// page is opened and changes the PIN that has just been entered.
TEST_F(UiSimTest, PinPanelWrongTwiceThenRightThenChangePinOnTheGeneralPage) {
    modemsim::Options options;
    options.modem.sim = modemsim::SimSetup::Pin;
    StartRouted(options);
    ASSERT_TRUE(StateAtLeast(SYS_PINREQ));
    QWidget phone;
    phone.resize(240, 240);
    PinPukPanel panel(&phone);
    PinValidator validator(*channel);
    // The host must be set before the first HandleOk, as it is what sends the codes.
    panel.SetHost(&validator);
    int left = 3;
    for (const char* pin : {"9999", "8888", "1234"}) {
        panel.Show(&phone, true, left);
        panel.CodeEdit()->setText(QString::fromLatin1(pin));
        panel.HandleOk();
        const Got got = Await(validator.sent);
        if (QByteArray(pin) != "1234") {
            ASSERT_NE(got.code, 0);
            // The count is taken from the modem's reply and shown by the panel on the next round:
            // 3, then 2, then 1.
            left = Dual(got).second;
        } else {
            EXPECT_EQ(got.code, 0);
        }
    }
    // The two wrong codes brought it down to 1; the branch for the right one leaves it alone.
    EXPECT_EQ(left, 1);
    ASSERT_TRUE(StateAtLeast(SYS_PINREADY));

    SettingsPage page(nullptr);
    page.resize(830, 420);
    page.show();
    GeneralSettingsPage* general = page.General();
    auto* lockButton = Ctl<SkinButton>(general, 1086);
    // The button becomes usable only when the page has learned the state of the lock, so this has
    // to be waited for.
    ASSERT_TRUE(Pump([&] { return Ctl<SkinButton>(general, 1087)->isEnabled(); }))
        << "the PIN lock is on, so Change PIN works";
    // The text names what a click would do, not the present state: the lock is on, so it offers to
    // undo it.
    EXPECT_EQ(lockButton->text(), "UnLock");
    Ctl<SkinButton>(general, 1087)->click();
    SecurityDlg* dlg = general->Security();
    ASSERT_NE(dlg, nullptr);
    // The dialog asks for the tries by itself and shows them when the reply is in.
    ASSERT_TRUE(Pump([&] { return dlg->StatusText().startsWith("Remaining trials"); }));
    EXPECT_EQ(dlg->StatusText(), "Remaining trials: 3");
    // Present PIN, new PIN and its repetition; OK is expected to be enabled once all three are
    // filled in.
    dlg->Edit(0)->setText("1234");
    dlg->Edit(1)->setText("2468");
    dlg->Edit(2)->setText("2468");
    ASSERT_TRUE(dlg->OkButton()->isEnabled());
    dlg->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return dlg->StatusText() == "Setting succeeded."; }));
    EXPECT_EQ(sim->withState([](auto& st) { return st.sim.pin; }), "2468");
    // The outcome stays until the user has read it and closes the dialog.
    EXPECT_FALSE(dlg->ClosingByItself());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->Edit(0)->isEnabled()) << "nothing more to type";
    ASSERT_TRUE(dlg->OkButton()->isEnabled());
    // After the outcome the same button no longer sends anything but closes the dialog.
    dlg->OkButton()->click();
    // The page drops the dialog when it closes, so dlg must not be used from here on.
    ASSERT_TRUE(Pump([&] { return general->Security() == nullptr; }));
    EXPECT_TRUE(page.CategoryList()->isEnabled());
}

// Goes through four prompts of one page: set and query a forwarding, then set and query a barring.
// Each one has to be closed, seen by OpenPrompt being null, before the next button is clicked.
TEST_F(UiSimTest, ForwardingOnBusyAndBarringInternationalCalls) {
    StartRouted();
    ForwardBarringPage page(nullptr);
    page.show();
    ASSERT_TRUE(Pump([&] { return Ctl(&page, 1608)->isEnabled(); }));
    // The radio button chooses the service; the push button then opens the prompt for whatever is
    // chosen.
    Ctl<QRadioButton>(&page, 1608)->click();
    Ctl<SkinButton>(&page, 1006)->click();
    // The cast also checks the kind of prompt: it gives null when none is open or when it is a
    // different one.
    auto* number = dynamic_cast<ForwardNumberDlg*>(page.OpenPrompt());
    ASSERT_NE(number, nullptr);
    number->NumberEdit()->setText("+4930123456");
    number->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return number->StatusText() == "Setting succeeded."; }));
    EXPECT_FALSE(number->ClosingByItself()) << "the outcome stays until the user closes";
    EXPECT_TRUE(number->isVisible());
    ASSERT_TRUE(number->OkButton()->isEnabled());
    number->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return page.OpenPrompt() == nullptr; }));

    // The radio button is still on the same forwarding, so the query concerns the number just set.
    Ctl<SkinButton>(&page, 1005)->click();
    PromptDialogBase* query = page.OpenPrompt();
    ASSERT_NE(query, nullptr);
    ASSERT_TRUE(Pump([&] { return query->StatusText().contains("+4930123456"); })) << query->StatusText().toStdString();
    query->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return page.OpenPrompt() == nullptr; }));

    Ctl<QRadioButton>(&page, 1589)->click();
    Ctl<SkinButton>(&page, 1009)->click();
    auto* bar = dynamic_cast<BarringPasswordDlg*>(page.OpenPrompt());
    ASSERT_NE(bar, nullptr);
    // The field drops the letter, and the three digits that remain are too few for OK.
    bar->PasswordEdit()->setText("7a39");
    EXPECT_EQ(bar->PasswordEdit()->text(), "739");
    EXPECT_FALSE(bar->OkButton()->isEnabled());
    bar->PasswordEdit()->setText("7391");
    // A click on a disabled button has no effect, so the success below also shows that four digits
    // enabled OK.
    bar->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return bar->StatusText() == "Barring outgoing international calls activated."; }))
        << bar->StatusText().toStdString();
    EXPECT_FALSE(bar->ClosingByItself());
    // Cancel has to close the finished prompt as well as OK does above.
    bar->CancelButton()->click();
    ASSERT_TRUE(Pump([&] { return page.OpenPrompt() == nullptr; }));

    Ctl<SkinButton>(&page, 1008)->click();
    PromptDialogBase* barQuery = page.OpenPrompt();
    ASSERT_NE(barQuery, nullptr);
    // OK becomes usable when the answer is in; before that the status could still be the waiting
    // text.
    ASSERT_TRUE(Pump([&] { return barQuery->OkButton()->isEnabled(); }));
    EXPECT_NE(barQuery->StatusText(), "Failed");
    EXPECT_NE(barQuery->StatusText(), "Please wait...");
    barQuery->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return page.OpenPrompt() == nullptr; }));
}

// Registers on the partner by hand and goes back to automatic, checking the command the modem
// receives each time.
TEST_F(UiSimTest, SelectANetworkByHandAndReturnToAutomatic) {
    StartRouted();
    NetworkSettingsPage page(nullptr);
    page.show();
    // The label stays empty until the page has heard which network the modem is on.
    ASSERT_TRUE(Pump([&] { return !Ctl<QLabel>(&page, 1623)->text().isEmpty(); }));
    EXPECT_EQ(Ctl<QLabel>(&page, 1623)->text(), "TWL Test Network(4G)");
    Ctl<QRadioButton>(&page, 1621)->click();
    Ctl<SkinButton>(&page, 1619)->click();
    auto* list = Ctl<SkinListCtrl>(&page, 1082);
    // The rows appear only when the search has been answered.
    ASSERT_TRUE(Pump([&] { return list->topLevelItemCount() >= 2; }));
    QTreeWidgetItem* partner = nullptr;
    // The row is found by its name, not by its place in the list.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == "TWL Roaming Partner") partner = list->topLevelItem(i);
    }
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->text(1), "3G");
    // A row must be selected before the register button can be used.
    list->setCurrentItem(partner);
    ASSERT_TRUE(Ctl(&page, 1617)->isEnabled());
    Ctl<SkinButton>(&page, 1617)->click();
    // Pump repeats a short wait instead of making one long one, so the page can handle events
    // between the tries.
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+COPS=1,2,\"00102\"", 20); }));
    // The automatic choice is usable again once the registration has finished.
    ASSERT_TRUE(Pump([&] { return Ctl(&page, 1620)->isEnabled(); }));
    Ctl<QRadioButton>(&page, 1620)->click();
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+COPS=0", 20); }));
    // Searching belongs to the manual choice, so its button goes off with the return to automatic.
    EXPECT_FALSE(Ctl(&page, 1619)->isEnabled());
}

TEST_F(UiSimTest, AddABroadcastChannelAndReceiveAPageOnIt) {
    StartRouted();
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CCWE=1", 50); }));
    ASSERT_EQ(agent->ConfigSMS(reports, kSmsConfigured, 1, 0), 0);
    ASSERT_TRUE(Pump([&] { return smsConfigured; }));
    SettingsPage page(nullptr);
    page.show();
    page.ChooseCategory(kBroadcastCategory);
    BroadcastSettingsPage* cb = page.Broadcast();
    Ctl<QRadioButton>(cb, 1643)->click();
    cb->Languages()->item(0)->setCheckState(Qt::Checked);
    EditableListCtrl* list = cb->List();
    // The row is added to the core first and the list rebuilt from it, as only a row the list
    // shows can be edited.
    const int row = cb->Core().Channels().AppendEmpty();
    list->Reload();
    QLineEdit* edit = list->EditSubItem(row, 1);
    ASSERT_NE(edit, nullptr);
    // The leading zero is there on purpose: "050" has to be stored as "50".
    edit->setText("050");
    // Setting the text from code does not make a line edit report the end of editing, so the
    // signal is sent by hand to have the text taken over.
    emit edit->editingFinished();
    EXPECT_EQ(cb->Core().Channels().Rows()[row].number, "50");
    Ctl<SkinButton>(cb, 1619)->click();
    // The cell broadcast below is sent only after this query has been seen, when the page has
    // dealt with the channels.
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+CSCB?", 20); }));
    const std::string pdu = "0000003201" "11" + std::string(164, '0');
    ASSERT_TRUE(sim->cellBroadcast(pdu)) << "the modem did not take channel 50";
    EXPECT_TRUE(Pump([&] { return cbmReports > 0; }));
}

// A wrong PIN while switching the lock on says so, and keeps saying so
// beside the tries left; a refusal for another reason says that.
TEST_F(UiSimTest, AWrongPinOnTheGeneralPageIsSaidToBeWrong) {
    StartRouted();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    SettingsPage page(nullptr);
    page.show();
    GeneralSettingsPage* general = page.General();
    ASSERT_TRUE(Pump([&] { return Ctl<SkinButton>(general, 1086)->isEnabled(); }));
    // The SIM lock is off in this set-up, so the click asks to switch it on.
    Ctl<SkinButton>(general, 1086)->click();
    SecurityDlg* dlg = general->Security();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(Pump([&] { return dlg->StatusText() == "Remaining trials: 3"; })) << dlg->StatusText().toStdString();
    dlg->Edit(0)->setText("9999");
    dlg->OkButton()->click();
    // Two texts follow each other: first the bare refusal, then the one with the tries left. They
    // must be awaited in this order, as the second replaces the first.
    ASSERT_TRUE(Pump([&] { return dlg->StatusText() == "Password wrong!"; })) << dlg->StatusText().toStdString();
    ASSERT_TRUE(Pump([&] { return dlg->StatusText() == "Wrong PIN. Remaining trials: 2"; }))
        << dlg->StatusText().toStdString();
    // The failed attempt must leave the PIN in the SIM as it was.
    EXPECT_EQ(sim->withState([](auto& st) { return st.sim.pin; }), "1234");
    EXPECT_TRUE(dlg->Edit(0)->isEnabled()) << "another try";

    // Refused for another reason than a wrong code: said, never left waiting.
    sim->replyError("AT+CLCK=\"SC\"", "+CME ERROR: 3");
    // This time the PIN is right, so only the error set above can be the cause of the refusal.
    dlg->Edit(0)->setText("1234");
    dlg->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return dlg->StatusText().startsWith("The SIM lock"); })) << dlg->StatusText().toStdString();
    EXPECT_EQ(dlg->StatusText(), "The SIM lock was not changed: the operation is not allowed.");
    EXPECT_TRUE(dlg->OkButton()->isEnabled()) << "OK closes";
    // The lock is off in the SIM, and the button still offers to switch it on: page and modem
    // agree after the refusal.
    EXPECT_FALSE(sim->withState([](auto& st) { return st.sim.pinEnabled; }));
    EXPECT_EQ(Ctl<SkinButton>(general, 1086)->text(), "Lock");
}

// The modem refuses a manual registration on a forbidden network: the page
// says so with the modem's reason, and its controls work again.
TEST_F(UiSimTest, ARefusedRegistrationIsSaidWithItsReason) {
    modemsim::Options options;
    // Adds a third operator to the simulated search result. Its 7 comes back as the last value of
    // the registration command checked below.
    options.modem.operators.push_back({"00103", "TWL Forbidden", "TWLF", 7, 3});
    StartRouted(options);
    // Collects the messages the page would show, so the test can read them without a user closing
    // boxes.
    conn::ScriptPrompter prompter;
    NetworkSettingsPage page(nullptr);
    page.show();
    ASSERT_TRUE(Pump([&] { return !Ctl<QLabel>(&page, 1623)->text().isEmpty(); }));
    Ctl<QRadioButton>(&page, 1621)->click();
    Ctl<SkinButton>(&page, 1619)->click();
    auto* list = Ctl<SkinListCtrl>(&page, 1082);
    ASSERT_TRUE(Pump([&] { return list->topLevelItemCount() >= 3; }));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "TWL Forbidden")
            list->setCurrentItem(list->topLevelItem(i));
    // The forbidden network is listed and marked as such, yet it can still be selected and tried.
    ASSERT_EQ(list->currentItem()->text(1), "4G (forbidden)");
    Ctl<SkinButton>(&page, 1617)->click();
    ASSERT_TRUE(Pump([&] { return !prompter.boxes.isEmpty(); }));
    // All messages are joined before comparing, so a second box would fail the test as well.
    EXPECT_EQ(prompter.boxes.join("|").toStdString(),
              "The registration on \"TWL Forbidden\" was refused: no network service.");
    // No waiting time is needed: the refusal has already been shown, so the command must have been
    // sent before.
    EXPECT_TRUE(sim->waitForCommand("AT+COPS=1,2,\"00103\",7", 0));
    EXPECT_TRUE(Ctl(&page, 1617)->isEnabled()) << "the controls work again";
    // The refused attempt leaves the modem on its former network, and the label has to say so.
    EXPECT_EQ(Ctl<QLabel>(&page, 1623)->text(), "TWL Test Network(4G)");
}

// Every setting the user changes that the modem refuses ends saying so,
// with the modem's reason, and shows what the modem holds, not what was
// asked for.
TEST_F(UiSimTest, ASettingTheModemRefusesIsSaidWithItsReason) {
    // Declared before the cases, because the service centre entry refers to it when it builds its
    // page.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // One row for each refused setting. The loop below builds the page with make, waits for ready,
    // arms the error for command, runs act, compares the messages with said and finally runs
    // after, if there is one.
    const struct Case {
        const char* name;
        const char* command;  // the modem answers it with +CME ERROR: 3
        std::function<QWidget*()> make;
        // Has to be true before the error is armed, so that act finds the controls it needs; pages
        // that need no waiting simply return true.
        std::function<bool(QWidget*)> ready;
        std::function<void(QWidget*)> act;
        std::function<void(QWidget*)> after;  // what the page shows afterwards
        const char* said;
    } cases[] = {
        {"network type", "AT+ERAT=", [] { return new NetworkSettingsPage(nullptr); },
         [](QWidget* p) { return Ctl<QComboBox>(p, 1614)->currentIndex() >= 0 && Ctl(p, 1614)->isEnabled(); },
         [](QWidget* p) {
             auto* types = Ctl<QComboBox>(p, 1614);
             // Picks an entry that differs from the current one: index 1 when 0 is selected,
             // otherwise 0.
             const int other = types->currentIndex() == 0 ? 1 : 0;
             types->setCurrentIndex(other);
             // A combo box sends activated only for a choice made by the user, so it is sent by
             // hand after the index is set.
             emit types->activated(other);
         },
         {}, "The network type was not changed: the operation is not allowed."},
        {"operator search", "AT+COPS=?", [] { return new NetworkSettingsPage(nullptr); },
         [](QWidget* p) { return Ctl(p, 1621)->isEnabled(); },
         [](QWidget* p) {
             // The search starts from the manual choice, so that is clicked before the search
             // button.
             Ctl<QRadioButton>(p, 1621)->click();
             Ctl<SkinButton>(p, 1619)->click();
         },
         [](QWidget* p) { EXPECT_EQ(static_cast<NetworkSettingsPage*>(p)->WaitWindow(), nullptr); },
         "The search for operators failed: the operation is not allowed."},
        {"ETWS", "AT+ETWS=", [] { return new EtwsSettingsPage(nullptr); },
         [](QWidget*) { return true; },
         [](QWidget* p) { Ctl<QRadioButton>(p, 1638)->click(); },
         [](QWidget* p) { EXPECT_TRUE(Ctl<QRadioButton>(p, 1637)->isChecked()) << "the modem kept ETWS off"; },
         "The ETWS setting was not changed: the operation is not allowed."},
        {"service centre", "AT+CSCA=",
         [&home] { return new SmsSettingsPage(nullptr, home.filePath("config.ini")); },
         [](QWidget*) { return true; },
         [](QWidget* p) {
             // The page was made by this row's own make, which is why the cast holds.
             auto* page = static_cast<SmsSettingsPage*>(p);
             page->Centre()->setText("+4917012345");
             page->Ok();
         },
         {}, "The modem did not take the service centre: the operation is not allowed."},
    };
    StartRouted();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new prompter for each case, so no message of the case before is counted. It is
        // declared before the page and therefore outlives it.
        conn::ScriptPrompter prompter;
        std::unique_ptr<QWidget> page(c.make());
        page->show();
        ASSERT_TRUE(Pump([&] { return c.ready(page.get()); }));
        // Armed after the page is ready and before the change, so it meets the command that act
        // causes.
        sim->replyError(c.command, "+CME ERROR: 3");
        c.act(page.get());
        ASSERT_TRUE(Pump([&] { return !prompter.boxes.isEmpty(); })) << "nothing was said";
        EXPECT_EQ(prompter.boxes.join("|").toStdString(), c.said);
        // Rows with {} here have an empty function, which must not be called.
        if (c.after)
            c.after(page.get());
    }
}

// The connection manager of the program with the modem's network interface
// over the agent's packet-data requests (and the dial-up manager, which
// keeps the profiles, over a simulated dial service).
class ConnectionFactory final : public ConnMgrFactory {
public:
    // Builds the dial-up manager at once; CreateDialup later gives it away. The loop and the agent
    // are only referred to and must outlive the factory and the managers it makes.
    ConnectionFactory(MessageLoop& loop, CBrenvik* agent, const QString& home) : loop_(loop), agent_(agent) {
        CPppMgr::Deps deps;
        deps.backend = std::make_unique<SimDialBackend>();
        deps.store = std::make_unique<DialStore>(nullptr, MakeFileSecretStore(home.toStdString() + "/secrets"));
        // Reports a modem as found every time, so the dial-up side does not depend on the machine
        // the test runs on.
        deps.findModem = [](int& com, QString& name) {
            com = 1;
            name = QStringLiteral("Tarnwell Sim Modem");
            return true;
        };
        ppp_ = std::make_unique<CPppMgr>(std::move(deps));
    }
    // Hands over the one manager built in the constructor; a second call would return null.
    std::unique_ptr<DialupConnMgr> CreateDialup() override { return std::move(ppp_); }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return nullptr; }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind) override {
        // The lambda holds its own copy of the agent pointer and so does not depend on the factory
        // staying alive.
        return std::make_unique<CNdisXpMgr>(loop_, [agent = agent_] { return agent; });
    }

private:
    MessageLoop& loop_;
    CBrenvik* agent_;
    std::unique_ptr<CPppMgr> ppp_;
};

// A connect the manager refuses (the network went away just before the
// click reached it) starts nothing: the page says why, keeps nothing alive,
// and no "connection lost" countdown follows when the network comes back.
TEST_F(UiSimTest, ARefusedConnectIsSaidAndStartsNoCountdown) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The variable must be set before the reset, so that the program directory is next worked out
    // from the temporary folder.
    qputenv("TWL_HOME", home.path().toUtf8());
    ResetProgramDirForTests();
    // With automatic reconnection switched on, a missing countdown at the end means something.
    WritePrivateProfileString("connection", "auto_reconnect", "1", home.filePath("config.ini"));
    StartRouted();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    ConnectionFactory factory(loop, agent.get(), home.path());
    CConnMgr mgr(factory, [] { return 0; });
    mgr.Init();
    ASSERT_TRUE(mgr.AddProfile({"Home", "internet", "*99#", {}, {}}));
    ASSERT_TRUE(mgr.SetDefaultProfile("Home"));
    conn::ScriptPrompter prompter;
    {
        // The page refers to mgr and loop. The block ends its life before the manager is saved and
        // the directory is put back.
        conn::ConnectionPage page(&mgr, nullptr, &loop);
        page.show();
        conn::CDial_ConnPage* tab = page.Connection();
        // Looks the row up afresh on each use instead of keeping a pointer to a list item that an
        // update might replace.
        auto ndisRow = [&] { return tab->List()->topLevelItem(mgr.GetRecord(CONN_TYPE_NDIS)->order); };
        ASSERT_TRUE(Pump([&] { return ndisRow()->text(1) == "Disconnected"; })) << ndisRow()->text(1).toStdString();
        tab->List()->setCurrentItem(ndisRow());
        auto* connect = Ctl<SkinButton>(tab, 1065);
        ASSERT_TRUE(connect->isEnabled());

        mgr.SetSysState(2);  // the modem lost the network; the page has not heard yet
        connect->click();
        // Checked straight after the click without pumping, so the refusal has to be reported
        // within the click itself.
        EXPECT_EQ(prompter.boxes.join("|").toStdString(), "NDIS cannot connect now: No network");
        EXPECT_FALSE(tab->Core().UserConnection());
        EXPECT_FALSE(sim->waitForCommand("AT+CGACT=1,1", 0)) << "nothing was started";

        // Only now do events run and let the page learn that the network is gone.
        ASSERT_TRUE(Pump([&] { return ndisRow()->text(1) == "No network"; }));
        mgr.SetSysState(3);
        ASSERT_TRUE(Pump([&] { return ndisRow()->text(1) == "Disconnected"; }));
        // The network is back and reconnection is on, but as no connection was ever started there
        // is nothing to count down to.
        EXPECT_EQ(tab->Core().Countdown(), 0);
        EXPECT_FALSE(Ctl<QLabel>(tab, 1657)->isVisible()) << Ctl<QLabel>(tab, 1657)->text().toStdString();
    }
    mgr.Save();
    // The temporary folder goes away with the test, so the variable is removed first and the
    // directory then reset; later tests in the same process must not find the old path.
    qunsetenv("TWL_HOME");
    ResetProgramDirForTests();
}

}  // namespace
