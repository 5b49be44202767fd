#pragma once
// The program's only top-level window: menus, page toolbar, view, skinned
// status bar and tray icon. It reacts to device changes, suspend and resume,
// the agent's network-type report and the connection notifications, runs the
// exit procedure on close, and plays alerts.

#include "app/document.h"
#include "app/frame_core.h"
#include "app/sleep_monitor.h"
#include "app/ui/skin.h"
#include "app/ui/ui_host.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class CTWLView;
class ExitGuardApi;
class MainToolBar;
class QSocketNotifier;
class DevChangeMonitor;
class SkinStatusBar;

class TrayIcon;
class WaitDialog;

// The frame's window class name: the instance mutex and the activation
// channel of a second start are named after it.
inline constexpr char kFrameClassName[] = "#QRV-TWL-FRAME-CLASS#";

struct FrameOptions {
    std::unique_ptr<SleepMonitor> sleep;  // null: logind
    bool watchDevices = true;             // follow udev device changes
    int exitConnWaitMs = 30000;           // how long the exit waits for a connection to go down
    std::function<void()> onClosed;       // after the exit procedure closed the frame
    // true once the exit is under way (no question is left to ask, or a save
    // the user's answer asked for runs before it); false when it then stops
    // short of the end (that save failed, a later question was cancelled).
    std::function<void(bool)> onExitUnderWay;
    // Whether the desktop has a notification area; null: ask Qt.
    std::function<bool()> trayAvailable;
    // The first paint's skin bitmaps, already rendering (StartImagesAhead);
    // null: the frame starts them.
    std::unique_ptr<twl::SkinPrefetch> imagesAhead;
};

class CMainFrame final : public QMainWindow,
                         public FrameOutput,
                         public DocFrame,
                         public twl::UiHost,
                         public twl::FrameApi {
public:
    CMainFrame(twl::CTwlDoc& doc, twl::MessageLoop& loop, FrameOptions options = {});
    ~CMainFrame() override;

    // Starts rendering, on worker threads, the skin bitmaps that the first
    // paint shows with the page of firstPage (a page command) first, so that
    // a caller with work to do before the frame can start them sooner. The
    // other pages' bitmaps follow the first paint.
    static std::unique_ptr<twl::SkinPrefetch> StartImagesAhead(int firstPage);

    // After the document started: the view's initial update.
    void OnInitialUpdate();
    // The start-up around the first paint, for a document that has begun
    // (BeginDocument): now the pages the first paint shows; after the
    // frame's first paint, one event-loop pass each, the menus' skins and
    // the other pages, then rest (the document's FinishDocument and what
    // follows it), then the view's report registrations. Without a paint within
    // kStartupFallbackMs of this call (a window not shown), the same then.
    void BeginInitialUpdate(std::function<void()> rest);
    static constexpr int kStartupFallbackMs = 3000;
    // Runs what is left of the start-up at once (an exit, a second start's
    // activation before it ended), and the document's notices of the joined
    // load still waiting. Only those when it completed or runs.
    void FinishStartup();
    bool StartupComplete() const { return startup_ == Startup::kDone; }
    // Each time the event queue runs empty: the view's idle work, and the
    // tray tooltip brought up to date with the counts the pages keep.
    void OnIdle();

    FrameCore& Core() { return core_; }
    CTWLView& View() { return *view_; }
    SkinStatusBar& StatusBar() { return *status_; }
    MainToolBar& ToolBar() { return *toolbar_; }
    TrayIcon& Tray() { return *tray_; }
    twl::CTwlDoc& Doc() { return doc_; }
    WaitDialog* ExitDialog() const { return exitDlg_; }
    WaitDialog* SuspendDialog() const { return suspendDlg_; }

    // FrameApi: the entries the pages call.
    void SetUnreadMessages(int count) override { core_.Tray().unreadMsgs = count; }
    void SetMissedCalls(int count) override { core_.Tray().missedCalls = count; }
    void ShowImeiState(bool valid) override { core_.ShowImeiState(valid); }
    void ShowSmsPaneIcon(bool on) override { core_.ShowSmsPaneIcon(on); }
    void ShowSpeechVolume(int volume) override { core_.ShowSpeechVolume(volume); }
    bool UpdateTrayIcon(int iconId) override { return core_.UpdateTrayIcon(iconId); }
    void StartAlert(int kind) override;
    void StopAlert() override;
    // Records the phone panel's listed calls in the call history (the
    // callback of the agent's close and suspend).
    void SaveCallsCallback();

    // The system's notifications.
    void OnDeviceChange(unsigned event);
    void OnPowerBroadcast(unsigned event);
    // Menu, toolbar and tray commands.
    void OnCommand(int id) override;
    // The end of the program asked for from outside (a signal, the end of
    // the desktop session, a shutdown): the exit procedure as File > Exit
    // runs it, without asking (connections are taken down). Nothing when the
    // exit already runs or ran.
    void RequestExit(const char* why);
    bool Closed() const { return closed_; }

    // DocFrame
    twl::HWND FrameHwnd() const override { return hwnd_; }
    void ShowAndActivate() override;
    void RegisterForReports(twl::CTwlDoc& doc) override;

    // UiHost: how the pages reach the document, the agent and each other.
    twl::CTwlDoc* ActiveDoc() override { return &doc_; }
    CBrenvik* ActiveAgent() override { return &doc_.GetAgent(); }
    twl::SkinDialog* PageForDialogId(int dialogId) override;
    QWidget* MainWindow() override { return this; }
    void SetStatusText(const QString& text) override;
    twl::HWND ViewWindow() override;
    twl::FrameApi* Frame() override { return this; }
    bool ExitRuns() override { return userExitAsks_ || closing_ || closed_ || exitSaveRuns_; }

    // FrameOutput
    void PaneChanged(int pane) override;
    bool ShowTrayIcon(int iconId, const QString& tip) override;
    void NotifySignal(int type, int level) override;
    void PostWaitConnDown(int wParam) override;
    void ReattachTray() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildMenus();
    // The menu bar's menus skinned (once).
    void SkinMenus();
    // What the first paint does not show, once: the window icon and the
    // session's sleep and shutdown watch (logind answers on the system bus).
    void AttachToSession();
    twl::LRESULT WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l);
    void FlashStep();
    void OnSuspendDone(twl::LPARAM response);
    bool RunExitProcedure(bool forced);
    // The user's exit: the pages ask about what was typed in their open
    // popups. False when the exit is not to start now (cancelled, or a save
    // runs that closes the frame again when it is done).
    bool TypedTextLetsExitGoOn();
    void OnExitSaveDone(bool goOn);
    // Tells onExitUnderWay when the state changes.
    void SetExitUnderWay(bool underWay);
    // The exit starts: the pages keep on the PC side what is still typed
    // (nothing once the user answered their questions) or comes back later.
    void KeepTypedText();
    // What is asked about typed text: the open popups that registered, then
    // the pages.
    std::vector<ExitGuardApi*> TypedTextGuards();
    bool GuardStillThere(ExitGuardApi* guard);
    void ConnectTrayMenu();
    void StartupStep();
    void CompleteStartup();
    void ShowHelp();
    void ShowAbout();

    // First, so that the start-up's images render while the rest is built.
    std::unique_ptr<twl::SkinPrefetch> skinAhead_;
    twl::CTwlDoc& doc_;
    twl::MessageLoop& loop_;
    FrameOptions options_;
    FrameCore core_;
    twl::HWND hwnd_ = nullptr;
    MainToolBar* toolbar_ = nullptr;
    CTWLView* view_ = nullptr;
    SkinStatusBar* status_ = nullptr;
    TrayIcon* tray_ = nullptr;
    std::unique_ptr<SleepMonitor> sleep_;
    std::unique_ptr<DevChangeMonitor> devMonitor_;
    QSocketNotifier* devNotifier_ = nullptr;
    WaitDialog* exitDlg_ = nullptr;
    WaitDialog* suspendDlg_ = nullptr;
    bool closing_ = false;
    bool closed_ = false;
    bool forcedExit_ = false;
    // The user's exit runs its questions (before it starts its work).
    bool userExitAsks_ = false;
    // A save the user's exit asked for is running.
    bool exitSaveRuns_ = false;
    bool exitUnderWay_ = false;
    bool ready_ = false;
    enum class Startup { kNone, kPending, kFinishing, kDone };
    Startup startup_ = Startup::kNone;
    bool painted_ = false;
    bool menusSkinned_ = false;
    bool restImagesAhead_ = false;
    std::function<void()> startupRest_;
    bool blink_ = false;
    int ringing_ = -1;
    int flashCount_ = 0;
};
