#pragma once
// The way from any window of the skinned interface up to the application:
// the active document, its modem agent, the view's pages, the main window and
// its status bar. These live above this module, so the application installs
// a UiHost at start-up and the kit reaches them only through it.

#include "platform/msg_window.h"

class CBrenvik;
class QString;
class QWidget;

namespace twl {

class CTwlDoc;  // the application's document; defined by the application
class SkinDialog;

// The main window's entries the pages call.
class FrameApi {
public:
    virtual ~FrameApi() = default;
    // A menu, toolbar or tray command.
    virtual void OnCommand(int id) = 0;
    // The counts the tray's tooltip and icon follow.
    virtual void SetUnreadMessages(int count) = 0;
    virtual void SetMissedCalls(int count) = 0;
    virtual bool UpdateTrayIcon(int iconId) = 0;
    // Status panes.
    virtual void ShowImeiState(bool valid) = 0;
    virtual void ShowSmsPaneIcon(bool on) = 0;
    virtual void ShowSpeechVolume(int volume) = 0;
    // The alert of a call or message (sound and flashing), and its end.
    virtual void StartAlert(int kind) = 0;
    virtual void StopAlert() = 0;
};

class UiHost {
public:
    virtual ~UiHost() = default;
    virtual CTwlDoc* ActiveDoc() = 0;
    virtual CBrenvik* ActiveAgent() = 0;
    // The page object the active view holds for a page dialog id, or null.
    virtual SkinDialog* PageForDialogId(int dialogId) = 0;
    // The application's main window (null before it exists).
    virtual QWidget* MainWindow() = 0;
    // Sets pane 0 of the main frame's status bar.
    virtual void SetStatusText(const QString& text) = 0;
    // The view's message window, which takes the page commands
    // (WM_COMMAND 32771-32776); null when there is no view.
    virtual HWND ViewWindow() { return nullptr; }
    // The main window's entries; null when there is no main window.
    virtual FrameApi* Frame() { return nullptr; }
    // Whether the program's exit asks its questions, waits or runs.
    virtual bool ExitRuns() { return false; }
};

// Installs the host (not owned; null removes it). Returns the previous one.
UiHost* InstallUiHost(UiHost* host);
UiHost* GetUiHost();

// Null while no host is installed.
CTwlDoc* GetActiveDoc();
CBrenvik* GetActiveAgent();

// Page dialog ids of the view and the phone panel.
inline constexpr int kDlgMainPage = 130;
inline constexpr int kDlgConnectionPage = 131;
inline constexpr int kDlgSettingsPage = 132;
inline constexpr int kDlgMessagePage = 133;
inline constexpr int kDlgPhonebookPage = 134;
inline constexpr int kDlgCallHistoryPage = 135;
inline constexpr int kDlgPhonePanel = 140;

// The page for one of the ids above; null for any other id (136-139 too) and
// while no host is installed.
SkinDialog* GetPageByDialogId(int dialogId);

// Private messages to a page (GetPageByDialogId, then its MessageWindow).
// PostToPage is false and SendToPage returns 0 when the page or its window
// does not exist; a posted payload then stays the caller's.
bool PostToPage(int dialogId, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendToPage(int dialogId, UINT msg, WPARAM wParam, LPARAM lParam);

// Switches the view to the page of a command (32771-32776): sends it
// WM_COMMAND. Nothing without a view.
void SendPageCommand(int command);

// The main window and its status pane through the host (null / nothing
// without one).
QWidget* GetMainWindow();
void SetMainStatusText(const QString& text);
// The main window's entries through the host (null without one).
FrameApi* GetFrame();

}  // namespace twl
