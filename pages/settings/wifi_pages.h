#pragma once
// The Wi-Fi profile dialog, the Wi-Fi hotspots page and the Wi-Fi
// interfaces and profiles page. They read and change the Wi-Fi manager
// through a WifiProfileBackend and follow its notifications (message 4745).

#include "pages/settings/profile_exit_dialog.h"
#include "pages/settings/profile_list_core.h"
#include "pages/settings/setting_page_base.h"
#include "pages/settings/wifi_icons.h"
#include "pages/settings/wifi_profile_core.h"
#include "platform/msg_window.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace twl {
class MessageLoop;
class SkinButton;
class SkinListCtrl;

namespace conn {

inline constexpr unsigned kMsgWifiPageState = 4745;

// While it is open, the program's exit asks it about what was typed.
class WifiProfileDlg final : public ProfileExitDialog {
public:
    // Takes the core (made by one of its constructors).
    WifiProfileDlg(WifiProfileCore core, QWidget* parent);
    void accept() override;
    const WifiProfileCore& Core() const { return core_; }
    QComboBox* Ssid() const { return ssid_; }
    QComboBox* Authentication() const { return auth_; }
    QComboBox* Encryption() const { return cipher_; }
    QLineEdit* Key() const { return key_; }
    QCheckBox* AutoConnect() const { return auto_; }
    QCheckBox* SwitchBetter() const { return better_; }
    SkinButton* OkButton() const { return ok_; }

private:
    uint32_t SelectedAuth() const;
    uint32_t SelectedCipher() const;
    void FillEncryption(uint32_t auth, uint32_t cipher);
    void UpdateKey();
    WifiProfileForm Form() const;
    bool HoldsChanges() const override { return !(Form() == opened_); }
    bool AddsProfile() const override { return core_.AddsProfile(); }
    QString ProfileName() const override;
    Kept KeepAsOk() override;

    WifiProfileCore core_;
    // What the controls held when the dialog opened.
    WifiProfileForm opened_;
    QComboBox* ssid_;
    QComboBox* auth_;
    QComboBox* cipher_;
    QLineEdit* key_;
    QCheckBox* auto_;
    QCheckBox* better_;
    QCheckBox* hidden_;
    SkinButton* ok_;
};

// Where a Wi-Fi page finds the Wi-Fi manager and hears its notifications:
// the program's connection manager and the document's loop unless given.
struct WifiPageSource {
    CConnMgr* mgr = nullptr;
    MessageLoop* loop = nullptr;
};

// Base of the two Wi-Fi pages: the backend, the icon reference and the
// manager's notifications. A page given a backend follows no manager.
class WifiPageBase : public settings::SettingPageBase {
public:
    WifiPageBase(int dialogId, QWidget* parent, WifiProfileBackend* backend, WifiPageSource source = {});
    ~WifiPageBase() override;
    virtual void OnWifiNotify(unsigned wParam, long lParam) = 0;
    WifiProfileBackend& Backend() { return *backend_; }

protected:
    // What this page says of the profile changes it asked for.
    virtual WifiChangeOutcomes& Outcomes() = 0;
    // A refused profile change (CONN_NOTIFY_PROFILE_REFUSED) this page
    // asked for is said; true when the notification was one.
    bool OnRefusalNotify(unsigned wParam, long lParam);
    // Runs the Wi-Fi profile dialog; a save it makes is this page's.
    void RunProfileDialog(WifiProfileCore core);
    // Says what Outcomes holds now (later: queued, outside a notification).
    void SayOutcomes();
    void SayOutcomesLater();
    void Listen();
    // Below the list: why Wi-Fi cannot be used, shown only then.
    void AddUnavailableText(const QRect& where);
    void ShowUnavailable();
    void showEvent(QShowEvent* event) override;
    WifiPageSource source_;
    std::unique_ptr<WifiProfileBackend> ownBackend_;
    WifiProfileBackend* backend_;
    WlanIconList icons_;
    HWND listener_ = nullptr;
    QLabel* unavailable_ = nullptr;
};

class WifiHotspotsPage final : public WifiPageBase {
public:
    explicit WifiHotspotsPage(QWidget* parent, WifiProfileBackend* backend = nullptr, WifiPageSource source = {});
    void OnWifiNotify(unsigned wParam, long lParam) override;
    void OnRefresh();
    void OnProperties();
    SkinListCtrl* List() const { return list_; }
    SkinButton* RefreshButton() const { return refresh_; }
    SkinButton* PropertiesButton() const { return properties_; }
    // The wait dialog of a running refresh (tests).
    QDialog* Waiting() const { return waiting_; }

private:
    WifiChangeOutcomes& Outcomes() override { return outcomes_; }
    void Fill();
    WifiChangeOutcomes outcomes_{*backend_};
    std::vector<WlanNetworkEntry> networks_;
    SkinListCtrl* list_;
    SkinButton* refresh_;
    SkinButton* properties_;
    QPointer<QDialog> waiting_;
    int lastState_ = 0;
};

class WifiInterfacesPage final : public WifiPageBase {
public:
    // configPath: config.ini ([WiFi] IF); empty: the program's.
    explicit WifiInterfacesPage(QWidget* parent, WifiProfileBackend* backend = nullptr, QString configPath = {},
                                WifiPageSource source = {});
    void OnWifiNotify(unsigned wParam, long lParam) override;
    void RefreshInterfaces();
    void RefreshProfiles();
    void ChooseInterface(int index);
    void Move(int distance);
    void OnNew();
    void OnModify();
    void OnDelete();
    QComboBox* InterfaceBox() const { return interfaces_; }
    SkinListCtrl* List() const { return list_; }
    SkinButton* Button(int id) const;

private:
    WifiChangeOutcomes& Outcomes() override { return profiles_.Outcomes(); }
    void ShowProfiles();
    void UpdateButtons();
    QString config_;
    std::vector<WlanInterfaceItem> interfaceItems_;
    WifiProfileListCore profiles_;
    QComboBox* interfaces_;
    SkinListCtrl* list_;
};

}  // namespace conn
}  // namespace twl
