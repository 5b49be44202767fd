/*
 * Lays out a forwarding group and a barring group and opens the prompt dialog that belongs to a
 * pressed button. Clicking a radio button stores its table value in reason_ or facility_, and
 * Enable then decides which action buttons work. PressButton passes the stored value to the
 * dialog. Both values start at -1, which keeps a group's action buttons off until a choice is made
 * there.
 */
#include "pages/settings/forward_barring_page.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_texts.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace twl::settings {

using conn::Group;
using conn::Radio;
using conn::RadioSpec;
using conn::ButtonRow;

namespace {
// Control id, text and the value stored in reason_. The values start at 0, so -1 is free to mean
// that nothing is chosen.
constexpr RadioSpec kForwardRadios[] = {
    {1607, kStrCallForwardingUnconditional, 0},
    {1608, kStrCallForwardingOnMobileSubscriber, 1},
    {1609, kStrCallForwardingOnNoReply, 2},
    {1610, kStrCallForwardingOnMobileSubscriber2, 3},
};
// These values run from 2 to 6, so the row index cannot replace them: choosing the first row
// stores 2 in facility_.
constexpr RadioSpec kBarringRadios[] = {
    {1588, kStrBarAllOutgoingCalls, 2},
    {1589, kStrBarOutgoingInternationalCalls, 3},
    {1590, kStrBarOutgoingInternationalCallsExcept, 4},
    {1591, kStrBarAllIncomingCalls, 5},
    {1592, kStrBarIncomingCallsWhenRoaming, 6},
};
}  // namespace

ForwardBarringPage::ForwardBarringPage(QWidget* parent) : PromptPageBase(508, parent) {
    // The radio buttons take the group's whole width (their texts are long);
    // the buttons stand in a row below them.
    const int w = kSettingPageSize.width();
    Group(this, SettingsText(kStrCallForwarding), QRect(6, 4, w - 12, 156));
    auto* fwd = new QButtonGroup(this);
    // The count must match the table: Enable walks the whole table and calls setEnabled on what
    // findChild returns, which is null for a row without a button.
    for (int i = 0; i < 4; ++i) {
        const RadioSpec& r = kForwardRadios[i];
        QRadioButton* b = Radio(this, r.id, SettingsText(r.text), QRect(14, 24 + i * 24, w - 24, 22));
        fwd->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, v = r.value] {
            reason_ = v;
            Enable(Ready());
        });
    }
    ButtonRow(this, 14, 124, {{1006, kStrActivate}, {1007, kStrDeactivate}, {1005, kStrQuery}}, 80);
    Group(this, SettingsText(kStrCallBarring), QRect(6, 166, w - 12, 180));
    auto* bar = new QButtonGroup(this);
    // Rows are 24 apart from 186 on, so the fifth starts at 282 and ends at 304, just above the
    // button row at 310.
    for (int i = 0; i < 5; ++i) {
        const RadioSpec& r = kBarringRadios[i];
        QRadioButton* b = Radio(this, r.id, SettingsText(r.text), QRect(14, 186 + i * 24, w - 24, 22));
        bar->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, v = r.value] {
            facility_ = v;
            Enable(Ready());
        });
    }
    ButtonRow(this, 14, 310, {{1009, kStrActivate}, {1010, kStrDeactivate}, {1008, kStrQuery}, {1004, kStrChangePwd}},
              80);
    ConnectButtons({1006, 1007, 1005, 1009, 1010, 1008, 1004});
    ConnectAgent(true);
    // Enable finds the controls by name, so it can run only after all of them exist.
    Enable(false);
}

void ForwardBarringPage::Enable(bool b) {
    for (const RadioSpec& r : kForwardRadios) findChild<QWidget*>(ControlName(r.id))->setEnabled(b);
    for (const RadioSpec& r : kBarringRadios) findChild<QWidget*>(ControlName(r.id))->setEnabled(b);
    for (int id : {1006, 1007, 1005}) findChild<QWidget*>(ControlName(id))->setEnabled(b && reason_ >= 0);
    for (int id : {1009, 1010, 1008}) findChild<QWidget*>(ControlName(id))->setEnabled(b && facility_ >= 0);
    // Changing the password concerns no single facility, so this button needs no radio choice.
    findChild<QWidget*>(ControlName(1004))->setEnabled(b);
}

void ForwardBarringPage::PressButton(int id) {
    // Only one prompt may be open; a press while one stands is ignored.
    if (OpenPrompt() != nullptr) return;
    const PromptDialogBase::Closed closed = Closer();
    switch (id) {
    case 1006: Open(new ForwardNumberDlg(this, reason_, closed)); break;
    case 1007: Open(new PromptDlg(this, reason_, kOpForwardOff, 1, closed)); break;
    case 1005: Open(new PromptDlg(this, reason_, kOpForwardQuery, 1, closed)); break;
    // The third argument tells the barring actions apart: 1 activates, 0 deactivates and 2
    // queries.
    case 1009: Open(new BarringPasswordDlg(this, facility_, 1, closed)); break;
    case 1010: Open(new BarringPasswordDlg(this, facility_, 0, closed)); break;
    case 1008: Open(new BarringPasswordDlg(this, facility_, 2, closed)); break;
    case 1004: Open(new ChangePasswordDlg(this, closed)); break;
    default: break;
    }
}

}  // namespace twl::settings
