#pragma once
// The base of the setting pages the settings page shows in its tabs, and of
// the pages whose buttons open one prompt at a time.

#include "app/ui/skin_dialog.h"
#include "pages/settings/general_core.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_dialogs.h"

#include <QPointer>

#include <memory>

namespace twl {
namespace settings {
class SettingsPage;

// The page area the frame gives a page beside the phone panel (830 x 550
// less the 240-pixel panel, the menu bar, the page toolbar and the status
// bar: 590 x 448 with the desktop's fonts, two pixels of it spare), and the
// room a setting page has in it, right of the category list and below the
// tabs.
inline constexpr QSize kFramePageArea(590, 446);
inline constexpr QSize kSettingPageSize(404, 401);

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

}  // namespace settings
}  // namespace twl
