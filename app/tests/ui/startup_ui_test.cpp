// The program's spine against the modem simulator, offscreen: start-up to
// the network-ready state with the status panes following the modem's
// reports, unplugging and plugging the modem, page switching, suspend and
// resume, and the exit procedure.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"
#include "app/tests/ui/exit_prompter.h"
#include "app/tests/ui/test_app_setup.h"

#include "app/activation_channel.h"
#include "app/exit_signals.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/main_toolbar.h"
#include "app/page_api.h"
#include "app/page_registry.h"
#include "app/status_bar.h"
#include "app/tray_icon.h"
#include "app/ui/ui_services.h"
#include "app/tarnwell_app.h"
#include "app/view.h"
#include "app/wait_dialog.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_host.h"

#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"
#include "platform/trace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

bool Pump(const std::function<bool()>& pred, int ms = 30000) { return twl_test::PumpEvents(pred, ms); }

// Stands in for the user at message boxes and modal dialogs: every box is
// answered OK and its text kept; every dialog runs and its name is kept.
class RecordingPrompter : public twl::Prompter {
public:
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts << text;
        return twl::kIdOk;
    }
    int RunModal(QDialog& dialog) override {
        modals << dialog.objectName();
        return dialog.exec();
    }
    QStringList texts;
    QStringList modals;
};

class StartupTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    StartupTest() : ProgramOnSimulator("TWL_UI_TEST_DEVICE") {}
    void SetUp() override {
        ASSERT_TRUE(StartSimulator());
        // An LTE cell whose quality value gives four bars.
        sim->setSignal({20, 60, -320, -255, -255, -40, -380, 7});
    }
    // What a test changes for the whole test program is put back, also
    // after a failed assertion: the pages registered, the lock directory.
    void TearDown() override {
        Stop();
        ClearPageFactories();
        if (runtime_) {
            runtime_.reset();
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    void Start(int exitWaitMs = 30000, bool trayAvailable = true) {
        FrameOptions options;
        options.trayAvailable = [trayAvailable] { return trayAvailable; };
        auto fake = std::make_unique<FakeSleepMonitor>();
        sleep = fake.get();
        options.sleep = std::move(fake);
        options.exitConnWaitMs = exitWaitMs;
        StartProgram(std::move(options));
    }
    int Pane(int pane) const { return frame->Core().Pane(pane).icon; }
    bool Registered() {
        return Pump([&] {
            return doc->GetAgent().State() > SYS_NETREADY && Pane(PANE_MODEM) == 150;
        });
    }

    // The application object over the simulator's device manager, with an
    // instance lock of the test's own.
    AppSetup ApplicationSetup() {
        runtime_ = std::make_unique<QTemporaryDir>();
        setenv("XDG_RUNTIME_DIR", qPrintable(runtime_->path()), 1);
        return TestAppSetup(devMgr);
    }

    // Starts the application with its message boxes kept, not shown: a
    // refused start fails with the box's text instead of waiting for a click.
    ::testing::AssertionResult StartApplication(CTWLApp& app) {
        RecordingPrompter boxes;
        twl::Prompter* old = twl::InstallPrompter(&boxes);
        const bool started = app.InitInstance();
        twl::InstallPrompter(old);
        if (!started)
            return ::testing::AssertionFailure() << "the start was refused: " << qPrintable(boxes.texts.join(u'\n'));
        if (!boxes.texts.isEmpty())
            return ::testing::AssertionFailure() << "the start showed: " << qPrintable(boxes.texts.join(u'\n'));
        return ::testing::AssertionSuccess();
    }

    FakeSleepMonitor* sleep = nullptr;

private:
    std::unique_ptr<QTemporaryDir> runtime_;
};

TEST_F(StartupTest, ReachesNetworkReadyAndShowsTheModemsReports) {
    Start();
    EXPECT_EQ(doc->AtPort(), 2);  // the simulator's control port is COM2
    ASSERT_TRUE(Registered()) << "state " << doc->GetAgent().State() << ", modem pane " << Pane(PANE_MODEM)
                              << ", signal pane " << Pane(PANE_SIGNAL);
    EXPECT_TRUE(Pump([&] { return Pane(PANE_SIGNAL) == 410; }, 10000)) << "signal pane " << Pane(PANE_SIGNAL);
    EXPECT_EQ(frame->Tray().Shown(), 128);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Korvanta - Tarnwell"));
    EXPECT_EQ(frame->size(), QSize(830, 550));

    // A ringing call blinks the tray icon until the alert stops.
    frame->StartAlert(0);
    EXPECT_TRUE(Pump([&] { return frame->Tray().Shown() == 533; }, 3000)) << frame->Tray().Shown();
    EXPECT_TRUE(Pump([&] { return frame->Tray().Shown() == 534; }, 3000)) << frame->Tray().Shown();
    frame->StopAlert();
    EXPECT_EQ(frame->Tray().Shown(), 128);
    QTest::qWait(700);
    EXPECT_EQ(frame->Tray().Shown(), 128);  // the blink timer stopped

    // A stronger signal from the network moves the signal pane.
    sim->setSignal({20, 80, -320, -255, -255, -40, -380, 7});
    EXPECT_TRUE(Pump([&] { return Pane(PANE_SIGNAL) == 411; }, 10000)) << "signal pane " << Pane(PANE_SIGNAL);

    // The bearer report gives the network type pane 4 shows while the modem
    // is registered.
    sim->setRegistration(1);
    EXPECT_TRUE(Pump([&] { return frame->Core().NetTypeIcon() == 549; }, 10000))
        << "net type " << frame->Core().NetTypeIcon();
    EXPECT_EQ(Pane(PANE_NETTYPE), 549);
}

// The network pane follows the modem: the registration's type at start, no
// service once it is unplugged, the type again once it is back.
TEST_F(StartupTest, UnplugShowsNoDeviceAndReplugRecovers) {
    Start();
    ASSERT_TRUE(Registered());
    EXPECT_TRUE(Pump([&] { return Pane(PANE_NETTYPE) == 549; }, 10000)) << "net type pane " << Pane(PANE_NETTYPE);
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    EXPECT_TRUE(Pump([&] { return Pane(PANE_MODEM) == 412 && doc->AtPort() == -1; }, 10000));
    EXPECT_EQ(doc->GetAgent().State(), SYS_NODEV);
    EXPECT_EQ(frame->Tray().Shown(), 532);
    EXPECT_TRUE(Pump([&] { return Pane(PANE_NETTYPE) == 152; }, 10000)) << "net type pane " << Pane(PANE_NETTYPE);

    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    EXPECT_EQ(doc->AtPort(), 2);
    EXPECT_TRUE(Registered());
    EXPECT_TRUE(Pump([&] { return Pane(PANE_NETTYPE) == 549; }, 10000)) << "net type pane " << Pane(PANE_NETTYPE);
}

TEST_F(StartupTest, PagesSwitchFromMenuToolbarAndTray) {
    WriteConfigInt("software", "ActivePage", 9);
    Start();
    // A stored page beyond the last one shows the Settings page.
    EXPECT_EQ(doc->m_nActivePage, ID_PAGE_SETTINGS);
    EXPECT_TRUE(frame->View().GetPageByDialogId(132)->isVisible());
    EXPECT_TRUE(frame->View().GetPageByDialogId(140)->isVisible());  // the phone panel stays

    frame->findChild<QAction*>("cmd_32773")->trigger();
    EXPECT_EQ(doc->m_nActivePage, ID_PAGE_PHONEBOOK);
    EXPECT_TRUE(frame->View().GetPageByDialogId(134)->isVisible());
    EXPECT_FALSE(frame->View().GetPageByDialogId(132)->isVisible());
    EXPECT_EQ(frame->ToolBar().Checked(), ID_PAGE_PHONEBOOK);

    frame->OnCommand(32904);  // the tray's "Main"
    EXPECT_EQ(doc->m_nActivePage, ID_PAGE_MAIN);
    EXPECT_TRUE(frame->View().GetActivePage()->isVisible());

    // A click on the toolbar button of the page shown does nothing; another
    // button switches.
    int asked = 0;
    frame->ToolBar().OnCommand([&](int id) {
        ++asked;
        frame->OnCommand(id);
    });
    frame->ToolBar().OnBarCommand(ID_PAGE_MAIN);
    EXPECT_EQ(asked, 0);
    frame->ToolBar().OnBarCommand(ID_PAGE_MESSAGE);
    EXPECT_EQ(doc->m_nActivePage, ID_PAGE_MESSAGE);

    // A page asks the view to switch through the view's window; numbers
    // outside the page commands leave it where it is.
    twl::SendPageCommand(ID_PAGE_PHONEBOOK);
    EXPECT_EQ(doc->m_nActivePage, ID_PAGE_PHONEBOOK);
    EXPECT_TRUE(frame->View().GetPageByDialogId(134)->isVisible());
    for (int outside : {kFirstPageCommand - 1, kLastPageCommand + 1}) {
        twl::SendPageCommand(outside);
        EXPECT_EQ(doc->m_nActivePage, ID_PAGE_PHONEBOOK) << outside;
    }
    twl::SendPageCommand(ID_PAGE_MESSAGE);
    EXPECT_EQ(doc->m_nActivePage, ID_PAGE_MESSAGE);

    // Each page host names its page.
    for (const PageInfo& info : kPages) {
        twl::SkinDialog* page = frame->View().GetPageByDialogId(info.dialogId);
        ASSERT_NE(page, nullptr) << info.dialogId;
        EXPECT_EQ(page->objectName(), QStringLiteral("dlg_%1").arg(info.dialogId));
        EXPECT_NE(page->findChild<QLabel*>(), nullptr);
    }
    EXPECT_EQ(twl::GetPageByDialogId(133), frame->View().GetPageByDialogId(133));
    EXPECT_EQ(twl::GetActiveAgent(), &doc->GetAgent());
}

TEST_F(StartupTest, TrayMenuOnlyWhileNoModalDialogRuns) {
    Start();
    frame->setEnabled(false);  // as while a modal dialog runs
    frame->Tray().OnActivated(QSystemTrayIcon::Context);
    EXPECT_FALSE(frame->Tray().Menu()->isVisible());
    frame->setEnabled(true);
    frame->Tray().OnActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(frame->Tray().Menu()->isVisible());
    frame->Tray().Menu()->hide();
    // Double click opens the program; its menu item is the default one.
    frame->hide();
    frame->Tray().OnActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->Tray().Menu()->defaultAction()->text(), QStringLiteral("&Open Tarnwell"));
}

TEST_F(StartupTest, TrayMenuNotUnderARealModalDialog) {
    Start();
    QDialog dialog(frame.get());
    bool menuUnderDialog = true;
    QTimer::singleShot(0, &dialog, [&] {
        frame->Tray().OnActivated(QSystemTrayIcon::Context);
        menuUnderDialog = frame->Tray().Menu()->isVisible();
        frame->Tray().Menu()->hide();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_FALSE(menuUnderDialog);
    // A counted dialog of the program's own, as the About box runs.
    menuUnderDialog = true;
    QDialog counted(frame.get());
    QTimer::singleShot(0, &counted, [&] {
        frame->Tray().OnActivated(QSystemTrayIcon::Context);
        menuUnderDialog = frame->Tray().Menu()->isVisible();
        frame->Tray().Menu()->hide();
        counted.reject();
    });
    twl::DoModalCounted(counted);
    EXPECT_FALSE(menuUnderDialog);
    frame->Tray().OnActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(frame->Tray().Menu()->isVisible()) << "and again once it closed";
    frame->Tray().Menu()->hide();
}

TEST_F(StartupTest, MinimiseWithoutATrayStaysInTheTaskBar) {
    Start(30000, false);
    doc->m_nMiniToTray = 1;
    frame->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(Pump([&] { return frame->isMinimized(); }, 5000));
    EXPECT_TRUE(frame->isVisible()) << "hidden with no tray to bring it back";
}

TEST_F(StartupTest, TrayTooltipFollowsTheUnreadCount) {
    Start();
    ASSERT_TRUE(Registered());
    frame->Core().Tray().unreadMsgs = 2;
    frame->UpdateTrayIcon(kTrayChoose);
    EXPECT_TRUE(frame->Tray().Tip().startsWith("Unread msg: 2\n")) << frame->Tray().Tip().toStdString();
    // A message read: the page lowers the count without asking for a new icon.
    frame->Core().Tray().unreadMsgs = 1;
    frame->OnIdle();
    EXPECT_TRUE(frame->Tray().Tip().startsWith("Unread msg: 1\n")) << frame->Tray().Tip().toStdString();
    frame->Core().Tray().unreadMsgs = 0;
    frame->OnIdle();
    EXPECT_EQ(frame->Tray().Tip(), "Korvanta - Tarnwell");
}

TEST_F(StartupTest, ASignalRunsTheExitProcedureAndKeepsThePcFolders) {
    Start();
    ASSERT_TRUE(Registered());
    ExitSignals watch([this](int) { frame->RequestExit("signal"); });
    ASSERT_TRUE(watch.Installed());
    auto* contact = new PhoneBookItem;
    contact->SetNameNumber(QStringLiteral("Ann"), QStringLiteral("0912345678"), 0);
    doc->PbStore().GetSubfolderAt(1)->AddItem(contact);
    auto* pc = new FolderStore;
    auto* message = new SMSMessage;
    message->SetTextW(QStringLiteral("kept at logout"), 0);
    pc->AddItem(message);
    doc->SmsStore().AddSubfolder(pc, QStringLiteral("PC"), FolderAttr{});
    const size_t from = sim->commandCount();
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 60000)) << "the exit procedure did not run";
    EXPECT_TRUE(sim->waitForCommand("AT+PSBEARER=0", 1000, from)) << "the modem session was closed";
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table};
    ASSERT_EQ(LoadStoreFile(home.dir() + "TWL.bin", roots), LoadResult::Loaded);
    QString name;
    EXPECT_TRUE(FindItemRecursive<PhoneBookItem>(&pbk, [](const PhoneBookItem& c) {
        return c.GetName() == QStringLiteral("Ann");
    }));
    EXPECT_TRUE(FindItemRecursive<SMSMessage>(&sms, [](SMSMessage& m) {
        QString text;
        m.GetTextW(text);
        return text == QStringLiteral("kept at logout");
    }));
}

TEST_F(StartupTest, HelpOpensTheShippedPageInTheDesktopsBrowser) {
    Start();
    // Stands in for the desktop's browser: file URLs go to this viewer.
    QTextBrowser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "setSource");
    // A box instead of the page (no help file beside the program) is told,
    // not left waiting for a click.
    RecordingPrompter recorder;
    twl::Prompter* old = twl::InstallPrompter(&recorder);
    frame->OnCommand(57670);  // Help Topics (F1)
    twl::InstallPrompter(old);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(recorder.texts.isEmpty()) << qPrintable(recorder.texts.join(u'\n'));
    const QString shown = browser.source().toLocalFile();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("help/index.html"))) << shown.toStdString();
    QFile page(shown);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    for (const char* topic : {"Main", "Call History", "Phonebook", "Message", "Connection", "Settings", "TWL.bin",
                              "simulator"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(topic))) << topic;
    }
}

TEST_F(StartupTest, ADamagedSettingsFileStillFindsTheModem) {
    // Cut before its hardware IDs, then garbled: the next start keeps it
    // aside, and the shipped IDs find the modem either way.
    home.Write("config.ini", "[software]\nActivePage=1\n[hardw");
    Start();
    ASSERT_TRUE(Registered()) << "a cut settings file hid the modem";
    Stop();
    ASSERT_TRUE(StartSimulator());
    home.Write("config.ini", QByteArray("\x00\x9f[hardware]\x00\xff", 14));
    QString notice;
    PrepareProgramDir(&notice);
    EXPECT_TRUE(notice.contains(QStringLiteral("config.ini.damaged-"))) << notice.toStdString();
    Start();
    EXPECT_TRUE(Registered()) << "a garbled settings file hid the modem";
}

TEST_F(StartupTest, MinimiseHidesIntoTheTrayWhenChosen) {
    Start();
    doc->m_nMiniToTray = 1;
    frame->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(Pump([&] { return !frame->isVisible(); }, 2000));
    frame->OnCommand(ID_TRAY_OPEN);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(frame->View().GetActivePage()->isVisible());
}

TEST_F(StartupTest, AWindowBackFromTheTrayShowsItsActivePage) {
    Start();
    ASSERT_TRUE(Registered());
    doc->m_nMiniToTray = 1;
    frame->View().ShowPage(ID_PAGE_PHONEBOOK);
    const struct {
        const char* way;
        std::function<void()> back;
    } ways[] = {
        {"the tray's Open", [&] { frame->OnCommand(ID_TRAY_OPEN); }},
        {"the modem plugged in",
         [&] {
             sim->hangUp();
             frame->OnDeviceChange(0x8004);
             ASSERT_TRUE(Pump([&] { return doc->AtPort() == -1; }, 10000));
             std::string error;
             ASSERT_TRUE(sim->plugIn(&error)) << error;
             frame->OnDeviceChange(0x8000);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        frame->setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(Pump([&] { return !frame->isVisible(); }, 5000));
        w.back();
        ASSERT_TRUE(Pump([&] { return frame->isVisible(); }, 10000));
        EXPECT_EQ(doc->m_nActivePage, ID_PAGE_PHONEBOOK);
        EXPECT_TRUE(frame->View().GetActivePage()->isVisible()) << "the page area is empty";
    }
}

TEST_F(StartupTest, ASecondStartBringsTheWindowBackFromTheTrayWithItsPage) {
    AppSetup setup = ApplicationSetup();
    setup.frame.trayAvailable = [] { return true; };
    {
        CTWLApp app(std::move(setup));
        ASSERT_TRUE(StartApplication(app));
        ASSERT_TRUE(Pump([&] { return app.Frame()->StartupComplete(); }));
        app.Doc()->m_nMiniToTray = 1;
        app.Frame()->setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(Pump([&] { return !app.Frame()->isVisible(); }, 5000));
        // What a second start sends.
        ASSERT_TRUE(SendActivationRequest(CTWLApp::ActivationChannel(), 10000));
        ASSERT_TRUE(Pump([&] { return app.Frame()->isVisible(); }, 10000));
        EXPECT_TRUE(app.Frame()->View().GetActivePage()->isVisible()) << "the page area is empty";
    }
}

TEST_F(StartupTest, SuspendPowersTheModemOffAndResumeStartsItAgain) {
    Start();
    ASSERT_TRUE(Registered());
    ASSERT_TRUE(Pump([&] { return Pane(PANE_SIGNAL) == 410; }, 10000));
    sleep->TakeDelay();
    QTimer::singleShot(0, [&] {
        // Inside the suspend's wait dialog.
        EXPECT_NE(frame->SuspendDialog(), nullptr);
    });
    sleep->Sleep();  // returns once the modem is off and the dialog ended
    EXPECT_EQ(frame->SuspendDialog(), nullptr);
    EXPECT_FALSE(sleep->HoldsDelay());
    EXPECT_EQ(doc->AtPort(), -1);
    EXPECT_TRUE(sim->waitForCommand("AT+PSBEARER=0", 1000));  // the modem's reports went off
    // The agent emptied its signal and state values: no signal, not ready.
    EXPECT_TRUE(Pump([&] { return Pane(PANE_SIGNAL) == 406 && Pane(PANE_MODEM) == 412; }, 5000))
        << "signal pane " << Pane(PANE_SIGNAL) << ", modem pane " << Pane(PANE_MODEM);
    sleep->Resume();
    EXPECT_EQ(doc->AtPort(), 2);
    EXPECT_TRUE(Registered());
}

// Pages that record the entries the frame calls on them at the exit.
class RecordingConnectionPage : public twl::SkinDialog, public ConnectionPageApi {
public:
    explicit RecordingConnectionPage(QWidget* parent) : twl::SkinDialog(twl::kDlgConnectionPage, parent) {}
    void StopReconnect() override { ++stops; }
    static inline int stops = 0;
};
class RecordingPhonePanel : public twl::SkinDialog, public LcdWindowPanelApi {
public:
    explicit RecordingPhonePanel(QWidget* parent) : twl::SkinDialog(twl::kDlgPhonePanel, parent) {}
    int DialNumber(const QString&, const QString&) override { return 0; }
    void ShowNewMessageCount(int) override {}
    void ShowMissedCallCount(int) override {}
    void StartFrameAlert(int) override {}
    void SaveCallsToHistory() override { ++saves; }
    static inline int saves = 0;
};

// A page that notes each idle refresh it is asked for.
class IdlePage : public twl::SkinDialog, public IdleRefreshApi {
public:
    IdlePage(int dialogId, QWidget* parent) : twl::SkinDialog(dialogId, parent) {}
    void OnIdleRefresh() override { refreshed.push_back(DialogId()); }
    static inline std::vector<int> refreshed;
};

TEST_F(StartupTest, TheApplicationRefreshesThreePagesWhenIdle) {
    for (int id : {133, 134, 135, 132}) {
        RegisterPageFactory(id, [id](twl::CTwlDoc&, QWidget* parent) { return new IdlePage(id, parent); });
    }
    AppSetup setup = ApplicationSetup();
    {
        CTWLApp app(std::move(setup));
        ASSERT_TRUE(StartApplication(app));
        // The pages the first paint does not show are built after it.
        ASSERT_TRUE(Pump([&] { return app.Frame()->StartupComplete(); }));
        ClearPageFactories();
        IdlePage::refreshed.clear();
        QEventLoop idle;  // a loop that waits for events, as the program's does
        QTimer::singleShot(50, &idle, &QEventLoop::quit);
        idle.exec();
        ASSERT_GE(IdlePage::refreshed.size(), 3u);
        // Message, phonebook, call history; never the settings page.
        EXPECT_EQ(std::vector<int>(IdlePage::refreshed.begin(), IdlePage::refreshed.begin() + 3),
                  (std::vector<int>{133, 134, 135}));
        EXPECT_EQ(IdlePage::refreshed.size() % 3, 0u);
        EXPECT_EQ(std::count(IdlePage::refreshed.begin(), IdlePage::refreshed.end(), 132), 0);
    }
}

// Two starts of the program, each a new process to the EMS library: the
// first long message of the second start does not reuse the reference of the
// first start's.
TEST_F(StartupTest, TheConcatenationReferenceGoesOnAfterARestart) {
    std::vector<uint8_t> firstDrawn;
    for (int start = 0; start < 2; ++start) {
        EmsLibResetForTests();
        AppSetup setup = ApplicationSetup();
        CTWLApp app(std::move(setup));
        ASSERT_TRUE(StartApplication(app));
        firstDrawn.push_back(EmsNewConcatReference());
    }
    EXPECT_NE(firstDrawn[0], firstDrawn[1]);
    EXPECT_EQ(firstDrawn[1], static_cast<uint8_t>(firstDrawn[0] + 1));
}

TEST_F(StartupTest, ExitClosesTheAgentAndSavesTheSettings) {
    RecordingConnectionPage::stops = 0;
    RecordingPhonePanel::saves = 0;
    RegisterPageFactory(twl::kDlgConnectionPage,
                        [](twl::CTwlDoc&, QWidget* parent) { return new RecordingConnectionPage(parent); });
    RegisterPageFactory(twl::kDlgPhonePanel,
                        [](twl::CTwlDoc&, QWidget* parent) { return new RecordingPhonePanel(parent); });
    Start();
    ClearPageFactories();
    ASSERT_TRUE(Registered());
    frame->View().ShowPage(ID_PAGE_CONNECTION);
    const size_t from = sim->commandCount();
    // A suspend while the exit dialog runs is ignored: the exit's wait is
    // the only modal dialog.
    RecordingPrompter prompter;
    twl::Prompter* old = twl::InstallPrompter(&prompter);
    bool exitDialogSeen = false;
    QTimer::singleShot(0, [&] {
        exitDialogSeen = frame->ExitDialog() != nullptr;
        sleep->Sleep();
    });
    EXPECT_TRUE(frame->close());
    twl::InstallPrompter(old);
    EXPECT_TRUE(exitDialogSeen);
    EXPECT_EQ(prompter.modals, QStringList{"dlg_594"});
    // The reconnect countdown stopped and the listed calls were recorded.
    EXPECT_EQ(RecordingConnectionPage::stops, 1);
    EXPECT_EQ(RecordingPhonePanel::saves, 1);
    EXPECT_TRUE(sim->waitForCommand("AT+PSBEARER=0", 1000, from));  // powered off
    EXPECT_EQ(doc->GetAgent().GetSafeHwnd(), nullptr);              // the agent's window ended
    EXPECT_EQ(frame->Tray().Shown(), 0);
    EXPECT_EQ(GetConfigInt("software", "ActivePage", -1), 4);
    EXPECT_TRUE(QFile::exists(home.dir() + "TWL.bin"));
}

TEST_F(StartupTest, ExitWithAConnectionUpAndNoAutomaticDisconnectIsRefused) {
    Start();
    // The dial-up manager reports a connection.
    twl::PostMessage(frame->FrameHwnd(), WM_CONN_STATE_PPP, (0x100u << CONN_TYPE_DIALUP) | CONN_CODE_STATE,
                     CONN_STATE_CONNECTED);
    ASSERT_TRUE(Pump([&] { return frame->Core().PppUp(); }));
    RecordingPrompter prompter;
    twl::Prompter* old = twl::InstallPrompter(&prompter);
    EXPECT_FALSE(frame->close());
    twl::InstallPrompter(old);
    EXPECT_EQ(prompter.texts, QStringList{"Please disconnect connections before closing Tarnwell."});
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_NE(doc->GetAgent().State(), SYS_NODEV);
}

// A signal comes while that refusal is shown: the box does not hold the
// signal's exit up; the program closes it and ends.
TEST_F(StartupTest, ASignalWhileTheRefusalIsShownEndsTheProgram) {
    Start();
    twl::PostMessage(frame->FrameHwnd(), WM_CONN_STATE_PPP, (0x100u << CONN_TYPE_DIALUP) | CONN_CODE_STATE,
                     CONN_STATE_CONNECTED);
    ASSERT_TRUE(Pump([&] { return frame->Core().PppUp(); }));
    twl_test::ExpectSignalWhileAskedEndsTheProgram(*frame,
                                                   QStringLiteral("Please disconnect connections before closing Tarnwell."));
}

}  // namespace
