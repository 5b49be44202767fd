// The message page inside the program against the modem simulator, with the
// modem reporting (a location already filed reported again, a broadcast
// page, a new message) while a question or a dialog of the page is open or
// while its job waits for the modem: every action that changes stored
// messages acts on what the user chose, the reports are filed once, and no
// two jobs change the modem's storage at once.

#include "message_program_fixture.h"
#include "reports_while_asked.h"

#include "modem/data/sms_pdu.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/message_reader.h"
#include "pages/message/save_to_dialog.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/sms_texts.h"
#include "pages/message/sms_tree.h"

#include <QLineEdit>
#include <QMenu>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QTimer>
#include <QTreeWidget>

namespace {

using msgtest::CountOf;
using msgtest::kBroadcastBox;
using msgtest::Pump;
using msgtest::ReportsWhileAsked;
using msgtest::Texts;

constexpr int kShowMessagePage = 32774;
const QString kDeleteQuestion = QStringLiteral("Do you want to delete the message(s)?");
const QString kSureQuestion = QStringLiteral("Are you sure to delete?");
const QString kSaveQuestion = QStringLiteral("Do you want to save the message?");

// A message stored unsent, as the modem keeps it in its outbox.
std::string SubmitPdu(const QString& text, const QString& to) {
    SMSMessage m;
    m.SetNumber(to);
    m.SetTextW(text, 0);
    std::string pdu;
    EXPECT_TRUE(BuildSubmitPdu(m.fields(), SmsSettings{}, pdu));
    return pdu;
}


SMSMessage* Find(const FolderStore& folder, const QString& text) {
    SMSMessage* found = nullptr;
    folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        QString t;
        m->GetTextW(t);
        if (!found && t == text)
            found = m;
    });
    return found;
}

class InterleaveTest : public msgtest::MessageProgramTest {
protected:
    // The modem's outbox holds a message stored unsent at location 2.
    void StoreBeforeStart() override {
        sim->withState([](modemsim::ModemState& st) {
            const std::string pdu = SubmitPdu(QStringLiteral("unsent on the SIM"), QStringLiteral("+4915550111"));
            st.sms.messages[2] = {2, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
            return 0;
        });
    }
    void SetUp() override {
        msgtest::MessageProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        frame->OnCommand(kShowMessagePage);
        ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
        ASSERT_EQ(Folder(msg::kHandsetOutbox)->GetItemCount(), 1);
        filedIndex = Inbox()->GetItemCount() ? First(*Inbox())->GetIndexList().front() : 1;
    }

    FolderStore* Folder(int k) const { return page->Tree()->BuiltIn()[k]; }
    static SMSMessage* First(const FolderStore& folder) {
        SMSMessage* first = nullptr;
        folder.ForEachItemLocked<SMSMessage>([&first](SMSMessage* m) {
            if (!first)
                first = m;
        });
        return first;
    }
    // Shows the folder and selects the rows of the records given.
    void Select(FolderStore* folder, const std::vector<const void*>& records) {
        page->SelectFolder(folder);
        msg::SmsMessageList* list = page->List();
        list->clearSelection();
        for (const void* r : records) {
            const int row = list->RowOf(r);
            ASSERT_GE(row, 0);
            list->topLevelItem(row)->setSelected(true);
        }
    }
    bool SimHolds(int index) const {
        return sim->withState([index](modemsim::ModemState& st) { return st.sms.messages.count(index) != 0; });
    }
    size_t SimCount() const {
        return sim->withState([](modemsim::ModemState& st) { return st.sms.messages.size(); });
    }

    // The modem reports while the page waits: the location of a message
    // filed already, again; a broadcast page; a new message. Returns once
    // the page has filed the new message, so the two before it are handled.
    // When the modem's answer to a job is withheld, the new message's read
    // waits behind it: release lets the answer go once the page has taken
    // all three reports.
    void ModemReports(const QString& text, bool release = false) {
        const int before = CountOf(*Inbox(), text);
        sim->inject("+CMTI: \"SM\"," + std::to_string(filedIndex));
        ASSERT_TRUE(sim->cellBroadcast(msgtest::CbPagePdu(1, 1, QStringLiteral("road closed")), true));
        ASSERT_GT(sim->receiveText("+4915550122", text.toStdString()), 0);
        if (release) {
            // Reports are taken in order: the new one's read is queued last.
            ASSERT_TRUE(Pump([&] { return page->Core().Receiver()->Reading(); }));
            sim->releaseWithheld();
        }
        ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), text) > before; })) << "the new message is filed";
    }
    // The simulator logged a command starting with match since from; the
    // page's replies go on meanwhile.
    bool Commanded(const std::string& match, size_t from) {
        return Pump([&] { return sim->waitForCommand(match, 0, from); });
    }
    // What every test expects once the reports were handled: each report
    // filed once, the broadcast listed and announced once.
    void ExpectReportsFiledOnce(const std::vector<QString>& arrived, const ReportsWhileAsked& asked) {
        for (const QString& text : arrived)
            EXPECT_EQ(CountOf(*Inbox(), text), 1) << text.toStdString();
        EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("stored before")), 1) << "the repeated report is filed once";
        // The unread message the first download found counts too.
        EXPECT_LE(page->UnreadCount(), static_cast<int>(arrived.size()) + 1) << "counted unread once at most";
        EXPECT_EQ(doc->CbStore().GetItemCount(), 1);
        EXPECT_EQ(asked.Count(kBroadcastBox), 1);
    }

    // Answers "Save to..." with the SIM and the handset Outbox.
    int SaveToSimOutbox(QDialog& dialog) {
        auto* dlg = qobject_cast<msg::SmsSaveToDlg*>(&dialog);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->ChooseMemory(dlg->Memory()->findText(QStringLiteral("SIM")));
        dlg->SelectFolder(Folder(msg::kHandsetOutbox));
        dlg->accept();
        return dlg->result();
    }

    int filedIndex = 1;
};

// Delete, delete for good and the broadcast delete, each with the modem
// reporting while the question is open: what is deleted is what the user
// chose before the question, wherever the page went meanwhile.
TEST_F(InterleaveTest, DeletesActOnTheMessagesChosenBeforeTheQuestion) {
    ReportsWhileAsked asked;
    FolderStore* trash = Folder(msg::kTrashFolder);
    auto* draft = new SMSMessage;
    draft->SetNumber(QStringLiteral("+4915550133"));
    draft->SetTextW(QStringLiteral("draft on the PC"), 0);
    draft->SetStorage(QStringLiteral("PC"));
    draft->SetStatus(kSmsStoredUnsent);
    Folder(msg::kDraftFolder)->AddItem(draft);
    std::vector<QString> arrived;

    // The handset Outbox's message goes to the "Trash Can" and off the SIM.
    SMSMessage* onSim = First(*Folder(msg::kHandsetOutbox));
    Select(Folder(msg::kHandsetOutbox), {onSim});
    asked.OnQuestion(kDeleteQuestion, [&] { ModemReports(arrived.emplace_back(QStringLiteral("during one"))); },
                     twl::kIdYes);
    page->Delete();
    ASSERT_TRUE(asked.Done());
    ASSERT_TRUE(Pump([&] { return page->BusyCount() == 0; }));
    EXPECT_EQ(Folder(msg::kHandsetOutbox)->GetItemCount(), 0);
    EXPECT_EQ(CountOf(*trash, QStringLiteral("unsent on the SIM")), 1);
    if (SMSMessage* m = Find(*trash, QStringLiteral("unsent on the SIM"))) {
        EXPECT_EQ(m->GetPendingOp(), 1) << "it came from the handset Outbox";
    }
    EXPECT_FALSE(SimHolds(2)) << "erased from the SIM";

    // A PC draft goes to the "Trash Can" with its origin.
    Select(Folder(msg::kDraftFolder), {draft});
    asked.OnQuestion(kDeleteQuestion, [&] { ModemReports(arrived.emplace_back(QStringLiteral("during two"))); },
                     twl::kIdYes);
    page->Delete();
    ASSERT_TRUE(asked.Done());
    EXPECT_EQ(Folder(msg::kDraftFolder)->GetItemCount(), 0);
    ASSERT_NE(trash->ItemType(draft), nullptr);
    EXPECT_EQ(draft->GetPendingOp(), 5) << "it came from \"Draft\"";

    // Both deleted for good from the "Trash Can".
    Select(trash, {draft, Find(*trash, QStringLiteral("unsent on the SIM"))});
    asked.OnQuestion(kSureQuestion, [&] { ModemReports(arrived.emplace_back(QStringLiteral("during three"))); },
                     twl::kIdYes);
    page->Delete();
    ASSERT_TRUE(asked.Done());
    EXPECT_EQ(trash->GetItemCount(), 0);

    // The broadcast deleted while the same page comes again.
    ASSERT_EQ(doc->CbStore().GetItemCount(), 1);
    page->SelectFolder(&doc->CbStore());
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    twl::ListSelectOnly(page->List(), 0);
    ExpectReportsFiledOnce(arrived, asked);
    asked.OnQuestion(kSureQuestion, [&] { ModemReports(arrived.emplace_back(QStringLiteral("during four"))); },
                     twl::kIdYes);
    page->Delete();
    ASSERT_TRUE(asked.Done());
    EXPECT_EQ(doc->CbStore().GetItemCount(), 0) << "the broadcast chosen is deleted";
    for (const QString& text : arrived)
        EXPECT_EQ(CountOf(*Inbox(), text), 1) << text.toStdString();
    EXPECT_EQ(asked.Count(kBroadcastBox), 1) << "a broadcast already shown is not announced again";
    EXPECT_EQ(asked.Count(msg::SkippedText(1).left(10)), 0) << "nothing was skipped";
}

// Moving a message off the SIM and copying one onto it, with the modem
// reporting while the modem's answer to the operation is awaited (its
// progress dialog open): the chosen message is moved, the copy written once.
TEST_F(InterleaveTest, MoveAndPasteActOnTheChosenMessagesWhileTheModemAnswers) {
    ReportsWhileAsked asked;
    std::vector<QString> arrived;
    SMSMessage* stored = First(*Inbox());
    const int storedAt = stored->GetIndexList().front();

    // Cut from the handset Inbox, pasted into the PC Inbox: erased from the SIM.
    Select(Inbox(), {stored});
    page->RunCommand(msg::kCmdCut);
    page->SelectFolder(Folder(msg::kPcInbox));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGD");
    page->RunCommand(msg::kCmdPaste);
    ASSERT_TRUE(Commanded("AT+CMGD", from));
    filedIndex = storedAt;  // being erased: a report for it is not read again
    ModemReports(arrived.emplace_back(QStringLiteral("while erasing")), true);
    ASSERT_TRUE(Pump([&] { return page->BusyCount() == 0 && !page->OperationRunning(); }));
    EXPECT_EQ(CountOf(*Folder(msg::kPcInbox), QStringLiteral("stored before")), 1);
    EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("stored before")), 0);
    // The modem gave the erased location to the new message: reported for a
    // location the inbox still held, it is filed all the same.
    SMSMessage* reused = Find(*Inbox(), QStringLiteral("while erasing"));
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->GetIndexList(), std::vector<int>{storedAt});
    EXPECT_EQ(SimCount(), static_cast<size_t>(Inbox()->GetItemCount() + Folder(msg::kHandsetOutbox)->GetItemCount()))
        << "the SIM holds what the handset folders list";

    // A PC message copied into the handset Outbox: written once, the PC one stays.
    SMSMessage* pc = Find(*Folder(msg::kPcInbox), QStringLiteral("stored before"));
    ASSERT_NE(pc, nullptr);
    Select(Folder(msg::kPcInbox), {pc});
    page->RunCommand(msg::kCmdCopy);
    page->SelectFolder(Inbox());
    const size_t writeFrom = sim->commandCount();
    sim->withholdNext("AT+CMGW");
    page->RunCommand(msg::kCmdPaste);
    ASSERT_TRUE(Commanded("AT+CMGW", writeFrom));
    filedIndex = Find(*Inbox(), QStringLiteral("while erasing"))->GetIndexList().front();
    ModemReports(arrived.emplace_back(QStringLiteral("while writing")), true);
    ASSERT_TRUE(Pump([&] { return page->BusyCount() == 0 && !page->OperationRunning(); }));
    EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("stored before")), 1) << "the copy, once";
    EXPECT_EQ(CountOf(*Folder(msg::kPcInbox), QStringLiteral("stored before")), 1) << "the PC message stays";
    for (const QString& text : arrived)
        EXPECT_EQ(CountOf(*Inbox(), text), 1) << text.toStdString();
    EXPECT_EQ(asked.Count(kBroadcastBox), 1);
}

// Saving a new message to the SIM: with the modem reporting while "Save
// to..." is open it is stored once; while a download reads the memories the
// store is refused, the message kept in "Draft", and every message of the
// SIM is listed once.
TEST_F(InterleaveTest, SaveToTheSimIsStoredOnceAndNeverBesideADownload) {
    ReportsWhileAsked asked;
    std::vector<QString> arrived;
    ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550144")));
    page->Editor()->Body()->setPlainText(QStringLiteral("saved to the SIM"));
    asked.OnDialog([&] { ModemReports(arrived.emplace_back(QStringLiteral("while choosing"))); },
                   [&](QDialog& dialog) { return SaveToSimOutbox(dialog); });
    page->Editor()->Save();
    ASSERT_TRUE(asked.Done());
    ASSERT_TRUE(Pump([&] { return page->BusyCount() == 0 && !page->OperationRunning(); }));
    EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), QStringLiteral("saved to the SIM")), 1);

    // A download runs (its first read waits for the modem) when the next save comes.
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGR");
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Commanded("AT+CMGR", from));
    ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550155")));
    page->Editor()->Body()->setPlainText(QStringLiteral("saved while reading"));
    asked.OnDialog({}, [&](QDialog& dialog) { return SaveToSimOutbox(dialog); });
    page->Editor()->Save();
    EXPECT_EQ(asked.Count(msg::kTextStorageBusy), 1) << "the user is told why";
    EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), QStringLiteral("saved while reading")), 1) << "kept in Draft";
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return !page->Downloading() && page->BusyCount() == 0; }));
    EXPECT_EQ(SimCount(), static_cast<size_t>(Inbox()->GetItemCount() + Folder(msg::kHandsetOutbox)->GetItemCount()))
        << "every message of the SIM is listed, and once";
    EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), QStringLiteral("saved to the SIM")), 1);
    EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), QStringLiteral("saved while reading")), 0);
    EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), QStringLiteral("unsent on the SIM")), 1);
    for (const QString& text : arrived)
        EXPECT_EQ(CountOf(*Inbox(), text), 1) << text.toStdString();
}

// The editor opened on the handset Outbox's message is closed: its "save?"
// question is answered Yes while the modem reports, and the stored message
// is replaced in place.
TEST_F(InterleaveTest, ReplaceOfAStoredMessageWhileReportsArrive) {
    ReportsWhileAsked asked;
    std::vector<QString> arrived;
    SMSMessage* onSim = First(*Folder(msg::kHandsetOutbox));
    Select(Folder(msg::kHandsetOutbox), {onSim});
    page->OpenCurrent();
    ASSERT_NE(page->Editor(), nullptr);
    ASSERT_EQ(page->Editor()->Original(), onSim);
    page->Editor()->Body()->setPlainText(QStringLiteral("edited on the SIM"));
    asked.OnQuestion(kSaveQuestion, [&] { ModemReports(arrived.emplace_back(QStringLiteral("while asked"))); },
                     twl::kIdYes);
    page->Editor()->close();
    ASSERT_TRUE(asked.Done());
    ASSERT_TRUE(Pump([&] { return page->BusyCount() == 0 && !page->OperationRunning(); }));
    ASSERT_EQ(Folder(msg::kHandsetOutbox)->GetItemCount(), 1);
    EXPECT_EQ(Folder(msg::kHandsetOutbox)->ItemType(onSim) != nullptr, true) << "the same record, replaced";
    EXPECT_EQ(Texts(*Folder(msg::kHandsetOutbox)), std::vector<QString>{QStringLiteral("edited on the SIM")});
    ExpectReportsFiledOnce(arrived, asked);
}

// A message to two recipients whose first send fails, with the modem
// reporting while the second send awaits its answer: the dialog shows both
// outcomes and the message waits in the PC "Outbox" for the one it missed.
TEST_F(InterleaveTest, SendKeepsWhatMissedARecipientWhileReportsArrive) {
    ReportsWhileAsked asked;
    std::vector<QString> arrived;
    ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550161;+4915550162")));
    page->Editor()->Body()->setPlainText(QStringLiteral("to both"));
    const size_t from = sim->commandCount();
    sim->replyError("AT+CMGS", "+CMS ERROR: 500", 1);
    page->Editor()->Send();
    ASSERT_NE(page->Sending(), nullptr);
    // The first send fails at once; the second waits for the modem's answer.
    ASSERT_TRUE(sim->waitForCommand("AT+CMGS", 20000, from));
    const size_t second = sim->commandCount();
    sim->withholdNext("AT+CMGS");
    ASSERT_TRUE(Commanded("AT+CMGS", second));
    ModemReports(arrived.emplace_back(QStringLiteral("while sending")), true);
    ASSERT_TRUE(Pump([&] { return page->Sending()->Chain().Finished(); }));
    auto* rows = page->Sending()->findChild<QTreeWidget*>(QStringLiteral("ctl_1558"));
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("Failed"));
    EXPECT_EQ(rows->topLevelItem(1)->text(1), QStringLiteral("OK"));
    static_cast<QDialog*>(page->Sending())->reject();
    ASSERT_TRUE(Pump([&] { return page->Sending() == nullptr && page->BusyCount() == 0; }));
    SMSMessage* waiting = Find(*Folder(msg::kPcOutbox), QStringLiteral("to both"));
    ASSERT_NE(waiting, nullptr) << "kept, though Save Sent Message is off";
    EXPECT_EQ(waiting->GetNumber(), QStringLiteral("+4915550161")) << "addressed to the one it missed";
    EXPECT_EQ(Folder(msg::kPcOutbox)->GetItemCount(), 1);
    ExpectReportsFiledOnce(arrived, asked);
}

// Reply in the reader while the editor holds typed text: the user is asked
// first, the modem reports while asked; Cancel keeps the text, No lets the
// reply take the editor.
TEST_F(InterleaveTest, ReplyFromTheReaderAsksBeforeItReplacesTypedText) {
    ReportsWhileAsked asked;
    std::vector<QString> arrived;
    SMSMessage* received = First(*Inbox());
    page->OpenReader(received);
    ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550177")));  // from the phonebook, say
    page->Editor()->Body()->setPlainText(QStringLiteral("typed with care"));
    const struct {
        int answer;
        QString recipients, body;
    } steps[] = {
        {twl::kIdCancel, QStringLiteral("+4915550177"), QStringLiteral("typed with care")},
        {twl::kIdNo, received->GetNumber(), QString()},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.answer);
        if (!page->Reader()->isVisible())
            page->OpenReader(First(*Inbox()));
        asked.OnQuestion(kSaveQuestion,
                         [&] { ModemReports(arrived.emplace_back(QStringLiteral("answer %1").arg(s.answer))); },
                         s.answer);
        page->Reader()->OnCommand(msg::kCmdReply);
        ASSERT_TRUE(asked.Done()) << "asked before the text is replaced";
        EXPECT_EQ(page->Editor()->Recipients()->text(), s.recipients);
        EXPECT_EQ(page->Editor()->Body()->toPlainText(), s.body);
    }
    ExpectReportsFiledOnce(arrived, asked);
}

// A download reads the memories while the modem reports: what came
// meanwhile is filed once when it ends, and nothing is listed twice.
TEST_F(InterleaveTest, DownloadFilesWhatCameMeanwhileOnce) {
    ReportsWhileAsked asked;
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGR");
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Commanded("AT+CMGR", from));
    ASSERT_NE(page->Reading(), nullptr) << "the reading dialog is open";
    sim->inject("+CMTI: \"SM\"," + std::to_string(filedIndex));
    ASSERT_TRUE(sim->cellBroadcast(msgtest::CbPagePdu(1, 1, QStringLiteral("road closed")), true));
    ASSERT_GT(sim->receiveText("+4915550122", "while reading"), 0);
    sim->inject("+CMTI: \"SM\"," + std::to_string(filedIndex));
    ASSERT_TRUE(Pump([&] { return asked.Count(kBroadcastBox) == 1; }));
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return !page->Downloading() && CountOf(*Inbox(), QStringLiteral("while reading")) > 0; }));
    ASSERT_TRUE(Pump([&] { return !page->Core().Receiver()->Reading(); }));
    EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("while reading")), 1);
    EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("stored before")), 1);
    EXPECT_EQ(Folder(msg::kHandsetOutbox)->GetItemCount(), 1);
}

// The modem goes while it erases a message being deleted, its answer lost:
// the modem erased it, so the message is kept in the "Trash Can" (the move
// to the PC goes on), and once the modem is back its download lists nothing
// twice.
TEST_F(InterleaveTest, AMessageErasedAsTheModemWentIsKeptOnThePc) {
    SMSMessage* onSim = First(*Folder(msg::kHandsetOutbox));
    Select(Folder(msg::kHandsetOutbox), {onSim});
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGD");
    page->Delete();
    ASSERT_TRUE(Commanded("AT+CMGD", from));
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Pump([&] { return !page->OperationRunning() && page->BusyCount() == 0; }));
    ASSERT_FALSE(SimHolds(2)) << "the modem erased it";
    EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("unsent on the SIM")), 1) << "kept on the PC";
    EXPECT_EQ(Folder(msg::kHandsetOutbox)->GetItemCount(), 0);

    std::string error;
    const size_t replug = sim->commandCount();
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    // The message service is configured again, then the download counts.
    ASSERT_TRUE(Commanded("AT+CNMI", replug));
    const std::vector<std::string> log = sim->commandLog();
    size_t configured = replug;
    while (configured < log.size() && log[configured].rfind("AT+CNMI", 0) != 0)
        ++configured;
    ASSERT_TRUE(Commanded("AT+CPMS", configured + 1));
    ASSERT_TRUE(Pump([&] { return !page->Downloading() && page->BusyCount() == 0; }));
    EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("unsent on the SIM")), 1);
    EXPECT_EQ(Folder(msg::kHandsetOutbox)->GetItemCount(), 0);
}

// The program ends while a message to two recipients is being sent: the
// exit answers the send in flight as cancelled, and the message is kept in
// the PC "Outbox" for the recipients it may have missed before the data file
// is written (the sending dialog is never closed by the user).
TEST_F(InterleaveTest, AMessageBeingSentWhenTheProgramEndsIsKept) {
    ReportsWhileAsked asked;
    ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550161;+4915550162")));
    page->Editor()->Body()->setPlainText(QStringLiteral("sent at exit"));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGS");
    page->Editor()->Send();
    ASSERT_TRUE(Commanded("AT+CMGS", from));
    asked.OnDialog({}, [](QDialog& dialog) { return dialog.exec(); });  // the exit's wait dialog
    EXPECT_TRUE(frame->close());
    SMSMessage* kept = Find(*Folder(msg::kPcOutbox), QStringLiteral("sent at exit"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetNumber(), QStringLiteral("+4915550161;+4915550162"));
}

// The list's context menu lets reports in while it is open, as a question
// does: its commands act on the folder and the messages it was opened for.
// A new message shows the inbox, or refreshes it with its first row
// selected; a download refills the handset folders, so what was chosen is
// gone and the user is told.
TEST_F(InterleaveTest, TheListMenuActsOnWhatItWasOpenedFor) {
    ReportsWhileAsked asked;
    std::vector<QString> arrived;
    FolderStore* trash = Folder(msg::kTrashFolder);
    ASSERT_GT(sim->receiveText("+4915550188", "second in the inbox"), 0);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), QStringLiteral("second in the inbox")) == 1; }));
    const struct {
        const char* label;
        int folder;
        QString chosen;
        bool download;
    } cases[] = {
        {"the Outbox's message, a new one comes", msg::kHandsetOutbox, QStringLiteral("unsent on the SIM"), false},
        {"the inbox's second, a new one comes", msg::kHandsetInbox, QStringLiteral("second in the inbox"), false},
        {"the inbox's first, a download refills it", msg::kHandsetInbox, QStringLiteral("stored before"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SMSMessage* chosen = Find(*Folder(c.folder), c.chosen);
        ASSERT_NE(chosen, nullptr);
        Select(Folder(c.folder), {chosen});
        QMenu menu;
        page->List()->FillContextMenu(menu);
        // While the menu is open:
        if (c.download) {
            ASSERT_TRUE(page->Core().StartDownload());
            ASSERT_TRUE(Pump([&] { return !page->Downloading() && page->BusyCount() == 0; }));
        } else {
            ModemReports(arrived.emplace_back(QStringLiteral("while the menu is open %1").arg(arrived.size())));
        }
        QAction* remove = nullptr;
        for (QAction* action : menu.actions())
            if (action->data().toInt() == msg::kCmdListDelete)
                remove = action;
        ASSERT_NE(remove, nullptr);
        const int questions = asked.Count(kDeleteQuestion);
        const int inTrash = trash->GetItemCount();
        const std::vector<QString> inbox = Texts(*Inbox());
        asked.OnQuestion(kDeleteQuestion, {}, twl::kIdYes);
        remove->trigger();
        ASSERT_TRUE(Pump([&] { return page->BusyCount() == 0 && !page->OperationRunning(); }));
        if (c.download) {
            EXPECT_EQ(asked.Count(kDeleteQuestion), questions) << "nothing to ask about";
            EXPECT_EQ(asked.texts.back(), msg::SkippedText(1));
            EXPECT_EQ(trash->GetItemCount(), inTrash);
            EXPECT_EQ(Texts(*Inbox()), inbox);
            continue;
        }
        EXPECT_EQ(CountOf(*trash, c.chosen), 1) << "the chosen message is deleted";
        EXPECT_EQ(trash->GetItemCount(), inTrash + 1) << "and no other";
    }
    for (const QString& text : arrived)
        EXPECT_EQ(CountOf(*Inbox(), text), 1) << text.toStdString();
}

// The folder tree's menu, opened on the "Trash Can" while a new message
// comes (which makes the inbox the current folder): Clean Trash Can still
// cleans the "Trash Can".
TEST_F(InterleaveTest, TheTreeMenuActsOnTheFolderItWasOpenedFor) {
    ReportsWhileAsked asked;
    FolderStore* trash = Folder(msg::kTrashFolder);
    auto* old = new SMSMessage;
    old->SetTextW(QStringLiteral("thrown away"), 0);
    old->SetStorage(QStringLiteral("PC"));
    trash->AddItem(old);
    msg::SmsFolderTree* tree = page->Tree();
    const QPoint at = tree->visualItemRect(tree->ItemOf(trash)).center();
    std::vector<QString> arrived;
    bool chosen = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        ModemReports(arrived.emplace_back(QStringLiteral("while the tree's menu is open")));
        EXPECT_EQ(page->CurrentFolder(), Inbox()) << "the new message shows the inbox";
        asked.OnQuestion(kSureQuestion, {}, twl::kIdYes);
        menu->actions().front()->trigger();
        chosen = true;
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    ASSERT_TRUE(chosen) << "the menu was shown";
    EXPECT_TRUE(asked.Done()) << "asked about the Trash Can";
    EXPECT_EQ(trash->GetItemCount(), 0) << "the Trash Can is clean";
    EXPECT_EQ(CountOf(*Inbox(), arrived.front()), 1);
}

// The program is ended by a signal, logout or shutdown while the modem
// holds back its answer to a store or a replace: the exit never waits on a
// box (the failure goes to standard error and the trace), and the message is
// kept in "Draft" in the data file the next start reads (before, the
// "failed" box waited for a click in the middle of the exit).
TEST_F(InterleaveTest, AStoreInFlightWhenTheSessionEndsWaitsOnNoBoxAndIsKept) {
    const auto saveToSim = [this](ReportsWhileAsked& asked) {
        ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550144")));
        page->Editor()->Body()->setPlainText(QStringLiteral("saved at exit"));
        asked.OnDialog({}, [this](QDialog& dialog) { return SaveToSimOutbox(dialog); });
        page->Editor()->Save();
    };
    const auto replaceOnSim = [this](ReportsWhileAsked& asked) {
        Select(Folder(msg::kHandsetOutbox), {First(*Folder(msg::kHandsetOutbox))});
        page->OpenCurrent();
        ASSERT_NE(page->Editor(), nullptr);
        page->Editor()->Body()->setPlainText(QStringLiteral("edited at exit"));
        asked.OnQuestion(kSaveQuestion, {}, twl::kIdYes);
        page->Editor()->close();
    };
    const struct {
        const char* label;
        std::function<void(ReportsWhileAsked&)> start;
        QString kept;
    } cases[] = {
        {"a new message saved to the SIM", saveToSim, QStringLiteral("saved at exit")},
        {"the SIM's message replaced", replaceOnSim, QStringLiteral("edited at exit")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            ReportsWhileAsked asked;
            const size_t from = sim->commandCount();
            sim->withholdNext("AT+CMGW");
            ASSERT_NO_FATAL_FAILURE(c.start(asked));
            ASSERT_TRUE(Commanded("AT+CMGW", from));
            ASSERT_TRUE(asked.Done());
            asked.texts.clear();
            asked.OnDialog({}, [](QDialog& dialog) { return dialog.exec(); });  // the exit's wait dialog
            frame->RequestExit("the session ends");
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
            EXPECT_EQ(asked.texts, std::vector<QString>{}) << "a box waited in the exit";
            EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), c.kept), 1);
        }
        // The next start reads the data file the exit wrote.
        sim->releaseWithheld();
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        frame->OnCommand(kShowMessagePage);
        ASSERT_TRUE(Pump([&] {
            return page->isVisible() && page->SmsServiceReady() && !page->Downloading() && page->BusyCount() == 0 &&
                   Inbox()->GetItemCount() > 0;
        })) << "the SIM's messages are listed again";
        ASSERT_TRUE(Pump([&] { return CountOf(*Folder(msg::kDraftFolder), c.kept) == 1; })) << "kept in Draft";
    }
}

}  // namespace
