// The call history page's widgets offscreen over the scripted phonebook
// modem: the folders and rows after a download, the buttons following the
// selection, the record commands reaching the other pages, deleting with
// its progress popup, and the missed-call badge.

#include "pages/call/call_history_page.h"

#include "app/core/folder_store.h"
#include "app/core/private_messages.h"
#include "app/page_api.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/call_history.h"
#include "pages/call/tests/call_fixtures.h"
#include "pages/call/tests/scripted_call_lists.h"
#include "pages/settings/tests/script_prompter.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The storage names under which the scripted modem keeps the missed and the dialled list. Erasing
// one from the modem's storages plays a modem without that list.
const QString kMC = QStringLiteral("MC");
const QString kLD = QStringLiteral("LD");

// The phone panel, the phonebook and the message page as far as the
// history calls them.
class Panel final : public twl::SkinDialog, public LcdWindowPanelApi {
public:
    Panel() : twl::SkinDialog(twl::kDlgPhonePanel, nullptr) {}
    // Number and name are joined into one string, so a single comparison checks both arguments and
    // the order of the calls. It returns 0, the result a caller gets for a dial that went through.
    int DialNumber(const QString& number, const QString& name) override {
        dialled.push_back(number + "|" + name);
        return 0;
    }
    void ShowNewMessageCount(int) override {}
    void ShowMissedCallCount(int count) override { badge = count; }
    void StartFrameAlert(int) override {}
    void SaveCallsToHistory() override {}
    std::vector<QString> dialled;
    // Starts at -1, so a 0 a test expects can only come from a call of ShowMissedCallCount.
    int badge = -1;
};

class Phonebook final : public twl::SkinDialog, public PhonebookPageApi {
public:
    Phonebook() : twl::SkinDialog(twl::kDlgPhonebookPage, nullptr) {}
    // Recorded in the same form as a dialled number: an empty second argument leaves a trailing
    // bar, as in "12345p678|".
    void AddContactWithNumber(const QString& number, const QString& second) override {
        added.push_back(number + "|" + second);
    }
    int GetSimNumberByIndex(int, QString&) override { return 1; }
    std::vector<QString> added;
};

class Messages final : public twl::SkinDialog, public SmsPageApi {
public:
    Messages() : twl::SkinDialog(twl::kDlgMessagePage, nullptr) {}
    bool SendMessageTo(const QString& number) override {
        to.push_back(number);
        return true;
    }
    std::vector<QString> to;
};

// Stands in for the frame while it lives: it hands the history page its neighbours by dialog id
// and records what the page sends out, the commands to the view window and the status text. The
// host installed before it comes back when it is destroyed.
class Host final : public twl::UiHost {
public:
    // The page pointer is taken by reference because the fixture builds the host before the page
    // exists. PageForDialogId reads it anew at each call, so setting or clearing the fixture's
    // historyPage takes effect at once.
    Host(twl::MessageLoop& loop, twl::SkinDialog*& history) : history_(history) {
        // The window's handler captures this, so the window must not outlive the host. Only the
        // wParam of WM_COMMAND is kept, which is the command id; each message is answered with 0.
        view = twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT m, twl::WPARAM w, twl::LPARAM) {
            if (m == WM_COMMAND) {
                commands.push_back(static_cast<int>(w));
            }
            return twl::LRESULT{0};
        });
        previous_ = twl::InstallUiHost(this);
    }
    ~Host() override {
        // The former host goes back first, so nobody can ask this one for a view window that is
        // already destroyed.
        twl::InstallUiHost(previous_);
        twl::DestroyWindow(view);
    }
    twl::CTwlDoc* ActiveDoc() override { return nullptr; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    twl::SkinDialog* PageForDialogId(int id) override {
        switch (id) {
        case twl::kDlgPhonePanel: return &panel;
        case twl::kDlgPhonebookPage: return &phonebook;
        case twl::kDlgMessagePage: return &messages;
        // Null before SetUp has made the page and again from the start of TearDown.
        case twl::kDlgCallHistoryPage: return history_;
        default: return nullptr;
        }
    }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString& text) override { status = text; }
    twl::HWND ViewWindow() override { return view; }

    Panel panel;
    Phonebook phonebook;
    Messages messages;
    std::vector<int> commands;
    QString status;
    twl::HWND view = nullptr;

private:
    twl::SkinDialog*& history_;
    twl::UiHost* previous_;
};

// Answers every box with Yes after running what arrives while it is open.
class ReplyingPrompter final : public twl::Prompter {
public:
    // Takes over from the prompter installed before it until the end of its scope, so the
    // fixture's answers object does not record the boxes shown meanwhile.
    explicit ReplyingPrompter(std::function<void()> during) : during_(std::move(during)) {
        previous_ = twl::InstallPrompter(this);
    }
    ~ReplyingPrompter() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString&, const QString&, unsigned) override {
        // Runs before the answer is returned, so the page is still inside its delete command,
        // waiting for the box, when the modem's replies change the list under it.
        during_();
        return twl::kIdYes;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }

private:
    std::function<void()> during_;
    twl::Prompter* previous_;
};

// Builds the page over three folders and a scripted modem with two missed calls and one dialled
// call. Nothing moves by itself: a test runs posted messages with loop.RunPending and lets the
// modem answer with DeliverAll or DeliverOne.
class HistoryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The rows show times as text, so the zone is fixed: an entry set to 9 o'clock must read
        // "09:00:00" on any machine. tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        // The order counts: the folder tree shows the folders in it, and tests pick the dialled
        // one as top-level item 2.
        for (const char* name : {"Missed Calls", "Received Calls", "Dialled Calls"}) {
            store.AddSubfolder(new FolderStore, QString::fromLatin1(name), {});
        }
        auto fake = std::make_unique<call_test::ScriptedCallLists>();
        // The page takes ownership of the modem below, so this plain pointer is kept for the tests
        // and is good only until the page is reset.
        modem = fake.get();
        for (const QString& s : {kMC, QStringLiteral("RC"), kLD}) {
            modem->storages[s].total = 10;
        }
        PutTimed(kMC, 1, "12345p678", 9);
        PutTimed(kMC, 2, "555", 8);
        PutTimed(kLD, 1, "+4930", 7);
        // Knows "12345" only, while the stored number is "12345p678". The name Ann can therefore
        // appear in a row only if the page looks up the part before the pause.
        auto lookup = [](const QString& number, QString& name) {
            if (number != u"12345") {
                return false;
            }
            name = QStringLiteral("Ann");
            return true;
        };
        page = std::make_unique<CHFormView>(store, std::move(fake), &loop, lookup, nullptr);
        historyPage = page.get();
        page->resize(590, 450);
    }
    void TearDown() override {
        // Cleared before the page is destroyed, so the host cannot hand out a page that is being
        // taken down. Messages still queued then run with the page gone but the loop and the host
        // alive.
        historyPage = nullptr;
        page.reset();
        loop.RunPending();
    }

    // A call-list entry at an hour of 2026-12-14.
    void PutTimed(const QString& storage, int index, const char* number, int hour) {
        modem->Put(storage, index, QString(), QString::fromLatin1(number));
        struct tm t {};
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. The braces
        // above leave minutes and seconds at zero.
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_hour = hour;
        modem->storages[storage].entries[index].SetTime(t);
    }

    // The phonebook reports ready through the page's message window and
    // the modem answers everything.
    void Download() {
        ASSERT_TRUE(twl::PostToPage(twl::kDlgCallHistoryPage, WM_PHONEBOOK_READY, 0, 1));
        // The first run delivers the posted report, which makes the page send its requests; the
        // second handles whatever the modem's replies posted. A failed ASSERT in this helper ends
        // the helper only, not the test that called it.
        loop.RunPending();
        modem->DeliverAll();
        loop.RunPending();
        ASSERT_TRUE(page->Core().HistoryLoaded());
    }

    // Name, number and time of a row. A missing row gives an empty list, which fails a comparison
    // cleanly, but indexing it would not: check that the row exists before using Row(i)[1].
    QStringList Row(int i) const {
        const QTreeWidgetItem* item = page->List()->topLevelItem(i);
        return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList{};
    }

    // Replaces the selection; each row must exist. The idle refresh is called by hand because the
    // buttons take their new state from it.
    void SelectRows(std::initializer_list<int> rows) {
        page->List()->clearSelection();
        for (int r : rows) {
            page->List()->topLevelItem(r)->setSelected(true);
        }
        page->OnIdleRefresh();
    }

    // The order of these members matters: the host creates its window on the loop and binds a
    // reference to historyPage, so both must be declared before it. Destruction runs the other way
    // round.
    twl::ManualLoop loop;
    twl::SkinDialog* historyPage = nullptr;
    Host host{loop, historyPage};
    twl::conn::ScriptPrompter answers;
    FolderStore store;
    call_test::ScriptedCallLists* modem = nullptr;
    std::unique_ptr<CHFormView> page;
};

TEST_F(HistoryPageTest, ShowingTheDownloadedHistory) {
    EXPECT_EQ(page->Tree()->topLevelItemCount(), 3);
    page->show();
    Download();
    // The first showing selected the missed folder; its records show
    // newest first with the contact of the number before the pause.
    EXPECT_EQ(page->Tree()->currentItem()->text(0), QStringLiteral("Missed Calls"));
    ASSERT_EQ(page->List()->topLevelItemCount(), 2);
    EXPECT_EQ(Row(0), (QStringList{"Ann", "12345p678", "2026/12/14 09:00:00"}));
    EXPECT_EQ(Row(1), (QStringList{"[Unknown]", "555", "2026/12/14 08:00:00"}));
    EXPECT_EQ(host.status, QStringLiteral("2 Missed Call(s)"));
    EXPECT_EQ(page->ReadingDialog(), nullptr);

    // Choosing another folder refills the list and the status text at once, with no messages to
    // run.
    page->Tree()->setCurrentItem(page->Tree()->topLevelItem(2));
    EXPECT_EQ(page->List()->topLevelItemCount(), 1);
    EXPECT_EQ(host.status, QStringLiteral("1 Dialled Call(s)"));
    QString last;
    EXPECT_TRUE(page->GetLastDialledNumber(last));
    EXPECT_EQ(last, QStringLiteral("+4930"));
}

TEST_F(HistoryPageTest, ListsTheModemDoesNotKeepAreSaidOnceInThePage) {
    // No box: a note in the page names the lists, and a download with
    // every list there takes it away.
    modem->storages.erase(kMC);
    // Both lists must be gone before the download asks for them. The received list stays, so the
    // note has to name two folders and not three.
    modem->storages.erase(kLD);
    page->show();
    Download();
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_TRUE(page->ListsNote()->isVisible());
    EXPECT_EQ(page->ListsNote()->text(),
              QStringLiteral("The modem keeps no list of its own for Missed Calls, Dialled Calls: this program "
                             "keeps the calls there itself."));
    if (const char* dir = std::getenv("TWL_SCREENSHOT_DIR"); dir && *dir) {
        EXPECT_TRUE(page->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/call_history_no_lists.png")));
    }
    // Indexing creates the storage again, with room for ten records and none stored: an empty list
    // is still a list the modem keeps, so the note must go.
    modem->storages[kMC].total = 10;
    modem->storages[kLD].total = 10;
    page->ReloadHistory();
    modem->DeliverAll();
    EXPECT_FALSE(page->ListsNote()->isVisible());
}

TEST_F(HistoryPageTest, ButtonsFollowTheSelection) {
    page->show();
    Download();
    auto* bar = page->Bar();
    struct Row {
        std::vector<int> rows;
        // The expected button states, 1 for enabled. Sending and saving need exactly one record,
        // while deleting also takes several.
        int call, send, save, del;
    } rows[] = {
        {{}, 0, 0, 0, 0},
        {{0}, 0, 1, 1, 1},  // no agent: the system state is below SYS_NOSIM
        {{0, 1}, 0, 0, 0, 1},
    };
    for (const Row& r : rows) {
        page->List()->clearSelection();
        for (int i : r.rows) {
            page->List()->topLevelItem(i)->setSelected(true);
        }
        page->OnIdleRefresh();
        EXPECT_EQ(bar->ButtonState(kCmdHistoryCall), r.call) << r.rows.size();
        EXPECT_EQ(bar->ButtonState(kCmdHistorySendMessage), r.send) << r.rows.size();
        EXPECT_EQ(bar->ButtonState(kCmdHistorySave), r.save) << r.rows.size();
        EXPECT_EQ(bar->ButtonState(kCmdHistoryDelete), r.del) << r.rows.size();
    }
    // A busy message page disables Send message, a busy phonebook Save.
    twl::SendToPage(twl::kDlgCallHistoryPage, WM_PAGE_IDLE_STATE, 0, 0);
    // Both states are sent rather than posted, so the page has them before SelectRows refreshes
    // the buttons. Delete depends on neither page and stays enabled.
    twl::SendToPage(twl::kDlgCallHistoryPage, WM_PAGE_IDLE_STATE, 1, 0);
    SelectRows({0});
    EXPECT_EQ(bar->ButtonState(kCmdHistorySendMessage), 0);
    EXPECT_EQ(bar->ButtonState(kCmdHistorySave), 0);
    EXPECT_EQ(bar->ButtonState(kCmdHistoryDelete), 1);
}

TEST_F(HistoryPageTest, RecordCommandsReachTheOtherPages) {
    page->show();
    Download();
    SelectRows({0});
    // RunCommand does not look at the button state: with no agent the Call button is disabled for
    // this same row, yet the number reaches the panel.
    page->RunCommand(kCmdHistoryCall);
    page->RunCommand(kCmdHistorySave);
    page->RunCommand(kCmdHistorySendMessage);
    loop.RunPending();
    EXPECT_EQ(host.panel.dialled, (std::vector<QString>{"12345p678|#TO*FIND#"}));
    EXPECT_EQ(host.phonebook.added, (std::vector<QString>{"12345p678|"}));
    EXPECT_EQ(host.messages.to, (std::vector<QString>{"12345p678"}));
    // Saving switched to the phonebook with 32773 and sending to the message page with 32774.
    // Calling posted no command, or there would be three.
    EXPECT_EQ(host.commands, (std::vector<int>{32773, 32774}));

    // Save As switches to the phonebook even without a selected number.
    page->List()->clearSelection();
    page->RunCommand(kCmdListSaveAs);
    loop.RunPending();
    // The last command before this was 32774, so finding 32773 here proves that a new one was
    // posted, while the phonebook got no second number.
    EXPECT_EQ(host.commands.back(), 32773);
    EXPECT_EQ(host.phonebook.added.size(), 1u);
}

TEST_F(HistoryPageTest, DeletingAskesThenErasesWithProgress) {
    page->show();
    Download();
    SelectRows({1});
    answers.boxAnswer = twl::kIdNo;
    page->RunCommand(kCmdHistoryDelete);
    EXPECT_EQ(page->DeleteDialog(), nullptr);
    // Nothing in flight means that the refused question sent no erase to the modem.
    EXPECT_EQ(modem->InFlight(), 0);

    answers.boxAnswer = twl::kIdYes;
    page->RunCommand(kCmdHistoryDelete);
    EXPECT_EQ(answers.boxes.back(), QStringLiteral("Do you want to delete the missed call(s)?"));
    ASSERT_NE(page->DeleteDialog(), nullptr);
    EXPECT_EQ(page->DeleteDialog()->windowTitle(), QStringLiteral("Deleting Missed Calls..."));
    // The popup lives as long as the erase is unanswered: it is visible here and gone once
    // DeliverAll has brought the reply.
    EXPECT_TRUE(page->DeleteDialog()->isVisible());
    modem->DeliverAll();
    EXPECT_EQ(page->DeleteDialog(), nullptr);
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(0)[1], QStringLiteral("12345p678"));
    EXPECT_EQ(modem->storages[kMC].entries.size(), 1u);

    // "Clean" asks for the whole folder and clears the missed indication.
    page->SetCallIndication(3);
    // Cleaning ignores the selection and takes the one record left. The indication was set to 3
    // just before, so its fall to 0 can be seen both in the page and on the panel's badge.
    page->CleanFolder();
    EXPECT_EQ(answers.boxes.back(), QStringLiteral("Do you want to delete all of the missed call(s)?"));
    modem->DeliverAll();
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_TRUE(modem->storages[kMC].entries.empty());
    EXPECT_EQ(page->Core().MissedCount(), 0);
    EXPECT_EQ(host.panel.badge, 0);
}

TEST_F(HistoryPageTest, WriteReplyWhileTheDeleteQuestionIsOpen) {
    // The caller of the chosen record calls again: the write's reply comes
    // in while the question is open and replaces that record (this modem
    // drops the older entry of a number). "Yes" then erases nothing: the
    // chosen record is gone.
    modem->dropsOlder = true;
    page->show();
    Download();
    // This starts the write but leaves it unanswered, so the list still shows the two downloaded
    // rows when row 1 is selected.
    page->AddCallRecord(call_test::MakeCall(1, CCall::Incoming, "555", 0, 1));
    SelectRows({1});
    ASSERT_EQ(Row(1)[1], QStringLiteral("555"));
    {
        ReplyingPrompter during([this] { modem->DeliverAll(); });
        page->RunCommand(kCmdHistoryDelete);
    }
    EXPECT_EQ(page->DeleteDialog(), nullptr);
    modem->DeliverAll();
    EXPECT_EQ(modem->erases, 0);
    ASSERT_EQ(page->List()->topLevelItemCount(), 2);
    EXPECT_EQ(Row(0)[1], QStringLiteral("555"));
    EXPECT_EQ(Row(1)[1], QStringLiteral("12345p678"));

    // The same with a record the reply only moves: that record is erased.
    page->AddCallRecord(call_test::MakeCall(1, CCall::Incoming, "777", 0, 1));
    // The rows are now 555 and 12345p678. Filing 777 on top moves the chosen record from row 1 to
    // row 2, so a delete that went by position would take 555 instead.
    SelectRows({1});
    ASSERT_EQ(Row(1)[1], QStringLiteral("12345p678"));
    {
        ReplyingPrompter during([this] { modem->DeliverAll(); });
        page->RunCommand(kCmdHistoryDelete);
    }
    modem->DeliverAll();
    // The counter runs through the whole test, so 1 means this erase and none from the first half.
    EXPECT_EQ(modem->erases, 1);
    ASSERT_EQ(page->List()->topLevelItemCount(), 2);
    EXPECT_EQ(Row(0)[1], QStringLiteral("777"));
    EXPECT_EQ(Row(1)[1], QStringLiteral("555"));
}

TEST_F(HistoryPageTest, DeleteKeyAsksForTheRowsOrTheWholeFolder) {
    page->show();
    Download();
    answers.boxAnswer = twl::kIdNo;
    SelectRows({0});
    QTest::keyClick(page->List(), Qt::Key_Delete);
    // The same key pressed in the folder tree asks about the whole folder, whatever is selected in
    // the list. Both questions are answered No, so the second still finds the records in place.
    QTest::keyClick(page->Tree(), Qt::Key_Delete);
    EXPECT_EQ(answers.boxes, (QStringList{"Do you want to delete the missed call(s)?",
                                          "Do you want to delete all of the missed call(s)?"}));
    EXPECT_EQ(modem->InFlight(), 0);
}

TEST_F(HistoryPageTest, MissedCallRaisesTheBadgeUntilThePageShows) {
    // Downloaded without showing the page, as a visible page would clear the missed count.
    Download();
    page->AddCallRecord(call_test::MakeCall(1, CCall::Incoming, "777", 0, 1));
    modem->DeliverAll();
    EXPECT_EQ(host.panel.badge, 1);
    page->show();
    EXPECT_EQ(host.panel.badge, 0);
    ASSERT_EQ(page->List()->topLevelItemCount(), 3);
    EXPECT_EQ(Row(0)[1], QStringLiteral("777"));  // the newest
}

TEST_F(HistoryPageTest, ReadingDialogShowsWithThePage) {
    page->show();
    ASSERT_TRUE(twl::PostToPage(twl::kDlgCallHistoryPage, WM_PHONEBOOK_READY, 0, 1));
    loop.RunPending();
    // Stops halfway on purpose, with reads still to come, which is why the Download helper cannot
    // be used here: it would answer everything and the dialog would be gone.
    for (int i = 0; i < 4; ++i) {
        modem->DeliverOne();  // three counts, the first read
    }
    ASSERT_NE(page->ReadingDialog(), nullptr);
    EXPECT_TRUE(page->ReadingDialog()->isVisible());
    EXPECT_FALSE(page->Tree()->isEnabled());
    page->hide();
    EXPECT_FALSE(page->ReadingDialog()->isVisible());
    page->show();
    EXPECT_TRUE(page->ReadingDialog()->isVisible());
    // Replies may still be due after Cancel, so they are delivered before checking that the dialog
    // has gone and the folder tree can be used again.
    page->ReadingDialog()->CancelButton()->click();
    modem->DeliverAll();
    EXPECT_EQ(page->ReadingDialog(), nullptr);
    EXPECT_TRUE(page->Tree()->isEnabled());
}

}  // namespace
