#include "app/ui/ui_host.h"

namespace twl {

namespace {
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

QWidget* GetMainWindow() { return g_host ? g_host->MainWindow() : nullptr; }

void SetMainStatusText(const QString& text) {
    if (g_host) g_host->SetStatusText(text);
}

}  // namespace twl
