// Probes of the call history inside the program against the modem
// simulator: a delete whose checks after an erase meet a call (ringing, or
// filed by the modem), the exit, or no answer; the SIM taken out while a
// finished call is written; a contact written while a finished call is
// filed.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "pages/call/tests/history_on_sim.h"

#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/history_texts.h"
#include "pages/call/phone_panel.h"
#include "pages/call/register.h"
#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/register.h"

#include "app/core/folder_store.h"
#include "app/core/tests/qstring_print.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/page_registry.h"
#include "app/ui/skin_list.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/phonebook_item.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace review_call_attack {

bool Wait(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

// Yes to every question, the texts kept.
class Said : public twl::Prompter {
public:
    Said() : previous_(twl::InstallPrompter(this)) {}
    ~Said() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        return twl::kIdYes;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    int Count(const QString& text) const { return static_cast<int>(std::count(texts.begin(), texts.end(), text)); }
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

// The program on a modem that leaves its call lists to the host (or, with
// hostLists false, keeps them and files its calls itself), the missed list
// 5550003, 5550002, 5550001 read.
class ReviewHistoryAttack : public ::testing::Test, public call_test::HistoryOnSim {
protected:
    void SetUp() override {
        modemsim::Options options;
        options.modem.callListsByHost = hostLists;
        options.modem.callListCapacity = 10;
        options.modem.callListTimes = false;
        ASSERT_TRUE(StartHistoryProgram(std::move(options)));
        ASSERT_TRUE(Wait([&] { return Idle(); }));
        ASSERT_NO_FATAL_FAILURE(FillMissed());
    }
    // The modem's missed list set to 5550003, 5550002, 5550001 and read.
    void FillMissed() {
        SetList("MC", {"5550003", "5550002", "5550001"});
        history->ReloadHistory();
        ASSERT_TRUE(Wait([&] { return Idle() && MissedListed() == ModemList("MC"); }));
    }
    void TearDown() override { StopHistoryProgram(); }
    // Idle, and no delete's dialog open either.
    bool Idle() const { return HistoryOnSim::Idle() && history->DeleteDialog() == nullptr; }
    std::vector<std::string> ModemNumbers(const char* book) {
        std::vector<std::string> out;
        for (const std::string& row : ModemList(book))
            out.push_back(row.substr(0, row.find(':')));
        return out;
    }
    std::vector<std::string> MissedListed() { return FolderList(*history->Core().Folder(kHistoryMissed)); }
    bool SentSince(size_t since, const std::string& line) const {
        const std::vector<std::string> log = sim->commandLog();
        return std::any_of(log.begin() + static_cast<long>(std::min(since, log.size())), log.end(),
                           [&](const std::string& l) { return l == line; });
    }
    // The missed folder shown, the rows of these locations selected, and
    // the delete asked (Yes); the erase of the highest one is kept back
    // until sim->releaseWithheld().
    void DeleteMissedAt(const std::vector<int>& locations) {
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryMissed));
        CallRecordList* list = history->List();
        list->clearSelection();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            const auto* record = reinterpret_cast<const PhoneBookItem*>(twl::SkinListCtrl::ItemData(item));
            item->setSelected(std::count(locations.begin(), locations.end(), record->GetIndex()) != 0);
        }
        history->OnIdleRefresh();
        ASSERT_EQ(static_cast<size_t>(list->selectedItems().size()), locations.size());
        const std::string erase = "AT+CPBW=" + std::to_string(*std::max_element(locations.begin(), locations.end()));
        const size_t from = sim->commandCount();
        sim->withholdNext(erase);
        history->RunCommand(kCmdHistoryDelete);
        ASSERT_TRUE(Wait([&] { return SentSince(from, erase); })) << "the erase is out";
    }
    // Once all is still the page lists what the modem holds.
    void ExpectTheModemsList() {
        sim->clearRules();
        sim->releaseWithheld();
        ASSERT_TRUE(Wait([&] { return Idle() && panel->Core().Calls().Count() == 0; }, 90000));
        history->ReloadHistory();
        ASSERT_TRUE(Wait([&] { return Idle() && MissedListed() == ModemList("MC"); }, 90000))
            << "the page shows the modem's list";
    }

    bool hostLists = true;
    Said said;
};

class ReviewKeepingModemAttack : public ReviewHistoryAttack {
protected:
    ReviewKeepingModemAttack() { hostLists = false; }
};

// A modem that keeps its lists: the user deletes 5550001 (at 3), and as the
// erased location is read to check the erase, a call rings and its caller
// gives up: the modem files it at the top of the list. The erase stood; no
// kept record goes, the call is listed once, and the page ends up listing
// what the modem holds.
TEST_F(ReviewKeepingModemAttack, ACallFiledWhileTheErasedLocationIsCheckedLeavesTheListAsTheModem) {
    ASSERT_NO_FATAL_FAILURE(DeleteMissedAt({3}));
    sim->missedCallBeforeNext("AT+CPBR=3", "5550099", "MC");
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return Idle() && panel->Core().Calls().Count() == 0; }, 90000)) << "the run ended";
    EXPECT_EQ(ModemNumbers("MC"), (std::vector<std::string>{"5550099", "5550003", "5550002"}));
    EXPECT_EQ(MissedListed(), ModemList("MC")) << "the page lists what the modem holds";
    EXPECT_EQ(said.Count(HistoryText(kStrDeleteRecordsFailed)), 0) << "the erase stood";
}

// The user deletes 5550001 (at 3) and 5550002 (at 2); a call rings while
// the erased location 3 is read to check the erase. The next erase waits
// for the call; the caller gives up and the call is filed at the top. Then
// 5550002 goes from where it is now, and no kept record goes.
TEST_F(ReviewHistoryAttack, ACallRingingWhileTheErasedLocationIsCheckedHoldsTheNextErase) {
    ASSERT_NO_FATAL_FAILURE(DeleteMissedAt({3, 2}));
    const size_t check = sim->commandCount();
    sim->withholdNext("AT+CPBR=3");
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return SentSince(check, "AT+CPBR=3"); })) << "the check read is out";
    // The ring comes before the check read's answer.
    ASSERT_TRUE(sim->incomingCall("5550123"));
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 1; })) << "the call shows";
    ASSERT_TRUE(Wait([&] { return history->Core().EraseWaitsForCalls(); }, 20000))
        << "the next erase waits; deleting " << history->Core().Deleting() << ", told "
        << (said.texts.empty() ? std::string() : said.texts.back().toStdString()) << ", modem " << ModemList("MC").size();
    EXPECT_EQ(ModemNumbers("MC"), (std::vector<std::string>{"5550003", "5550002"}));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Wait([&] { return Idle() && panel->Core().Calls().Count() == 0; }, 90000)) << "the run ended";
    EXPECT_EQ(ModemNumbers("MC"), (std::vector<std::string>{"5550123", "5550003"}));
    EXPECT_EQ(MissedListed(), ModemList("MC"));
}

// The user deletes 5550001 (at 3); the erase is answered, and the read of
// the erased location that checks it gets no answer. The record is gone
// from the modem and from the page: the user is not told that the delete
// failed, and the page lists what the modem holds.
// With a second record chosen (5550002 at 2), the run goes on to it once
// the modem answers again.
TEST_F(ReviewHistoryAttack, AnEraseWhoseCheckReadGoesUnansweredIsNotSaidToHaveFailed) {
    struct Case {
        std::vector<int> chosen;
        std::vector<std::string> left;
    };
    const Case cases[] = {{{3}, {"5550003", "5550002"}}, {{3, 2}, {"5550003"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chosen.size() << " chosen");
        if (c.chosen.size() > 1) {
            ASSERT_NO_FATAL_FAILURE(FillMissed());
        }
        said.texts.clear();
        ASSERT_NO_FATAL_FAILURE(DeleteMissedAt(c.chosen));
        const size_t check = sim->commandCount();
        sim->withholdNext("AT+CPBR=3");
        sim->releaseWithheld();
        ASSERT_TRUE(Wait([&] { return SentSince(check, "AT+CPBR=3"); })) << "the check read is out";
        ASSERT_TRUE(Wait([&] { return !history->Core().Deleting(); }, 90000)) << "the run ended";
        EXPECT_EQ(ModemNumbers("MC"), c.left);
        EXPECT_EQ(said.Count(HistoryText(kStrDeleteRecordsFailed)), 0) << "the records were erased";
        ASSERT_NO_FATAL_FAILURE(ExpectTheModemsList());
    }
}

// A call rings and its caller gives up; while its record is written and
// filed the user adds a contact to the SIM. The contact goes to the SIM
// once, the call to the missed list once, and neither list gets the
// other's entry.
TEST_F(ReviewHistoryAttack, AContactWrittenWhileAFinishedCallIsFiledGoesToTheSim) {
    auto* phonebook = dynamic_cast<pbk::PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
    ASSERT_NE(phonebook, nullptr);
    ASSERT_TRUE(Wait([&] {
        return phonebook->Core().IsReady() && !phonebook->Core().Downloading() &&
               phonebook->Contacts().CanStartJob() && phonebook->Core().Sync().downloadComplete;
    }));
    const size_t onSim = sim->withState([](modemsim::ModemState& st) { return st.phonebooks["SM"].entries.size(); });
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 1; }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 0; }));
    ContactFields fields;
    fields.name = QStringLiteral("Dora");
    fields.mobile = QStringLiteral("301004");
    ASSERT_TRUE(phonebook->Contacts().Insert(BuildContact(fields, QStringLiteral("SM"), nullptr, false),
                                             phonebook->Core().Handset()));
    ASSERT_TRUE(Wait([&] {
        return Idle() && phonebook->Contacts().CanStartJob() && !phonebook->Core().Downloading();
    }, 90000));
    EXPECT_EQ(ModemNumbers("MC"), (std::vector<std::string>{"5550123", "5550003", "5550002", "5550001"}));
    EXPECT_EQ(MissedListed(), ModemList("MC"));
    const std::vector<std::string> sm = ModemNumbers("SM");
    EXPECT_EQ(sm.size(), onSim + 1);
    EXPECT_EQ(std::count(sm.begin(), sm.end(), "301004"), 1);
}

// The user deletes 5550001 (at 3) and exits while the read that checks the
// erase is out: the exit ends, and the modem's list lost the chosen record
// and no other.
TEST_F(ReviewHistoryAttack, TheExitWhileTheErasedLocationIsCheckedEnds) {
    ASSERT_NO_FATAL_FAILURE(DeleteMissedAt({3}));
    const size_t check = sim->commandCount();
    sim->withholdNext("AT+CPBR=3");
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return SentSince(check, "AT+CPBR=3"); })) << "the check read is out";
    YesAndRun yes;
    frame->close();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().GetSafeHwnd() == nullptr; }, 120000)) << "the exit ended";
    EXPECT_EQ(ModemNumbers("MC"), (std::vector<std::string>{"5550003", "5550002"}));
}

// A call rings and its caller gives up; the SIM is taken out while the
// missed call's record is written (the write done, its answer late). Once
// the SIM is back the page lists what the modem holds, the call once.
TEST_F(ReviewHistoryAttack, TheSimTakenOutWhileAFinishedCallIsWrittenLeavesThePageAsTheModem) {
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Wait([&] { return panel->Core().Calls().Count() == 1; }));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Wait([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }))
        << "the record's write is out";
    sim->removeSim();
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().State() < SYS_PINREADY; })) << "the SIM went";
    sim->insertSim();
    ASSERT_TRUE(Wait([&] { return doc->GetAgent().State() >= SYS_PINREADY; })) << "the SIM is back";
    ASSERT_TRUE(Wait([&] { return Idle() && MissedListed() == ModemList("MC"); }, 90000))
        << "the page lists what the modem holds; listed " << MissedListed().size() << ", on the modem "
        << ModemList("MC").size();
    const std::vector<std::string> numbers = ModemNumbers("MC");
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "5550123"), 1);
    EXPECT_EQ(numbers.size(), 4u);
}

}  // namespace review_call_attack
