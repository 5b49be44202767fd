#pragma once
// The application object: one running copy per user, the start-up sequence
// (program directory, EMS library, document, frame and view) and the end.

#include "app/core/app_options.h"
#include "app/main_frame.h"
#include "app/manager_services.h"

#include "platform/msg_loop_qt.h"

#include <QString>

#include <memory>

class QLocalServer;
class DevMgr;
namespace twl {
class NamedMutex;
}

// Makes sure the program directory exists: $TWL_HOME when set, else
// $XDG_DATA_HOME/tarnwell, seeded with the shipped defaults (the .ini and
// .txt files of the resources) that it does not hold yet; TWL_HOME then
// names it for the rest of the program. Returns the directory.
QString PrepareProgramDir();

struct AppSetup {
    FrameOptions frame;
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
    // (another copy runs, or the EMS library failed).
    bool InitInstance();
    int ExitInstance();

    CMainFrame* Frame() const { return frame_.get(); }
    CTWLDoc* Doc() const { return doc_.get(); }
    twl::MessageLoop& Loop() { return loop_; }
    AppOptions& Options() { return options_; }

private:
    bool TakeInstance();
    void OnActivationRequest();

    AppSetup setup_;
    AppOptions options_;
    twl::QtLoop loop_;
    std::unique_ptr<twl::NamedMutex> instance_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<CTWLDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
};
