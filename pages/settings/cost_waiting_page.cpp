/*
 * Builds a settings page with two groups, call cost and call waiting, whose buttons open prompt
 * dialogs. The chosen cost radio is held in cost_, which decides which cost buttons are enabled
 * and is handed to the dialogs they open. PressButton maps a control id to its dialog and does
 * nothing while another prompt is open. Showing or hiding the page also sends a command to the
 * general settings page.
 */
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
// Each row holds a control id, a label and the value that goes into cost_ when the radio is
// clicked. Enable compares these values by size, so their order matters.
constexpr RadioSpec kCostRadios[] = {
    {1625, kStrLastCallCost, 6}, {1585, kStrTotalCost, 7}, {1586, kStrMaxCost, 8}, {1587, kStrPricePerUnit, 9}};
}

CostWaitingPage::CostWaitingPage(QWidget* parent) : PromptPageBase(550, parent) {
    const int w = kSettingPageSize.width();
    Group(this, SettingsText(kStrCallCost), QRect(6, 4, w - 12, 136));
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        const RadioSpec& r = kCostRadios[i];
        QRadioButton* b = Radio(this, r.id, SettingsText(r.text), QRect(14, 24 + i * 26, 200, 24));
        group->addButton(b);
        // The value is captured by copy, as r ends with the loop pass. Enable runs again because
        // the cost buttons depend on cost_.
        connect(b, &QRadioButton::clicked, this, [this, v = r.value] {
            cost_ = v;
            Enable(Ready());
        });
    }
    const int costW = conn::ButtonWidth(this, {SettingsText(kStrSetting), SettingsText(kStrQuery)}, 95);
    Button(this, 1005, SettingsText(kStrSetting), QRect(w - 14 - costW, 34, costW, 26));
    Button(this, 1006, SettingsText(kStrQuery), QRect(w - 14 - costW, 72, costW, 26));
    Group(this, SettingsText(kStrCallWaiting), QRect(6, 148, w - 12, 64));
    conn::ButtonRow(this, 14, 174, {{1012, kStrActivate}, {1013, kStrDeactivate}, {1011, kStrQuery}}, 95);
    ConnectButtons({1005, 1006, 1012, 1013, 1011});
    ConnectAgent(true);
    // Enable uses each findChild result without a null test, so this has to come after all the
    // controls exist.
    Enable(false);
}

void CostWaitingPage::Enable(bool b) {
    for (int id : {1012, 1013, 1011}) findChild<QWidget*>(ControlName(id))->setEnabled(b);
    for (const RadioSpec& r : kCostRadios) findChild<QWidget*>(ControlName(r.id))->setEnabled(b);
    // With cost_ at -1 both cost buttons stay off. Value 6 turns on 1006 alone, and 7 to 9 turn on
    // both.
    findChild<QWidget*>(ControlName(1005))->setEnabled(b && cost_ >= 7);
    findChild<QWidget*>(ControlName(1006))->setEnabled(b && cost_ >= 6);
}

void CostWaitingPage::PressButton(int id) {
    if (OpenPrompt() != nullptr) return;
    const PromptDialogBase::Closed closed = Closer();
    switch (id) {
    case 1005:
        // The callback may run after the settings page is gone; the QPointer is then null and the
        // command is skipped.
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
