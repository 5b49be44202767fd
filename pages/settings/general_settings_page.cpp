/*
 * Joins the security buttons, the security dialog and two program options on one page. GeneralCore
 * decides the button texts and which buttons work, and SyncButtons copies that to the widgets
 * after each reply, state report, and opening or closing of the dialog. The dialog is created on
 * demand and held in security_; while it is open the option boxes are disabled. The option boxes
 * bypass the core and are written to the active document.
 */
#include "pages/settings/general_settings_page.h"

#include "app/document.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_texts.h"

#include <QCheckBox>
#include <QLabel>

namespace twl::settings {

using conn::Button;
using conn::Group;
using conn::Named;

GeneralSettingsPage::GeneralSettingsPage(QWidget* parent) : SettingPageBase(507, parent) {
    const int w = kSettingPageSize.width();
    Group(this, SettingsText(kStrSecuritySetup), QRect(6, 4, w - 12, 130));
    const StringId labels[] = {kStrSIMLock, kStrChangePIN, kStrChangePIN2};
    int buttonX = 0;
    for (int i = 0; i < 3; ++i) {
        QLabel* label = conn::Label(this, SettingsText(labels[i]), QRect(22, 30 + i * 32, 150, 26));
        // Takes the largest FitWidth result plus 16, so the three buttons share one left edge
        // whatever the language of the labels.
        buttonX = std::max(buttonX, conn::FitWidth(label, label->text()) + 16);
    }
    // Measured over both lock texts, because SyncButtons swaps them while the page is in use and
    // the button keeps its width.
    const int buttonW = conn::ButtonWidth(this, {SettingsText(kStrLock), SettingsText(kStrUnLock),
                                                 SettingsText(kStrChange)}, 100);
    lock_ = Button(this, 1086, SettingsText(kStrLock), QRect(buttonX, 30, buttonW, 26));
    changePin_ = Button(this, 1087, SettingsText(kStrChange), QRect(buttonX, 62, buttonW, 26));
    changePin2_ = Button(this, 1017, SettingsText(kStrChange), QRect(buttonX, 94, buttonW, 26));
    Group(this, SettingsText(kStrOptions), QRect(6, 142, w - 12, 84));
    autoDisconn_ = Named(new QCheckBox(SettingsText(kStrDisconnectConnectionsBeforeTarnwellExit), this), 1051);
    autoDisconn_->setGeometry(22, 168, w - 36, 24);
    miniToTray_ = Named(new QCheckBox(SettingsText(kStrMinimizeToTheTrayOn), this), 1052);
    miniToTray_->setGeometry(22, 196, w - 36, 24);
    CTwlDoc* doc = GetActiveDoc();
    if (doc != nullptr) {
        autoDisconn_->setChecked(doc->m_nAutoDisconn == 1);  // the exit takes only 1 as on
        miniToTray_->setChecked(doc->m_nMiniToTray != 0);
    }
    connect(autoDisconn_, &QCheckBox::clicked, this,
            [this](bool on) { StoreOption(true, on); });
    connect(miniToTray_, &QCheckBox::clicked, this,
            [this](bool on) { StoreOption(false, on); });
    connect(lock_, &QAbstractButton::clicked, this, [this] { OpenSecurity(kSecLock); });
    connect(changePin_, &QAbstractButton::clicked, this, [this] { OpenSecurity(kSecChangePin); });
    connect(changePin2_, &QAbstractButton::clicked, this, [this] { OpenSecurity(kSecChangePin2); });
    ConnectAgent(true);
    // SyncButtons and the inline accessors dereference core_, so it has to exist before the first
    // of them is called.
    core_ = std::make_unique<GeneralCore>(*agent_);
    SyncButtons();
}

// QPointer turns null when the dialog is destroyed elsewhere, and deleting null does nothing, so
// the dialog is not deleted twice.
GeneralSettingsPage::~GeneralSettingsPage() { delete security_.data(); }

// The document writes the option at once; a write that fails is said and the
// box goes back to what is stored, before the message: behind it the page
// shows what the message says it does.
void GeneralSettingsPage::StoreOption(bool autoDisconnect, bool on) {
    CTwlDoc* doc = GetActiveDoc();
    if (doc == nullptr) return;
    const auto option = autoDisconnect ? CTwlDoc::ExitOption::AutoDisconnect : CTwlDoc::ExitOption::MinimiseToTray;
    QString failure;
    const bool stored = doc->SetExitOption(option, on ? 1 : 0, &failure);
    // Both boxes are read back from the document whether or not the write succeeded. setChecked
    // does not emit clicked, so this does not call StoreOption again.
    autoDisconn_->setChecked(doc->m_nAutoDisconn == 1);  // the exit takes only 1 as on
    miniToTray_->setChecked(doc->m_nMiniToTray != 0);
    if (!stored && !failure.isEmpty())
        AppMessageBox(this, failure, QString(), kMbIconExclamation);
}

void GeneralSettingsPage::SyncButtons() {
    lock_->setText(core_->LockText());
    lock_->setEnabled(core_->LockEnabled());
    changePin_->setEnabled(core_->ChangePinEnabled());
    changePin2_->setEnabled(core_->ChangePin2Enabled());
}

void GeneralSettingsPage::Activate(bool show) {
    if (security_ != nullptr) security_->setVisible(show);
}

void GeneralSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    core_->OnReply(id, code, resp);
    SyncButtons();
}

void GeneralSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId != URC_SYSSTATE) return;
    // The core stands first in the condition because it must see each system state, with or
    // without an open dialog. It returns true only on the change from ready to lost.
    if (core_->OnSysState(SysStateOf(value)) && security_ != nullptr) {
        security_->deleteLater();
        // deleteLater leaves the object alive until the event loop runs, so the pointer is cleared
        // by hand; otherwise OpenSecurity could set up a dialog that is about to go.
        security_ = nullptr;
        EnableSecurityOwner(true);
    }
    SyncButtons();
}

void GeneralSettingsPage::OpenSecurity(int mode) {
    if (security_ == nullptr) {
        security_ = new SecurityDlg(this, core_->SimLock(), mode,
                                    [this](int simLock) { OnSecurityClosed(simLock != 0); });
    } else {
        // An open dialog is switched to the new mode instead of being stacked with a second one.
        security_->Setup(core_->SimLock(), mode);
    }
    PlaceOverActiveView(security_, 0);
    security_->show();
    EnableSecurityOwner(false);
    // Turns the three security buttons off. They come back when the dialog reports its closing or,
    // after a lost SIM, with the next successful lock reply.
    core_->OnSecurityOpened();
    SyncButtons();
}

void GeneralSettingsPage::OnSecurityClosed(bool simLock) {
    core_->OnSecurityClosed(simLock);
    SyncButtons();
    // This runs inside the callback given to the dialog, which may still be executing, so its
    // deletion is deferred.
    if (security_ != nullptr) security_->deleteLater();
    security_ = nullptr;
    EnableSecurityOwner(true);
}

// The security dialog stands over the page like a modal one: the categories
// and this page's option boxes wait until it closes.
void GeneralSettingsPage::EnableSecurityOwner(bool enable) {
    autoDisconn_->setEnabled(enable);
    miniToTray_->setEnabled(enable);
    EnableSettingsPage(enable);
}

// Any command other than 1 only shows or hides an open dialog; without one it does nothing.
void GeneralSettingsPage::PageCommand(int command, bool show) {
    if (command == 1) {
        OpenSecurity(kSecChangePin2);
    } else if (security_ != nullptr) {
        security_->setVisible(show);
    }
}

}  // namespace twl::settings
