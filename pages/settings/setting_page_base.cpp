/*
 * Links a setting page to its agent channel and to the settings page around it, and runs the pages
 * that open one prompt at a time. System-state reports pass through the gate, which switches the
 * page's controls. Opening a prompt disables both the page and the settings page, and closing it
 * gives the input back.
 */
#include "pages/settings/setting_page_base.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/settings_page.h"

namespace twl::settings {

SettingPageBase::SettingPageBase(int dialogId, QWidget* parent) : SkinDialog(dialogId, parent) {
    SetDesignSize(kSettingPageSize);
}

void SettingPageBase::ConnectAgent(bool systemState) {
    agent_ = MakeSettingsAgent([this](unsigned id, int code, const CResponse* r) { OnReply(id, code, r); },
                               [this](int id, const CUrcValue* v) { OnReport(id, v); });
    if (systemState) agent_->RegisterURC(URC_SYSSTATE);
}

SettingsPage* SettingPageBase::Container() const {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* page = qobject_cast<SettingsPage*>(w)) return page;
    }
    return nullptr;
}

void SettingPageBase::EnableSettingsPage(bool enable) {
    if (SettingsPage* page = Container()) page->EnableInput(enable);
}

// A null value or a value of another type counts as SYS_NODEV, because the dynamic_cast then gives
// null.
int SettingPageBase::SysStateOf(const CUrcValue* value) {
    auto* v = dynamic_cast<const CUrcSysState*>(value);
    return v != nullptr ? static_cast<int>(v->m_value.first) : static_cast<int>(SYS_NODEV);
}

PromptPageBase::PromptPageBase(int dialogId, QWidget* parent) : SettingPageBase(dialogId, parent) {}

// The QPointer is null once the prompt is gone, so nothing is deleted twice.
PromptPageBase::~PromptPageBase() { delete prompt_.data(); }

void PromptPageBase::ConnectButtons(std::initializer_list<int> ids) {
    for (int id : ids) {
        connect(findChild<SkinButton*>(ControlName(id)), &QAbstractButton::clicked, this,
                [this, id] { PressButton(id); });
    }
}

PromptDialogBase::Closed PromptPageBase::Closer() {
    return [this](int) { ClosePrompt(); };
}

// The page now owns the prompt, and prompt_ holds just one, so none may be open already.
void PromptPageBase::Open(PromptDialogBase* prompt) {
    prompt_ = prompt;
    PlaceOverActiveView(prompt, 0);
    prompt->show();
    Enable(false);
    EnableSettingsPage(false);
}

void PromptPageBase::ClosePrompt() {
    // The prompt may be in its own closing handler: it goes once that returns.
    if (prompt_ != nullptr) prompt_->deleteLater();
    // Cleared at once, since the deletion comes later and the old prompt must no longer count as
    // open.
    prompt_ = nullptr;
    // The network may have gone while the prompt was open, so the gate decides, not the closing.
    Enable(gate_.Ready());
    EnableSettingsPage(true);
}

void PromptPageBase::Activate(bool show) {
    if (prompt_ != nullptr) prompt_->setVisible(show);
}

void PromptPageBase::OnReport(int reportId, const CUrcValue* value) {
    if (reportId != URC_SYSSTATE) return;
    switch (gate_.OnSysState(SysStateOf(value))) {
    case NetReadyGate::Change::Lost:
        // ClosePrompt also enables the settings page again, which would otherwise stay disabled
        // after the prompt is gone.
        if (prompt_ != nullptr) ClosePrompt();
        Enable(false);
        break;
    case NetReadyGate::Change::Ready: Enable(true); break;
    default: break;
    }
}

}  // namespace twl::settings
