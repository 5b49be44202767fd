// Probes of the call history's download in the program against the modem
// simulator, at the read that only confirms a list: a missed list that holds
// one number twice without the modem's times is read once more, and it
// stands once two reads agree. Each event the program can meet while that
// read waits on the modem's answer is driven here: a call given up, a call
// the modem files itself, another download asked for, a cancel, the modem
// unplugged, another SIM put in, the exit. Each ends with the page listing
// what the modem holds, each call once, or saying a call may be listed
// twice, and nothing left waiting.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/history_texts.h"
#include "pages/call/phone_panel.h"
#include "pages/call/register.h"
#include "pages/message/tests/reports_while_asked.h"
#include "pages/phonebook/register.h"

#include "app/core/folder_store.h"
#include "app/core/tests/qstring_print.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/phonebook_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace history_reread_probe {

bool Wait(const std::function<bool()>& pred, int ms = 30000) { return twl_test::PumpEvents(pred, ms); }

// Yes to every question; a modal dialog (the exit's wait) runs.
class YesAndRun : public twl::Prompter {
public:
    YesAndRun() : previous_(twl::InstallPrompter(this)) {}
    ~YesAndRun() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString&, const QString&, unsigned) override { return twl::kIdYes; }
    int RunModal(QDialog& dialog) override { return dialog.exec(); }

private:
    twl::Prompter* previous_;
};

// The modem files its calls without times. With hostLists the program writes
// each call it saw into the lists; else the modem files each call itself and
// refuses the program's writes.
class RereadProbe : public ::testing::TestWithParam<bool>, public ProgramOnSimulator {
protected:
    RereadProbe() : ProgramOnSimulator("TWL_UI_TEST_DEVICE") {}
    void SetUp() override {
        modemsim::Options options;
        options.modem.callListsByHost = GetParam();
        options.modem.callListCapacity = 10;
        options.modem.callListTimes = false;
        ASSERT_TRUE(StartSimulator(std::move(options)));
        ClearPageFactories();
        RegisterCallPages();
        RegisterPhonebookPages();
        StartProgram();
        frame->OnCommand(ID_PAGE_MAIN);
        history = dynamic_cast<CHFormView*>(frame->View().GetPageByDialogId(twl::kDlgCallHistoryPage));
        panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        ASSERT_NE(history, nullptr);
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        history = nullptr;
        panel = nullptr;
        Stop();
        ClearPageFactories();
    }
    bool Idle() {
        const CallHistoryCore& core = history->Core();
        return core.HistoryLoaded() && !core.Downloading() && !core.Deleting() && core.BusyCount() == 0 &&
               core.PendingWrites() == 0;
    }
    std::vector<std::string> ModemList(const char* book) {
        return sim->withState([book](modemsim::ModemState& st) {
            std::vector<std::string> out;
            for (const auto& [index, e] : st.phonebooks[book].entries)
                out.push_back(e.number + ":" + std::to_string(index));
            return out;
        });
    }
    std::vector<std::string> Missed() {
        std::vector<std::pair<int, std::string>> rows;
        history->Core().Folder(kHistoryMissed)->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (p->GetIndex() >= 1)
                rows.emplace_back(p->GetIndex(), HistoryNumber(*p).toStdString());
        });
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (const auto& [index, number] : rows)
            out.push_back(number + ":" + std::to_string(index));
        return out;
    }
    // How often the page lists the number among the missed calls, on the
    // modem or kept on the PC side.
    int MissedTimes(const std::string& number) {
        int n = 0;
        history->Core().Folder(kHistoryMissed)->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            n += HistoryNumber(*p).toStdString() == number ? 1 : 0;
        });
        return n;
    }
    int SentSince(size_t from, const std::string& line) {
        const std::vector<std::string> log = sim->commandLog();
        int n = 0;
        for (size_t i = from; i < log.size(); ++i)
            n += log[i] == line ? 1 : 0;
        return n;
    }
    void SetMissed(const std::vector<std::string>& numbers) {
        sim->withState([&](modemsim::ModemState& st) {
            auto& list = st.phonebooks["MC"];
            list.entries.clear();
            int at = 1;
            for (const std::string& n : numbers)
                list.entries[at++] = modemsim::PbEntry{n, 129, u"", ""};
            return 0;
        });
    }
    // The modem files a missed call into its list that the program never
    // saw ring (a caller who gave up between two looks at the calls).
    void FileUnseenMissedCall(const std::string& number) {
        sim->withState([&](modemsim::ModemState& st) {
            auto& list = st.phonebooks["MC"];
            std::map<int, modemsim::PbEntry> moved;
            for (auto& [at, e] : list.entries) {
                if (at < list.capacity)
                    moved[at + 1] = e;
            }
            moved[1] = modemsim::PbEntry{number, 129, u"", ""};
            list.entries = std::move(moved);
            return 0;
        });
    }
    // The missed list 5550002, 5550001, 5550002 (a number that called twice)
    // is downloaded: read whole, checked, and read once more to confirm; the
    // confirming read's answer at location 2 is held until
    // sim->releaseWithheld().
    void HoldTheConfirmingRead() {
        ASSERT_TRUE(Wait([&] { return Idle(); }, 60000));
        SetMissed({"5550002", "5550001", "5550002"});
        modemsim::Rule hold;
        hold.match = "AT+CPBR=2";
        hold.exact = true;
        hold.storage = "MC";
        hold.skip = 1;
        hold.withhold = true;
        sim->addRule(hold);
        const size_t from = sim->commandCount();
        history->ReloadHistory();
        ASSERT_TRUE(Wait([&] { return SentSince(from, "AT+CPBR=2") == 2; }, 60000)) << "the confirming read waits";
    }
    // Once the download ends: the page lists what the modem holds, the
    // number once more than the modem's list holds it only where the box
    // said a call may be listed twice.
    void ExpectAsTheModem(const msgtest::ReportsWhileAsked& said) {
        ASSERT_TRUE(Wait([&] { return Idle(); }, 90000)) << "the download ended";
        const bool box = said.Count(HistoryText(kStrListMovedWhileRead)) > 0;
        if (!box) {
            EXPECT_EQ(Missed(), ModemList("MC"));
        }
        EXPECT_EQ(MissedTimes("5550123") > 1, box) << ::testing::PrintToString(Missed());
        EXPECT_EQ(MissedTimes("5550123") < 1 && !ModemList("MC").empty(), false)
            << "the call is listed: " << ::testing::PrintToString(Missed());
    }

    CHFormView* history = nullptr;
    PhonePanel* panel = nullptr;
};

// With nothing else arriving, a list that holds one number twice stands as
// the modem holds it, without a box.
TEST_P(RereadProbe, AListHoldingANumberTwiceStandsWithoutABox) {
    msgtest::ReportsWhileAsked said;
    ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return Idle(); }, 90000));
    EXPECT_EQ(Missed(), ModemList("MC"));
    EXPECT_EQ(said.Count(HistoryText(kStrListMovedWhileRead)), 0);
}

// A call rings and its caller gives up while the confirming read waits (the
// ring ends the download): the call is listed once, and a download after it
// shows the modem's list.
TEST_P(RereadProbe, ACallGivenUpDuringTheConfirmingReadIsListedOnce) {
    msgtest::ReportsWhileAsked said;
    ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 1; }));
    const int id = sim->withState([](modemsim::ModemState& st) { return st.calls.back().id; });
    ASSERT_TRUE(sim->remoteHangUp(id));
    ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 0; }));
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return Idle() && MissedTimes("5550123") == 1; }, 90000))
        << "the call is listed: " << ::testing::PrintToString(Missed());
    sim->clearRules();
    history->ReloadHistory();
    ASSERT_TRUE(Wait([&] { return Idle(); }, 90000));
    EXPECT_EQ(Missed(), ModemList("MC"));
    EXPECT_EQ(MissedTimes("5550123"), 1);
    EXPECT_EQ(said.Count(HistoryText(kStrListMovedWhileRead)), 0);
}

// The modem files a call the program never saw while the confirming read
// waits: the list moved under the reads.
TEST_P(RereadProbe, ACallTheModemFilesDuringTheConfirmingReadIsListedOnceOrSaid) {
    msgtest::ReportsWhileAsked said;
    ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
    FileUnseenMissedCall("5550123");
    sim->releaseWithheld();
    ASSERT_NO_FATAL_FAILURE(ExpectAsTheModem(said));
}

// Another download asked for, or the download cancelled, while the
// confirming read waits; a download after it shows the modem's list.
TEST_P(RereadProbe, AnotherDownloadOrACancelDuringTheConfirmingReadLeavesThePageWhole) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "another download");
        msgtest::ReportsWhileAsked said;
        ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
        if (cancel)
            history->Core().CancelDownload();
        else
            history->ReloadHistory();
        sim->releaseWithheld();
        ASSERT_TRUE(Wait([&] { return Idle(); }, 90000)) << "the download ended";
        sim->clearRules();
        // Cancelled, the whole read before the confirming one stands (not
        // the part of the confirming read), unconfirmed: a call may be
        // listed twice.
        EXPECT_EQ(Missed(), ModemList("MC"));
        EXPECT_EQ(said.Count(HistoryText(kStrListMovedWhileRead)), cancel ? 1 : 0);
        history->ReloadHistory();
        ASSERT_TRUE(Wait([&] { return Idle(); }, 90000));
        EXPECT_EQ(Missed(), ModemList("MC"));
    }
}

// The modem unplugged, or another SIM put in with other calls, while the
// confirming read waits: the download ends, and once the modem and its SIM
// are back the page lists what that SIM holds.
TEST_P(RereadProbe, TheModemOrItsSimGoneDuringTheConfirmingReadEndsTheRead) {
    msgtest::ReportsWhileAsked said;
    ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
    sim->removeSim();
    sim->withState([](modemsim::ModemState& st) {
        st.sim.imsi = "001019876543210";
        return 0;
    });
    SetMissed({"5550777", "5550888"});
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().State() < SYS_PINREADY; })) << "the SIM went";
    sim->insertSim();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().State() >= SYS_PINREADY; })) << "the SIM is back";
    ASSERT_TRUE(Wait([&] { return Idle() && Missed() == ModemList("MC"); }, 90000))
        << "the page lists the new SIM's calls: " << ::testing::PrintToString(Missed());

    ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Wait([&] { return !history->Core().Downloading() && history->Core().BusyCount() == 0; }, 60000))
        << "the download ended with the modem";
    sim->clearRules();
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_TRUE(Wait([&] { return Idle() && Missed() == ModemList("MC"); }, 90000))
        << "the page lists the modem's calls: " << ::testing::PrintToString(Missed());
}

// The user leaves the program (File > Exit closes the frame) while the
// confirming read waits: the exit ends.
TEST_P(RereadProbe, TheExitDuringTheConfirmingReadEnds) {
    ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
    YesAndRun yes;
    frame->close();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().GetSafeHwnd() == nullptr; }, 120000)) << "the exit ended";
}

INSTANTIATE_TEST_SUITE_P(Lists, RereadProbe, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("KeptByTheProgram") : std::string("KeptByTheModem");
});

}  // namespace history_reread_probe
