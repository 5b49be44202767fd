#include "app/main_frame.h"

#include "app/about_dialog.h"
#include "app/exit_task.h"
#include "app/frame_messages.h"
#include "app/main_toolbar.h"
#include "app/page_api.h"
#include "app/skin.h"
#include "app/sleep_monitor.h"
#include "app/startup_warmup.h"
#include "app/status_bar.h"
#include "app/tray_icon.h"
#include "app/view.h"
#include "app/wait_dialog.h"

#include "app/ui/skin.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_menu.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_services.h"

#include "app/core/core_services.h"

#include "managers/dev_change_monitor.h"
#include "managers/dev_roles.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/audio/sound_player.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QThread>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kFlashTimer = 101;
constexpr int kBlinkTimer = 102;
constexpr int kAlertPeriodMs = 500;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_HELP_FINDER = 57670;
constexpr int ID_APP_ABOUT = 57664;

// The skin bitmaps of the frame and its pages, in the order the start-up
// asks for them, with the page whose first showing needs them: kEveryStart
// for the frame, the phone panel and the status bar, which every first paint
// shows; kAfterFirstPaint for what none does. Those the first paint shows are
// rendered ahead on worker threads from the start-up's beginning, so the main
// thread mostly finds them ready; the others once the window has painted,
// for the pages built then, so that they do not take the processor from the
// first paint. keyFree: shown through an image list or a pixmap. An id
// missing here is rendered when asked for.
constexpr int kEveryStart = 0;
constexpr int kAfterFirstPaint = -1;
struct StartupImage {
    std::uint32_t id;
    bool keyFree;
    int page;  // a page command, kEveryStart or kAfterFirstPaint
    bool drawsText = false;
};
constexpr StartupImage kStartupImages[] = {
    {137, true, kEveryStart}, {138, true, kEveryStart}, {139, true, kEveryStart},     // page toolbar
    {480, true, kEveryStart},
    {484, false, kEveryStart}, {485, false, kEveryStart},                              // menu bar
    {470, false, kEveryStart}, {309, false, kEveryStart}, {481, true, kEveryStart},   // phone panel
    {426, true, kEveryStart}, {424, true, kEveryStart}, {425, true, kEveryStart},     // its buttons
    {419, true, kEveryStart}, {423, true, kEveryStart}, {421, true, kEveryStart},
    {422, true, kEveryStart}, {420, true, kEveryStart},
    {476, true, kEveryStart}, {477, true, kEveryStart}, {479, true, kEveryStart},     // sliders
    {478, true, kEveryStart},
    {319, false, kEveryStart}, {320, true, kEveryStart}, {482, false, kEveryStart},   // list headers
    {314, true, kEveryStart}, {330, true, kEveryStart}, {331, true, kEveryStart},     // call list
    {329, true, kEveryStart}, {328, true, kEveryStart},
    {494, true, ID_PAGE_CALL_HISTORY}, {493, true, ID_PAGE_CALL_HISTORY},               // call history
    {495, true, ID_PAGE_CALL_HISTORY}, {496, true, ID_PAGE_CALL_HISTORY},
    {492, true, ID_PAGE_CALL_HISTORY},
    {444, true, ID_PAGE_PHONEBOOK}, {446, true, ID_PAGE_PHONEBOOK},                   // phonebook
    {445, true, ID_PAGE_PHONEBOOK}, {447, true, ID_PAGE_PHONEBOOK},
    {435, true, ID_PAGE_PHONEBOOK},
    {413, true, ID_PAGE_PHONEBOOK}, {339, true, ID_PAGE_PHONEBOOK},                   // phonebook and messages
    {413, true, ID_PAGE_MESSAGE}, {339, true, ID_PAGE_MESSAGE},
    {315, true, ID_PAGE_MESSAGE}, {316, true, ID_PAGE_MESSAGE},                       // messages
    {317, true, ID_PAGE_MESSAGE}, {318, true, ID_PAGE_MESSAGE},
    {552, true, ID_PAGE_CONNECTION}, {552, true, ID_PAGE_SETTINGS},                   // connections
    {180, true, ID_PAGE_CONNECTION}, {177, true, ID_PAGE_CONNECTION},                 // bitmap buttons
    {179, true, ID_PAGE_CONNECTION}, {178, true, ID_PAGE_CONNECTION},
    {180, true, ID_PAGE_SETTINGS}, {177, true, ID_PAGE_SETTINGS},
    {179, true, ID_PAGE_SETTINGS}, {178, true, ID_PAGE_SETTINGS},
    {475, true, kEveryStart}, {412, true, kEveryStart}, {152, true, kEveryStart},     // status bar
    {406, true, kEveryStart}, {155, true, kEveryStart},
    // The keypad, the slowest (it draws text): its page of the main page's
    // sheet is not shown at first.
    {474, false, kAfterFirstPaint, true},
    {128, true, kAfterFirstPaint},                                                     // window and tray icon
    {464, true, kAfterFirstPaint},                                                     // call animation
};

// The bitmaps the first paint shows when firstPage is shown first, or
// (afterFirstPaint) all the others. An id listed twice is rendered once: the
// workers pass by what is kept or being rendered.
std::vector<twl::SkinPrefetch::Item> StartupImages(int firstPage, bool afterFirstPaint) {
    const int page = ClampPageCommand(firstPage);
    std::vector<twl::SkinPrefetch::Item> items;
    for (const StartupImage& image : kStartupImages) {
        const bool forFirstPaint = image.page == kEveryStart || image.page == page;
        if (forFirstPaint != afterFirstPaint) {
            items.push_back({image.id, image.keyFree, image.drawsText});
        }
    }
    return items;
}

// A few workers beside the main thread, fewer on a small machine.
int StartupImageThreads() { return std::clamp(QThread::idealThreadCount() - 1, 1, 3); }

// The status-bar prompt of a command: its string-table text before the line
// feed.
QString CommandPrompt(int id) {
    return twl::PromptPart(AppString(id));
}

}  // namespace

CMainFrame::CMainFrame(twl::CTwlDoc& doc, twl::MessageLoop& loop, FrameOptions options)
    : skinAhead_(options.imagesAhead ? std::move(options.imagesAhead)
                                     : StartImagesAhead(twl::CTwlDoc::StoredActivePage())),
      doc_(doc), loop_(loop), options_(std::move(options)), core_(*this) {
    setObjectName(QStringLiteral("main_frame"));
    setWindowTitle(AppString(34715));
    setFixedSize(830, 550);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowCloseButtonHint) &
                   ~Qt::WindowMaximizeButtonHint);
    hwnd_ = twl::CreateMessageWindow(loop_, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
        return WindowProc(h, m, w, l);
    });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new MainToolBar(central);
    std::vector<int> pageCommands;
    for (const PageMenuItem& item : kPageMenu) {
        pageCommands.push_back(item.command);
    }
    toolbar_->LoadButtons(pageCommands);
    toolbar_->SetImages(139, 137, 138, 139, 480);
    toolbar_->OnCommand([this](int id) { OnCommand(id); });
    view_ = new CTWLView(doc_, core_, *toolbar_, loop_, central);
    status_ = new SkinStatusBar(core_, central);
    layout->addWidget(toolbar_);
    layout->addWidget(view_, 1);
    layout->addWidget(status_);
    setCentralWidget(central);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(219, 234, 239));
    setPalette(pal);
    setAutoFillBackground(true);

    BuildMenus();
    tray_ = new TrayIcon(this, [this](int id) { OnCommand(id); });
    core_.Init();
    core_.SetPaneText(PANE_MESSAGE, AppString(57345));
    twl::InstallUiHost(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    // The end of the desktop session: what the session manager asks the
    // program to keep is everything it stores, so it ends as at File > Exit.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { RequestExit("the desktop session ends"); });
}

std::unique_ptr<twl::SkinPrefetch> CMainFrame::StartImagesAhead(int firstPage) {
    return std::make_unique<twl::SkinPrefetch>(twl::TheSkinCache(), StartupImages(firstPage, false),
                                               StartupImageThreads(), &StartupWarmup::WaitForFonts);
}

CMainFrame::~CMainFrame() {
    if (forcedExit_ && closing_) {
        twl::SetUnattendedExit(false);
    }
    if (twl::GetUiHost() == this) {
        twl::InstallUiHost(nullptr);
    }
    twl::DestroyWindow(hwnd_);
}

twl::SkinDialog* CMainFrame::PageForDialogId(int dialogId) {
    return view_->GetPageByDialogId(dialogId);
}

twl::HWND CMainFrame::ViewWindow() {
    return view_ ? view_->Hwnd() : nullptr;
}

void CMainFrame::SetStatusText(const QString& text) {
    core_.SetPaneText(PANE_MESSAGE, text);
}

void CMainFrame::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menu_128"));
    auto add = [this](QMenu* menu, int id, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QStringLiteral("cmd_%1").arg(id));
        action->setStatusTip(CommandPrompt(id));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add(file, ID_APP_EXIT, QStringLiteral("E&xit"));
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    for (const PageMenuItem& item : kPageMenu) {
        QAction* action = add(view, item.command, QString::fromLatin1(item.text));
        action->setCheckable(true);
    }
    connect(view, &QMenu::aboutToShow, this, [this, view] {
        for (QAction* action : view->actions()) {
            action->setChecked(action->objectName() == QStringLiteral("cmd_%1").arg(doc_.m_nActivePage));
        }
    });
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* topics = add(help, ID_HELP_FINDER, QStringLiteral("Help &Topics\tF1"));
    topics->setShortcut(QKeySequence(Qt::Key_F1));
    topics->setShortcutContext(Qt::ApplicationShortcut);
    add(help, ID_APP_ABOUT, QStringLiteral("&About Tarnwell..."));
    // The bar owner-drawn like the skinned menus; the menus themselves (with
    // only the check mark of the active page's item) are not shown by the
    // first paint: SkinMenus.
    twl::ConvertToSkinMenuBar(bar);
}

void CMainFrame::SkinMenus() {
    if (menusSkinned_) {
        return;
    }
    menusSkinned_ = true;
    for (QAction* action : menuBar()->actions()) {
        twl::ConvertToSkinMenu(action->menu(), false);
    }
}

void CMainFrame::AttachToSession() {
    if (sleep_) {
        return;
    }
    setWindowIcon(AppIcon(128));
    sleep_ = options_.sleep ? std::move(options_.sleep) : MakeLogindSleepMonitor();
    sleep_->OnPrepareForSleep([this](bool sleeping) { OnPowerBroadcast(sleeping ? 4 : 7); });
    sleep_->OnPrepareForShutdown([this] {
        RequestExit("the system shuts down");
        sleep_->ReleaseShutdownDelay();
    });
    // Before the document's device callback, which the start-up sets after
    // this: no change between the two is missed.
    if (options_.watchDevices) {
        devMonitor_ = std::make_unique<DevChangeMonitor>();
        if (devMonitor_->IsOpen()) {
            devNotifier_ = new QSocketNotifier(devMonitor_->Fd(), QSocketNotifier::Read, this);
            connect(devNotifier_, &QSocketNotifier::activated, this, [this] {
                if (devMonitor_->Drain() > 0) {
                    OnDeviceChange(0x0007);
                }
            });
        }
    }
}

void CMainFrame::OnInitialUpdate() {
    AttachToSession();
    SkinMenus();
    view_->OnInitialUpdate();
    ConnectTrayMenu();
    ready_ = true;
    startup_ = Startup::kDone;
}

void CMainFrame::ConnectTrayMenu() {
    if (tray_) {
        connect(tray_->Menu(), &QMenu::aboutToShow, this, [this] {
            for (QAction* action : tray_->Menu()->actions()) {
                const int id = action->objectName().mid(4).toInt();
                if (id >= ID_TRAY_PAGE_FIRST && id < ID_TRAY_PAGE_FIRST + kPageCount) {
                    action->setChecked(id - ID_TRAY_PAGE_FIRST + ID_PAGE_MAIN == doc_.m_nActivePage);
                }
            }
        });
    }
}

void CMainFrame::BeginInitialUpdate(std::function<void()> rest) {
    startupRest_ = std::move(rest);
    startup_ = Startup::kPending;
    view_->BuildFirstPages();
    ConnectTrayMenu();
    // Should no paint come (a window not shown, a display that never
    // exposes it), the start-up still completes.
    QTimer::singleShot(kStartupFallbackMs, this, [this] {
        if (!painted_) {
            painted_ = true;
            StartupStep();
        }
    });
}

void CMainFrame::StartupStep() {
    if (startup_ != Startup::kPending) {
        return;
    }
    if (!restImagesAhead_) {
        // The first paint's bitmaps are all rendered: the workers are done.
        restImagesAhead_ = true;
        skinAhead_ = std::make_unique<twl::SkinPrefetch>(twl::TheSkinCache(),
                                                         StartupImages(doc_.m_nActivePage, true),
                                                         StartupImageThreads(), &StartupWarmup::WaitForFonts);
        // A load begun before the window was for the page shown first, which
        // painted without it: joined now, that page fills itself at the
        // document's notice.
        if (doc_.DataLoadStarted()) {
            doc_.JoinDataLoad();
        }
    }
    AttachToSession();
    doc_.StartDataLoad();     // nothing when it runs: the pages still to come may show the data
    doc_.StartConnections();  // first: the pages still to come may use them
    if (!menusSkinned_) {
        SkinMenus();
        QTimer::singleShot(0, this, [this] { StartupStep(); });
        return;
    }
    if (view_->BuildNextPage()) {
        QTimer::singleShot(0, this, [this] { StartupStep(); });
        return;
    }
    CompleteStartup();
}

void CMainFrame::FinishStartup() {
    if (startup_ == Startup::kPending) {
        AttachToSession();
        doc_.StartConnections();
        SkinMenus();
        while (view_->BuildNextPage()) {
        }
        CompleteStartup();
    }
    // A page still waiting for the data file's stores takes them up now, not
    // a loop pass later: the exit saves what it makes of them.
    doc_.RunDataJoinedNotices();
}

void CMainFrame::CompleteStartup() {
    if (startup_ != Startup::kPending) {
        return;
    }
    startup_ = Startup::kFinishing;
    if (startupRest_) {
        std::function<void()> rest = std::move(startupRest_);
        rest();
    }
    view_->RegisterForReports();
    ready_ = true;
    startup_ = Startup::kDone;
}

void CMainFrame::OnIdle() {
    view_->OnIdle();
    if (tray_ && tray_->Shown() != 0) {
        const QString tip = core_.TrayTip().left(128);
        if (tip != tray_->Tip()) {
            tray_->SetTip(tip);
        }
    }
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::Paint && !painted_ && startup_ == Startup::kPending) {
        // The rest of the start-up once this paint has been handled.
        painted_ = true;
        QTimer::singleShot(0, this, [this] { StartupStep(); });
    }
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        core_.SetPaneText(PANE_MESSAGE, tip.isEmpty() ? AppString(57345) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::OnCommand(int id) {
    if (IsPageCommand(id)) {
        view_->ShowPage(id);
        return;
    }
    if (id >= ID_TRAY_PAGE_FIRST && id < ID_TRAY_PAGE_FIRST + kPageCount) {
        show();
        view_->ShowPage(id - ID_TRAY_PAGE_FIRST + ID_PAGE_MAIN);
        return;
    }
    switch (id) {
    case ID_TRAY_OPEN:
        show();
        if (isMinimized()) {
            showNormal();
        }
        if (twl::SkinDialog* page = view_->GetActivePage()) {
            page->show();
        }
        raise();
        activateWindow();
        DebugOutW("Show current window\n");
        break;
    case ID_TRAY_ABOUT:
    case ID_APP_ABOUT:
        ShowAbout();
        break;
    case ID_TRAY_EXIT:
    case ID_APP_EXIT:
        close();
        break;
    case ID_HELP_FINDER:
        ShowHelp();
        break;
    default:
        break;
    }
}

void CMainFrame::RequestExit(const char* why) {
    if (closed_ || (closing_ && forcedExit_)) {
        return;
    }
    DebugOutA("\n[Tarnwell] exit: %s\n", why);
    forcedExit_ = true;
    // Nobody may be there to answer an open box or dialog (the user's exit
    // asking, or doing its work with a box open; an editor's own question):
    // they take their cautious answer (the exit's own wait goes on), and
    // what follows is told on standard error. A dialog that holds typed
    // text for the exit (a profile editor) is left open: the exit keeps what
    // it holds, which a Cancel would lose.
    const bool boxesOpen = userExitAsks_ || closing_ || twl::GetModalDepth() > 0;
    if (boxesOpen) {
        twl::SetUnattendedExit(true);
        const std::vector<ExitGuardApi*> guards = ExitGuards();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!dialog || dialog == exitDlg_ || !dialog->isVisible() || !dialog->isModal()) {
                continue;
            }
            auto* guard = dynamic_cast<ExitGuardApi*>(dialog);
            if (!guard || std::find(guards.begin(), guards.end(), guard) == guards.end()) {
                dialog->reject();
            }
        }
    }
    if (userExitAsks_ || closing_) {
        // This runs inside the user's exit, where a close would be refused:
        // that exit goes on as this one, keeping what was typed.
        return;
    }
    close();
}

void CMainFrame::ShowAndActivate() {
    if (!ready_) {
        return;  // start-up shows the window once the view is built
    }
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::RegisterForReports(twl::CTwlDoc& doc) {
    doc.GetAgent().RegisterURC(URC_PSBEARER, hwnd_, WM_NET_TYPE);
    doc.Conn().AddListener(hwnd_, WM_CONN_STATE_PPP, 0x100 << CONN_TYPE_DIALUP);
    doc.Conn().AddListener(hwnd_, WM_CONN_STATE_NDIS, 0x100 << CONN_TYPE_NDIS);
}

void CMainFrame::PaneChanged(int pane) {
    if (status_) {
        status_->RepaintPane(pane);
    }
}

bool CMainFrame::ShowTrayIcon(int iconId, const QString& tip) {
    return tray_ ? tray_->SetIcon(iconId, tip) : true;
}

void CMainFrame::NotifySignal(int type, int level) {
    doc_.Conn().NotifySignal(type, level);
}

void CMainFrame::PostWaitConnDown(int wParam) {
    if (exitDlg_) {
        twl::PostMessage(exitDlg_->Core().Hwnd(), WM_WAIT_CONN_DOWN, static_cast<twl::WPARAM>(wParam), 0);
    }
}

void CMainFrame::ReattachTray() {
    delete tray_;
    tray_ = new TrayIcon(this, [this](int id) { OnCommand(id); });
}

twl::LRESULT CMainFrame::WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
    switch (msg) {
    case WM_CONN_STATE_PPP:
    case WM_CONN_STATE_NDIS:
        core_.OnConnState(msg, w, l, exitDlg_ != nullptr);
        return 0;
    case WM_NET_TYPE:
        if (w == URC_PSBEARER && l != 0) {
            const auto* value = reinterpret_cast<const CUrcSysState*>(l);
            core_.OnNetType(value->IsEmpty() ? 0 : value->m_value.second, !value->IsEmpty());
        }
        ReleaseLParam(l);
        return 0;
    case WM_SUSPEND_DONE:
        OnSuspendDone(l);
        return 0;
    case twl::WM_TIMER:
        if (w == kFlashTimer) {
            FlashStep();
        } else if (w == kBlinkTimer) {
            core_.UpdateTrayIcon(blink_ ? ICON_TRAY_RING_A : ICON_TRAY_RING_B);
            blink_ = !blink_;
        }
        return 0;
    default:
        return twl::DefWindowProc(hwnd, msg, w, l);
    }
}

void CMainFrame::OnDeviceChange(unsigned event) {
    DebugOutW("\n[Tarnwell] device changed: 0x%04x\n", event);
    if (event == 0x0007 || event == 0x8000 || event == 0x8004) {
        doc_.RescanDevices(false);
    }
}

void CMainFrame::OnPowerBroadcast(unsigned event) {
    DebugOutW("\n[Tarnwell] Power broadcast: 0x%04x\n", event);
    if (event == 4) {
        DebugOutW("\n[Tarnwell] Operation suspending\n");
        if (!exitDlg_ && !suspendDlg_) {
            const int code =
                doc_.GetAgent().Suspend(hwnd_, WM_SUSPEND_DONE, 0, [this] { SaveCallsCallback(); }, 0);
            if (code == 0) {
                WaitDialog dialog(loop_, IDS_PREPARING_SLEEP, nullptr, this);
                suspendDlg_ = &dialog;
                twl::DoModalCounted(dialog);
                suspendDlg_ = nullptr;
            }
        }
        if (sleep_) {
            sleep_->ReleaseDelay();
        }
    } else if (event == 6 || event == 7 || event == 18) {
        DebugOutW("\n[Tarnwell] Operation resuming\n");
        doc_.RescanDevices(true);
    }
}

void CMainFrame::OnSuspendDone(twl::LPARAM response) {
    doc_.OnDevChange(DEV_ROLE_CONTROL, -1);
    doc_.OnDevChange(DEV_ROLE_VOICE, -1);
    if (suspendDlg_) {
        suspendDlg_->Core().Close();
    }
    ReleaseLParam(response);
}

void CMainFrame::SaveCallsCallback() {
    if (auto* panel = dynamic_cast<LcdWindowPanelApi*>(view_->GetPageByDialogId(twl::kDlgPhonePanel))) {
        panel->SaveCallsToHistory();
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Without a notification area (tray) a hidden window could not come
    // back: it stays minimised as any other.
    const bool trayThere =
        options_.trayAvailable ? options_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (event->type() == QEvent::WindowStateChange && isMinimized() && doc_.m_nMiniToTray != 0 && trayThere) {
        // Minimise to tray: hide instead of minimising.
        if (twl::SkinDialog* page = view_->GetActivePage()) {
            page->hide();
        }
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    }
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // However the frame comes back (the tray, the modem plugged in, a second
    // start), its active page comes with it: minimising into the tray hid it.
    // Before the view has built its first pages there is none to show.
    if (startup_ == Startup::kNone) {
        return;
    }
    if (twl::SkinDialog* page = view_->GetActivePage()) {
        page->show();
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    // The exit procedure works on a program that has started completely.
    FinishStartup();
    if (closing_) {
        event->ignore();
        return;
    }
    // The user's exit may ask first (a question open inside this call); a
    // signal then ends the question, and the exit runs as one nobody watches.
    userExitAsks_ = true;
    bool done = RunExitProcedure(forcedExit_);
    if (!done && forcedExit_ && !closing_) {
        done = RunExitProcedure(true);
    }
    userExitAsks_ = false;
    if (!done) {
        if (!exitSaveRuns_) {
            SetExitUnderWay(false);  // cancelled, or refused while a connection is up
        }
        event->ignore();
        return;
    }
    event->accept();
    if (options_.onClosed) {
        options_.onClosed();
    }
}

bool CMainFrame::RunExitProcedure(bool forced) {
    if (!forced && doc_.m_nAutoDisconn != 1 && (core_.PppUp() || core_.NdisUp())) {
        twl::AppMessageBox(this, QStringLiteral("Please disconnect connections before closing Tarnwell."),
                           QString(), twl::kMbOk | twl::kMbIconInformation);
        return false;
    }
    // What the user typed in an open editor is asked about before the exit
    // does anything.
    if (!forced && !TypedTextLetsExitGoOn()) {
        return false;
    }
    closing_ = true;
    SetExitUnderWay(true);
    setEnabled(false);
    // An exit no one asked for at the screen (a signal, the session's end)
    // never waits for a click: a failed save is told on standard error and
    // in the trace. The user's own exit shows it in a box.
    // The pages' jobs that end during the exit (a store or a write the
    // closing modem never answers) tell their failures the same way.
    twl::SetUnattendedExit(forced);
    // While the user's exit waits for a click on such a box, a second start
    // brings the window and its box forward instead of waiting for the end.
    const twl::CTwlDoc::SaveTeller tell = forced ? twl::CTwlDoc::SaveTeller(twl::TellOnStandardError)
                                                 : twl::CTwlDoc::SaveTeller([this](const QString& text) {
                                                       SetExitUnderWay(false);
                                                       ShowAppMessage(text);
                                                       SetExitUnderWay(true);
                                                   });
    // Before the save, so that the data file holds what was kept.
    KeepTypedText();
    // What the user stored goes to disk before anything that can wait on the
    // modem or a connection; the auto-save has nothing more to do.
    doc_.StopAutoSave();
    doc_.SaveDataNow(tell);
    ExitEnv env;
    env.stopReconnect = [this] {
        if (auto* page = dynamic_cast<ConnectionPageApi*>(view_->GetPageByDialogId(twl::kDlgConnectionPage))) {
            page->StopReconnect();
        }
    };
    env.autoDisconnect = [this, forced] { return forced || doc_.m_nAutoDisconn == 1; };
    env.pppUp = [this] { return core_.PppUp(); };
    env.ndisUp = [this] { return core_.NdisUp(); };
    env.conn = &doc_.Conn();
    env.closeAgent = [this](twl::HWND hwnd, twl::UINT msg) {
        return doc_.GetAgent().Close(hwnd, msg, 0, [this] { SaveCallsCallback(); }, 0);
    };
    env.connWaitMs = options_.exitConnWaitMs;
    ExitTask task(std::move(env));
    {
        WaitDialog dialog(loop_, 0, &task, this);
        exitDlg_ = &dialog;
        twl::DoModalCounted(dialog);
        exitDlg_ = nullptr;
    }
    core_.UpdateTrayIcon(0);
    doc_.OnCloseDocument(tell);
    closed_ = true;
    return true;
}

namespace {

// The pages whose popups hold typed text, in the order they are asked.
constexpr int kTypedTextPages[] = {twl::kDlgPhonebookPage, twl::kDlgMessagePage};

}  // namespace

std::vector<ExitGuardApi*> CMainFrame::TypedTextGuards() {
    // A guard that goes while another is asked (a dialog closed meanwhile)
    // is passed by: each is looked up again before it is asked.
    std::vector<ExitGuardApi*> guards = ExitGuards();
    for (const int dialogId : kTypedTextPages) {
        if (auto* page = dynamic_cast<ExitGuardApi*>(view_->BuiltPage(dialogId))) {
            guards.push_back(page);
        }
    }
    return guards;
}

bool CMainFrame::GuardStillThere(ExitGuardApi* guard) {
    const std::vector<ExitGuardApi*> guards = TypedTextGuards();
    return std::find(guards.begin(), guards.end(), guard) != guards.end();
}

bool CMainFrame::TypedTextLetsExitGoOn() {
    if (exitSaveRuns_) {
        return false;  // its end closes the frame again
    }
    bool goOn = true;
    for (ExitGuardApi* guard : TypedTextGuards()) {
        if (!GuardStillThere(guard)) {
            continue;
        }
        const ExitGuardApi::Answer answer =
            guard->ConfirmExit([frame = QPointer<CMainFrame>(this)](bool saved) {
                if (frame) {
                    frame->OnExitSaveDone(saved);
                }
            });
        if (forcedExit_ || answer == ExitGuardApi::Answer::kStay) {
            goOn = false;
            break;
        }
        if (answer == ExitGuardApi::Answer::kWait) {
            exitSaveRuns_ = true;
            SetExitUnderWay(true);
            goOn = false;
            break;
        }
    }
    return goOn;
}

void CMainFrame::OnExitSaveDone(bool goOn) {
    if (!exitSaveRuns_) {
        return;
    }
    exitSaveRuns_ = false;
    if (goOn && !closing_ && !closed_) {
        // Outside the page's callback: the exit starts again, and asks the
        // pages that come after (it stays under way unless one is cancelled).
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    } else if (!goOn) {
        SetExitUnderWay(closing_ || closed_);
    }
}

void CMainFrame::SetExitUnderWay(bool underWay) {
    if (underWay == exitUnderWay_) {
        return;
    }
    exitUnderWay_ = underWay;
    if (options_.onExitUnderWay) {
        options_.onExitUnderWay(underWay);
    }
}

void CMainFrame::KeepTypedText() {
    for (ExitGuardApi* guard : TypedTextGuards()) {
        if (GuardStillThere(guard)) {
            guard->KeepTypedAtExit();
        }
    }
}

void CMainFrame::StartAlert(int kind) {
    if (kind != 0) {
        flashCount_ = 31;
    }
    FlashStep();
    QString file;
    GetConfigString(QStringLiteral("Ring"), QString::number(kind), QString(), file, 260);
    const bool absolute = (file.size() >= 2 && file[1] == QLatin1Char(':')) || file.startsWith(QStringLiteral("\\\\")) ||
                          file.startsWith(QLatin1Char('/'));
    if (!file.isEmpty() && !absolute) {
        file = ModuleDir() + file;
    }
    bool played = false;
    auto& player = twl::audio::ProgramSoundPlayer();
    if (kind == 0) {
        ringing_ = 0;
        played = !file.isEmpty() && player.PlayFile(file.toStdString(), twl::audio::PlayMode::kLoop);
        twl::SetTimer(hwnd_, kBlinkTimer, kAlertPeriodMs);
    } else if (kind == 1 || kind == 2) {
        played = !file.isEmpty() && player.PlayFile(file.toStdString(), twl::audio::PlayMode::kOnce);
    } else {
        played = true;
    }
    if (!played) {
        QApplication::beep();
    }
}

void CMainFrame::FlashStep() {
    twl::KillTimer(hwnd_, kFlashTimer);
    if (!isActiveWindow()) {
        QApplication::alert(this, kAlertPeriodMs);
        if (flashCount_ > 0) {
            --flashCount_;
        }
        if (flashCount_ == 0 && ringing_ != 0) {
            return;
        }
        twl::SetTimer(hwnd_, kFlashTimer, kAlertPeriodMs);
    } else {
        flashCount_ = 0;
    }
}

void CMainFrame::StopAlert() {
    if (flashCount_ < 1) {
        twl::KillTimer(hwnd_, kFlashTimer);
    }
    if (ringing_ == 0) {
        twl::KillTimer(hwnd_, kBlinkTimer);
        core_.UpdateTrayIcon(kTrayChoose);
        ringing_ = -1;
    }
    twl::audio::ProgramSoundPlayer().Stop();
}

void CMainFrame::ShowHelp() {
    const QString index = ResourceDir() + QStringLiteral("help/index.html");
    if (!QFile::exists(index)) {
        twl::AppMessageBox(this, QStringLiteral("The help file %1 is missing.").arg(index), QString(),
                           twl::kMbOk | twl::kMbIconInformation);
        return;
    }
    // The desktop's browser shows it.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(index))) {
        twl::AppMessageBox(this, QStringLiteral("No browser could open the help file %1.").arg(index), QString(),
                           twl::kMbOk | twl::kMbIconInformation);
    }
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(loop_, [this] { return &doc_.GetAgent(); }, this);
    twl::DoModalCounted(about);
}
