// The message page inside the program against the modem simulator: the
// unread count and the read state of the handset Inbox's messages across
// the changes that move messages in and out of it (delete, restore from the
// "Trash Can", cut and paste into a PC folder), the same SIM out and back,
// another SIM and a restart.

#include "message_modem_steps_fixture.h"
#include "message_texts.h"
#include "reports_while_asked.h"

#include "app/status_rules.h"
#include "app/tests/ui/exit_prompter.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"

#include <QTextCursor>

namespace modem_steps {

class MessageCountProbe : public MessageModemSteps {
protected:
    // The handset Inbox's unread rows.
    int InboxUnreadRows() const {
        int n = 0;
        Inbox()->ForEachItemLocked<SMSMessage>([&n](SMSMessage* m) { n += m->GetStatus() == 1 ? 1 : 0; });
        return n;
    }
    // The page is idle and its count is that of the Inbox's unread rows.
    void ExpectCountOfInbox(const char* when) {
        ASSERT_TRUE(Pump([&] { return Idle() && page->Reading() == nullptr; })) << when;
        EXPECT_EQ(page->UnreadCount(), InboxUnreadRows()) << when;
        EXPECT_GE(page->UnreadCount(), 0) << when;
        // The tray shows unread messages exactly while some are counted.
        EXPECT_EQ(frame->Core().ShownTrayIcon() == ICON_TRAY_UNREAD, page->UnreadCount() > 0) << when;
    }
    // The stored message's editor, with text added at its end; the editor's text.
    QString EditStored(const QString& stored, const QString& added) {
        Select(Folder(msg::kHandsetOutbox), {stored});
        page->OpenCurrent();
        EXPECT_TRUE(page->Editor() && page->Editor()->isVisible() && page->Editor()->Original());
        if (!page->Editor())
            return {};
        page->Editor()->Body()->moveCursor(QTextCursor::End);
        QTest::keyClicks(page->Editor()->Body(), added);
        return page->Editor()->Body()->toPlainText();
    }
    // Part seq of a three-part text (ThreePartText's slices) under the reference.
    static std::string PartOf(const std::vector<QString>& slices, uint8_t reference, uint8_t seq, const QString& from) {
        const uint8_t concat[5] = {0x00, 0x03, reference, 3, seq};
        return msgtest::DeliverPdu(slices[seq - 1], concat, from);
    }
    // The Inbox rows whose text holds the slice.
    int InboxRowsWith(const QString& slice) const {
        int n = 0;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            n += t.contains(slice) ? 1 : 0;
        });
        return n;
    }
    void ExitAndRestart() {
        {
            twl_test::ExitPrompter exitBoxes(QStringLiteral("(none)"));
            frame->RequestExit("test");
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 120000));
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
};

// One start: an unread message deleted into the "Trash Can" and restored
// into the Inbox counts again and stays unread after the same SIM is read
// again and after a restart; one cut into a PC folder counts no more, and
// reading it there takes nothing off; another SIM's download counts its own.
TEST_F(MessageCountProbe, TheUnreadCountFollowsTheInboxThroughMovesSimsAndARestart) {
    const QString one = QStringLiteral("one"), two = QStringLiteral("two"), three = QStringLiteral("three");
    ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("after the download"));
    ASSERT_EQ(page->UnreadCount(), 4) << "stored before, one, two, three";
    // Minimized, the window shows no preview: what is selected stays unread.
    page->window()->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(page->window()->isMinimized());
    {
        SCOPED_TRACE("an unread message deleted and restored");
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {two}));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Folder(msg::kTrashFolder), two) == 1; }));
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("deleted"));
        EXPECT_EQ(page->UnreadCount(), 3);
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kTrashFolder), {two}));
        ASSERT_EQ(Find(Folder(msg::kTrashFolder), two)->GetStatus(), 1);
        page->Restore();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), two) == 1; }));
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("restored"));
        EXPECT_EQ(page->UnreadCount(), 4);
        EXPECT_EQ(Find(Inbox(), two)->GetStatus(), 1);
    }
    QString whole;
    const std::vector<QString> slices = msgtest::ThreePartText(whole);
    {
        // A long text's parts are written to locations of their own.
        SCOPED_TRACE("an unread long text deleted and restored");
        for (uint8_t seq = 1; seq <= 3; ++seq)
            ASSERT_GT(sim->receiveSms(PartOf(slices, 0x71, seq, QStringLiteral("+4915550169"))), 0);
        ASSERT_TRUE(Pump([&] { return Idle() && Find(Inbox(), whole); }));
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {whole}));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Folder(msg::kTrashFolder), whole) == 1; }));
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kTrashFolder), {whole}));
        page->Restore();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), whole) == 1; }));
        ASSERT_EQ(Find(Inbox(), whole)->GetIndexList().size(), 3u);
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("restored"));
        EXPECT_EQ(page->UnreadCount(), 5);
    }
    {
        SCOPED_TRACE("the same SIM out and back");
        ASSERT_NO_FATAL_FAILURE(SimOutAndIn([](modemsim::ModemState&) {}));
        ASSERT_NE(Find(Inbox(), whole), nullptr);
        EXPECT_EQ(Find(Inbox(), whole)->GetStatus(), 1) << "the long text restored unread";
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("read again"));
        ASSERT_NE(Find(Inbox(), two), nullptr);
        EXPECT_EQ(Find(Inbox(), two)->GetStatus(), 1) << "restored unread, nobody saw it since";
        EXPECT_EQ(page->UnreadCount(), 5);
    }
    page->window()->setWindowState(Qt::WindowNoState);
    ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("shown again"));
    {
        SCOPED_TRACE("cut into a PC folder and read there");
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {one, three}));
        ASSERT_EQ(Find(Inbox(), three)->GetStatus(), 1);
        const int before = page->UnreadCount();
        page->List()->Cut();
        page->List()->Paste(Folder(msg::kPcInbox));
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Folder(msg::kPcInbox), three) == 1; }));
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("cut"));
        EXPECT_EQ(page->UnreadCount(), before - 1) << "the unread one cut";
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kPcInbox), {three}));
        ASSERT_TRUE(Pump([&] { return Find(Folder(msg::kPcInbox), three)->GetStatus() == 2; }));
        EXPECT_EQ(page->UnreadCount(), before - 1) << "a PC folder's message was never counted";
    }
    {
        SCOPED_TRACE("a restart");
        std::map<QString, int> states;
        Inbox()->ForEachItemLocked<SMSMessage>([&states](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            states[t] = m->GetStatus();
        });
        ASSERT_NO_FATAL_FAILURE(ExitAndRestart());
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("restarted"));
        Inbox()->ForEachItemLocked<SMSMessage>([&states](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            EXPECT_EQ(m->GetStatus(), states[t]) << t.toStdString();
        });
    }
    {
        SCOPED_TRACE("another SIM");
        ASSERT_NO_FATAL_FAILURE(SimOutAndIn([](modemsim::ModemState& st) {
            st.sim.imsi = "262019999999996";
            st.sms.messages.clear();
            st.sms.messages[1] = Stored(0, msgtest::DeliverPdu(QStringLiteral("other unread")));
            st.sms.messages[2] = Stored(1, msgtest::DeliverPdu(QStringLiteral("other read")));
        }));
        ASSERT_TRUE(Pump([&] { return doc->IntTable().name == QStringLiteral("262019999999996"); }));
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("another SIM"));
        EXPECT_EQ(page->UnreadCount(), 1);
        EXPECT_EQ(Find(Inbox(), two), nullptr);
        // Its last unread message read, the count is 0 and the tray says so.
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QStringLiteral("other unread")}));
        ASSERT_TRUE(Pump([&] { return page->UnreadCount() == 0; }));
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("all read"));
    }
}

// The editor of a message stored in the SIM is open when the SIM is taken
// out and put back (or another SIM put in) and read again: the record it was
// opened on is gone, so its Save asks where to save, and the editor keeps the
// user's text when that is cancelled.
TEST_F(MessageCountProbe, AnEditorSavedAfterTheSimWasReadAgainKeepsTheText) {
    const struct {
        const char* label;
        const char* imsi;  // null: the same SIM
        const char* stored;
    } cases[] = {
        {"the same SIM back", nullptr, "unsent refused"},
        {"another SIM", "262019999999995", "unsent no room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString text = EditStored(QString::fromLatin1(c.stored), QStringLiteral(" edited"));
        ASSERT_FALSE(text.isEmpty());
        // The open editor keeps the page busy: the read is waited for by its commands.
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
        sim->withState([&](modemsim::ModemState& st) {
            if (c.imsi)
                st.sim.imsi = c.imsi;
            return 0;
        });
        const size_t from = sim->commandCount();
        sim->insertSim();
        ASSERT_TRUE(Pump([&] {
            return sim->waitForCommand("AT+CMGR", 0, from) && page->SmsServiceReady() && !page->Downloading() &&
                   page->Reading() == nullptr && Find(Folder(msg::kHandsetOutbox), QString::fromLatin1(c.stored));
        }, 60000));
        ASSERT_TRUE(page->Editor() && page->Editor()->isVisible()) << "the user's editor stays open";
        EXPECT_EQ(page->Editor()->Original(), nullptr) << "its record was read again";
        msgtest::ReportsWhileAsked asked;
        asked.OnDialog(nullptr, [](QDialog&) { return static_cast<int>(QDialog::Rejected); });
        page->Editor()->Save();
        EXPECT_TRUE(asked.Done()) << "asked where to save";
        ASSERT_TRUE(page->Editor() && page->Editor()->isVisible());
        EXPECT_EQ(page->Editor()->Body()->toPlainText(), text) << "the user's text is kept";
        EXPECT_EQ(Listed(text), 0) << "nothing saved when cancelled";
        EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), QString::fromLatin1(c.stored)), 1) << "the stored one unchanged";
        page->Editor()->Discard();
        ASSERT_TRUE(Pump([&] { return Idle(); }));
    }
}

// An unread message restored from the "Trash Can" while its write into the
// SIM is out meets a new message, the same SIM taken out and put back, and
// File > Exit: it is listed once, unread, the count is the Inbox's unread
// rows, also after a restart.
TEST_F(MessageCountProbe, ARestoreWhoseWriteIsOutMeetsReportsTheSimAndTheExit) {
    page->window()->setWindowState(Qt::WindowMinimized);
    const QString restored[] = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    const struct {
        const char* label;
        int which;
        bool restart;
        std::function<void()> whileOut;
    } cases[] = {
        {"a new message", 0, false,
         [&] { ASSERT_GT(sim->receiveText("+4915550124", "came while restoring"), 0); }},
        {"the same SIM out and back", 1, false,
         [&] {
             sim->removeSim();
             ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
             sim->releaseWithheld();
             const size_t at = sim->commandCount();
             sim->insertSim();
             // The SIM identity's answer starts the read of the SIM put back,
             // which recounts the Inbox: wait until that read has ended.
             ASSERT_TRUE(Pump([&] {
                 return sim->waitForCommand("AT+CMGR", 0, at) && page->SmsServiceReady() && Idle() &&
                        page->Reading() == nullptr;
             }, 60000));
         }},
        {"File > Exit", 2, true,
         [&] {
             twl_test::ExitPrompter exitBoxes(QStringLiteral("(none)"));
             frame->RequestExit("test");
             Pump([&] { return frame->Closed() || !page->OperationRunning(); }, 60000);
             sim->releaseWithheld();
             ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 120000));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString& text = restored[c.which];
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {text}));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Folder(msg::kTrashFolder), text) == 1; }));
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kTrashFolder), {text}));
        ASSERT_EQ(Find(Folder(msg::kTrashFolder), text)->GetStatus(), 1);
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CMGW");
        page->Restore();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGW", 0, from); }));
        ASSERT_NO_FATAL_FAILURE(c.whileOut());
        sim->releaseWithheld();
        if (c.restart) {
            ASSERT_NO_FATAL_FAILURE(Restart());
        }
        ASSERT_TRUE(Pump([&] {
            return Idle() && page->Reading() == nullptr && Listed(text) >= 1 &&
                   (c.which != 0 || CountOf(*Inbox(), QStringLiteral("came while restoring")) == 1);
        }, 60000));
        EXPECT_EQ(Listed(text), 1) << "listed once";
        EXPECT_LE(SimCount(text), 1);
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("after"));
        if (SMSMessage* m = Find(Inbox(), text)) {
            EXPECT_EQ(m->GetStatus(), 1) << "restored unread";
        } else {
            EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), text), 1) << "kept in the Trash";
        }
        if (c.which == 0) {
            EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("came while restoring")), 1);
        }
    }
}

// Parts 1 and 3 of a long text wait for part 2 when the SIM is taken out.
// Put back, the same SIM is read again and its late part 2 joins them into
// one row; another SIM's part 2 with the same sender and reference, coming
// while that SIM's download reads, never joins the first SIM's parts and is
// listed as that SIM holds it.
TEST_F(MessageCountProbe, ALatePartAfterTheSimWasTakenOut) {
    const struct {
        const char* label;
        const char* imsi;  // null: the same SIM
        uint8_t reference;
        bool duringDownload;  // else after it
        const char* sender;   // one each: a text delivered again from its sender is filed once
    } cases[] = {
        {"the same SIM back", nullptr, 0x61, false, "+4915550166"},
        {"another SIM, the part during its download", "262019999999994", 0x62, true, "+4915550167"},
        {"another SIM, the part after its download", "262019999999993", 0x63, false, "+4915550168"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString sender = QString::fromLatin1(c.sender);
        QString whole;
        const std::vector<QString> slices = msgtest::ThreePartText(whole);
        // The text is every case's: an earlier case's row may hold it already.
        const int rows1 = InboxRowsWith(slices[0]), rows3 = InboxRowsWith(slices[2]);
        ASSERT_GT(sim->receiveSms(PartOf(slices, c.reference, 1, sender)), 0);
        ASSERT_GT(sim->receiveSms(PartOf(slices, c.reference, 3, sender)), 0);
        ASSERT_TRUE(Pump([&] {
            return Idle() && InboxRowsWith(slices[0]) == rows1 + 1 && InboxRowsWith(slices[2]) == rows3 + 1;
        }));
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady() && Idle(); }));
        if (c.imsi) {
            sim->withState([&](modemsim::ModemState& st) {
                st.sim.imsi = c.imsi;
                st.sms.messages.clear();
                st.sms.messages[1] = Stored(1, msgtest::DeliverPdu(QStringLiteral("on the fourth sim")));
                return 0;
            });
        }
        // The part comes while the new SIM's first read is out.
        if (c.duringDownload)
            sim->withholdNext("AT+CMGR=1");
        size_t from = sim->commandCount();
        sim->insertSim();
        if (c.duringDownload) {
            ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGR=1", 0, from); }, 60000));
            ASSERT_GT(sim->receiveSms(PartOf(slices, c.reference, 2, sender)), 0);
            sim->releaseWithheld();
        }
        ASSERT_TRUE(Pump([&] {
            return sim->waitForCommand("AT+CMGR", 0, from) && page->SmsServiceReady() && Idle() &&
                   page->Reading() == nullptr;
        }, 60000));
        if (!c.duringDownload) {
            ASSERT_GT(sim->receiveSms(PartOf(slices, c.reference, 2, sender)), 0);
            // On another SIM the part waits for that SIM's last part, which shows it.
            if (c.imsi) {
                ASSERT_GT(sim->receiveSms(PartOf(slices, c.reference, 3, sender)), 0);
            }
        }
        const QString shown = c.imsi && !c.duringDownload ? slices[2] : slices[1];
        ASSERT_TRUE(Pump([&] { return Idle() && InboxRowsWith(shown) >= 1; }));
        if (!c.imsi) {
            EXPECT_EQ(InboxRowsWith(whole), 1) << "joined into one row";
            EXPECT_EQ(InboxRowsWith(slices[0]), 1);
        } else {
            EXPECT_EQ(InboxRowsWith(slices[1]), 1) << "listed as the SIM holds it";
            EXPECT_EQ(InboxRowsWith(slices[0]), 0) << "the first SIM's parts are not listed with another SIM";
            EXPECT_EQ(InboxRowsWith(QStringLiteral("on the fourth sim")), 1);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("after the late part"));
    }
}

// The delete's question is open when the modem is unplugged and plugged in
// again, or a new message comes: Yes after the replug is refused with a
// message and erases nothing; after the report it deletes the chosen message
// only, and the new one counts.
TEST_F(MessageCountProbe, ADeleteAskedWhileTheModemGoesOrAMessageComes) {
    const struct {
        const char* label;
        bool replug;
    } cases[] = {
        {"the modem unplugged and plugged in again", true},
        {"a new message", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString chosen = c.replug ? QStringLiteral("one") : QStringLiteral("two");
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {chosen}));
        msgtest::ReportsWhileAsked asked;
        const size_t from = sim->commandCount();
        asked.OnQuestion(kDeleteQuestion, [&] {
            if (c.replug) {
                sim->hangUp();
                frame->OnDeviceChange(0x8004);
                ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
                const size_t replug = sim->commandCount();
                std::string error;
                ASSERT_TRUE(sim->plugIn(&error)) << error;
                frame->OnDeviceChange(0x8000);
                ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CIMI", 0, replug) && page->SmsServiceReady(); }, 60000));
            } else {
                ASSERT_GT(sim->receiveText("+4915550124", "came while asked"), 0);
                ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), QStringLiteral("came while asked")) == 1; }));
            }
        }, twl::kIdYes);
        page->Delete();
        ASSERT_TRUE(asked.Done());
        ASSERT_TRUE(Pump([&] { return Idle() && page->Reading() == nullptr && Listed(chosen) == 1; }, 60000));
        if (c.replug) {
            EXPECT_EQ(asked.Count(msg::kTextSimOutAndBack), 1) << "refused with a message";
            EXPECT_FALSE(sim->waitForCommand("AT+CMGD", 0, from)) << "nothing erased";
            EXPECT_EQ(CountOf(*Inbox(), chosen), 1);
        } else {
            EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), chosen), 1);
            EXPECT_EQ(SimCount(chosen), 0);
            EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("came while asked")), 1);
            EXPECT_EQ(SimCount(QStringLiteral("came while asked")), 1);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("after the delete"));
    }
}

// The modem reports a location again whose message is filed in the Inbox:
// the message keeps the mark the user left (read stays read, unread stays
// unread), when the report comes right after the user read it (the read
// mark then outlasts the same SIM out and back), during the download of that
// SIM, and after that download.
TEST_F(MessageCountProbe, ARepeatedReportKeepsTheMarkOfTheMessageFiledThere) {
    const QString one = QStringLiteral("one"), two = QStringLiteral("two");
    ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("after the download"));
    ASSERT_NE(Find(Inbox(), one), nullptr);
    ASSERT_NE(Find(Inbox(), two), nullptr);
    const int atOne = Find(Inbox(), one)->GetIndexList().front();
    const int atTwo = Find(Inbox(), two)->GetIndexList().front();
    const std::vector<std::pair<int, std::string>> reports = {
        {0, "+CMTI: \"SM\"," + std::to_string(atOne)}, {0, "+CMTI: \"SM\"," + std::to_string(atTwo)}};
    int sentinels = 0;
    // Reports are taken in order: once a message sent after them is filed,
    // they have been handled.
    const auto afterReports = [&] {
        const QString sentinel = QStringLiteral("after the reports %1").arg(++sentinels);
        ASSERT_GT(sim->receiveText("+4915550124", sentinel.toStdString()), 0);
        ASSERT_TRUE(Pump([&] { return Idle() && page->Reading() == nullptr && CountOf(*Inbox(), sentinel) == 1; }));
    };
    const auto expectMarks = [&] {
        ASSERT_NE(Find(Inbox(), one), nullptr);
        ASSERT_NE(Find(Inbox(), two), nullptr);
        EXPECT_EQ(Find(Inbox(), one)->GetStatus(), 2) << "read by the user";
        EXPECT_EQ(Find(Inbox(), two)->GetStatus(), 1) << "nobody saw it";
        ASSERT_NO_FATAL_FAILURE(ExpectCountOfInbox("reported again"));
    };
    {
        SCOPED_TRACE("reported again right after it was read");
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {one}));  // shown in the preview: read
        ASSERT_EQ(Find(Inbox(), one)->GetStatus(), 2);
        for (const auto& [line, report] : reports)
            sim->inject(report);
        ASSERT_NO_FATAL_FAILURE(afterReports());
        ASSERT_NO_FATAL_FAILURE(expectMarks());
    }
    {
        SCOPED_TRACE("reported during the download of the same SIM put back");
        // The unread one's location only: a location reported while the
        // download runs is taken for a new message there.
        modemsim::Rule rule;
        rule.match = "AT+CMGR=";
        rule.reports = {reports[1]};
        sim->addRule(std::move(rule));
        ASSERT_NO_FATAL_FAILURE(SimOutAndIn([](modemsim::ModemState&) {}));
        ASSERT_NO_FATAL_FAILURE(afterReports());
        ASSERT_NO_FATAL_FAILURE(expectMarks());
    }
    {
        SCOPED_TRACE("reported again after that download");
        for (const auto& [line, report] : reports)
            sim->inject(report);
        ASSERT_NO_FATAL_FAILURE(afterReports());
        ASSERT_NO_FATAL_FAILURE(expectMarks());
    }
}

}  // namespace modem_steps
