// The General page's options in the program, offscreen, against the modem
// simulator, on a disk that refuses config.ini's writes: what comes while
// the page says so (the modem's reports and replies, an unplug, another
// click, the auto-save, the exits) leaves every box showing what is stored
// and the program whole.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/tests/ui/exit_prompter.h"

#include "app/exit_signals.h"
#include "app/core/core_services.h"
#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/agent/agent_types.h"
#include "pages/settings/register.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_dialogs.h"
#include "pages/settings/settings_pages.h"
#include "platform/ini.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

namespace general_program {

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

constexpr int kFileExit = 57665;  // File > Exit
const QString kFailedWrite = QStringLiteral(
    "The setting could not be saved: config.ini cannot be written (the disk may be full). The page shows the "
    "setting that is stored.");
const QString kExitSettingsFailure = QStringLiteral("Failed to save the settings to config.ini");

// Every write of an ini file fails as on a full disk (or works again).
void DiskFull(bool full) {
    twl::IniFileIo io;
    if (full)
        io.write = [](int, const void*, size_t) -> long {
            errno = ENOSPC;
            return -1;
        };
    twl::SetIniFileIoForTests(io);
}

// A value as config.ini holds it; a key it lacks reads 0, as the program reads it.
int Stored(const char* section, const char* key) { return GetConfigInt(section, key, 0); }

class GeneralProgramTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    GeneralProgramTest() : ProgramOnSimulator("TWL_GENERAL_PROGRAM_TEST_DEVICE") {}
    void SetUp() override {
        // The document's messages as the program shows them: message boxes.
        oldHandler = SetAppMessageHandler(
            [](const QString& text) { twl::AppMessageBox(nullptr, text, QString(), twl::kMbOk); });
        ASSERT_TRUE(StartSimulator());
        ClearPageFactories();
        RegisterSettingsPages();
        // A page to leave the settings for.
        RegisterPageFactory(twl::kDlgMainPage, [](twl::CTwlDoc&, QWidget* parent) -> twl::SkinDialog* {
            return new twl::SkinDialog(twl::kDlgMainPage, parent);
        });
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override {
        DiskFull(false);
        general = nullptr;
        Stop();
        ClearPageFactories();
        SetAppMessageHandler(oldHandler);
    }
    // The program with the settings page built; the General page has the
    // SIM's lock state (its buttons work).
    void Start() {
        StartProgram();
        auto* settings =
            dynamic_cast<twl::settings::SettingsPage*>(frame->View().GetPageByDialogId(twl::kDlgSettingsPage));
        ASSERT_NE(settings, nullptr);
        settings->ChooseCategory(0);
        general = settings->General();
        ASSERT_NE(general, nullptr);
        ASSERT_TRUE(Pump([&] { return Lock()->isEnabled(); })) << "state " << doc->GetAgent().State();
    }
    // The closed program starts again on the same program directory.
    void Restart() {
        general = nullptr;
        frame.reset();
        doc.reset();
        loop.reset();
        Start();
    }
public:  // for the cases' steps
    QCheckBox* Disconnect() const { return general->findChild<QCheckBox*>(twl::ControlName(1051)); }
    QCheckBox* Tray() const { return general->findChild<QCheckBox*>(twl::ControlName(1052)); }
    QAbstractButton* Lock() const { return general->findChild<QAbstractButton*>(twl::ControlName(1086)); }
    // Both options off and stored, on a disk with room.
    void OptionsOffWithRoom() {
        DiskFull(false);
        for (QCheckBox* box : {Disconnect(), Tray()}) {
            if (!box->isChecked())
                box->click();  // a write that works ends the said-once of a full disk
            box->click();
        }
    }

    twl::settings::GeneralSettingsPage* general = nullptr;
    AppMessageHandler oldHandler;
};

// The user's click of "automatic disconnection" on a full disk, and what
// comes while its failure is said: the box shows what is stored meanwhile,
// the failure is said once (the auto-save's failed write of the page shown
// included), and what came is dealt with.
TEST_F(GeneralProgramTest, WhatComesWhileAFailedWriteIsSaid) {
    const struct Case {
        const char* label;
        std::function<void(GeneralProgramTest&)> during;
        bool trayAfter;  // "minimise to tray" shown and stored afterwards
        bool lockAfter;  // the SIM's buttons work afterwards
    } cases[] = {
        {"the other option clicked on the full disk", [](GeneralProgramTest& t) { t.Tray()->click(); }, false,
         true},
        {"the other option clicked once the disk has room",
         [](GeneralProgramTest& t) {
             DiskFull(false);
             t.Tray()->click();
         },
         true, true},
        {"the auto-save's look (the page shown refused too)",
         [](GeneralProgramTest& t) { t.doc->AutoSaveTick(); }, false, true},
        {"the SIM taken out (a report)",
         [](GeneralProgramTest& t) {
             t.sim->removeSim();
             ASSERT_TRUE(Pump([&] { return !t.Lock()->isEnabled(); }));
         },
         false, false},
        {"the SIM put back (a report, then the lock query's reply)",
         [](GeneralProgramTest& t) {
             t.sim->insertSim();
             ASSERT_TRUE(Pump([&] { return t.Lock()->isEnabled(); }));
         },
         false, true},
        {"the modem unplugged",
         [](GeneralProgramTest& t) {
             t.sim->hangUp();
             t.frame->OnDeviceChange(0x8004);
             ASSERT_TRUE(Pump([&] { return !t.doc->IsSessionOpen() && !t.Lock()->isEnabled(); }));
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(OptionsOffWithRoom());
        frame->OnCommand(ID_PAGE_MAIN);
        doc->AutoSaveTick();  // the page shown is stored
        DiskFull(true);
        // Opened and clicked before the auto-save's next look.
        frame->OnCommand(ID_PAGE_SETTINGS);
        twl_test::ExitPrompter boxes(kFailedWrite);
        bool shownDuring = true;
        boxes.during = [&] {
            shownDuring = Disconnect()->isChecked();
            c.during(*this);
        };
        Disconnect()->click();
        EXPECT_EQ(boxes.asked, 1);
        EXPECT_EQ(boxes.texts.size(), 1u) << "said once, and nothing else";
        EXPECT_FALSE(shownDuring) << "the box showed a setting that is not stored while the failure was said";
        EXPECT_FALSE(Disconnect()->isChecked());
        EXPECT_EQ(doc->m_nAutoDisconn, 0);
        EXPECT_EQ(Tray()->isChecked(), c.trayAfter);
        EXPECT_EQ(doc->m_nMiniToTray, c.trayAfter ? 1 : 0);
        EXPECT_EQ(Lock()->isEnabled(), c.lockAfter);
        DiskFull(false);
        doc->AutoSaveTick();
        EXPECT_EQ(Stored("connection", "auto_disconn"), 0);
        EXPECT_EQ(Stored("software", "mini_to_tray"), c.trayAfter ? 1 : 0);
        EXPECT_EQ(Stored("software", "ActivePage"), ID_PAGE_SETTINGS - ID_PAGE_MAIN) << "the page shown, written again";
    }
}

// An exit while the failure is said (File > Exit and the tray's Exit from
// the box's own loop, or SIGTERM, which closes the box): the program ends,
// the exit says once that it could not write the settings, and after a
// restart with room on the disk the option is as it was stored.
TEST_F(GeneralProgramTest, AnExitWhileAFailedWriteIsSaid) {
    const struct Case {
        const char* label;
        int command;  // 0: SIGTERM
    } cases[] = {{"File > Exit", kFileExit}, {"the tray's Exit", ID_TRAY_EXIT}, {"SIGTERM", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        frame->OnCommand(ID_PAGE_SETTINGS);
        DiskFull(true);
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        twl_test::ExitPrompter boxes(kFailedWrite);
        boxes.realBox = c.command == 0;
        boxes.during = [&] {
            if (c.command != 0)
                frame->OnCommand(c.command);
            else
                ::raise(SIGTERM);
        };
        ::testing::internal::CaptureStderr();
        Disconnect()->click();
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes.asked, 1);
        if (c.command == 0) {
            EXPECT_TRUE(boxes.closedByProgram) << "the box waited for a click";
            EXPECT_NE(told.find(kExitSettingsFailure.toStdString()), std::string::npos) << told;
        } else {
            ASSERT_EQ(boxes.texts.size(), 2u);
            EXPECT_TRUE(boxes.texts[1].startsWith(kExitSettingsFailure)) << boxes.texts[1].toStdString();
        }
        EXPECT_FALSE(Disconnect()->isChecked());
        DiskFull(false);
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Stored("connection", "auto_disconn"), 0);
        EXPECT_FALSE(Disconnect()->isChecked());
    }
}

// The SIM lock asked of the modem when the program ends or the modem goes
// (File > Exit, SIGTERM, an unplug) with the modem's answer still to come:
// the program ends, or closes the dialog, and afterwards the page says what
// the SIM holds.
TEST_F(GeneralProgramTest, TheSimLockAskedWhenTheProgramEndsOrTheModemGoes) {
    const struct Case {
        const char* label;
        int command;  // 0: SIGTERM; -1: the modem unplugged and plugged in again
    } cases[] = {{"File > Exit", kFileExit}, {"SIGTERM", 0}, {"an unplug", -1}};
    bool lockOn = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        frame->OnCommand(ID_PAGE_SETTINGS);
        ASSERT_EQ(Lock()->text(), lockOn ? "UnLock" : "Lock");
        Lock()->click();
        twl::settings::SecurityDlg* dlg = general->Security();
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(Pump([&] { return dlg->StatusText().startsWith("Remaining trials"); }));
        dlg->Edit(0)->setText("1234");
        ASSERT_TRUE(dlg->OkButton()->isEnabled());
        const size_t from = sim->commandCount();
        dlg->OkButton()->click();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CLCK=\"SC\"", 0, from); }));
        if (c.command > 0) {
            twl_test::ExitPrompter boxes(QStringLiteral("<no question>"));
            frame->OnCommand(c.command);
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        } else if (c.command == 0) {
            std::string told;
            ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
        } else {
            sim->hangUp();
            frame->OnDeviceChange(0x8004);
            ASSERT_TRUE(Pump([&] { return general->Security() == nullptr && !Lock()->isEnabled(); }));
            ASSERT_TRUE(sim->plugIn());
            frame->OnDeviceChange(0x8000);
        }
        lockOn = sim->withState([](modemsim::ModemState& st) { return st.sim.pinEnabled; });
        if (c.command >= 0) {
            ASSERT_NO_FATAL_FAILURE(Restart());
            EXPECT_EQ(Lock()->text(), lockOn ? "UnLock" : "Lock") << "the page says what the SIM holds";
        } else if (lockOn) {
            // Powered again, a locked SIM asks for its PIN first.
            ASSERT_TRUE(Pump([&] { return doc->GetAgent().State() == SYS_PINREQ; }));
            EXPECT_TRUE(general->IsSimLockEnabled());
        } else {
            ASSERT_TRUE(Pump([&] { return Lock()->isEnabled(); }));
            EXPECT_EQ(Lock()->text(), "Lock");
        }
    }
}

}  // namespace general_program
