// Probes of the call history's download in the program against the modem
// simulator, at the read that only confirms a list: a missed list that holds
// one number twice without the modem's times is read once more, and it
// stands once two reads agree. Each event the program can meet while that
// read waits on the modem's answer is driven here: a call the modem files
// itself, another download asked for, a cancel (and a call given up while
// the box it brings is open), the modem unplugged, another SIM put in, the
// exit. Each ends with the page listing
// what the modem holds, each call once, or saying a call may be listed
// twice, and nothing left waiting.

#include "pages/call/tests/history_on_sim.h"

#include "pages/call/history_texts.h"
#include "pages/message/tests/reports_while_asked.h"

#include "app/core/tests/qstring_print.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "modem/agent/session/brenvik.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace history_reread_probe {

bool Wait(const std::function<bool()>& pred, int ms = 30000) { return twl_test::PumpEvents(pred, ms); }

// The modem files its calls without times. Kept by the program: the program
// writes each call it saw into the lists; kept by the modem: the modem files
// each call itself and refuses the program's writes.
class RereadProbe : public ::testing::TestWithParam<bool>, public call_test::HistoryOnSim {
protected:
    void SetUp() override {
        modemsim::Options options;
        options.modem.callListsByHost = GetParam();
        options.modem.callListCapacity = 10;
        options.modem.callListTimes = false;
        ASSERT_TRUE(StartHistoryProgram(std::move(options)));
    }
    void TearDown() override { StopHistoryProgram(); }
    std::vector<std::string> Missed() { return FolderList(*history->Core().Folder(kHistoryMissed)); }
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
    // The missed list 5550002, 5550001, 5550002 (a number that called twice)
    // is downloaded: read whole, checked, and read once more to confirm; the
    // confirming read's answer at location 2 is held until
    // sim->releaseWithheld().
    void HoldTheConfirmingRead() {
        ASSERT_TRUE(Wait([&] { return Idle(); }, 60000));
        SetList("MC", {"5550002", "5550001", "5550002"});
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
        EXPECT_GE(MissedTimes("5550123"), 1) << "the call is listed: " << ::testing::PrintToString(Missed());
    }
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

// The box that says a call may be listed twice (a cancel while the list is
// read to confirm it) is open when a call rings and its caller gives up:
// the box closes once answered, the call is listed once, and a download
// after it shows the modem's list.
TEST_P(RereadProbe, ACallGivenUpWhileTheBoxSaysACallMayBeListedTwiceIsListedOnce) {
    msgtest::ReportsWhileAsked said;
    bool rang = false;
    said.OnQuestion(
        HistoryText(kStrListMovedWhileRead),
        [&] {
            ASSERT_TRUE(sim->incomingCall("5550123"));
            ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 1; }));
            const int id = sim->withState([](modemsim::ModemState& st) { return st.calls.back().id; });
            ASSERT_TRUE(sim->remoteHangUp(id));
            rang = Wait([&] { return panel->Core().Calls().Count() == 0; });
        },
        twl::kIdOk);
    ASSERT_NO_FATAL_FAILURE(HoldTheConfirmingRead());
    history->Core().CancelDownload();
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return said.Done(); }, 60000)) << "the box came";
    ASSERT_TRUE(rang) << "the call ended inside the box";
    ASSERT_TRUE(Wait([&] { return Idle() && MissedTimes("5550123") == 1; }, 90000))
        << "the call is listed: " << ::testing::PrintToString(Missed());
    sim->clearRules();
    history->ReloadHistory();
    ASSERT_TRUE(Wait([&] { return Idle(); }, 90000));
    EXPECT_EQ(Missed(), ModemList("MC"));
    EXPECT_EQ(MissedTimes("5550123"), 1);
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
    SetList("MC", {"5550777", "5550888"});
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
    msgtest::ReportsWhileAsked yes;  // Yes to every question; the exit's wait runs
    yes.OnDialog(nullptr, [](QDialog& wait) { return wait.exec(); });
    frame->close();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().GetSafeHwnd() == nullptr; }, 120000)) << "the exit ended";
}

INSTANTIATE_TEST_SUITE_P(Lists, RereadProbe, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("KeptByTheProgram") : std::string("KeptByTheModem");
});

}  // namespace history_reread_probe
