// Probes of the call history inside the program against the modem
// simulator: a delete that waits for a call under way, and the modem
// unplugged or the program left while it waits.

#include "pages/call/tests/history_on_sim.h"

#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/phone_panel.h"
#include "pages/call/register.h"
#include "pages/phonebook/register.h"
#include "pages/settings/tests/script_prompter.h"

#include "app/core/folder_store.h"
#include "app/core/tests/qstring_print.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/page_registry.h"
#include "app/ui/skin_list.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/phonebook_item.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace review_call_probe {

bool Wait(const std::function<bool()>& pred, int ms = 30000) { return twl_test::PumpEvents(pred, ms); }

// Yes to every question, the texts kept; a modal dialog (the exit's wait)
// runs when asked to.
class Said : public twl::Prompter {
public:
    Said() : previous_(twl::InstallPrompter(this)) {}
    ~Said() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        return twl::kIdYes;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    std::vector<QString> texts;

private:
    twl::Prompter* previous_;
};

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

class ReviewHistoryProbe : public ::testing::Test, public call_test::HistoryOnSim {
protected:
    void SetUp() override {
        modemsim::Options options;
        options.modem.callListsByHost = true;
        options.modem.callListCapacity = 10;
        ASSERT_TRUE(StartHistoryProgram(std::move(options)));
    }
    void TearDown() override { StopHistoryProgram(); }
    // The missed list 5550003, 5550002, 5550001 read; a call rings and the
    // user deletes 5550001 (at 3): the delete waits for the call.
    void DeleteWaitingForACall() {
        ASSERT_TRUE(Wait([&] { return Idle(); }, 60000));
        sim->withState([](modemsim::ModemState& st) {
            auto& list = st.phonebooks["MC"];
            list.entries.clear();
            int at = 1;
            for (const char* n : {"5550003", "5550002", "5550001"})
                list.entries[at++] = modemsim::PbEntry{n, 129, u"", ""};
            return 0;
        });
        history->ReloadHistory();
        ASSERT_TRUE(Wait([&] { return Idle(); }, 60000));
        ASSERT_TRUE(sim->incomingCall("5550123"));
        ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 1; }));
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryMissed));
        CallRecordList* list = history->List();
        list->clearSelection();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            const auto* record = reinterpret_cast<const PhoneBookItem*>(twl::SkinListCtrl::ItemData(item));
            item->setSelected(record->GetIndex() == 3);
        }
        history->OnIdleRefresh();
        ASSERT_EQ(list->selectedItems().size(), 1);
        {
            twl::conn::ScriptPrompter yes;  // answers Yes
            history->RunCommand(kCmdHistoryDelete);
            ASSERT_EQ(yes.boxes.size(), 1);
        }
        ASSERT_TRUE(Wait([&] { return history->Core().EraseWaitsForCalls(); })) << "the delete waits";
    }
    // What the modem's missed list holds besides what the user deleted: no
    // other record erased, none twice.
    void ExpectOnlyTheDeletedGone(const std::vector<std::string>& list) {
        std::vector<std::string> numbers;
        for (const std::string& row : list)
            numbers.push_back(row.substr(0, row.find(':')));
        for (const char* kept : {"5550003", "5550002"})
            EXPECT_EQ(std::count(numbers.begin(), numbers.end(), kept), 1) << kept;
        EXPECT_LE(std::count(numbers.begin(), numbers.end(), "5550001"), 1);
        EXPECT_LE(std::count(numbers.begin(), numbers.end(), "5550123"), 1);
    }
};

// The modem goes while the delete waits for the ringing call: the wait
// ends, nothing is left waiting, and once the modem is back the page shows
// the list as the modem holds it, no record but the deleted one gone.
TEST_F(ReviewHistoryProbe, AnUnplugWhileADeleteWaitsForACallEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(DeleteWaitingForACall());
    Said said;
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Wait([&] {
        return !history->Core().Deleting() && history->DeleteDialog() == nullptr && history->Core().BusyCount() == 0;
    }, 60000)) << "deleting " << history->Core().Deleting() << ", dialog " << (history->DeleteDialog() != nullptr);
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_TRUE(Wait([&] {
        return Idle() && FolderList(*history->Core().Folder(kHistoryMissed)) == ModemList("MC");
    }, 90000)) << "the page shows the modem's list";
    ExpectOnlyTheDeletedGone(ModemList("MC"));
}

// The user leaves the program while the delete waits for the ringing call:
// the exit ends, the call is written before the power-off, and no record
// but the deleted one is gone.
TEST_F(ReviewHistoryProbe, TheExitWhileADeleteWaitsForACallEnds) {
    ASSERT_NO_FATAL_FAILURE(DeleteWaitingForACall());
    YesAndRun yes;
    frame->close();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().GetSafeHwnd() == nullptr; }, 120000)) << "the exit ended";
    const std::vector<std::string> list = ModemList("MC");
    ExpectOnlyTheDeletedGone(list);
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const std::string& r) { return r.rfind("5550123:", 0) == 0; }))
        << "the ringing call written before the power-off";
}

}  // namespace review_call_probe

namespace review_call_probe {

// The missed list 5550003, 5550002, 5550001 read, the user's delete of
// 5550001 (at 3) asked and its erase out, its answer kept back.
class ReviewEraseCheckProbe : public ReviewHistoryProbe {
protected:
    void EraseOut() {
        ASSERT_TRUE(Wait([&] { return Idle(); }, 60000));
        sim->withState([](modemsim::ModemState& st) {
            auto& list = st.phonebooks["MC"];
            list.entries.clear();
            int at = 1;
            for (const char* n : {"5550003", "5550002", "5550001"})
                list.entries[at++] = modemsim::PbEntry{n, 129, u"", ""};
            return 0;
        });
        history->ReloadHistory();
        ASSERT_TRUE(Wait([&] { return Idle(); }, 60000));
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryMissed));
        CallRecordList* list = history->List();
        list->clearSelection();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            const auto* record = reinterpret_cast<const PhoneBookItem*>(twl::SkinListCtrl::ItemData(item));
            item->setSelected(record->GetIndex() == 3);
        }
        history->OnIdleRefresh();
        ASSERT_EQ(list->selectedItems().size(), 1);
        from = sim->commandCount();
        sim->withholdNext("AT+CPBW=3");
        history->RunCommand(kCmdHistoryDelete);
        ASSERT_TRUE(Wait([&] { return sim->waitForCommand("AT+CPBW=3", 0, from); })) << "the erase is out";
    }
    bool SentSince(size_t since, const std::string& line) const {
        const std::vector<std::string> log = sim->commandLog();
        return std::any_of(log.begin() + static_cast<long>(std::min(since, log.size())), log.end(),
                           [&](const std::string& l) { return l == line; });
    }
    // Once all is still (the rules gone and the list read again) the page
    // shows what the modem holds, only the deleted record gone.
    void ExpectTheModemsList() {
        sim->clearRules();
        ASSERT_TRUE(Wait([&] { return Idle() && history->DeleteDialog() == nullptr; }, 90000));
        history->ReloadHistory();
        ASSERT_TRUE(Wait([&] {
            return Idle() && FolderList(*history->Core().Folder(kHistoryMissed)) == ModemList("MC");
        }, 90000)) << "the page shows the modem's list";
        ExpectOnlyTheDeletedGone(ModemList("MC"));
    }
    size_t from = 0;
    Said said;
};

// The erase is done, and every read of the erased location and of its
// neighbours is answered "+CME ERROR: 14": the run ends, says so, leaves
// nothing waiting, and no kept record is erased.
TEST_F(ReviewEraseCheckProbe, TheChecksAfterAnEraseAnsweredWithErrorsEndTheRun) {
    ASSERT_NO_FATAL_FAILURE(EraseOut());
    for (const char* line : {"AT+CPBR=2", "AT+CPBR=3", "AT+CPBR=4"})
        sim->readErrors(line, "+CME ERROR: 14", 100, 1, "MC");
    const size_t told = said.texts.size();
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] {
        return !history->Core().Deleting() && history->DeleteDialog() == nullptr &&
               history->Core().BusyCount() == 0;
    }, 90000)) << "the run ended";
    EXPECT_GT(said.texts.size(), told) << "the user is told the list could not be checked";
    ASSERT_NO_FATAL_FAILURE(ExpectTheModemsList());
}

// The modem is unplugged while the read of the erased location is out: the
// run ends, nothing waits; once the modem is back the page shows its list.
TEST_F(ReviewEraseCheckProbe, AnUnplugWhileTheErasedLocationIsCheckedEndsTheRun) {
    ASSERT_NO_FATAL_FAILURE(EraseOut());
    const size_t check = sim->commandCount();
    sim->withholdNext("AT+CPBR=3");
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return SentSince(check, "AT+CPBR=3"); })) << "the check read is out";
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Wait([&] {
        return !history->Core().Deleting() && history->DeleteDialog() == nullptr &&
               history->Core().BusyCount() == 0;
    }, 60000)) << "deleting " << history->Core().Deleting();
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_NO_FATAL_FAILURE(ExpectTheModemsList());
}

// The erase gets no answer (the program gives up on it), and a call rings
// while the link's check that the modem's answers are in step again is
// out: the ring is not taken for the late answer; the call shows, and the
// run ends with the list as the modem holds it.
TEST_F(ReviewEraseCheckProbe, ACallRingingWhileTheLinkChecksAfterATimeOutShows) {
    ASSERT_NO_FATAL_FAILURE(EraseOut());
    const size_t probe = sim->commandCount();
    sim->withholdNext("AT+CMEE?");
    ASSERT_TRUE(Wait([&] { return SentSince(probe, "AT+CMEE?"); }, 60000)) << "the link's check is out";
    ASSERT_TRUE(sim->incomingCall("5550123"));
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 1; })) << "the call shows";
    ASSERT_TRUE(Wait([&] { return !history->Core().Deleting() && history->DeleteDialog() == nullptr; }, 90000));
}

}  // namespace review_call_probe
