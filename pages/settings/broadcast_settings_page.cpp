/*
 * Builds the cell broadcast page and ties its widgets to a BroadcastCore, which holds the state. A
 * click on a radio button or a language goes to the core first, and Sync then redraws the controls
 * from it; replies from the agent take the same path through OnReply. Set has the core store and
 * send the choices and turns the outcome into message boxes. The agent must exist before the core,
 * and the core before the list control, since each refers to the one before it.
 */
#include "pages/settings/broadcast_settings_page.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_texts.h"

#include <QListWidget>
#include <QRadioButton>

namespace twl::settings {

using conn::Button;
using conn::Group;
using conn::Named;
using conn::Radio;

BroadcastSettingsPage::BroadcastSettingsPage(QWidget* parent) : SettingPageBase(567, parent) {
    // The agent is stored inside the argument so that the core can take a reference to it, and it
    // must outlive the core. Both callbacks use core_, so the report is registered only after this
    // assignment.
    core_ = std::make_unique<BroadcastCore>(*(agent_ = MakeSettingsAgent(
                                                  [this](unsigned id, int c, const CResponse* r) { OnReply(id, c, r); },
                                                  [this](int id, const CUrcValue* v) { OnReport(id, v); })),
                                            ChannelFilePath());
    channels_ = Named(new EditableListCtrl(core_->Channels(), this), 1633);
    // The channels across the page (their column titles are wide, with the
    // sort mark's room); the receive mode and the languages below them.
    const int w = kSettingPageSize.width();
    Group(this, SettingsText(kStrChannel), QRect(6, 4, w - 12, 190));
    agent_->RegisterURC(URC_SYSSTATE);
    channels_->SetRowHeight(20);
    channels_->setAllColumnsShowFocus(true);
    channels_->SortByColumn(1, false);
    channels_->FitColumns();
    channels_->setGeometry(14, 24, w - 28, 162);
    Group(this, SettingsText(kStrReceiveMode), QRect(6, 200, 120, 80));
    on_ = Radio(this, 1643, SettingsText(kStrOn), QRect(18, 222, 96, 24));
    off_ = Radio(this, 1644, SettingsText(kStrOff), QRect(18, 250, 96, 24));
    Button(this, 1619, SettingsText(kStrSet), QRect(18, 300, 95, 26));
    Group(this, SettingsText(kStrLanguages), QRect(134, 200, w - 140, 188));
    languages_ = Named(new QListWidget(this), 1631);
    languages_->setGeometry(142, 222, w - 156, 158);
    // The items follow the table's order, so a list row is also the index that SetLanguage and
    // Language take.
    for (const LanguageRow& l : kLanguages) {
        auto* item = new QListWidgetItem(SettingsText(l.text), languages_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    connect(findChild<SkinButton*>(ControlName(1619)), &QAbstractButton::clicked, this, [this] { Set(); });
    // setChecked does not raise clicked, so Sync can set both buttons without coming back here.
    connect(on_, &QRadioButton::clicked, this, [this] {
        core_->SetReceive(true);
        Sync();
    });
    connect(off_, &QRadioButton::clicked, this, [this] {
        core_->SetReceive(false);
        Sync();
    });
    connect(languages_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        core_->SetLanguage(languages_->row(item), item->checkState() == Qt::Checked);
        Sync();
    });
    Sync();
}

void BroadcastSettingsPage::Sync() {
    on_->setChecked(core_->Receive());
    off_->setChecked(!core_->Receive());
    languages_->setEnabled(core_->Receive());
    channels_->setEnabled(core_->Receive());
    // setCheckState raises itemChanged; unblocked, this loop would report its own changes to the
    // core and enter Sync again from inside itself.
    const QSignalBlocker block(languages_);
    for (int i = 0; i < kLanguageCount; ++i) {
        languages_->item(i)->setCheckState(core_->Language(i) ? Qt::Checked : Qt::Unchecked);
    }
    channels_->Reload();
}

void BroadcastSettingsPage::AddChannel(const QString& number) {
    core_->AddChannel(number);
    Sync();
}

void BroadcastSettingsPage::AddChannels(const QStringList& numbers) {
    for (const QString& n : numbers) core_->AddChannel(n);
    // One redraw after the loop, since Sync rebuilds the whole channel list.
    Sync();
}

void BroadcastSettingsPage::Set() {
    QString message;
    const bool sent = core_->Set(&message);
    // A failed file write is reported apart from the sending, so one Set can show both messages.
    if (!core_->FileWritten()) {
        AppMessageBox(this, SettingsText(kStrChannelNamesNotSaved), QString(), 0);
    }
    if (!sent) AppMessageBox(this, message, QString(), 0);
    // Taking the refusal clears it, so a later reply does not show it again.
    if (core_->TakeRefusal()) AppMessageBox(this, SettingsText(kStrBroadcastRefused), QString(), kMbIconExclamation);
}

void BroadcastSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    core_->OnReply(id, code, resp);
    // The controls are redrawn before the message appears, so they already show the core's state
    // behind it.
    Sync();
    if (core_->TakeRefusal()) AppMessageBox(this, SettingsText(kStrBroadcastRefused), QString(), kMbIconExclamation);
}

void BroadcastSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId == URC_SYSSTATE) core_->OnSysState(SysStateOf(value));
}

}  // namespace twl::settings
