#pragma once
// The message page inside the program, offscreen, against the modem
// simulator: the program started on a simulated modem whose message service
// is ready and whose messages are downloaded, with every message box
// answered and the sounds it plays recorded.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"
#include "app/ui/tests/qt_pump.h"
#include "tools/modemsim/at_text.h"
#include "tools/modemsim/sms_pdu.h"

#include "app/core/app_options.h"
#include "app/core/tests/qstring_print.h"
#include "app/main_frame.h"
#include "app/page_api.h"
#include "app/page_registry.h"
#include "app/sleep_monitor.h"
#include "app/tarnwell_app.h"
#include "app/tray_icon.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/request.h"
#include "modem/data/ems_lib.h"
#include "modem/agent/session/brenvik.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "platform/imaging/tests/external_tool.h"
#include "pages/message/register.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "platform/audio/sound_player.h"
#include "platform/msg_loop_qt.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "cb_page_pdu.h"
#include "message_texts.h"

#include <algorithm>
#include <functional>

namespace msgtest {

inline bool Pump(const std::function<bool()>& pred, int ms = 30000) {
    return twl_test::PumpEvents(pred, ms);
}

inline constexpr int kShowMessagePage = 32774;  // the command that shows the message page
inline const QString kBroadcastBox = QStringLiteral("New Broadcast message arrived.");

// How many messages of the folder hold the text.
inline int CountOf(const FolderStore& folder, const QString& text) {
    const std::vector<QString> texts = Texts(folder);
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// Answers every message box with OK (Yes to questions) and keeps the texts.
class Boxes : public twl::Prompter {
public:
    Boxes() { previous_ = twl::InstallPrompter(this); }
    ~Boxes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        texts.push_back(text);
        return (type & 0xF) == twl::kMbYesNo ? twl::kIdYes : twl::kIdOk;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    bool Saw(const QString& prefix) const {
        for (const QString& t : texts)
            if (t.startsWith(prefix))
                return true;
        return false;
    }
    std::vector<QString> texts;

private:
    twl::Prompter* previous_;
};

// Keeps the files it was asked to play.
class RecordingPlayer : public twl::audio::SoundPlayer {
public:
    explicit RecordingPlayer(std::vector<std::string>& played) : played_(played) {}
    bool PlayFile(const std::string& path, twl::audio::PlayMode) override {
        played_.push_back(path);
        return true;
    }
    void Stop() override {}
    bool IsPlaying() const override { return false; }

private:
    std::vector<std::string>& played_;
};

// The settings page as far as the cell broadcast settings go.
class SettingsStandIn final : public twl::SkinDialog, public CbsInfoApi {
public:
    explicit SettingsStandIn(QWidget* parent) : twl::SkinDialog(twl::kDlgSettingsPage, parent) {}
    void OnCbsInfo(CResponse* reply) override {
        ++replies;
        reply->Release();
    }
    static inline int replies = 0;
};

class MessageProgramTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    MessageProgramTest() : ProgramOnSimulator("TWL_MSG_PROGRAM_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();  // the message bodies hold EMS objects (a second call only answers that it is done)
        ASSERT_TRUE(StartSimulator());
        // One message waits on the SIM: the download lists it before any new one.
        ASSERT_GT(sim->receiveText("+4915550199", "stored before"), 0);
        StoreBeforeStart();
        oldPlayer = twl::audio::SetProgramSoundPlayer(std::make_unique<RecordingPlayer>(played));
        ClearPageFactories();
        RegisterMessagePages();
        SettingsStandIn::replies = 0;
        RegisterPageFactory(twl::kDlgSettingsPage,
                            [](twl::CTwlDoc&, QWidget* parent) -> twl::SkinDialog* { return new SettingsStandIn(parent); });
        RegisterPages();
        StartProgram();
        page = dynamic_cast<msg::SmsPage*>(twl::GetPageByDialogId(twl::kDlgMessagePage));
        ASSERT_NE(page, nullptr);
        // The modem's message service is configured, the first download
        // (after the IMSI is known; a new message's read may come before it)
        // ends, and the modem is on the network the tests' messages come from.
        ASSERT_TRUE(Pump([&] {
            return Logged("AT+CNMI", "AT+CIMI") && Logged("AT+CIMI", "AT+CPMS") && page->SmsServiceReady() &&
                   !page->Downloading() && page->BusyCount() == 0 && OnTheNetwork();
        })) << "state " << doc->GetAgent().State();
        ASSERT_EQ(Inbox()->GetItemCount(), expectedDownload);
    }
    // The program (closed already) goes and starts again on the same modem
    // and program directory.
    void StartAgain() {
        page = nullptr;
        frame.reset();
        doc.reset();
        loop.reset();
        StartProgram();
        page = dynamic_cast<msg::SmsPage*>(twl::GetPageByDialogId(twl::kDlgMessagePage));
        ASSERT_NE(page, nullptr);
    }
    // The message page comes up.
    void ShowPage() {
        frame->OnCommand(kShowMessagePage);
        ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
    }
    // The closed program starts again on the data file its exit wrote,
    // reads the modem's memories again and shows the message page.
    void Restart() {
        const size_t from = sim->commandCount();
        StartAgain();
        ASSERT_TRUE(Pump([&] {
            return sim->waitForCommand("AT+CPMS", 0, from) && page->SmsServiceReady() && !page->Downloading() &&
                   page->BusyCount() == 0;
        }));
        ShowPage();
    }
    // What a test puts in the modem's memories before the program starts.
    virtual void StoreBeforeStart() {}
    // Pages a test adds to the program's.
    virtual void RegisterPages() {}
    void TearDown() override {
        Stop();
        ClearPageFactories();
        twl::audio::SetProgramSoundPlayer(std::move(oldPlayer));
    }
    // The simulator got a command starting with first, and later one with then.
    bool Logged(const std::string& first, const std::string& then) const {
        bool seen = false;
        for (const std::string& line : sim->commandLog()) {
            if (!seen)
                seen = line.rfind(first, 0) == 0;
            else if (line.rfind(then, 0) == 0)
                return true;
        }
        return false;
    }
    FolderStore* Inbox() const { return page->Tree()->BuiltIn()[msg::kHandsetInbox]; }

    Boxes boxes;
    std::vector<std::string> played;
    std::unique_ptr<twl::audio::SoundPlayer> oldPlayer;
    msg::SmsPage* page = nullptr;
    int expectedDownload = 1;
};

}  // namespace msgtest
