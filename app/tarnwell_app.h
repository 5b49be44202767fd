#pragma once
// The application object: one running copy per user, the start-up sequence
// (program directory, EMS library, document, frame and view) and the end.

#include "app/core/app_options.h"
#include "app/main_frame.h"
#include "app/manager_services.h"

#include "platform/msg_loop_qt.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class ExitSignals;
class ActivationServer;
class DevMgr;
namespace twl {
class NamedMutex;
}

// Makes sure the program directory exists: $TWL_HOME when set, else
// $XDG_DATA_HOME/tarnwell, seeded with the shipped defaults (the .ini and
// .txt files of the resources) that it does not hold yet; TWL_HOME then
// names it for the rest of the program. Settings the program ships are read
// from its own config.ini from then on (SetShippedConfigPath). A user's
// config.ini that the ini files cannot read as text (twl::IsProfileText) is
// renamed to
// config.ini.damaged-<yyyyMMdd-hhmmss> and seeded again; notice, when given,
// then gets the text for the user. Returns the directory.
QString PrepareProgramDir(QString* notice = nullptr);

// The application's options (default memory, phonebook search history and
// columns), loaded at start-up; the pages read and change this one copy.
// Without a running application (tests), one loaded at the first call.
AppOptions& GetAppOptions();

struct AppSetup {
    FrameOptions frame;
    // The page shown first (0 Main .. 5 Settings), as the command line
    // chooses it; -1: the one the settings keep. The start-up prepares this
    // page: its bitmaps, and the data file's load when it shows the data.
    int firstPage = -1;
    // Where the notes of the start-up (a damaged data file) go; null: a
    // message box once the window shows.
    std::function<void(const QString&)> notice;
    // Whether SIGTERM, SIGINT and SIGHUP run the exit procedure (the program
    // does; tests of the application object may leave the signals alone).
    bool exitOnSignals = true;
    DevMgr* devMgr = nullptr;  // null: the program's device manager
    // Null: the program's voice manager (ALSA) and connection managers.
    std::unique_ptr<VoiceService> voice;
    std::unique_ptr<ConnService> conn;
};

class CTWLApp {
public:
    explicit CTWLApp(AppSetup setup = {});
    ~CTWLApp();
    CTWLApp(const CTWLApp&) = delete;
    CTWLApp& operator=(const CTWLApp&) = delete;

    // The start-up sequence; false ends the program before any window shows
    // (another copy runs, or the EMS library failed). It returns once the
    // window is shown with what its first paint needs; the rest of the
    // start-up runs from the event loop after that paint
    // (Frame()->StartupComplete()).
    bool InitInstance();
    // After InitInstance failed: the program's exit status (0 when another
    // copy was brought forward, else 1).
    int StartExitCode() const { return startExitCode_; }
    // The instance lock's name: per user. The data folder has a lock of its
    // own (DataFolderLockName), which the running copy holds too.
    static std::string InstanceName();
    // The folder of the user's files (config.ini, TWL.bin).
    static QString DataFolder();
    // The channel a second start uses to bring this copy's window forward.
    static QString ActivationChannel();
    // How long a start waits for a copy that holds the lock but does not
    // answer to end: 30 s. Tests shorten it with the environment variable
    // TWL_TEST_EXIT_WAIT_MS (0 up to the usual wait; anything else, or
    // nothing, keeps the usual wait).
    static int ExitWaitMs();
    int ExitInstance();

    CMainFrame* Frame() const { return frame_.get(); }
    twl::CTwlDoc* Doc() const { return doc_.get(); }
    twl::MessageLoop& Loop() { return loop_; }
    AppOptions& Options() { return options_; }

private:
    bool TakeInstance();
    bool ListenForActivation();
    void OnActivationRequest();
    // The frame's exit is under way, or stopped short of the end.
    void OnExitUnderWay(bool underWay);
    // The notes of the start-up (the data file's, the settings file's).
    void TellStartupNotice(const QString& settingsNotice);

    AppSetup setup_;
    AppOptions options_;
    twl::QtLoop loop_;
    std::unique_ptr<twl::NamedMutex> instance_;
    std::unique_ptr<twl::NamedMutex> folderLock_;  // the data folder's, held with instance_
    std::unique_ptr<ActivationServer> server_;
    std::unique_ptr<twl::CTwlDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<ExitSignals> signals_;
    int startExitCode_ = 0;
};
