// The call history in the program, offscreen, against the modem simulator:
// the modem's call lists are downloaded once the phonebook is ready; a call
// the simulator makes and gives up lands in the missed folder and on the
// modem, and the tray icon and the phone panel's badge show it until the
// page is shown; deleting a record erases it on the modem.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "pages/call/tests/history_on_sim.h"
#include "tools/modemsim/families.h"

#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/history_texts.h"
#include "pages/call/phone_panel.h"
#include "pages/call/register.h"
#include "pages/call/tests/call_fixtures.h"
#include "pages/message/tests/reports_while_asked.h"
#include "pages/phonebook/register.h"
#include "pages/settings/tests/script_prompter.h"

#include "app/core/folder_store.h"
#include "app/core/private_messages.h"
#include "app/core/tests/qstring_print.h"
#include "app/ui/ui_host.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/page_registry.h"
#include "app/status_rules.h"
#include "app/tarnwell_app.h"
#include "app/tray_icon.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/connection.h"
#include "modem/link/tests/program_home.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"
#include "app/ui/tests/context_menu.h"
#include "app/ui/tests/qt_pump.h"

#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace {

bool Pump(const std::function<bool()>& pred, int ms = 30000) { return twl_test::PumpEvents(pred, ms); }

using call_test::FolderNumbers;
std::vector<std::string> Numbers(const FolderStore& f) { return FolderNumbers(f); }

// Yes to every question; a modal dialog (the exit's wait) runs. Given a
// step, the step runs once, as soon as the dialog has shown: the exit has
// begun its work then (with no connection up, it has closed the modem's
// session, and the power-off waits in the agent's queue).
class ExitPrompter : public twl::Prompter {
public:
    ExitPrompter() : previous_(twl::InstallPrompter(this)) {}
    explicit ExitPrompter(std::function<void()> started)
        : started_(std::move(started)), previous_(twl::InstallPrompter(this)) {}
    ~ExitPrompter() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString&, const QString&, unsigned) override { return twl::kIdYes; }
    int RunModal(QDialog& dialog) override {
        if (started_) {
            dialog.show();
            std::exchange(started_, nullptr)();
        }
        return dialog.exec();
    }

private:
    std::function<void()> started_;
    twl::Prompter* previous_;
};

class HistoryProgramTest : public ::testing::Test, public call_test::HistoryOnSim {
protected:
    void SetUp() override {
        modemsim::Options options;
        options.modem.callListsByHost = hostCallLists;
        options.modem.callListCapacity = capacity;
        options.modem.dialect = dialect;
        options.modem.callListTimes = !untimed;
        ASSERT_TRUE(StartHistoryProgram(std::move(options), [](modemsim::ModemState& st) {
            auto& ld = st.phonebooks["LD"];
            ld.entries[1] = modemsim::PbEntry{"5550002", 129, u"", "26/12/14,10:00:00"};
            ld.entries[2] = modemsim::PbEntry{"5550001", 129, u"", "26/12/14,09:00:00"};
        }));
    }
    void TearDown() override { StopHistoryProgram(); }

    size_t OnModem(const char* book) {
        return sim->withState([book](modemsim::ModemState& st) { return st.phonebooks[book].entries.size(); });
    }

    // Deletes records of the dialled list that share a number (below);
    // expected: the list left on the modem, "number:location".
    void DeleteRecordsThatShareANumber(const std::vector<std::string>& expected);
    // Deletes a missed record while a call rings that is given up (below).
    void DeleteWhileACallIsGivenUp();
    // Reads the lists while the modem files a call (below).
    void DownloadWhileACallIsFiled();
    // Reads the lists while a location answers errors (below).
    void DownloadWhoseReadFails();
    // Deletes a missed record as the modem files a call unseen (below).
    void DeleteWhileACallIsFiledUnseen();
    // A call of the number the missed list begins with ends while the lists
    // are read (below).
    void CallOfTheFirstNumberEndsInADownload();
    // The lists are read again while a refused call is filed (below).
    void DownloadCutsTheFilingOfARefusedCall();

    // The missed list 5550003, 5550002, 5550001 is read again (the missed
    // list first), the answer of location 2 held until sim->releaseWithheld().
    void ReadMissedHeldAtLocation2() {
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("MC", {"5550003", "5550002", "5550001"});
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CPBR=2");
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR=2", 0, from); }));
    }
    // The missed folder shown with the rows of these locations selected.
    void SelectMissedAt(const std::vector<int>& locations) {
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
    }
    // A call from the number rings and its caller gives up; the program saw
    // it end and asked to write its record.
    void MissedCallFrom(const std::string& number) {
        ASSERT_TRUE(sim->incomingCall(number));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
        const int id = sim->withState([](modemsim::ModemState& st) { return st.calls.back().id; });
        const size_t from = sim->commandCount();
        ASSERT_TRUE(sim->remoteHangUp(id));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
    }
    // The line (while the storage is selected) is answered "SIM busy"
    // (+CME ERROR: 14) this often (-1: every time).
    void AnswerSimBusy(const char* line, const char* storage, int times) {
        modemsim::Rule busy;
        busy.match = line;
        busy.exact = true;
        busy.storage = storage;
        busy.times = times;
        busy.replace = "\r\n+CME ERROR: 14\r\n";
        sim->addRule(busy);
    }
    // The modem refuses the host's writes to a list (+CME ERROR: 3).
    void RefuseWrites(const char* book) {
        sim->withState([book](modemsim::ModemState& st) {
            st.phonebooks[book].writable = false;
            return 0;
        });
    }

    // The dialled folder shown with the row of the number alone selected;
    // the point of that row.
    QPoint SelectDialledRow(const QString& number) {
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryDialled));
        CallRecordList* list = history->List();
        list->clearSelection();
        QPoint at;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            if (item->text(1) == number) {
                list->setCurrentItem(item);
                at = list->visualItemRect(item).center();
            }
        }
        history->OnIdleRefresh();
        return at;
    }

    // The simulator takes the host's writes to its call lists; else it keeps
    // them itself and refuses writes (+CME ERROR: 3), as many modems do.
    bool hostCallLists = true;
    int capacity = 10;
    modemsim::Dialect dialect = modemsim::Dialect::Chipset;
    bool untimed = false;  // the modem files its calls without a time

    // The dialled list on the modem, downloaded.
    void LoadDialled(const std::vector<std::string>& numbers) {
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("LD", numbers);
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    }
    // Dials a number and the other side hangs up; the call is filed.
    void DialAndEnd(const QString& number) {
        const size_t writes = sim->commandCount();
        ASSERT_EQ(panel->DialNumber(number, QString()), 0);
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
        auto pos = panel->Core().Calls().GetFirstPos();
        ASSERT_TRUE(sim->remoteHangUp(panel->Core().Calls().GetNext(pos)->m_nIndex));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, writes); }));
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    }
    // A call rings and its caller gives up (missed, 5550123); the page
    // shows the missed folder and cleans it, the erase's answer withheld:
    // the clean runs until sim->releaseWithheld(). The caller answers the
    // question.
    void CleanMissedWithheld() {
        ASSERT_TRUE(sim->incomingCall("5550123"));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
        ASSERT_TRUE(sim->remoteHangUp(1));
        ASSERT_TRUE(
            Pump([&] { return Idle() && history->Core().Folder(kHistoryMissed)->GetItemCount() == 1; }, 60000));
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryMissed));
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CPBW=1");
        history->CleanFolder();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=1", 0, from); }));
        ASSERT_TRUE(history->Core().Deleting());
    }
    // Deletes the shown rows of the dialled folder whose records are at these
    // locations, and waits for the run (and any download after it) to end.
    void DeleteDialledAt(const std::vector<int>& locations) {
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryDialled));
        history->List()->clearSelection();
        for (int row = 0; row < history->List()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = history->List()->topLevelItem(row);
            const auto* record = reinterpret_cast<const PhoneBookItem*>(twl::SkinListCtrl::ItemData(item));
            item->setSelected(std::count(locations.begin(), locations.end(), record->GetIndex()) != 0);
        }
        ASSERT_EQ(static_cast<size_t>(history->List()->selectedItems().size()), locations.size());
        twl::conn::ScriptPrompter yes;  // answers Yes
        history->OnIdleRefresh();
        history->RunCommand(kCmdHistoryDelete);
        ASSERT_EQ(yes.boxes.size(), 1);
        ASSERT_TRUE(Pump([&] { return Idle() && history->DeleteDialog() == nullptr; }, 60000));
    }
};

// A line answered "SIM busy" this often (-1: every time): the records then
// listed, by location, and how often the read is said to have failed.
struct BusyCase {
    const char* label;
    int errors;
    std::vector<std::string> listed;
    int saidFailed;
};

class RefusingModemHistoryTest : public HistoryProgramTest {
protected:
    RefusingModemHistoryTest() { hostCallLists = false; }
};

class SmallListHistoryTest : public HistoryProgramTest {
protected:
    SmallListHistoryTest() { capacity = 3; }
};

// A full list of three without times, on a modem that takes the host's
// writes and keeps the older entry of a number; a call to the number at 2.
// The page shows what the modem holds (the older 5550001 fell off), and
// deleting the last row erases that record, not the 5550001 the user kept.
TEST_F(SmallListHistoryTest, ACallToANumberTheListHoldsIsFiledAsTheModemFiledIt) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550001", "5550002", "5550001"}));
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    DialAndEnd(QStringLiteral("5550002"));
    ASSERT_EQ(ModemList("LD"), (std::vector<std::string>{"5550002:1", "5550001:2", "5550002:3"}));
    EXPECT_EQ(FolderList(*dialled), ModemList("LD"));
    DeleteDialledAt({3});
    EXPECT_EQ(ModemList("LD"), (std::vector<std::string>{"5550002:1", "5550001:2"}));
    EXPECT_EQ(FolderList(*dialled), ModemList("LD"));
}

// A modem that answers as 27.007 has it (+CPBR without a time).
class StandardRefusingModemHistoryTest : public RefusingModemHistoryTest {
protected:
    StandardRefusingModemHistoryTest() { dialect = modemsim::Dialect::Standard; }
};

// The modem keeps its lists, refuses writes and files each call itself;
// two calls to one number, then the user deletes the older of the two
// records of 5550001: that one goes, not the newer.
TEST_F(StandardRefusingModemHistoryTest, CallsTheModemFilesItselfAreFiledAsItFiledThem) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550001", "5550002", "5550001"}));
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    DialAndEnd(QStringLiteral("5550777"));
    DialAndEnd(QStringLiteral("5550777"));
    ASSERT_EQ(ModemList("LD"),
              (std::vector<std::string>{"5550777:1", "5550777:2", "5550001:3", "5550002:4", "5550001:5"}));
    EXPECT_EQ(FolderList(*dialled), ModemList("LD"));
    DeleteDialledAt({5});
    EXPECT_EQ(ModemList("LD"), (std::vector<std::string>{"5550777:1", "5550777:2", "5550001:3", "5550002:4"}));
}

// The dialled list 5550003, 5550002, 5550001, 5550002, 5550002 without
// times (as 27.007's lists come); the user deletes the records at 1, 3 and
// 4 while a call comes in and is given up. Exactly those go, on the modem
// and in the page, and a fresh download shows what the page showed.
void HistoryProgramTest::DeleteRecordsThatShareANumber(const std::vector<std::string>& expected) {
    modemsim::Simulator& sim = *this->sim;
    ASSERT_TRUE(Pump([&] { return history->Core().HistoryLoaded() && history->Core().BusyCount() == 0; }, 60000));
    SetList("LD", {"5550003", "5550002", "5550001", "5550002", "5550002"});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return !history->Core().Downloading() && history->Core().BusyCount() == 0; }, 60000));
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    ASSERT_EQ(dialled->GetItemCount(), 5);

    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryDialled));
    ASSERT_EQ(history->List()->topLevelItemCount(), 5);
    history->List()->clearSelection();
    for (int row = 0; row < history->List()->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = history->List()->topLevelItem(row);
        const auto* record = reinterpret_cast<const PhoneBookItem*>(twl::SkinListCtrl::ItemData(item));
        const int index = record->GetIndex();
        item->setSelected(index == 1 || index == 3 || index == 4);
    }
    twl::conn::ScriptPrompter yes;  // answers Yes
    history->OnIdleRefresh();
    history->RunCommand(kCmdHistoryDelete);
    ASSERT_EQ(yes.boxes.size(), 1);
    ASSERT_TRUE(sim.incomingCall("5550123"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    ASSERT_TRUE(sim.remoteHangUp(1));
    ASSERT_TRUE(Pump([&] {
        return !history->Core().Deleting() && history->DeleteDialog() == nullptr && !history->Core().Downloading() &&
               history->Core().BusyCount() == 0 && history->Core().PendingWrites() == 0 &&
               history->Core().Folder(kHistoryMissed)->GetItemCount() == 1;
    }, 60000));
    EXPECT_EQ(ModemList("LD"), expected);
    EXPECT_EQ(FolderList(*dialled), expected);
    EXPECT_EQ(history->List()->topLevelItemCount(), 2);
    EXPECT_EQ(Numbers(*history->Core().Folder(kHistoryMissed)), (std::vector<std::string>{"5550123"}));
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return !history->Core().Downloading() && history->Core().BusyCount() == 0; }, 60000));
    EXPECT_EQ(FolderList(*dialled), expected) << "after a fresh download";
}

// The missed list 5550003, 5550002, 5550001; a call rings and the user
// deletes 5550001; the caller gives up as the delete goes (a modem that
// keeps its lists files the call at 1 and moves the others up). The delete
// erases nothing while the call is under way: 5550001 goes, and no other.
void HistoryProgramTest::DeleteWhileACallIsGivenUp() {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {"5550003", "5550002", "5550001"});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    SelectMissedAt({3});
    ASSERT_EQ(history->List()->selectedItems().size(), 1);
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBR=3");  // the check read of the record
    {
        twl::conn::ScriptPrompter yes;  // answers Yes
        history->RunCommand(kCmdHistoryDelete);
        ASSERT_EQ(yes.boxes.size(), 1);
    }
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR=3", 0, from) || history->Core().EraseWaitsForCalls(); }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    sim->releaseWithheld();
    sim->clearRules();
    ASSERT_TRUE(Pump([&] {
        return Idle() && history->DeleteDialog() == nullptr && !history->Core().EraseWaitsForCalls() &&
               panel->Core().Calls().Count() == 0;
    }, 60000));
    const std::vector<std::string> expected{"5550123:1", "5550003:2", "5550002:3"};
    EXPECT_EQ(ModemList("MC"), expected);
    EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), expected);
}

TEST_F(HistoryProgramTest, ADeleteWaitsForACallThatRings) { DeleteWhileACallIsGivenUp(); }
TEST_F(RefusingModemHistoryTest, ADeleteWaitsForACallThatRings) { DeleteWhileACallIsGivenUp(); }

// The missed list 5550003, 5550002, 5550001 is read again, and the modem
// files a call at its top between the reads of 2 and 3. The page shows the
// list as the modem has it, each record once.
void HistoryProgramTest::DownloadWhileACallIsFiled() {
    ASSERT_NO_FATAL_FAILURE(ReadMissedHeldAtLocation2());
    FileUnseenMissedCall("5550123");
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    const std::vector<std::string> expected{"5550123:1", "5550003:2", "5550002:3", "5550001:4"};
    ASSERT_EQ(ModemList("MC"), expected);
    EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), expected);
    EXPECT_EQ(history->Core().Folder(kHistoryMissed)->GetItemCount(), 4);
}

TEST_F(HistoryProgramTest, ACallFiledDuringADownloadIsListedOnce) { DownloadWhileACallIsFiled(); }
TEST_F(RefusingModemHistoryTest, ACallFiledDuringADownloadIsListedOnce) { DownloadWhileACallIsFiled(); }

// The missed list 5550003, 5550002, 5550001; the modem files a call while
// location 2 is read, and the count asked after the list's reads is answered
// "+CME ERROR: 14": an error does not tell that the list stood still. The
// count is asked again and the list read again; a list that never answers
// its count stands as read last (after the call, so whole), and the page
// says the read failed: whether it moved again is not known.
TEST_F(HistoryProgramTest, ACheckCountAnsweredWithAnErrorIsNotTakenForAStillList) {
    const BusyCase cases[] = {
        {"once", 1, {"5550123:1", "5550003:2", "5550002:3", "5550001:4"}, 0},
        {"twice", 2, {"5550123:1", "5550003:2", "5550002:3", "5550001:4"}, 0},
        {"every time", -1, {"5550123:1", "5550003:2", "5550002:3", "5550001:4"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("MC", {"5550003", "5550002", "5550001"});
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CPBR=2");  // the missed list is read first
        msgtest::ReportsWhileAsked prompter;  // OK to every box
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR=2", 0, from); }));
        AnswerSimBusy("AT+CPBS?", "MC", c.errors);
        FileUnseenMissedCall("5550123");
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        sim->clearRules();
        EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), c.listed);
        EXPECT_EQ(history->Core().Folder(kHistoryMissed)->GetItemCount(), static_cast<int>(c.listed.size()));
        EXPECT_EQ(prompter.Count(HistoryText(kStrReadHistoryFailed)), c.saidFailed);
    }
}

// A modem that keeps its lists without times. The full missed list begins
// and ends with 5550001; the user deletes the older one (at 10) just after
// the modem filed a call the program did not see, which dropped that record
// off the list. The newer 5550001 cannot be told from it: nothing is erased,
// the user is told, and the page shows the list again as the modem has it.
class UntimedRefusingModemHistoryTest : public RefusingModemHistoryTest {
protected:
    void SetUp() override {
        untimed = true;
        RefusingModemHistoryTest::SetUp();
    }
};

TEST_F(UntimedRefusingModemHistoryTest, TheOldestOfAFullListThatDroppedOffIsNotLookedForByNumber) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {"5550001", "5550002", "5550003", "5550004", "5550005", "5550006", "5550007", "5550008",
                   "5550009", "5550001"});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SelectMissedAt({10});
    ASSERT_EQ(history->List()->selectedItems().size(), 1);
    FileUnseenMissedCall("5550099");
    const std::vector<std::string> filed = ModemList("MC");
    ASSERT_EQ(filed.size(), 10u);
    ASSERT_EQ(filed[1], "5550001:2");
    msgtest::ReportsWhileAsked prompter;  // Yes to every question
    history->RunCommand(kCmdHistoryDelete);
    ASSERT_TRUE(Pump([&] {
        return Idle() && history->DeleteDialog() == nullptr && FolderList(*history->Core().Folder(kHistoryMissed)) == filed;
    }, 60000)) << "the list is read again";
    EXPECT_EQ(ModemList("MC"), filed) << "nothing erased";
    EXPECT_EQ(prompter.Count(HistoryText(kStrListChangedNotErased)), 1);
}

// A modem that keeps its lists without times; the missed list begins with
// 5550123. That number calls again and gives up: the modem files the call
// at 1 and keeps the older record. The read that tells how it filed the
// call gets no answer in time, and the list is read again: the call is
// listed once, as the modem holds it, and not kept besides on the PC side.
TEST_F(UntimedRefusingModemHistoryTest, ACallOfTheNumberOnTopIsListedOnceAfterAnUnansweredRead) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {"5550123", "5550011"});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    modemsim::Rule silent;
    silent.match = "AT+CPBR=";
    silent.times = 1;
    silent.replace = "";
    sim->addRule(silent);
    ASSERT_NO_FATAL_FAILURE(MissedCallFrom("5550123"));
    FolderStore* missed = history->Core().Folder(kHistoryMissed);
    ASSERT_TRUE(Pump([&] { return Idle() && FolderList(*missed) == ModemList("MC"); }, 60000))
        << "the list is read again";
    sim->clearRules();
    const std::vector<std::string> expected{"5550123:1", "5550123:2", "5550011:3"};
    EXPECT_EQ(ModemList("MC"), expected);
    EXPECT_EQ(missed->GetItemCount(), static_cast<int>(expected.size())) << "no copy of the call kept on the PC side";
}

// A modem that leaves its lists to the host: an answered call and a waiting
// call, then the user exits. Both calls are written before the modem is
// powered down.
TEST_F(HistoryProgramTest, TheExitRecordsEveryCallUnderWay) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    ASSERT_EQ(panel->DialNumber(QStringLiteral("5550201"), QString()), 0);
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    auto pos = panel->Core().Calls().GetFirstPos();
    ASSERT_TRUE(sim->remoteAnswer(panel->Core().Calls().GetNext(pos)->m_nIndex));
    ASSERT_TRUE(sim->incomingCall("5550301"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 2; }));
    ExitPrompter yes;
    frame->close();
    ASSERT_TRUE(Pump([&] { return doc->GetAgent().GetSafeHwnd() == nullptr; }));
    EXPECT_EQ(ModemList("LD"), (std::vector<std::string>{"5550201:1", "5550002:2", "5550001:3"}));
    EXPECT_EQ(ModemList("MC"), (std::vector<std::string>{"5550301:1"}));
}

// A modem that leaves the lists to the host: a dialled call ends and the
// user exits while its record's write waits for the modem's answer. The
// exit lets the write end: the record is on the modem once, and the page
// filed it as stored there, not as a record the modem refused.
TEST_F(HistoryProgramTest, TheExitLetsACallRecordWriteOutEnd) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_EQ(panel->DialNumber(QStringLiteral("5550201"), QString()), 0);
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    auto pos = panel->Core().Calls().GetFirstPos();
    ASSERT_TRUE(sim->remoteHangUp(panel->Core().Calls().GetNext(pos)->m_nIndex));
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
    ASSERT_EQ(history->Core().PendingWrites(), 1);
    {
        // The modem answers once the exit has closed the session.
        ExitPrompter yes([&] {
            EXPECT_EQ(doc->GetAgent().State(), SYS_CMUX);
            sim->releaseWithheld();
        });
        frame->close();
        ASSERT_TRUE(Pump([&] { return doc->GetAgent().GetSafeHwnd() == nullptr && frame->Closed(); }));
    }
    const std::vector<std::string> expected{"5550201:1", "5550002:2", "5550001:3"};
    EXPECT_EQ(ModemList("LD"), expected);
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    EXPECT_EQ(FolderList(*dialled), expected);
    EXPECT_EQ(dialled->GetItemCount(), 3) << "no copy kept as a refused record";
}

// A modem that leaves the lists to the host: a dialled call ends and its
// record's write gets no answer within the time limit, nor, at times, the
// read that follows it. Whether the modem stored it is not known: the list
// is read (again once the modem answers), and the record is listed once, as
// the modem's when it stored it, else as a record kept on the PC side.
TEST_F(HistoryProgramTest, ACallRecordWriteLeftUnansweredIsListedOnce) {
    const struct {
        const char* label;
        bool stored;  // the modem ran the write (its answer came late)
        int silentReads;  // reads after the write left unanswered
        std::vector<std::string> listed;  // the records on the modem, by location
    } cases[] = {
        {"stored", true, 0, {"5550201:1", "5550002:2", "5550001:3"}},
        {"stored, a read unanswered", true, 1, {"5550201:1", "5550002:2", "5550001:3"}},
        {"not stored, a read unanswered", false, 1, {"5550002:1", "5550001:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550002", "5550001"}));
        const size_t from = sim->commandCount();
        if (c.stored) {
            sim->withholdNext("AT+CPBW=");
        } else {
            modemsim::Rule silent;
            silent.match = "AT+CPBW=";
            silent.replace = "";
            sim->addRule(silent);
        }
        if (c.silentReads > 0) {
            modemsim::Rule silent;
            silent.match = "AT+CPBR=";
            silent.times = c.silentReads;
            silent.replace = "";
            sim->addRule(silent);
        }
        ASSERT_EQ(panel->DialNumber(QStringLiteral("5550201"), QString()), 0);
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
        auto pos = panel->Core().Calls().GetFirstPos();
        ASSERT_TRUE(sim->remoteHangUp(panel->Core().Calls().GetNext(pos)->m_nIndex));
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
        // The write ends unanswered; then the modem answers again.
        ASSERT_TRUE(Pump([&] { return history->Core().PendingWrites() == 0; }));
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        sim->clearRules();
        EXPECT_EQ(ModemList("LD"), c.listed);
        FolderStore* dialled = history->Core().Folder(kHistoryDialled);
        EXPECT_EQ(FolderList(*dialled), c.listed);
        EXPECT_EQ(Numbers(*dialled), (std::vector<std::string>{"5550201", "5550002", "5550001"}));
    }
}

// A modem that leaves the lists to the host: a dialled call (answered) and a
// waiting call end at once; the dialled call's record is being written and
// the missed one's waits behind it when the user exits. Both are on the
// modem once the exit has ended.
TEST_F(HistoryProgramTest, TheExitWritesACallRecordWaitingBehindAnother) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    ASSERT_EQ(panel->DialNumber(QStringLiteral("5550201"), QString()), 0);
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    auto pos = panel->Core().Calls().GetFirstPos();
    const int dialled = panel->Core().Calls().GetNext(pos)->m_nIndex;
    ASSERT_TRUE(sim->remoteAnswer(dialled));
    ASSERT_TRUE(sim->incomingCall("5550301"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 2; }));
    const int waiting = sim->withState([](modemsim::ModemState& st) { return st.calls.back().id; });
    // The waiting caller gives up as the program asks for the calls after
    // the dialled call ended: it sees both gone at once.
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    sim->remoteHangUpBeforeNext("AT+CLCC", waiting);
    ASSERT_TRUE(sim->remoteHangUp(dialled));
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
    ASSERT_EQ(history->Core().PendingWrites(), 2);
    {
        ExitPrompter yes([&] { sim->releaseWithheld(); });
        frame->close();
        ASSERT_TRUE(Pump([&] { return doc->GetAgent().GetSafeHwnd() == nullptr && frame->Closed(); }));
    }
    EXPECT_EQ(ModemList("LD"), (std::vector<std::string>{"5550201:1", "5550002:2", "5550001:3"}));
    EXPECT_EQ(ModemList("MC"), (std::vector<std::string>{"5550301:1"}));
}

// The same, but the modem falls silent with the write out: the exit still
// ends (the write at its time-out), and the page keeps the call.
TEST_F(HistoryProgramTest, TheExitEndsThoughASilentModemHoldsACallRecordWrite) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_EQ(panel->DialNumber(QStringLiteral("5550201"), QString()), 0);
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    auto pos = panel->Core().Calls().GetFirstPos();
    ASSERT_TRUE(sim->remoteHangUp(panel->Core().Calls().GetNext(pos)->m_nIndex));
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
    modemsim::Rule silent;  // from now on nothing is answered
    silent.match = "AT";
    silent.times = -1;
    silent.withhold = true;
    sim->addRule(silent);
    ExitPrompter yes;
    frame->close();
    ASSERT_TRUE(Pump([&] { return doc->GetAgent().GetSafeHwnd() == nullptr && frame->Closed(); }));
    const std::vector<std::string> kept = Numbers(*history->Core().Folder(kHistoryDialled));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "5550201"), 1);
}

// The modem is unplugged while the history is read again: the page keeps
// the history it showed, whole, rather than the part read before the unplug.
TEST_F(HistoryProgramTest, AnUnplugDuringADownloadKeepsTheHistoryShown) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    ASSERT_EQ(FolderList(*dialled), (std::vector<std::string>{"5550002:1", "5550001:2"}));
    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryDialled));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBR=3");  // a read of the missed list
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR=3", 0, from); }));
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Pump([&] { return !history->Core().Downloading() && history->Core().BusyCount() == 0; }, 60000));
    EXPECT_EQ(FolderList(*dialled), (std::vector<std::string>{"5550002:1", "5550001:2"}));
    EXPECT_EQ(history->List()->topLevelItemCount(), 2);
}

// The missed list holds a call from 5550001 with the modem's time; another
// call from 5550001 rings, and its caller gives up while the lists are read
// again: before the missed list is read, after it was read, or before it is
// read while a later read of the dialled list gets no answer (the download
// fails). A modem that
// keeps its lists files the call at 1 as it ends; one that leaves them to
// the host and refuses its writes does not. Either way the page lists the
// call besides the older record, and the modem's list as the modem has it.
void HistoryProgramTest::CallOfTheFirstNumberEndsInADownload() {
    const struct {
        const char* label;
        const char* endsBefore;  // the read the caller gives up before
        const char* list;        // the list that read is of
        bool unanswered;         // a read of the dialled list gets no answer
    } cases[] = {
        {"before the missed list is read", "AT+CPBR=1", "MC", false},
        {"after the missed list was read", "AT+CPBR=2", "LD", false},
        {"the download fails", "AT+CPBR=1", "MC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        sim->withState([](modemsim::ModemState& st) {
            st.phonebooks["MC"].entries = {{1, modemsim::PbEntry{"5550001", 129, u"", "25/01/02,10:00:00"}}};
            return 0;
        });
        if (hostCallLists) {
            RefuseWrites("MC");
        }
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        ASSERT_TRUE(sim->incomingCall("5550001"));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
        const int id = sim->withState([](modemsim::ModemState& st) { return st.calls.back().id; });
        modemsim::Rule ends;
        ends.match = c.endsBefore;
        ends.exact = true;
        ends.storage = c.list;
        ends.before = [id](modemsim::ModemCore& core) { modemsim::events::remoteHangUp(core, id); };
        sim->addRule(ends);
        if (c.unanswered) {
            modemsim::Rule silent;
            silent.match = "AT+CPBR=2";
            silent.exact = true;
            silent.storage = "LD";
            silent.replace = "";
            sim->addRule(silent);
        }
        msgtest::ReportsWhileAsked prompter;  // OK to every box
        const size_t from = sim->commandCount();
        history->ReloadHistory();
        // The record's write waits for the download's end.
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from) && Idle(); }, 60000));
        sim->clearRules();
        EXPECT_EQ(Numbers(*history->Core().Folder(kHistoryMissed)), (std::vector<std::string>{"5550001", "5550001"}));
        EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), ModemList("MC"));
        EXPECT_EQ(prompter.Count(HistoryText(kStrReadHistoryFailed)), c.unanswered ? 1 : 0);
    }
}

TEST_F(HistoryProgramTest, ACallOfTheFirstNumberEndingInADownloadIsListed) {
    CallOfTheFirstNumberEndsInADownload();
}
TEST_F(RefusingModemHistoryTest, ACallOfTheFirstNumberEndingInADownloadIsListed) {
    CallOfTheFirstNumberEndsInADownload();
}

// The modem refuses the write of a missed call's record; the lists are read
// again (the phonebook reported ready) while that write, or the read that
// tells how the modem filed the call, waits for its answer. A modem that
// keeps its lists filed the call and the download reads it; one that leaves
// them to the host did not. Either way the call is listed once.
void HistoryProgramTest::DownloadCutsTheFilingOfARefusedCall() {
    const struct {
        const char* label;
        const char* out;  // the command whose answer waits
    } cases[] = {{"the write out", "AT+CPBW="}, {"the filing's read out", "AT+CPBR=1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("MC", {});
        if (hostCallLists) {
            RefuseWrites("MC");
        }
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        const size_t from = sim->commandCount();
        sim->withholdNext(c.out);
        ASSERT_NO_FATAL_FAILURE(MissedCallFrom("5550123"));
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(c.out, 0, from); }));
        ASSERT_TRUE(twl::PostToPage(twl::kDlgCallHistoryPage, WM_PHONEBOOK_READY, 0, 1));
        ASSERT_TRUE(Pump([&] { return history->Core().Downloading(); }));
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        EXPECT_EQ(Numbers(*history->Core().Folder(kHistoryMissed)), (std::vector<std::string>{"5550123"}));
        EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), ModemList("MC"));
    }
}

TEST_F(HistoryProgramTest, ARefusedCallWhoseFilingADownloadCutIsListedOnce) {
    DownloadCutsTheFilingOfARefusedCall();
}
TEST_F(RefusingModemHistoryTest, ARefusedCallWhoseFilingADownloadCutIsListedOnce) {
    DownloadCutsTheFilingOfARefusedCall();
}

// A modem that leaves its lists to the host and refuses the host's writes:
// two missed calls from one number, the second ending after the first was
// filed, or ringing while the first's write is out (it gets its answer late).
// Each call is kept on the PC side: two records, and none on the modem.
TEST_F(HistoryProgramTest, TwoRefusedCallsOfOneNumberAreBothKept) {
    const struct {
        const char* label;
        bool firstWriteOut;  // the first's write is answered after the second call
    } cases[] = {{"one after the other", false}, {"the second rings while the first's write gets no answer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("MC", {});
        RefuseWrites("MC");
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        ASSERT_EQ(history->Core().Folder(kHistoryMissed)->GetItemCount(), 0);
        if (c.firstWriteOut) {
            sim->withholdNext("AT+CPBW=");
        }
        ASSERT_NO_FATAL_FAILURE(MissedCallFrom("5550001"));
        if (!c.firstWriteOut) {
            ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        }
        ASSERT_NO_FATAL_FAILURE(MissedCallFrom("5550001"));
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        EXPECT_TRUE(ModemList("MC").empty());
        EXPECT_EQ(Numbers(*history->Core().Folder(kHistoryMissed)), (std::vector<std::string>{"5550001", "5550001"}));
    }
}

TEST_F(HistoryProgramTest, DeleteKeepsTheRecordsThatShareANumber) {
    ASSERT_NE(history, nullptr);
    // This modem closes the gap after an erase.
    DeleteRecordsThatShareANumber({"5550002:1", "5550002:2"});
}

TEST_F(RefusingModemHistoryTest, DeleteKeepsTheRecordsThatShareANumber) {
    ASSERT_NE(history, nullptr);
    // This modem keeps its lists itself and leaves a gap after an erase.
    DeleteRecordsThatShareANumber({"5550002:2", "5550002:5"});
}

TEST_F(HistoryProgramTest, MissedCallDownloadAndDelete) {
    ASSERT_NE(history, nullptr);
    ASSERT_NE(panel, nullptr);
    FolderStore* missed = history->Core().Folder(kHistoryMissed);
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    ASSERT_TRUE(missed && dialled);

    // The phonebook's ready report starts the download of the three lists.
    ASSERT_TRUE(Pump([&] { return history->Core().HistoryLoaded() && history->Core().BusyCount() == 0; }, 60000))
        << "state " << doc->GetAgent().State();
    EXPECT_EQ(Numbers(*dialled), (std::vector<std::string>{"5550002", "5550001"}));
    EXPECT_EQ(history->Core().Limit(kHistoryDialled), 10);
    EXPECT_EQ(frame->Tray().Shown(), ICON_TRAY_READY);

    // A call that rings and is given up by the caller is a missed call.
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Pump([&] { return missed->GetItemCount() == 1; })) << "missed " << missed->GetItemCount();
    EXPECT_EQ(Numbers(*missed), (std::vector<std::string>{"5550123"}));
    EXPECT_EQ(OnModem("MC"), 1u);
    EXPECT_EQ(history->Core().MissedCount(), 1);
    EXPECT_TRUE(Pump([&] { return frame->Tray().Shown() == ICON_TRAY_MISSED; }, 5000)) << frame->Tray().Shown();
    EXPECT_TRUE(frame->Core().TrayTip().contains(QStringLiteral("Missed call: 1")));
    EXPECT_EQ(panel->MissedBadge(), QStringLiteral("1"));  // the count as it stands, beside its icon

    // Showing the page clears the indication and shows the missed folder.
    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->Core().MissedCount(), 0);
    EXPECT_EQ(frame->Tray().Shown(), ICON_TRAY_READY);
    ASSERT_EQ(history->List()->topLevelItemCount(), 1);
    EXPECT_EQ(history->List()->topLevelItem(0)->text(1), QStringLiteral("5550123"));
    if (const char* dir = std::getenv("TWL_SCREENSHOT_DIR"); dir && *dir) {
        QTest::qWait(50);
        EXPECT_TRUE(frame->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/call_history.png")));
    }

    // Deleting the older dialled record erases it on the modem.
    twl::conn::ScriptPrompter yes;  // answers Yes
    history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryDialled));
    ASSERT_EQ(history->List()->topLevelItemCount(), 2);
    history->List()->clearSelection();
    history->List()->topLevelItem(1)->setSelected(true);
    history->OnIdleRefresh();
    history->RunCommand(kCmdHistoryDelete);
    ASSERT_EQ(yes.boxes.size(), 1);
    ASSERT_TRUE(Pump([&] { return !history->Core().Deleting() && history->DeleteDialog() == nullptr; }));
    EXPECT_EQ(Numbers(*dialled), (std::vector<std::string>{"5550002"}));
    EXPECT_EQ(OnModem("LD"), 1u);
    EXPECT_EQ(history->List()->topLevelItemCount(), 1);
}

TEST_F(RefusingModemHistoryTest, CallsShowThoughTheModemRefusesToStoreThem) {
    ASSERT_NE(history, nullptr);
    ASSERT_NE(panel, nullptr);
    FolderStore* missed = history->Core().Folder(kHistoryMissed);
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    ASSERT_TRUE(Pump([&] { return history->Core().HistoryLoaded() && history->Core().BusyCount() == 0; }, 60000))
        << "state " << doc->GetAgent().State();
    ASSERT_EQ(Numbers(*dialled), (std::vector<std::string>{"5550002", "5550001"}));
    const size_t writesBefore = sim->commandCount();

    // A missed call and a dialled one: the modem refuses both writes, the
    // page shows both calls.
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Pump([&] { return missed->GetItemCount() == 1; })) << "missed " << missed->GetItemCount();
    EXPECT_EQ(Numbers(*missed), (std::vector<std::string>{"5550123"}));

    ASSERT_EQ(panel->DialNumber(QStringLiteral("5550777"), QString()), 0);
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    auto pos = panel->Core().Calls().GetFirstPos();
    ASSERT_TRUE(sim->remoteHangUp(panel->Core().Calls().GetNext(pos)->m_nIndex));
    ASSERT_TRUE(Pump([&] { return dialled->GetItemCount() == 3; })) << "dialled " << dialled->GetItemCount();
    EXPECT_EQ(Numbers(*dialled), (std::vector<std::string>{"5550777", "5550002", "5550001"}));
    EXPECT_TRUE(sim->waitForCommand("AT+CPBW=", 5000, writesBefore)) << "the writes were asked for";
    QString last;
    ASSERT_TRUE(history->GetLastDialledNumber(last));
    EXPECT_EQ(last, QStringLiteral("5550777"));  // the call button offers it

    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryDialled));
    EXPECT_EQ(history->List()->topLevelItemCount(), 3);
    EXPECT_EQ(frame->Core().Pane(PANE_MESSAGE).text, QStringLiteral("3 Dialled Call(s)"));
    if (const char* dir = std::getenv("TWL_SCREENSHOT_DIR"); dir && *dir) {
        QTest::qWait(50);
        EXPECT_TRUE(frame->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/call_history_refused.png")));
    }

    // The next download shows the modem's own lists, which hold the calls.
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return !history->Core().Downloading() && history->Core().BusyCount() == 0; }, 60000));
    EXPECT_EQ(Numbers(*missed), (std::vector<std::string>{"5550123"}));
    EXPECT_EQ(Numbers(*dialled), (std::vector<std::string>{"5550777", "5550002", "5550001"}));
}


// The record list's context menu runs an event loop of its own, which lets
// reports in: a finished call filed into the folder shown, a contact
// changed or the lists read again refill the list and select its first
// row. Each command acts on the record the menu was opened for (5550001),
// never on the row selected meanwhile; when that record went, the user is
// told and nothing is done.
TEST_F(HistoryProgramTest, TheRecordListsMenuActsOnTheRecordItWasOpenedFor) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550003", "5550002", "5550001"}));
    const QString went = HistoryText(kStrRecordsWent).arg(1);
    const struct {
        const char* label;
        std::function<void()> meanwhile;
        twl::StringId entry;
        bool recordStays;  // the chosen record is still the one the list shows
    } cases[] = {
        {"a call is filed, Delete", [&] { DialAndEnd(QStringLiteral("5550009")); }, kStrMenuDelete, true},
        {"a contact changed, Call",
         [&] { twl::SendToPage(twl::kDlgCallHistoryPage, WM_CONTACTS_CHANGED, 0, 0); }, kStrMenuCall, true},
        {"the lists are read again, Delete",
         [&] {
             ASSERT_TRUE(twl::PostToPage(twl::kDlgCallHistoryPage, WM_PHONEBOOK_READY, 0, 1));
             ASSERT_TRUE(Pump([&] { return history->Core().Downloading(); }));
             ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
         },
         kStrMenuDelete, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550003", "5550002", "5550001"}));
        const QPoint at = SelectDialledRow(QStringLiteral("5550001"));
        ASSERT_EQ(history->List()->selectedItems().size(), 1);
        twl::conn::ScriptPrompter yes;  // answers Yes
        const size_t from = sim->commandCount();
        std::vector<std::string> before;
        ASSERT_TRUE(twl_test::ChooseFromMenu(
            history->List(), at, [&] { c.meanwhile(); before = ModemList("LD"); }, HistoryText(c.entry)));
        ASSERT_TRUE(Pump([&] { return Idle() && history->DeleteDialog() == nullptr; }, 60000));
        if (!c.recordStays) {
            EXPECT_EQ(yes.boxes, QStringList{went});
            EXPECT_EQ(ModemList("LD"), before) << "nothing erased";
            continue;
        }
        EXPECT_FALSE(yes.boxes.contains(went));
        if (c.entry == kStrMenuCall) {
            EXPECT_TRUE(sim->waitForCommand("ATD5550001", 20000, from)) << "the chosen number is dialled";
            ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
            auto pos = panel->Core().Calls().GetFirstPos();
            ASSERT_TRUE(sim->remoteHangUp(panel->Core().Calls().GetNext(pos)->m_nIndex));
            ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0 && Idle(); }, 60000));
            continue;
        }
        std::vector<std::string> expected;
        for (const std::string& entry : before) {
            if (entry.rfind("5550001:", 0) != 0) {
                expected.push_back(entry);
            }
        }
        ASSERT_EQ(expected.size() + 1, before.size());
        // The modem closes the gap: the records after the erased one move up.
        for (size_t i = 0; i < expected.size(); ++i) {
            expected[i] = expected[i].substr(0, expected[i].find(':') + 1) + std::to_string(i + 1);
        }
        EXPECT_EQ(ModemList("LD"), expected) << "the chosen record erased, and no other";
    }
}

// The folder tree's menu, opened on the dialled folder while a "Clean" of
// the missed folder ends (whose end selects the first folder): its "Clean"
// cleans the dialled folder it was opened for.
TEST_F(HistoryProgramTest, TheFolderTreesMenuCleansTheFolderItWasOpenedFor) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550003", "5550002"}));
    twl::conn::ScriptPrompter yes;  // answers Yes
    ASSERT_NO_FATAL_FAILURE(CleanMissedWithheld());
    QTreeWidget* tree = history->Tree();

    const QPoint at = tree->visualItemRect(tree->topLevelItem(kHistoryDialled)).center();
    ASSERT_TRUE(twl_test::ChooseFromMenu(
        tree, at,
        [&] {
            sim->releaseWithheld();
            ASSERT_TRUE(Pump([&] { return !history->Core().Deleting() && history->DeleteDialog() == nullptr; }));
            EXPECT_EQ(history->SelectedFolder(), history->Core().Folder(kHistoryMissed));
        },
        HistoryText(kStrMenuClean)));
    ASSERT_TRUE(Pump([&] { return Idle() && history->DeleteDialog() == nullptr; }, 60000));
    ASSERT_EQ(yes.boxes.size(), 2);
    EXPECT_EQ(yes.boxes.back(), HistoryText(kStrAskCleanDialled));
    EXPECT_TRUE(ModemList("LD").empty());
    EXPECT_TRUE(ModemList("MC").empty());
}

// A delete runs (its erase unanswered) and the user asks for another delete
// or a clean, in each of the ways the page offers: the page says that a
// delete is still running (a delete at once, a clean once it was asked, as
// the first may end meanwhile); nothing else is erased, and the first delete
// ends as it would have.
TEST_F(HistoryProgramTest, ASecondDeleteWhileOneRunsSaysSoAndErasesNothingElse) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550003", "5550002", "5550001"}));
    SelectDialledRow(QStringLiteral("5550001"));
    const size_t first = sim->commandCount();
    sim->withholdNext("AT+CPBW=3");
    {
        twl::conn::ScriptPrompter yes;  // answers Yes
        history->RunCommand(kCmdHistoryDelete);
        ASSERT_EQ(yes.boxes.size(), 1);
    }
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=3", 0, first); }));
    ASSERT_TRUE(history->Core().Deleting());

    QTreeWidget* tree = history->Tree();
    CallRecordList* list = history->List();
    const QPoint folderAt = tree->visualItemRect(tree->topLevelItem(kHistoryDialled)).center();
    const QString running = HistoryText(kStrDeleteStillRunning);
    const QString askClean = HistoryText(kStrAskCleanDialled);
    const struct {
        const char* label;
        std::function<void(const QPoint& row)> ask;
        QStringList boxes;
    } cases[] = {
        {"the bar's Delete", [&](const QPoint&) { history->RunCommand(kCmdHistoryDelete); }, {running}},
        {"the Delete key in the list", [&](const QPoint&) { QTest::keyClick(list, Qt::Key_Delete); }, {running}},
        {"the list menu's Delete",
         [&](const QPoint& row) {
             EXPECT_TRUE(twl_test::ChooseFromMenu(list, row, [] {}, HistoryText(kStrMenuDelete)));
         },
         {running}},
        {"the Delete key in the folder tree", [&](const QPoint&) { QTest::keyClick(tree, Qt::Key_Delete); },
         {askClean, running}},
        {"the folder tree menu's Clean",
         [&](const QPoint&) {
             EXPECT_TRUE(twl_test::ChooseFromMenu(tree, folderAt, [] {}, HistoryText(kStrMenuClean)));
         },
         {askClean, running}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QPoint row = SelectDialledRow(QStringLiteral("5550003"));
        ASSERT_EQ(list->selectedItems().size(), 1);
        twl::conn::ScriptPrompter yes;  // answers Yes
        const size_t from = sim->commandCount();
        c.ask(row);
        EXPECT_EQ(yes.boxes, c.boxes);
        EXPECT_FALSE(sim->waitForCommand("AT+CPBW=", 0, from)) << "nothing else erased";
        EXPECT_TRUE(history->Core().Deleting());
    }
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle() && history->DeleteDialog() == nullptr; }, 60000));
    EXPECT_EQ(ModemList("LD"), (std::vector<std::string>{"5550003:1", "5550002:2"}));
    EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryDialled)), ModemList("LD"));
}

// A clean of the missed folder runs and the user asks for it again; the
// first ends while the second's question is open: Yes erases nothing more,
// and the user is told so.
TEST_F(HistoryProgramTest, ASecondCleanWhoseRecordsTheFirstErasedSaysSo) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550003", "5550002"}));
    msgtest::ReportsWhileAsked prompter;  // Yes to every other question
    ASSERT_NO_FATAL_FAILURE(CleanMissedWithheld());
    prompter.OnQuestion(HistoryText(kStrAskCleanMissed),
                        [&] {
                            sim->releaseWithheld();
                            ASSERT_TRUE(Pump([&] { return Idle() && history->DeleteDialog() == nullptr; }, 60000));
                        },
                        twl::kIdYes);
    const size_t second = sim->commandCount();
    history->CleanFolder();
    ASSERT_TRUE(prompter.Done());
    EXPECT_EQ(prompter.texts.back(), HistoryText(kStrChosenRecordsGone));
    EXPECT_EQ(history->DeleteDialog(), nullptr);
    EXPECT_FALSE(sim->waitForCommand("AT+CPBW=", 0, second)) << "nothing else erased";
    EXPECT_TRUE(ModemList("MC").empty());
    EXPECT_EQ(ModemList("LD"), (std::vector<std::string>{"5550003:1", "5550002:2"}));
}

// The folder tree's menu is open when the lists begin to be read again; its
// "Clean" says that the history is being read, asks nothing and erases
// nothing.
TEST_F(HistoryProgramTest, ACleanChosenWhileTheHistoryIsReadSaysSo) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550003", "5550002"}));
    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    QTreeWidget* tree = history->Tree();
    tree->setCurrentItem(tree->topLevelItem(kHistoryDialled));
    const QPoint at = tree->visualItemRect(tree->topLevelItem(kHistoryDialled)).center();
    twl::conn::ScriptPrompter yes;  // would answer Yes to a question
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBR=1");  // the download's first read
    ASSERT_TRUE(twl_test::ChooseFromMenu(
        tree, at,
        [&] {
            ASSERT_TRUE(twl::PostToPage(twl::kDlgCallHistoryPage, WM_PHONEBOOK_READY, 0, 1));
            ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR=1", 0, from); }));
            ASSERT_TRUE(history->Core().Downloading());
        },
        HistoryText(kStrMenuClean)));
    EXPECT_EQ(yes.boxes, QStringList{HistoryText(kStrHistoryBeingRead)});
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    EXPECT_FALSE(sim->waitForCommand("AT+CPBW=", 0, from)) << "nothing erased";
    EXPECT_EQ(ModemList("LD"), (std::vector<std::string>{"5550003:1", "5550002:2"}));
    EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryDialled)), ModemList("LD"));
}

// "Clean" asks first, and its question's event loop lets reports in: a call
// the user dials and ends is filed into the folder asked about, or a clean
// of the missed folder ends (which selects the first folder) and a missed
// call is filed there. Yes erases what the folder asked about held when
// asked, and nothing of another folder or filed since.
TEST_F(HistoryProgramTest, CleanErasesWhatTheFolderHeldWhenAsked) {
    const struct {
        const char* label;
        bool missedCleanRuns;
        std::vector<std::string> dialledLeft;  // on the modem and in the page
        std::vector<std::string> missedLeft;
    } cases[] = {
        {"a dialled call is filed meanwhile", false, {"5550009:1"}, {}},
        {"a clean of the missed folder ends meanwhile", true, {}, {"5550124:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550003", "5550002"}));
        SetList("MC", {});
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        msgtest::ReportsWhileAsked prompter;  // Yes to every other question
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        QTreeWidget* tree = history->Tree();
        std::function<void()> meanwhile = [&] { DialAndEnd(QStringLiteral("5550009")); };
        if (c.missedCleanRuns) {
            ASSERT_NO_FATAL_FAILURE(CleanMissedWithheld());
            meanwhile = [&] {
                sim->releaseWithheld();
                ASSERT_TRUE(Pump([&] { return !history->Core().Deleting() && history->DeleteDialog() == nullptr; }));
                ASSERT_TRUE(sim->incomingCall("5550124"));
                ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
                ASSERT_TRUE(sim->remoteHangUp(1));
                ASSERT_TRUE(Pump([&] {
                    return Idle() && history->Core().Folder(kHistoryMissed)->GetItemCount() == 1;
                }, 60000));
            };
        }
        tree->setCurrentItem(tree->topLevelItem(kHistoryDialled));
        prompter.OnQuestion(HistoryText(kStrAskCleanDialled), meanwhile, twl::kIdYes);
        history->RunCommand(kCmdHistoryClean);
        ASSERT_TRUE(prompter.Done());
        ASSERT_TRUE(Pump([&] { return Idle() && history->DeleteDialog() == nullptr; }, 60000));
        EXPECT_EQ(ModemList("LD"), c.dialledLeft);
        EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryDialled)), c.dialledLeft);
        EXPECT_EQ(ModemList("MC"), c.missedLeft);
        EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), c.missedLeft);
    }
}


// Seven missed calls with the modem's times; the user deletes the one at 6
// and the first read of location 6 comes back empty (as when a late answer
// to an earlier command is taken for it). The delete either erases the
// record or tells the user it did not; the folder matches the modem after.
TEST_F(RefusingModemHistoryTest, ADeleteWhoseReadWasAnsweredEmptyErasesOrSaysSo) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    sim->withState([](modemsim::ModemState& st) {
        auto& list = st.phonebooks["MC"];
        list.entries.clear();
        for (int at = 1; at <= 7; ++at) {
            list.entries[at] = modemsim::PbEntry{"555001" + std::to_string(at), 129, u"",
                                                 "25/01/0" + std::to_string(at + 1) + ",10:00:00"};
        }
        return 0;
    });
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SelectMissedAt({6});
    ASSERT_EQ(history->List()->selectedItems().size(), 1);
    sim->setReply("AT+CPBR=6", {"OK"}, 1);
    twl::conn::ScriptPrompter yes;  // answers Yes
    history->RunCommand(kCmdHistoryDelete);
    ASSERT_EQ(yes.boxes.size(), 1);
    ASSERT_TRUE(Pump([&] { return Idle() && history->DeleteDialog() == nullptr; }, 60000));
    sim->clearRules();
    const std::vector<std::string> onModem = ModemList("MC");
    const bool erased = std::find(onModem.begin(), onModem.end(), "5550016:6") == onModem.end();
    EXPECT_TRUE(erased || yes.boxes.size() == 2) << "the record stayed and the user was told nothing";
    EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), onModem);
}

// A full missed list with the modem's times; a call rings and the user
// deletes the record at 5, then the caller gives up: the modem files the
// call at 1 and drops the oldest record. The read that tells how the modem
// filed the call is answered after the program's time-out. The delete
// erases the chosen record and no other, and the page ends up listing what
// the modem holds.
TEST_F(RefusingModemHistoryTest, AFilingReadAnsweredLateDuringADeleteLeavesThePageAsTheModem) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    sim->withState([](modemsim::ModemState& st) {
        auto& list = st.phonebooks["MC"];
        list.entries.clear();
        for (int at = 1; at <= 10; ++at) {
            list.entries[at] = modemsim::PbEntry{"55500" + std::to_string(10 + at), 129, u"",
                                                 "25/01/" + std::to_string(20 - at) + ",10:00:00"};
        }
        return 0;
    });
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    SelectMissedAt({5});
    ASSERT_EQ(history->List()->selectedItems().size(), 1);
    msgtest::ReportsWhileAsked prompter;  // Yes to every question
    history->RunCommand(kCmdHistoryDelete);
    ASSERT_TRUE(Pump([&] { return history->Core().EraseWaitsForCalls(); }));
    const size_t from = sim->commandCount();
    sim->delayNext("AT+CPBR", 3500);
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR", 0, from); }));
    ASSERT_TRUE(Pump([&] {
        return Idle() && history->DeleteDialog() == nullptr && panel->Core().Calls().Count() == 0 &&
               FolderList(*history->Core().Folder(kHistoryMissed)) == ModemList("MC");
    }, 60000)) << "the page lists what the modem holds";
    sim->clearRules();
    const std::vector<std::string> left = ModemList("MC");
    ASSERT_EQ(left.size(), 9u);
    EXPECT_EQ(left.front(), "5550123:1");
    for (const std::string& entry : left) {
        EXPECT_NE(entry.substr(0, entry.find(':')), "5550015") << "the chosen record erased";
    }
    EXPECT_EQ(std::find(left.begin(), left.end(), "5550020:10"), left.end()) << "the oldest dropped";
}

// The missed list 5550011, 5550012, 5550013 with the modem's times, on a
// modem whose clock is not the PC's; a call rings and the user deletes
// 5550012, then the caller gives up: the modem files the call at 1 with its
// own time. The read that tells how it filed the call is answered after
// the time-out, and the list is read again: the call is listed once, as the
// modem holds it, and not kept besides on the PC side.
TEST_F(RefusingModemHistoryTest, ACallTheModemFiledByItsOwnClockIsListedOnceAfterALateRead) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    sim->withState([](modemsim::ModemState& st) {
        auto& list = st.phonebooks["MC"];
        list.entries.clear();
        for (int at = 1; at <= 3; ++at) {
            list.entries[at] = modemsim::PbEntry{"55500" + std::to_string(10 + at), 129, u"",
                                                 "25/01/" + std::to_string(20 - at) + ",10:00:00"};
        }
        return 0;
    });
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    ASSERT_TRUE(sim->incomingCall("5550123"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    SelectMissedAt({2});
    ASSERT_EQ(history->List()->selectedItems().size(), 1);
    msgtest::ReportsWhileAsked prompter;  // Yes to every question
    history->RunCommand(kCmdHistoryDelete);
    ASSERT_TRUE(Pump([&] { return history->Core().EraseWaitsForCalls(); }));
    const size_t from = sim->commandCount();
    sim->delayNext("AT+CPBR", 3500);
    ASSERT_TRUE(sim->remoteHangUp(1));
    sim->withState([](modemsim::ModemState& st) {
        auto& filed = st.phonebooks["MC"].entries[1];
        EXPECT_EQ(filed.number, "5550123");
        filed.time = "25/01/01,08:00:00";  // the modem's clock
        return 0;
    });
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR", 0, from); }));
    ASSERT_TRUE(Pump([&] {
        return Idle() && history->DeleteDialog() == nullptr && panel->Core().Calls().Count() == 0 &&
               FolderList(*history->Core().Folder(kHistoryMissed)) == ModemList("MC");
    }, 60000)) << "the page lists what the modem holds";
    sim->clearRules();
    const std::vector<std::string> expected{"5550123:1", "5550011:2", "5550013:4"};
    EXPECT_EQ(ModemList("MC"), expected);
    EXPECT_EQ(history->Core().Folder(kHistoryMissed)->GetItemCount(), static_cast<int>(expected.size()))
        << "no copy of the call kept on the PC side";
}

// The missed list 5550003, 5550002, 5550001 is read while the read of
// location 2 is answered "+CME ERROR: 14" (the SIM busy) every time: the
// page lists what it read and says that one location could not be read,
// rather than taking 5550002 for absent in silence.
void HistoryProgramTest::DownloadWhoseReadFails() {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {"5550003", "5550002", "5550001"});
    sim->readErrors("AT+CPBR=2", "+CME ERROR: 14", 100, 1, "MC");
    msgtest::ReportsWhileAsked prompter;  // OK to every box
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    sim->clearRules();
    EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)),
              (std::vector<std::string>{"5550003:1", "5550001:3"}));
    EXPECT_EQ(prompter.Count(HistoryText(kStrHistoryNotReadWhole).arg(1)), 1);
    EXPECT_EQ(ModemList("MC"), (std::vector<std::string>{"5550003:1", "5550002:2", "5550001:3"}));
}

// The dialled list 5550002, 5550001 on a modem that keeps the older record
// of a number; a call to 5550001 ends and is stored at 1. Whether the modem
// kept the older 5550001 (now at 3) is told by reading location 3, and that
// read is answered "+CME ERROR: 14": an error is not an empty location, so
// the older record is not dropped on it. Answered once, the read again
// tells; answered every time, the list is read again and the page says that
// a location could not be read.
TEST_F(HistoryProgramTest, AFilingReadAnsweredWithAnErrorDropsNoRecord) {
    const struct {
        const char* label;
        int errors;  // -1: every time
        std::vector<std::string> listed;
        int saidUnread;
    } cases[] = {
        {"once", 1, {"5550001:1", "5550002:2", "5550001:3"}, 0},
        {"every time", -1, {"5550001:1", "5550002:2"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550002", "5550001"}));
        AnswerSimBusy("AT+CPBR=3", "LD", c.errors);
        msgtest::ReportsWhileAsked prompter;  // OK to every box
        ASSERT_NO_FATAL_FAILURE(DialAndEnd(QStringLiteral("5550001")));
        sim->clearRules();
        ASSERT_EQ(ModemList("LD"), (std::vector<std::string>{"5550001:1", "5550002:2", "5550001:3"}));
        EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryDialled)), c.listed);
        EXPECT_EQ(prompter.Count(HistoryText(kStrHistoryNotReadWhole).arg(1)), c.saidUnread);
    }
}

TEST_F(HistoryProgramTest, ALocationWhoseReadFailsIsNotTakenForEmpty) { DownloadWhoseReadFails(); }
TEST_F(RefusingModemHistoryTest, ALocationWhoseReadFailsIsNotTakenForEmpty) { DownloadWhoseReadFails(); }

// The missed list 5550003, 5550002, 5550001; the user deletes 5550001, and
// the modem files a call the program never saw after the check read of 3,
// just before the erase: the erase takes 5550002, which the user kept. The
// page says so and shows the list as the modem has it.
void HistoryProgramTest::DeleteWhileACallIsFiledUnseen() {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {"5550003", "5550002", "5550001"});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SelectMissedAt({3});
    ASSERT_EQ(history->List()->selectedItems().size(), 1);
    sim->beforeNext("AT+CPBW=3", [](modemsim::ModemCore& core) {
        auto& list = core.st().phonebooks["MC"];
        std::map<int, modemsim::PbEntry> moved;
        for (auto& [at, e] : list.entries) {
            moved[at + 1] = e;
        }
        moved[1] = modemsim::PbEntry{"5550099", 129, u"", ""};
        list.entries = std::move(moved);
    }, "MC");
    msgtest::ReportsWhileAsked prompter;  // Yes to every question
    history->RunCommand(kCmdHistoryDelete);
    // Whether the modem closes the gap or leaves it, 5550002 went and the
    // chosen 5550001 stays.
    const auto left = [&] {
        std::vector<std::string> numbers;
        for (const std::string& entry : ModemList("MC")) {
            numbers.push_back(entry.substr(0, entry.find(':')));
        }
        return numbers;
    };
    ASSERT_TRUE(Pump([&] {
        return Idle() && history->DeleteDialog() == nullptr &&
               FolderList(*history->Core().Folder(kHistoryMissed)) == ModemList("MC");
    }, 60000)) << "the list is read again";
    EXPECT_EQ(left(), (std::vector<std::string>{"5550099", "5550003", "5550001"}));
    EXPECT_EQ(prompter.Count(HistoryText(kStrKeptRecordErased)), 1);
}

TEST_F(HistoryProgramTest, AKeptRecordAnUnseenCallMovedUnderTheEraseIsSaid) { DeleteWhileACallIsFiledUnseen(); }
TEST_F(RefusingModemHistoryTest, AKeptRecordAnUnseenCallMovedUnderTheEraseIsSaid) {
    DeleteWhileACallIsFiledUnseen();
}

// The missed list's count is answered "SIM busy" (+CME ERROR: 14) when
// the lists are read: once, the count is asked again and the list read; every
// time, the page says the history could not be read and keeps showing what
// it showed. Neither time is the list taken for one the modem does not keep.
TEST_F(HistoryProgramTest, ACountAnsweredSimBusyIsNotTakenForAListTheModemDoesNotKeep) {
    const BusyCase cases[] = {
        {"once", 1, {"5550004:1", "5550003:2"}, 0},
        {"every time", -1, {"5550003:1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("MC", {"5550003"});
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("MC", {"5550004", "5550003"});
        AnswerSimBusy("AT+CPBS?", "MC", c.errors);
        msgtest::ReportsWhileAsked prompter;  // OK to every box
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        sim->clearRules();
        EXPECT_FALSE(history->Core().ListMissing(kHistoryMissed));
        EXPECT_EQ(FolderList(*history->Core().Folder(kHistoryMissed)), c.listed);
        EXPECT_EQ(prompter.Count(HistoryText(kStrReadHistoryFailed)), c.saidFailed);
        frame->OnCommand(ID_PAGE_CALL_HISTORY);
        history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryMissed));
        EXPECT_EQ(history->List()->topLevelItemCount(), static_cast<int>(c.listed.size()));
    }
}

// A dialled call with a DTMF tail on a modem that leaves its lists to the
// host and stores only digits, "*" and "#": the number goes to the modem
// without its tail and stays listed when the lists are read again.
TEST_F(HistoryProgramTest, ADialledCallWithADtmfTailIsFiledWithoutItsTail) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550002", "5550001"}));
    ASSERT_NO_FATAL_FAILURE(DialAndEnd(QStringLiteral("5551234p56")));
    const std::vector<std::string> expected{"5551234:1", "5550002:2", "5550001:3"};
    EXPECT_EQ(ModemList("LD"), expected);
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    EXPECT_EQ(FolderList(*dialled), expected);
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    EXPECT_EQ(FolderList(*dialled), expected) << "after the next download";
    EXPECT_EQ(dialled->GetItemCount(), 3);
}

// Runs the program in a time zone of UTC+05:30, the modem's clock with it.
template <class Base>
class InZone : public Base {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            saved_ = tz;
        }
        setenv("TZ", "IST-5:30", 1);
        tzset();
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // The time the list shows for a number of a folder.
    QString ShownTime(int kind, const QString& number) {
        this->frame->OnCommand(ID_PAGE_CALL_HISTORY);
        this->history->Tree()->setCurrentItem(this->history->Tree()->topLevelItem(kind));
        CallRecordList* list = this->history->List();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->text(1) == number) {
                return list->topLevelItem(row)->text(2);
            }
        }
        return {};
    }
    // Whether a shown time is the local time of now, within two minutes.
    static bool IsNow(const QString& shown) {
        const QDateTime at = QDateTime::fromString(shown, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        return at.isValid() && std::abs(at.secsTo(QDateTime::currentDateTime())) < 120;
    }

private:
    std::optional<std::string> saved_;
};
using ZonedRefusingModemHistoryTest = InZone<RefusingModemHistoryTest>;
using ZonedHistoryProgramTest = InZone<HistoryProgramTest>;

// A modem that files its calls itself by its local clock: a call it filed
// at 00:00 and a call it files now show those local times, also once the
// lists are read again.
TEST_F(ZonedRefusingModemHistoryTest, CallsTheModemFiledShowItsLocalTime) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    sim->withState([](modemsim::ModemState& st) {
        st.phonebooks["MC"].entries = {{1, modemsim::PbEntry{"5550007", 129, u"", "26/12/14,00:00:00"}}};
        return 0;
    });
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(MissedCallFrom("5550123"));
    FolderStore* missed = history->Core().Folder(kHistoryMissed);
    ASSERT_TRUE(Pump([&] { return Idle() && FolderList(*missed) == ModemList("MC"); }, 60000));
    for (const char* when : {"filed", "read again"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ShownTime(kHistoryMissed, QStringLiteral("5550007")), QStringLiteral("2026/12/14 00:00:00"));
        const QString now = ShownTime(kHistoryMissed, QStringLiteral("5550123"));
        EXPECT_TRUE(IsNow(now)) << now.toStdString();
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    }
}

// A modem that leaves its lists to the host: the program's own record of a
// call shows the local time it was made, before and after a download.
TEST_F(ZonedHistoryProgramTest, ACallTheProgramFiledShowsItsLocalTime) {
    ASSERT_NO_FATAL_FAILURE(LoadDialled({"5550002"}));
    ASSERT_NO_FATAL_FAILURE(DialAndEnd(QStringLiteral("5550201")));
    for (const char* when : {"filed", "read again"}) {
        SCOPED_TRACE(when);
        const QString now = ShownTime(kHistoryDialled, QStringLiteral("5550201"));
        EXPECT_TRUE(IsNow(now)) << now.toStdString();
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    }
}

// A modem that keeps its lists reports a call's RING and NO CARRIER at once
// and files it in its missed list: the program never listed the call, yet
// the missed list that grew is read, the call is listed and counted missed.
TEST_F(RefusingModemHistoryTest, AMissedCallTheModemReportsAndFilesAtOnceIsShown) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {"5550011"});
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    ASSERT_EQ(history->Core().MissedCount(), 0);
    ASSERT_TRUE(sim->missedCall("5550123"));
    const std::vector<std::string> expected{"5550123:1", "5550011:2"};
    ASSERT_EQ(ModemList("MC"), expected);
    FolderStore* missed = history->Core().Folder(kHistoryMissed);
    ASSERT_TRUE(Pump([&] { return Idle() && FolderList(*missed) == expected; }, 60000))
        << "the missed list is read again";
    EXPECT_EQ(panel->Core().Calls().Count(), 0);
    EXPECT_EQ(missed->GetItemCount(), 2);
    EXPECT_EQ(history->Core().MissedCount(), 1);
}

// The missed list 5550003, 5550002, 5550001 is read; the modem files a call
// on top while location 2 is read, and the user cancels the download. The
// part read of the moved list would list 5550003 twice: the page keeps what
// it showed of that list, and the next download lists the modem's.
TEST_F(HistoryProgramTest, ACancelledDownloadListsNoCallTwice) {
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    SetList("MC", {"5550003", "5550002", "5550001"});
    FolderStore* missed = history->Core().Folder(kHistoryMissed);
    const std::vector<std::string> shown = FolderList(*missed);
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBR=2");  // the missed list is read first
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR=2", 0, from); }));
    FileUnseenMissedCall("5550123");
    history->Core().CancelDownload();
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    EXPECT_EQ(FolderList(*missed), shown);
    std::vector<std::string> numbers = Numbers(*missed);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a number listed twice";
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    EXPECT_EQ(FolderList(*missed), ModemList("MC"));
}

// A modem that drops the older record of a number when it files a call
// again, filing calls while the missed list 5550004, 5550003, 5550002,
// 5550001 (without times) is read: before location 3 is read it files
// the call at location 3, before location 4 the call at location 2, so
// that the count and location 1 stand while the list moved under the reads.
// Filed during the first read only, the page lists what the modem holds,
// each call once; filed during every read, the page says a call may be
// listed twice.
TEST_F(HistoryProgramTest, AListMovedUnderItsCountAndFirstRecordIsListedAsTheModemHoldsItOrSaid) {
    const struct {
        const char* name;
        int times;  // reads of locations 3 and 4 the modem files a call before (-1: every one)
        int said;
    } cases[] = {
        {"filed during the first read", 1, 0},
        {"filed during every read", -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        SetList("MC", {"5550004", "5550003", "5550002", "5550001"});
        for (int location : {3, 4}) {
            modemsim::Rule filing;
            filing.match = "AT+CPBR=" + std::to_string(location);
            filing.exact = true;
            filing.storage = "MC";
            filing.times = c.times;
            filing.replace.reset();
            filing.before = [location](modemsim::ModemCore& core) {
                auto& entries = core.st().phonebooks["MC"].entries;
                const modemsim::PbEntry call = entries.at(location == 3 ? 3 : 2);
                std::map<int, modemsim::PbEntry> filed{{1, call}};
                for (const auto& [at, e] : entries) {
                    if (e.number != call.number) {
                        filed[static_cast<int>(filed.size()) + 1] = e;
                    }
                }
                entries = std::move(filed);
            };
            sim->addRule(filing);
        }
        msgtest::ReportsWhileAsked prompter;  // OK to every box
        history->ReloadHistory();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
        sim->clearRules();
        const std::vector<std::string> listed = FolderList(*history->Core().Folder(kHistoryMissed));
        if (c.said == 0) {
            EXPECT_EQ(listed, ModemList("MC"));
        }
        std::vector<std::string> numbers = Numbers(*history->Core().Folder(kHistoryMissed));
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end(), c.said != 0)
            << ::testing::PrintToString(listed);
        EXPECT_EQ(prompter.Count(HistoryText(kStrListMovedWhileRead)), c.said);
    }
}

// The modem keeps its lists, refuses the host's writes and files each call
// itself. The user cancels a download while the missed list is read; then
// a dialled call ends, of a number the dialled list holds. The lists the
// cancel left unread keep what they showed, so the call is filed against
// the dialled list as it stands: the page lists what the modem holds.
TEST_F(RefusingModemHistoryTest, ACallFiledAfterACancelledDownloadIsListedOnce) {
    ASSERT_NO_FATAL_FAILURE(ReadMissedHeldAtLocation2());
    history->Core().CancelDownload();
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    FolderStore* dialled = history->Core().Folder(kHistoryDialled);
    ASSERT_EQ(FolderList(*dialled), ModemList("LD"));
    DialAndEnd(QStringLiteral("5550002"));
    ASSERT_EQ(ModemList("LD"), (std::vector<std::string>{"5550002:1", "5550002:2", "5550001:3"}));
    EXPECT_EQ(FolderList(*dialled), ModemList("LD"));
    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000));
    EXPECT_EQ(FolderList(*dialled), ModemList("LD"));
}

}  // namespace
