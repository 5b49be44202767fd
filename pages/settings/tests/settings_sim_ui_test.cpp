// The settings windows with the real agent against the modem simulator:
// PIN entry through the PIN panel, the PIN change through the General page,
// forwarding, barring, operator selection and a broadcast channel, each
// driven through the page's own buttons and fields.

#include "pages/settings/tests/sim_fixture.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"
#include "pages/settings/pin_puk_panel.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_pages.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

using namespace twl;
using namespace twl::settings;
using namespace twl::settings::testing;

namespace {

template <class W = QWidget>
W* Ctl(QWidget* parent, int id) {
    return parent->findChild<W*>(ControlName(id));
}

class UiSimTest : public SettingsSimTest {
protected:
    void StartRouted(modemsim::Options options = {}) {
        RouteWindowsToAgent();
        Start(std::move(options));
    }
    // The system state as the pages hear it: every page registered for it.
    bool Settle(int state) { return StateAtLeast(state) && Pump([] { return false; }, 600), true; }
};

// The phone panel's side, as far as this test needs it: it validates the
// codes the PIN panel hands over.
class PinValidator final : public SubPanelHost {
public:
    explicit PinValidator(SettingsAgent& agent) : agent_(agent) {}
    long OnSubPanelNotify(int code, void* lParam) override {
        if (code != kPinPukEntered) return 0;
        auto* codes = static_cast<PinPukCodes*>(lParam);
        return agent_.PinValidate(++sent, codes->code, codes->newPin);
    }
    unsigned sent = 60;

private:
    SettingsAgent& agent_;
};

TEST_F(UiSimTest, PinPanelWrongTwiceThenRightThenChangePinOnTheGeneralPage) {
    modemsim::Options options;
    options.modem.sim = modemsim::SimSetup::Pin;
    StartRouted(options);
    ASSERT_TRUE(StateAtLeast(SYS_PINREQ));
    QWidget phone;
    phone.resize(240, 240);
    PinPukPanel panel(&phone);
    PinValidator validator(*channel);
    panel.SetHost(&validator);
    int left = 3;
    for (const char* pin : {"9999", "8888", "1234"}) {
        panel.Show(&phone, true, left);
        panel.CodeEdit()->setText(QString::fromLatin1(pin));
        panel.HandleOk();
        const Got got = Await(validator.sent);
        if (QByteArray(pin) != "1234") {
            ASSERT_NE(got.code, 0);
            left = Dual(got).second;
        } else {
            EXPECT_EQ(got.code, 0);
        }
    }
    EXPECT_EQ(left, 1);
    ASSERT_TRUE(StateAtLeast(SYS_PINREADY));

    SettingsPage page(nullptr);
    page.resize(830, 420);
    page.show();
    GeneralSettingsPage* general = page.General();
    auto* lockButton = Ctl<SkinButton>(general, 1086);
    ASSERT_TRUE(Pump([&] { return Ctl<SkinButton>(general, 1087)->isEnabled(); }))
        << "the PIN lock is on, so Change PIN works";
    EXPECT_EQ(lockButton->text(), "UnLock");
    Ctl<SkinButton>(general, 1087)->click();
    SecurityDlg* dlg = general->Security();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(Pump([&] { return dlg->StatusText().startsWith("Remaining trials"); }));
    EXPECT_EQ(dlg->StatusText(), "Remaining trials: 3");
    dlg->Edit(0)->setText("1234");
    dlg->Edit(1)->setText("2468");
    dlg->Edit(2)->setText("2468");
    ASSERT_TRUE(dlg->OkButton()->isEnabled());
    dlg->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return dlg->StatusText() == "Setting succeeded."; }));
    ASSERT_TRUE(Pump([&] { return general->Security() == nullptr; })) << "closes after a second";
    EXPECT_TRUE(page.CategoryList()->isEnabled());
    EXPECT_EQ(sim->withState([](auto& st) { return st.sim.pin; }), "2468");
}

TEST_F(UiSimTest, ForwardingOnBusyAndBarringInternationalCalls) {
    StartRouted();
    ForwardBarringPage page(nullptr);
    page.show();
    ASSERT_TRUE(Pump([&] { return Ctl(&page, 1608)->isEnabled(); }));
    Ctl<QRadioButton>(&page, 1608)->click();
    Ctl<SkinButton>(&page, 1006)->click();
    auto* number = dynamic_cast<ForwardNumberDlg*>(page.OpenPrompt());
    ASSERT_NE(number, nullptr);
    number->NumberEdit()->setText("+4930123456");
    number->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return number->StatusText() == "Setting succeeded."; }));
    ASSERT_TRUE(Pump([&] { return page.OpenPrompt() == nullptr; }));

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
    bar->PasswordEdit()->setText("7a39");
    EXPECT_EQ(bar->PasswordEdit()->text(), "739");
    EXPECT_FALSE(bar->OkButton()->isEnabled());
    bar->PasswordEdit()->setText("7391");
    bar->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return bar->StatusText() == "Barring outgoing international calls activated."; }))
        << bar->StatusText().toStdString();
    ASSERT_TRUE(Pump([&] { return page.OpenPrompt() == nullptr; }));

    Ctl<SkinButton>(&page, 1008)->click();
    PromptDialogBase* barQuery = page.OpenPrompt();
    ASSERT_NE(barQuery, nullptr);
    ASSERT_TRUE(Pump([&] { return barQuery->OkButton()->isEnabled(); }));
    EXPECT_NE(barQuery->StatusText(), "Failed");
    EXPECT_NE(barQuery->StatusText(), "Please wait...");
    barQuery->OkButton()->click();
    ASSERT_TRUE(Pump([&] { return page.OpenPrompt() == nullptr; }));
}

TEST_F(UiSimTest, SelectANetworkByHandAndReturnToAutomatic) {
    StartRouted();
    NetworkSettingsPage page(nullptr);
    page.show();
    ASSERT_TRUE(Pump([&] { return !Ctl<QLabel>(&page, 1623)->text().isEmpty(); }));
    EXPECT_EQ(Ctl<QLabel>(&page, 1623)->text(), "TWL Test Network(4G)");
    Ctl<QRadioButton>(&page, 1621)->click();
    Ctl<SkinButton>(&page, 1619)->click();
    auto* list = Ctl<SkinListCtrl>(&page, 1082);
    ASSERT_TRUE(Pump([&] { return list->topLevelItemCount() >= 2; }));
    QTreeWidgetItem* partner = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == "TWL Roaming Partner") partner = list->topLevelItem(i);
    }
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->text(1), "3G");
    list->setCurrentItem(partner);
    ASSERT_TRUE(Ctl(&page, 1617)->isEnabled());
    Ctl<SkinButton>(&page, 1617)->click();
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+COPS=1,2,\"00102\"", 20); }));
    ASSERT_TRUE(Pump([&] { return Ctl(&page, 1620)->isEnabled(); }));
    Ctl<QRadioButton>(&page, 1620)->click();
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+COPS=0", 20); }));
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
    const int row = cb->Core().Channels().AppendEmpty();
    list->Reload();
    QLineEdit* edit = list->EditSubItem(row, 1);
    ASSERT_NE(edit, nullptr);
    edit->setText("050");
    emit edit->editingFinished();
    EXPECT_EQ(cb->Core().Channels().Rows()[row].number, "50");
    Ctl<SkinButton>(cb, 1619)->click();
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+CSCB?", 20); }));
    const std::string pdu = "0000003201" "11" + std::string(164, '0');
    ASSERT_TRUE(sim->cellBroadcast(pdu)) << "the modem did not take channel 50";
    EXPECT_TRUE(Pump([&] { return cbmReports > 0; }));
}

}  // namespace
