#include "pages/settings/cost_waiting_page.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/general_settings_page.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_texts.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace twl::settings {

using conn::Button;
using conn::Group;
using conn::Radio;
using conn::RadioSpec;

namespace {
constexpr RadioSpec kCostRadios[] = {
    {1625, kStrLastCallCost, 6}, {1585, kStrTotalCost, 7}, {1586, kStrMaxCost, 8}, {1587, kStrPricePerUnit, 9}};
}

CostWaitingPage::CostWaitingPage(QWidget* parent) : PromptPageBase(550, parent) {
    Group(this, SettingsText(kStrCallCost), QRect(10, 5, 570, 150));
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        const RadioSpec& r = kCostRadios[i];
        QRadioButton* b = Radio(this, r.id, SettingsText(r.text), QRect(25, 25 + i * 28, 300, 24));
        group->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, v = r.value] {
            cost_ = v;
            Enable(Ready());
        });
    }
    Button(this, 1005, SettingsText(kStrSetting), QRect(470, 35, 95, 26));
    Button(this, 1006, SettingsText(kStrQuery), QRect(470, 75, 95, 26));
    Group(this, SettingsText(kStrCallWaiting), QRect(10, 165, 570, 70));
    Button(this, 1012, SettingsText(kStrActivate), QRect(40, 195, 110, 26));
    Button(this, 1013, SettingsText(kStrDeactivate), QRect(230, 195, 110, 26));
    Button(this, 1011, SettingsText(kStrQuery), QRect(420, 195, 110, 26));
    ConnectButtons({1005, 1006, 1012, 1013, 1011});
    ConnectAgent(true);
    Enable(false);
}

void CostWaitingPage::Enable(bool b) {
    for (int id : {1012, 1013, 1011}) findChild<QWidget*>(ControlName(id))->setEnabled(b);
    for (const RadioSpec& r : kCostRadios) findChild<QWidget*>(ControlName(r.id))->setEnabled(b);
    findChild<QWidget*>(ControlName(1005))->setEnabled(b && cost_ >= 7);
    findChild<QWidget*>(ControlName(1006))->setEnabled(b && cost_ >= 6);
}

void CostWaitingPage::PressButton(int id) {
    if (OpenPrompt() != nullptr) return;
    const PromptDialogBase::Closed closed = Closer();
    switch (id) {
    case 1005:
        Open(new AdviceOfChargeDlg(this, cost_, closed, [page = QPointer<SettingsPage>(Container())] {
            if (page != nullptr) page->General()->PageCommand(1, true);
        }));
        break;
    case 1006: Open(new PromptDlg(this, 0, cost_, 6, closed)); break;
    case 1012: Open(new PromptDlg(this, 0, kOpWaitingOn, 4, closed)); break;
    case 1013: Open(new PromptDlg(this, 0, kOpWaitingOff, 4, closed)); break;
    case 1011: Open(new PromptDlg(this, 0, kOpWaitingQuery, 4, closed)); break;
    default: break;
    }
}

void CostWaitingPage::Activate(bool show) {
    PromptPageBase::Activate(show);
    if (SettingsPage* page = Container()) page->General()->PageCommand(0, show);
}

}  // namespace twl::settings
