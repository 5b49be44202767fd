/*
 * Holds the one installed host and passes requests from the interface up to it. Getters answer
 * null and actions do nothing while there is none. Page messages first look up the page by dialog
 * id, then go to its message window.
 */
#include "app/ui/ui_host.h"

#include "app/ui/skin_dialog.h"

namespace twl {

namespace {
// Not owned: the host must be uninstalled before it is destroyed, since each call here goes
// through this pointer.
UiHost* g_host = nullptr;
}

UiHost* InstallUiHost(UiHost* host) {
    UiHost* previous = g_host;
    g_host = host;
    return previous;
}

UiHost* GetUiHost() { return g_host; }

CTwlDoc* GetActiveDoc() { return g_host ? g_host->ActiveDoc() : nullptr; }

CBrenvik* GetActiveAgent() { return g_host ? g_host->ActiveAgent() : nullptr; }

SkinDialog* GetPageByDialogId(int dialogId) {
    switch (dialogId) {
    case kDlgMainPage:
    case kDlgConnectionPage:
    case kDlgSettingsPage:
    case kDlgMessagePage:
    case kDlgPhonebookPage:
    case kDlgCallHistoryPage:
    case kDlgPhonePanel:
        return g_host ? g_host->PageForDialogId(dialogId) : nullptr;
    default:
        return nullptr;
    }
}

bool PostToPage(int dialogId, UINT msg, WPARAM wParam, LPARAM lParam) {
    const SkinDialog* page = GetPageByDialogId(dialogId);
    // False also when PostMessage itself fails, so the caller can tell from the result alone
    // whether a payload was handed over.
    return page && page->MessageWindow() && PostMessage(page->MessageWindow(), msg, wParam, lParam);
}

LRESULT SendToPage(int dialogId, UINT msg, WPARAM wParam, LPARAM lParam) {
    const SkinDialog* page = GetPageByDialogId(dialogId);
    // A page may answer 0 itself, so 0 does not prove that it is missing.
    return page && page->MessageWindow() ? SendMessage(page->MessageWindow(), msg, wParam, lParam) : 0;
}

void SendPageCommand(int command) {
    // WM_COMMAND of the page commands (273); the number lives with the
    // application's private messages, above this module.
    constexpr UINT kWmCommand = 273;
    if (g_host && g_host->ViewWindow())
        SendMessage(g_host->ViewWindow(), kWmCommand, static_cast<WPARAM>(command), 0);
}

QWidget* GetMainWindow() { return g_host ? g_host->MainWindow() : nullptr; }

FrameApi* GetFrame() { return g_host ? g_host->Frame() : nullptr; }

void SetMainStatusText(const QString& text) {
    if (g_host) g_host->SetStatusText(text);
}

}  // namespace twl
