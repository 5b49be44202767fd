/*
 * Builds the Wi-Fi settings pages and the profile dialog they share, carrying the user's actions
 * to a WifiProfileBackend and the manager's notifications back into the controls. A page made
 * without a backend builds its own over the Wi-Fi manager, and Listen then gives the connection
 * manager a message window whose messages reach OnWifiNotify. The constructors leave the lists
 * empty and most buttons disabled; the notifications fill them. The dialog edits a
 * WifiProfileCore, which checks and saves. A save is noted in the page's outcomes, so that a
 * refusal arriving later can be matched to it and told to the user.
 */
#include "pages/settings/wifi_pages.h"

#include "app/document.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/conn_mgr.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/conn_texts.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_texts.h"
#include "platform/ini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace twl::conn {

namespace {

// A refresh that never hears back from the manager still ends.
constexpr int kRefreshLimitMs = 15000;

// Gives the place of the selected item as displayed, -1 without a selection. After sorting this is
// not the index into the page's data; the item's own data holds that.
int CurrentRow(const SkinListCtrl* list) {
    const auto rows = list->selectedItems();
    return rows.isEmpty() ? -1 : list->indexOfTopLevelItem(rows.front());
}

}  // namespace

// ---- Profile dialog

WifiProfileDlg::WifiProfileDlg(WifiProfileCore core, QWidget* parent)
    : ProfileExitDialog(parent), core_(std::move(core)) {
    setWindowTitle(SettingsText(kStrWiFiProfile));
    setFixedSize(400, 290);
    const WlanProfileEntry& r = core_.Record();
    auto label = [this](StringId text, int y) {
        auto* l = new QLabel(SettingsText(text), this);
        l->setGeometry(20, y, 110, 22);
    };
    label(kStrSSID, 15);
    ssid_ = Named(new QComboBox(this), 1640, QRect(135, 15, 240, 24));
    ssid_->setEditable(true);
    // The same limit Submit checks, so typing cannot pass it; an empty SSID is still left for
    // Submit to refuse.
    ssid_->lineEdit()->setMaxLength(32);
    label(kStrAuthentication, 47);
    auth_ = Named(new QComboBox(this), 1636, QRect(135, 47, 240, 24));
    label(kStrEncryption, 79);
    cipher_ = Named(new QComboBox(this), 1637, QRect(135, 79, 240, 24));
    label(kStrKey, 111);
    key_ = Named(new QLineEdit(this), 1638, QRect(135, 111, 240, 24));
    key_->setEchoMode(QLineEdit::Password);
    auto_ = Named(new QCheckBox(SettingsText(kStrConnectAutomaticallyIfAvailable), this), 1647,
                  QRect(20, 145, 360, 22));
    better_ = Named(new QCheckBox(SettingsText(kStrSwitchToABetterNetwork), this), 1649,
                    QRect(40, 170, 340, 22));
    hidden_ = Named(new QCheckBox(SettingsText(kStrTheNetworkIsNotBroadcasting), this), 1646,
                    QRect(20, 195, 360, 22));
    ok_ = Button(this, 1, SettingsText(kStrOK), QRect(205, 245, 80, 26));
    auto* cancel = Button(this, 2, SettingsText(kStrCancel), QRect(295, 245, 80, 26));

    // The item's data carries the algorithm number that SelectedAuth reads back. The number is
    // also shown, as in "WPA2 (6)".
    for (const ChoiceItem& item : AuthenticationItems())
        auth_->addItem(QStringLiteral("%1 (%2)").arg(item.text).arg(item.value), item.value);
    ssid_->setEditText(r.ssid);
    // The SSID of a record that has one is fixed. Otherwise it can be typed or picked from the
    // visible networks without a profile.
    if (!r.ssid.isEmpty())
        ssid_->setEnabled(false);
    else
        ssid_->addItems(core_.OfferedSsids());
    // Adding items to an empty combo box makes the first one current and copies it into the edit
    // field, so the record's text is set once more.
    ssid_->setEditText(r.ssid);
    key_->setText(r.key);
    // The record's mode packs two boxes: 3 checks both, 2 only the automatic connection, a lower
    // value neither. Submit packs them the same way.
    auto_->setChecked(r.mode >= 2);
    better_->setChecked(r.mode == 3);
    better_->setEnabled(r.mode >= 2);
    hidden_->setChecked(r.nonBroadcast == 1);
    // The record may hold a value the box does not offer, such as 5. It is mapped to an offered
    // one first, or findData would give -1 and leave nothing selected.
    const uint32_t shown = ShownAuthentication(r.authAlgorithm);
    auth_->setCurrentIndex(auth_->findData(shown));
    FillEncryption(shown, r.cipherAlgorithm);
    // With an 802.1X choice OK stays off, here and after each new pick of the authentication.
    ok_->setEnabled(!IsDot1x(shown));
    UpdateKey();

    QObject::connect(ok_, &QAbstractButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // activated comes from the user's picks, not from setCurrentIndex, so filling the boxes above
    // does not mark the record as changed.
    QObject::connect(auth_, &QComboBox::activated, this, [this](int) {
        const uint32_t a = SelectedAuth();
        if (a != core_.Record().authAlgorithm)
            core_.MarkChanged();
        // A new authentication starts with a preset cipher whatever the record holds: WEP (257)
        // for open and shared, AES (4) for the others. Picking Open therefore selects WEP, not
        // None, and the key field becomes usable.
        FillEncryption(a, a == 1 || a == 2 ? 257u : 4u);
        // Must follow FillEncryption, because it reads the cipher now selected.
        UpdateKey();
        ok_->setEnabled(!IsDot1x(a));
    });
    QObject::connect(cipher_, &QComboBox::activated, this, [this](int) {
        if (SelectedCipher() != core_.Record().cipherAlgorithm)
            core_.MarkChanged();
        UpdateKey();
    });
    for (QCheckBox* box : {hidden_, better_})
        QObject::connect(box, &QAbstractButton::clicked, this, [this] {
            // A click counts as a change even when a second one puts the box back. It is marked
            // before UpdateKey, which asks Changed().
            core_.MarkChanged();
            UpdateKey();
        });
    QObject::connect(auto_, &QAbstractButton::clicked, this, [this](bool on) {
        core_.MarkChanged();
        UpdateKey();
        // Submit looks at the better-network box first, so left checked it would still give mode 3
        // after automatic connection was switched off.
        if (!on)
            better_->setChecked(false);
        better_->setEnabled(on);
    });
    // Taken last, when the controls are filled: HoldsChanges compares against it, and an earlier
    // copy would make an untouched dialog look edited.
    opened_ = Form();
}

// The values are set by position, so their order must follow the members of WifiProfileForm; the
// last three are all bool and would swap without a compiler error.
WifiProfileForm WifiProfileDlg::Form() const {
    return {ssid_->currentText(), SelectedAuth(),        SelectedCipher(),     key_->text(),
            auto_->isChecked(),   better_->isChecked(), hidden_->isChecked()};
}

// Reads the record, not the field. For a record with neither name nor SSID the result stays empty
// until Submit has taken a typed SSID.
QString WifiProfileDlg::ProfileName() const {
    return core_.Record().profileName.isEmpty() ? core_.Record().ssid : core_.Record().profileName;
}

// Saves as accept does, but shows no message box and does not close the dialog; the result and its
// text go back to the caller. Submit may refuse for a bad SSID, a bad key or a failed save, and
// each of these carries a message.
ProfileExitDialog::Kept WifiProfileDlg::KeepAsOk() {
    // A profile stored under the SSID since the dialog opened is not
    // overwritten by what nobody confirmed.
    if (core_.AddWouldOverwrite(Form()))
        return {Kept::kRefused, SettingsText(kStrAProfileWithTheSame)};
    const WifiOkResult r = core_.Submit(Form());
    switch (r.outcome) {
    case WifiOkOutcome::Saved: return {Kept::kStored, core_.Record().ssid};
    case WifiOkOutcome::Unchanged: return {Kept::kNothing, {}};  // nothing OK would save
    default: return {Kept::kRefused, r.message};
    }
}

// Without a selection the authentication counts as open (1), just as SelectedCipher falls back to
// no encryption (0).
uint32_t WifiProfileDlg::SelectedAuth() const {
    return auth_->currentIndex() < 0 ? 1u : auth_->currentData().toUInt();
}

uint32_t WifiProfileDlg::SelectedCipher() const {
    return cipher_->currentIndex() < 0 ? 0u : cipher_->currentData().toUInt();
}

// Rebuilds the cipher box for an authentication. EncryptionItems decides both the entries and the
// selected one, so the cipher passed in is a wish: for shared authentication the one entry is WEP
// whatever was asked for.
void WifiProfileDlg::FillEncryption(uint32_t auth, uint32_t cipher) {
    int selected = 0;
    cipher_->clear();
    for (const ChoiceItem& item : EncryptionItems(auth, cipher, &selected))
        cipher_->addItem(item.text, item.value);
    cipher_->setCurrentIndex(selected);
}

// Brings the key field in line with the two selected algorithms. A key the choice cannot use, as
// with Open and None, is erased and the field locked, so switching back means typing the key
// again.
void WifiProfileDlg::UpdateKey() {
    if (!KeyUsable(SelectedAuth(), SelectedCipher())) {
        key_->clear();
        key_->setEnabled(false);
        return;
    }
    key_->setEnabled(true);
    // KeyError takes at most 63 characters, so a text of 64 or more could not be accepted as a
    // typed key. It stays visible while nothing has changed and is dropped after the first change.
    if (core_.Changed() && key_->text().size() >= 64)
        key_->clear();
}

// Reached through OK. Submit does the checking and saving; the dialog closes on success, when
// there was nothing to save and when saving failed, and stays open with the focus on the field in
// question when the input was refused.
void WifiProfileDlg::accept() {
    const WifiOkResult r = core_.Submit(Form());
    if (!r.message.isEmpty())
        AppMessageBox(this, r.message, QString(), kMbOk | kMbIconExclamation);
    switch (r.outcome) {
    // Both close with the same result although only one of them saved, so a caller must ask
    // Core().Saved() instead of the dialog's result.
    case WifiOkOutcome::Saved:
    case WifiOkOutcome::Unchanged:
        QDialog::accept();
        return;
    case WifiOkOutcome::BadSsid:
    case WifiOkOutcome::SsidTaken:
        ssid_->setFocus();
        return;
    case WifiOkOutcome::BadKey:
        key_->setFocus();
        return;
    case WifiOkOutcome::SaveFailed:
        // The profile does not exist: nobody may connect with it.
        QDialog::reject();
        return;
    }
}

// ---- Page base

WifiPageBase::WifiPageBase(int dialogId, QWidget* parent, WifiProfileBackend* backend, WifiPageSource source)
    : SettingPageBase(dialogId, parent), source_(source) {
    // What the caller left out comes from the program. If either part is still null afterwards,
    // Listen does nothing and the page gets no notifications.
    if (source_.mgr == nullptr)
        source_.mgr = ProgramConnMgr();
    if (source_.loop == nullptr)
        if (CTwlDoc* doc = GetActiveDoc())
            source_.loop = &doc->Loop();
    // ownBackend_ also tells the two kinds of page apart: Listen and WifiInterfacesPage::Move test
    // it. A backend passed in is not owned and must outlive the page. The Wi-Fi manager is looked
    // up once, here, and the backend keeps that answer.
    if (backend == nullptr) {
        ownBackend_ = MakeWiFiMgrBackend(ProgramWiFiMgr(source_.mgr), source_.mgr);
        backend = ownBackend_.get();
    }
    // Must be set before the base constructor ends, because the derived pages initialize their
    // members from *backend_.
    backend_ = backend;
}

// The window's handler holds this page's pointer, so the window must not outlive the page.
WifiPageBase::~WifiPageBase() {
    if (listener_ != nullptr)
        DestroyWindow(listener_);
}

void WifiPageBase::AddUnavailableText(const QRect& where) {
    unavailable_ = Label(this, QString(), where);
    unavailable_->setWordWrap(true);
    unavailable_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ShowUnavailable();
}

// Runs at each show and after the notifications the pages handle, since the reason can appear or
// vanish while the page exists. It does nothing until AddUnavailableText has made the label.
void WifiPageBase::ShowUnavailable() {
    if (unavailable_ == nullptr)
        return;
    const QString why = backend_->Unavailable();
    unavailable_->setText(why);
    unavailable_->setVisible(!why.isEmpty());
}

void WifiPageBase::showEvent(QShowEvent* event) {
    ShowUnavailable();
    SettingPageBase::showEvent(event);
}

// The low byte of wParam is the code and lParam the serial of the refusal. This code is compared
// as a whole value while the pages test the others as bit flags, so they call this first and stop
// when it returns true.
bool WifiPageBase::OnRefusalNotify(unsigned wParam, long lParam) {
    if ((wParam & 0xFF) != CONN_NOTIFY_PROFILE_REFUSED)
        return false;
    Outcomes().OnRefused(lParam);
    SayOutcomesLater();
    return true;
}

// Runs the dialog to its end and then reads its core, which stays valid because the dialog lives
// on this stack frame.
void WifiPageBase::RunProfileDialog(WifiProfileCore core) {
    WifiProfileDlg dlg(std::move(core), this);
    DoModalCounted(dlg);
    // Saved() covers both ways of saving, accept and KeepAsOk. The save was taken but may yet be
    // refused, so it is noted under the profile name and the SSID for OnRefused to find.
    if (dlg.Core().Saved())
        Outcomes().Asked(wlan_profile_change_save, dlg.Core().SavedNames(), true);
}

// Take empties the texts, so each is said once. When two refusals arrive before the first queued
// call runs, one box shows both and the second call finds nothing.
void WifiPageBase::SayOutcomes() {
    if (const QString text = Outcomes().Take(); !text.isEmpty())
        AppMessageBox(this, text, QString(), kMbOk | kMbIconExclamation);
}

// The page is the context of the queued call, so the call is dropped if the page is destroyed
// first.
void WifiPageBase::SayOutcomesLater() {
    QMetaObject::invokeMethod(this, [this] { SayOutcomes(); }, Qt::QueuedConnection);
}

// Each page calls this last in its constructor: the handler calls the virtual OnWifiNotify, which
// touches the page's controls, so these must exist by then.
void WifiPageBase::Listen() {
    CConnMgr* mgr = source_.mgr;
    if (mgr == nullptr || source_.loop == nullptr || ownBackend_ == nullptr)
        return;
    listener_ = CreateMessageWindow(*source_.loop, [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == kMsgWifiPageState)
            OnWifiNotify(static_cast<unsigned>(w), static_cast<long>(l));
        return 0;
    });
    mgr->AddListener(listener_, kMsgWifiPageState, ConnTypeBit(CONN_TYPE_WIFI));
}

// ---- Hotspots

WifiHotspotsPage::WifiHotspotsPage(QWidget* parent, WifiProfileBackend* backend, WifiPageSource source)
    : WifiPageBase(547, parent, backend, source) {
    // The list across the group (its SSID column takes what the other two
    // leave), the buttons below it.
    const int w = settings::kSettingPageSize.width();
    Group(this, SettingsText(kStrTabHotspots), QRect(6, 4, w - 12, 384));
    list_ = Named(new SkinListCtrl(this), 1634, QRect(14, 24, w - 28, 240));
    list_->InsertColumn(0, SettingsText(kStrSSID2), Qt::AlignLeft, 135);
    list_->InsertColumn(1, SettingsText(kStrSecurity), Qt::AlignLeft, 110);
    list_->InsertColumn(2, SettingsText(kStrSignal), Qt::AlignRight, 70);
    FillFirstColumn(list_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Starts with the signal column in descending order.
    list_->SortByColumn(2, false);
    // Both buttons share one width. The first ends at 14 + buttonW and the second starts at 24 +
    // buttonW, which leaves 10 pixels between them.
    const int buttonW = ButtonWidth(this, {SettingsText(kStrRefresh), SettingsText(kStrProperties)}, 90);
    refresh_ = Button(this, 1619, SettingsText(kStrRefresh), QRect(14, 272, buttonW, 26));
    properties_ = Button(this, 1084, SettingsText(kStrProperties), QRect(24 + buttonW, 272, buttonW, 26));
    AddUnavailableText(QRect(14, 306, w - 28, 76));
    // Fill enables Refresh once the backend's state is above 0; Properties follows the selection.
    refresh_->setEnabled(false);
    properties_->setEnabled(false);
    QObject::connect(refresh_, &QAbstractButton::clicked, this, &WifiHotspotsPage::OnRefresh);
    QObject::connect(properties_, &QAbstractButton::clicked, this, &WifiHotspotsPage::OnProperties);
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this,
                     [this] { properties_->setEnabled(CurrentRow(list_) >= 0); });
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnProperties(); });
    Listen();
}

// The flags are tested one by one because a single notification may carry several: it can refill
// the list and also end the wait for a scan.
void WifiHotspotsPage::OnWifiNotify(unsigned wParam, long lParam) {
    if (OnRefusalNotify(wParam, lParam))
        return;
    const int code = static_cast<int>(wParam & 0xFF);
    if (code & (CONN_NOTIFY_STATE | CONN_NOTIFY_NETWORKS)) {
        Fill();
        if (code & CONN_NOTIFY_STATE)
            lastState_ = static_cast<int>(lParam);
    }
    // Ends the modal loop in OnRefresh. Without a refresh running the pointer is null and the flag
    // is ignored.
    if ((code & CONN_NOTIFY_AFTER_SCAN) && waiting_)
        waiting_->accept();
    ShowUnavailable();
}

// Replaces networks_ and the rows together. Each row carries its index into networks_, which stays
// right when the list is sorted; the selection is lost, so Properties is switched off.
void WifiHotspotsPage::Fill() {
    list_->clear();
    properties_->setEnabled(false);
    networks_ = backend_->Networks();
    for (size_t i = 0; i < networks_.size(); ++i) {
        const WlanNetworkEntry& n = networks_[i];
        QTreeWidgetItem* item = list_->AddRow(
            {n.ssid.isEmpty() ? SettingsText(kStrHiddenNetwork) : n.ssid,
             WlanAuthText(static_cast<int>(n.authAlgorithm)), QStringLiteral("%1%").arg(n.signalQuality)},
            i);
        item->setIcon(0, icons_.Icon(icons_.NetworkImage(n)));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->SortByColumn(-1, list_->SortAscending());
    // State 0 is also what the backend reports without a manager, so there is nothing to scan
    // with.
    refresh_->setEnabled(backend_->State() > 0);
}

// Starts a scan and holds the user in a modal dialog until the scan notification accepts it, the
// time limit rejects it or the user closes it. If the scan cannot start, no dialog appears.
void WifiHotspotsPage::OnRefresh() {
    if (!backend_->Scan())
        return;
    QDialog wait(this);
    wait.setWindowTitle(SettingsText(kStrCategoryWifi));
    auto* text = new QLabel(SettingsText(kStrRefreshingWiFiHotspots), &wait);
    text->setGeometry(20, 20, 260, 24);
    wait.setFixedSize(300, 64);
    // The dialog is the timer's receiver, so a timer still running when the dialog is gone does
    // nothing.
    QTimer::singleShot(kRefreshLimitMs, &wait, &QDialog::reject);
    // Set before the modal loop starts, because the notification that ends the wait arrives inside
    // that loop.
    waiting_ = &wait;
    DoModalCounted(wait);
    waiting_ = nullptr;
}

void WifiHotspotsPage::OnProperties() {
    const auto rows = list_->selectedItems();
    if (rows.isEmpty())
        return;
    // The index comes from the item's data, since the row's position changes with sorting.
    // ForNetwork then picks the stored profile or starts a new one.
    const WlanNetworkEntry n = networks_.at(SkinListCtrl::ItemData(rows.front()));
    RunProfileDialog(WifiProfileCore::ForNetwork(*backend_, n));
}

// ---- Interfaces and profiles

WifiInterfacesPage::WifiInterfacesPage(QWidget* parent, WifiProfileBackend* backend, QString configPath,
                                       WifiPageSource source)
    : WifiPageBase(549, parent, backend, source),
      config_(configPath.isEmpty() ? GetConfigPath(QStringLiteral("config.ini")) : std::move(configPath)),
      profiles_(*backend_) {
    const int w = settings::kSettingPageSize.width();
    Group(this, SettingsText(kStrWiFiInterfaces), QRect(6, 4, w - 12, 58));
    interfaces_ = Named(new QComboBox(this), 1646, QRect(14, 28, w - 28, 24));
    Group(this, SettingsText(kStrWiFiProfiles), QRect(6, 68, w - 12, 320));
    list_ = Named(new SkinListCtrl(this), 1630, QRect(14, 90, w - 28, 210));
    // The first column shows the profile name under the title "SSID".
    list_->InsertColumn(0, SettingsText(kStrSSID2), Qt::AlignLeft, 125);
    list_->InsertColumn(1, SettingsText(kStrMode), Qt::AlignLeft, 90);
    list_->InsertColumn(2, SettingsText(kStrSecurity), Qt::AlignLeft, 100);
    FillFirstColumn(list_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    KeepListOrder(list_);  // the manager's order, which Up and Down change
    // The order here is the order on the page. The ids are the keys by which Button(id) finds the
    // controls later.
    const std::pair<int, StringId> buttons[] = {
        {1631, kStrUp}, {1632, kStrDown}, {1069, kStrNew}, {1068, kStrModify}, {1075, kStrDelete}};
    QStringList texts;
    for (auto [id, text] : buttons)
        texts << SettingsText(text);
    // One width for the whole row of buttons, worked out from all their texts.
    const int buttonW = ButtonWidth(this, texts, 60);
    int x = 14;
    for (auto [id, text] : buttons) {
        // The free helper: the page's own Button(id) finds a made one.
        twl::conn::Button(this, id, SettingsText(text), QRect(x, 308, buttonW, 26))->setEnabled(false);
        // With a width of 60 the buttons start at 14, 82, 150, 218 and 286.
        x += buttonW + 8;
    }
    AddUnavailableText(QRect(14, 340, w - 28, 44));
    QObject::connect(Button(1631), &QAbstractButton::clicked, this, [this] { Move(-1); });
    QObject::connect(Button(1632), &QAbstractButton::clicked, this, [this] { Move(1); });
    QObject::connect(Button(1069), &QAbstractButton::clicked, this, &WifiInterfacesPage::OnNew);
    QObject::connect(Button(1068), &QAbstractButton::clicked, this, &WifiInterfacesPage::OnModify);
    QObject::connect(Button(1075), &QAbstractButton::clicked, this, &WifiInterfacesPage::OnDelete);
    // The core keeps the selection as a position in its rows, -1 for none, and decides from it
    // which buttons are usable; the list merely reports it.
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto rows = list_->selectedItems();
        profiles_.Select(rows.isEmpty() ? -1 : static_cast<int>(SkinListCtrl::ItemData(rows.front())));
        UpdateButtons();
    });
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnModify(); });
    QObject::connect(interfaces_, &QComboBox::activated, this, &WifiInterfacesPage::ChooseInterface);
    Listen();
}

// Finds the button by its object name, so it works once the constructor's loop has made them.
// Callers use the result unchecked: the id must be one from that table.
SkinButton* WifiInterfacesPage::Button(int id) const { return findChild<SkinButton*>(ControlName(id)); }

void WifiInterfacesPage::OnWifiNotify(unsigned wParam, long lParam) {
    if (OnRefusalNotify(wParam, lParam))
        return;
    const int code = static_cast<int>(wParam & 0xFF);
    // A notification with the interfaces bit refreshes the interface box alone, whatever other
    // bits it carries. A change of the networks redraws the profiles because their icons depend on
    // a quality value.
    if (code & CONN_NOTIFY_INTERFACES)
        RefreshInterfaces();
    else if (code & (CONN_NOTIFY_STATE | CONN_NOTIFY_PROFILES | CONN_NOTIFY_NETWORKS))
        RefreshProfiles();
    ShowUnavailable();
}

// Rebuilds the box and selects the interface named in the configuration. If that one is not
// present the first is chosen, and ChooseInterface then stores it in place of the old one. With no
// interfaces the configuration stays as it is.
void WifiInterfacesPage::RefreshInterfaces() {
    const QSignalBlocker block(interfaces_);
    interfaces_->clear();
    interfaceItems_ = backend_->Interfaces();
    if (!interfaceItems_.empty()) {
        // A missing or malformed entry gives a null GUID, which the isNull test below keeps from
        // matching an interface.
        const WLAN_GUID saved(ReadProfileValue("WiFi", "IF", config_).value_or(QString()).left(48));
        int selected = -1;
        for (size_t i = 0; i < interfaceItems_.size(); ++i) {
            interfaces_->addItem(interfaceItems_[i].name);
            if (!saved.isNull() && interfaceItems_[i].guid == saved && selected < 0) {
                selected = static_cast<int>(i);
                interfaces_->setCurrentIndex(selected);
                backend_->SelectInterface(saved);
            }
        }
        if (selected < 0)
            ChooseInterface(0);
    }
    Button(1069)->setEnabled(backend_->State() >= 1);
}

// Serves the user's pick and the fallback of RefreshInterfaces. The box is filled in the order of
// interfaceItems_, so one index fits both; -1 and stale indexes are ignored.
void WifiInterfacesPage::ChooseInterface(int index) {
    if (index < 0 || index >= static_cast<int>(interfaceItems_.size()))
        return;
    interfaces_->setCurrentIndex(index);
    const WLAN_GUID guid = interfaceItems_[index].guid;
    // The GUID's plain string form, without braces.
    WritePrivateProfileString("WiFi", "IF", guid.toString(QUuid::WithoutBraces), config_);
    backend_->SelectInterface(guid);
}

void WifiInterfacesPage::RefreshProfiles() {
    profiles_.Refresh();
    ShowProfiles();
}

// The rows stand in the manager's order; items carry their profile's
// position in it.
void WifiInterfacesPage::ShowProfiles() {
    // Clearing the list and setting its current item would emit itemSelectionChanged, whose
    // handler would set the core's selection to -1 before the loop below compares with it.
    const QSignalBlocker block(list_);
    list_->clear();
    const auto& rows = profiles_.Rows();
    QTreeWidgetItem* selected = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const WlanProfileEntry& p = rows[i].profile;
        QTreeWidgetItem* item = list_->AddRow(
            {p.profileName, WlanModeText(p.mode), WlanAuthText(static_cast<int>(p.authAlgorithm))}, i);
        item->setIcon(0, icons_.Icon(icons_.ProfileImage(p, rows[i].quality)));
        if (static_cast<int>(i) == profiles_.Selected())
            selected = item;
    }
    if (selected != nullptr) {
        list_->setCurrentItem(selected);
        list_->scrollToItem(selected);
    }
    // The blocked signal did not reach its handler, so the buttons are updated here.
    UpdateButtons();
    Button(1069)->setEnabled(backend_->State() > 0);
}

// New is not set here, as it depends on the backend's state and not on the selection.
void WifiInterfacesPage::UpdateButtons() {
    const WifiProfileButtons b = profiles_.Buttons();
    Button(1631)->setEnabled(b.up);
    Button(1632)->setEnabled(b.down);
    Button(1068)->setEnabled(b.modify);
    Button(1075)->setEnabled(b.remove);
}

// The distance is -1 for up and 1 for down. With the page's own backend the list is redrawn when
// the manager's notification comes.
void WifiInterfacesPage::Move(int distance) {
    if (profiles_.Move(distance) && ownBackend_ == nullptr)
        RefreshProfiles();  // no manager to report the new order
    // A change that is not taken gets its text at once in WifiChangeOutcomes::Asked, so it can be
    // said without waiting for a notification.
    SayOutcomes();
}

void WifiInterfacesPage::OnNew() { RunProfileDialog(WifiProfileCore(*backend_)); }

// The pointer refers into the core's rows. The profile is copied into the WifiProfileCore before
// the dialog runs, so a refresh during the dialog does not disturb it.
void WifiInterfacesPage::OnModify() {
    const WlanProfileEntry* p = profiles_.SelectedProfile();
    if (p == nullptr)
        return;
    RunProfileDialog(WifiProfileCore(*backend_, *p));
}

void WifiInterfacesPage::OnDelete() {
    const WlanProfileEntry* p = profiles_.SelectedProfile();
    if (p == nullptr)
        return;
    // Copied before asking: a notification handled while the question is open can rebuild the rows
    // that p points into.
    const QString name = p->profileName;
    if (AskDelete(this, name))
        profiles_.Remove(name);
    SayOutcomes();
}

}  // namespace twl::conn
