#pragma once
// The setting pages that the settings page shows in its tabs: General,
// call forwarding and barring, call cost and waiting, network selection,
// SMS, cell broadcast (with its editable channel list) and ETWS. Each is a
// thin window over its core; the agent's replies and reports reach it
// through its own agent channel.

#include "app/ui/skin_dialog.h"
#include "app/ui/skin_list.h"
#include "pages/settings/broadcast_core.h"
#include "pages/settings/general_core.h"
#include "pages/settings/network_core.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_dialogs.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <QPointer>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace twl {
class SkinButton;

namespace settings {
class SettingsPage;

// A setting page: told by the settings page when it is shown or hidden.
class SettingPageBase : public SkinDialog {
    Q_OBJECT
public:
    SettingPageBase(int dialogId, QWidget* parent);
    // The activation of the settings page (show true for shown).
    virtual void Activate(bool show) { (void)show; }
    // The agent's replies and reports.
    virtual void OnReply(unsigned id, int code, const CResponse* resp) { (void)id, (void)code, (void)resp; }
    virtual void OnReport(int reportId, const CUrcValue* value) { (void)reportId, (void)value; }
    SettingsAgent* Agent() const { return agent_.get(); }

protected:
    // Creates the agent channel and registers for the system-state report.
    void ConnectAgent(bool systemState);
    // Enables the settings page's own controls again, or disables them while
    // a popup of this page takes the input.
    void EnableSettingsPage(bool enable);
    static int SysStateOf(const CUrcValue* value);
    // The settings page holding this page; null outside one.
    SettingsPage* Container() const;
    std::unique_ptr<SettingsAgent> agent_;
};

class GeneralSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit GeneralSettingsPage(QWidget* parent);
    ~GeneralSettingsPage() override;
    bool IsSimLockEnabled() const { return core_->IsSimLockEnabled(); }
    void Activate(bool show) override;
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;
    // Opens the security dialog in a mode (0 lock, 1 PIN, 2 PIN2).
    void OpenSecurity(int mode);
    // The cost page's command: 1 opens the PIN2 change; otherwise the
    // security dialog is shown or hidden with the page.
    void PageCommand(int command, bool show);
    SecurityDlg* Security() const { return security_; }
    const GeneralCore& Core() const { return *core_; }

private:
    void EnableSecurityOwner(bool enable);
    void SyncButtons();
    void OnSecurityClosed(bool simLock);
    std::unique_ptr<GeneralCore> core_;
    SkinButton* lock_;
    SkinButton* changePin_;
    SkinButton* changePin2_;
    QCheckBox* autoDisconn_;
    QCheckBox* miniToTray_;
    QPointer<SecurityDlg> security_;
};

// A page whose buttons open one prompt at a time and work only while the
// network is ready; losing the network closes the open prompt.
class PromptPageBase : public SettingPageBase {
    Q_OBJECT
public:
    PromptPageBase(int dialogId, QWidget* parent);
    ~PromptPageBase() override;
    void Activate(bool show) override;
    void OnReport(int reportId, const CUrcValue* value) override;
    PromptDialogBase* OpenPrompt() const { return prompt_; }
    virtual void PressButton(int controlId) = 0;

protected:
    virtual void Enable(bool enable) = 0;
    // Shows the prompt over the settings page and holds the page's input.
    void Open(PromptDialogBase* prompt);
    void ClosePrompt();
    // The prompt's closing callback.
    PromptDialogBase::Closed Closer();
    // Connects each button to PressButton with its id.
    void ConnectButtons(std::initializer_list<int> ids);
    bool Ready() const { return gate_.Ready(); }

private:
    NetReadyGate gate_;
    QPointer<PromptDialogBase> prompt_;
};

class ForwardBarringPage final : public PromptPageBase {
    Q_OBJECT
public:
    explicit ForwardBarringPage(QWidget* parent);
    void PressButton(int controlId) override;

private:
    void Enable(bool enable) override;
    int reason_ = -1;
    int facility_ = -1;
};

class CostWaitingPage final : public PromptPageBase {
    Q_OBJECT
public:
    explicit CostWaitingPage(QWidget* parent);
    void Activate(bool show) override;
    void PressButton(int controlId) override;

private:
    void Enable(bool enable) override;
    int cost_ = -1;
};

class NetworkSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit NetworkSettingsPage(QWidget* parent);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;
    ~NetworkSettingsPage() override;
    const NetworkCore& Core() const { return *core_; }
    // The loop whose clock limits the search's wait (default: the
    // document's); before the first search.
    void SetLoop(MessageLoop* loop) { loop_ = loop; }
    QWidget* WaitWindow() const { return wait_; }

private:
    void Sync();
    void RunWait(bool queued);
    void StopWaitTimer();
    std::unique_ptr<NetworkCore> core_;
    QComboBox* types_;
    SkinListCtrl* list_;
    QRadioButton* auto_;
    QRadioButton* manual_;
    SkinButton* register_;
    SkinButton* refresh_;
    QLabel* current_;
    QWidget* wait_ = nullptr;
    MessageLoop* loop_ = nullptr;
    HWND timerWindow_ = nullptr;
};

// The channel list with in-place editing of its cells.
class EditableListCtrl final : public SkinListCtrl {
    Q_OBJECT
public:
    EditableListCtrl(ChannelList& list, QWidget* parent);
    void Reload();
    // Opens the in-place edit over a cell; returns it.
    QLineEdit* EditSubItem(int row, int column);
    void SetRowHeight(int height) { rowHeight_ = height; }
    // The width the list needs to show every column title whole, whichever
    // column carries the sort mark, with room for a scroll bar.
    int NeededWidth() const;
    // Sizes each column to its title (the sorted one with room for the
    // mark), never below its designed width.
    void FitColumns();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int ColumnWidthFor(int column, int markedColumn) const;
    void EndEdit(bool cancelled);
    QTreeWidgetItem* ItemOfRow(int row) const;
    ChannelList& list_;
    QPointer<QLineEdit> edit_;
    int editRow_ = -1;
    int editColumn_ = -1;
    int rowHeight_ = 0;
};

class BroadcastSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit BroadcastSettingsPage(QWidget* parent);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;
    void AddChannel(const QString& number);
    void AddChannels(const QStringList& numbers);
    void Set();
    BroadcastCore& Core() { return *core_; }
    EditableListCtrl* List() const { return channels_; }
    QListWidget* Languages() const { return languages_; }

private:
    void Sync();
    std::unique_ptr<BroadcastCore> core_;
    QRadioButton* on_;
    QRadioButton* off_;
    QListWidget* languages_;
    EditableListCtrl* channels_;
};

class EtwsSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit EtwsSettingsPage(QWidget* parent);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;

private:
    void Sync();
    std::unique_ptr<EtwsCore> core_;
    QRadioButton* buttons_[4];
};

class SmsSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit SmsSettingsPage(QWidget* parent, QString iniPath = QString());
    void Ok();
    QLineEdit* Centre() const { return centre_; }
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;

private:
    QString ini_;
    bool asked_ = false;  // the modem's centre was asked for since the SIM became ready
    QLineEdit* centre_;
    QComboBox* validity_;
    QCheckBox* delivery_;
    QCheckBox* reply_;
    QCheckBox* saveSent_;
};

}  // namespace settings
}  // namespace twl
