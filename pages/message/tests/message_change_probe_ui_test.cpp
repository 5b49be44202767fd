// The message page inside the program against the modem simulator: what
// meets a change of the stored messages while it waits for the modem. A
// signal's exit while a replace or a save into the SIM is out, a new message
// that takes the location a move has just freed, and errors the modem
// answers to an erase and to a restore's write.

#include "message_modem_steps_fixture.h"
#include "message_texts.h"

#include "app/core/data_file.h"
#include "app/tests/ui/exit_prompter.h"
#include "modem/agent/urc_units.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"

#include <QFile>
#include <QTextCursor>

namespace modem_steps {

class MessageChangeProbe : public MessageModemSteps {
protected:
    // The stored message's editor, with text added at its end.
    void Edit(const QString& stored, const QString& added) {
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kHandsetOutbox), {stored}));
        page->OpenCurrent();
        ASSERT_TRUE(page->Editor() && page->Editor()->isVisible() && page->Editor()->Original());
        page->Editor()->Body()->moveCursor(QTextCursor::End);
        QTest::keyClicks(page->Editor()->Body(), added);
    }
    // Part seq of a three-part text (ThreePartText's slices) under the reference.
    static std::string Part(const std::vector<QString>& slices, uint8_t reference, uint8_t seq, const QString& from) {
        const uint8_t concat[5] = {0x00, 0x03, reference, 3, seq};
        return msgtest::DeliverPdu(slices[seq - 1], concat, from);
    }
    // The program's own exit, with no question to answer.
    void ExitProgram() {
        twl_test::ExitPrompter exitBoxes(QStringLiteral("(none)"));
        frame->RequestExit("test");
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 120000));
    }
    // The Inbox rows that hold part 1 or 3 of the text, each checked unread;
    // how many there are.
    int UnreadRowsOf(const std::vector<QString>& slices) {
        int rows = 0;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (!t.contains(slices[0]) && !t.contains(slices[2]))
                return;
            ++rows;
            EXPECT_EQ(m->GetStatus(), 1) << "nobody saw it: " << t.left(20).toStdString();
        });
        return rows;
    }
};

// A signal ends the program while the modem's answer to a save of the
// user's text is out: the edit of a stored message (its erase answered
// late, the write not yet sent) and a new message saved into the SIM (its
// write answered late). After a restart the text is listed once.
TEST_F(MessageChangeProbe, ASignalWhileASaveIsOutKeepsTheTextOnce) {
    const struct {
        const char* label;
        bool replace;
        std::string held;
    } cases[] = {
        {"the edit of a stored message", true, "AT+CMGD=5"},
        {"a new message into the SIM", false, "AT+CMGW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QString text;
        const size_t from = sim->commandCount();
        sim->withholdNextInOrder(c.held);
        if (c.replace) {
            ASSERT_NO_FATAL_FAILURE(Edit(QStringLiteral("unsent refused"), QStringLiteral(" edited")));
            text = page->Editor()->Body()->toPlainText();
            page->Editor()->Save();
        } else {
            text = QStringLiteral("typed for the sim");
            auto m = std::make_unique<SMSMessage>();
            m->SetNumber(QStringLiteral("+4915550188"));
            m->SetTextW(text, 0);
            page->SaveNewFromEditor(std::move(m), Folder(msg::kHandsetOutbox));
        }
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(c.held, 0, from) && page->OperationRunning(); }));
        {
            twl_test::ExitPrompter exitBoxes(QStringLiteral("(none)"));
            ASSERT_NO_FATAL_FAILURE(SignalExit());
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Listed(text), 1) << "listed once";
        EXPECT_LE(SimCount(text), 1);
        if (SimCount(text) == 1) {
            EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), text), 1);
        }
    }
}

// The download's reads mark the SIM's messages read in the modem: a SIM
// taken out for another and put back lists what nobody saw unread, and
// what the user saw read.
TEST_F(MessageChangeProbe, ASimPutBackKeepsItsUnreadMessagesUnread) {
    ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QStringLiteral("one")}));
    ASSERT_TRUE(Pump([&] { return Find(Inbox(), QStringLiteral("one"))->GetStatus() == 2; })) << "seen, so read";
    page->List()->clearSelection();
    ASSERT_EQ(Find(Inbox(), QStringLiteral("two"))->GetStatus(), 1);
    const auto firstSim = sim->withState([](modemsim::ModemState& st) { return std::make_pair(st.sim.imsi, st.sms.messages); });
    ASSERT_EQ(firstSim.second.at(3).stat, 1) << "the modem's read marked it read";
    ASSERT_NO_FATAL_FAILURE(SimOutAndIn([](modemsim::ModemState& st) {
        st.sim.imsi = "262019999999997";
        st.sms.messages.clear();
        st.sms.messages[3] = Stored(0, msgtest::DeliverPdu(QStringLiteral("other sim")));
    }));
    ASSERT_TRUE(Pump([&] { return doc->IntTable().name == QStringLiteral("262019999999997") && Find(Inbox(), QStringLiteral("other sim")); }));
    ASSERT_NO_FATAL_FAILURE(SimOutAndIn([&](modemsim::ModemState& st) {
        st.sim.imsi = firstSim.first;
        st.sms.messages = firstSim.second;
    }));
    ASSERT_TRUE(Pump([&] { return Find(Inbox(), QStringLiteral("two")) != nullptr; }));
    EXPECT_EQ(Find(Inbox(), QStringLiteral("two"))->GetStatus(), 1) << "nobody saw it";
    EXPECT_EQ(Find(Inbox(), QStringLiteral("three"))->GetStatus(), 1) << "nobody saw it";
    EXPECT_EQ(Find(Inbox(), QStringLiteral("one"))->GetStatus(), 2) << "the user saw it";
}

// A long message whose middle part is still missing: parts 1 and 3 come and
// the program's read of part 1 is out (the modem has marked it read) when the
// program exits. After a restart nobody has seen the message: its rows are
// listed unread.
TEST_F(MessageChangeProbe, PartsReadJustBeforeAnExitStayUnreadAfterARestart) {
    QString whole;
    const std::vector<QString> slices = msgtest::ThreePartText(whole);
    const QString sender = QStringLiteral("+4915550177");
    const size_t from = sim->commandCount();
    sim->withholdNextInOrder("AT+CMGR=");
    const int first = sim->receiveSms(Part(slices, 0x5a, 1, sender));
    ASSERT_GT(first, 0);
    ASSERT_GT(sim->receiveSms(Part(slices, 0x5a, 3, sender)), 0);
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGR=" + std::to_string(first), 0, from); }));
    ASSERT_EQ(sim->withState([first](modemsim::ModemState& st) { return st.sms.messages.at(first).stat; }), 1)
        << "the modem's read marked it read";
    // The read's answer comes only once the program has ended.
    ASSERT_NO_FATAL_FAILURE(ExitProgram());
    sim->releaseWithheld();
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_GT(UnreadRowsOf(slices), 0);
}

// Two messages the user read are cut to a PC folder: the first's erase is
// answered, and after the program ends a new message takes its location; the
// modem refuses the second's, so it stays on the SIM, read. The data file
// saved before the erases is all a kill leaves; after a restart on it the
// new message is listed unread, the second read still (and once more in the
// PC folder, rather than lost).
TEST_F(MessageChangeProbe, AKillAfterMovesKeepsReadWhatTheUserSawOnly) {
    const QString one = QStringLiteral("one"), two = QStringLiteral("two"), came = QStringLiteral("came later");
    for (const QString& text : {one, two}) {
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {text}));
        ASSERT_TRUE(Pump([&] { return Find(Inbox(), text)->GetStatus() == 2; })) << "seen, so read";
    }
    ASSERT_EQ(Find(Inbox(), one)->GetIndexList(), std::vector<int>{2});
    ASSERT_EQ(Find(Inbox(), two)->GetIndexList(), std::vector<int>{3});
    sim->replyError("AT+CMGD=3", "+CMS ERROR: 321");
    ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {one, two}));
    page->List()->Cut();
    page->List()->Paste(Folder(msg::kPcInbox));
    ASSERT_TRUE(Pump([&] { return Idle() && boxes.Saw(msg::kTextMoveFailed); }));
    ASSERT_EQ(SimCount(one), 0);
    ASSERT_EQ(CountOf(*Inbox(), two), 1);
    ASSERT_EQ(Find(Inbox(), two)->GetStatus(), 2);
    // The file as a kill would leave it now.
    const QString file = home.dir() + kDataFileName;
    const QString killed = file + QStringLiteral(".killed");
    ASSERT_TRUE(QFile::copy(file, killed));
    ASSERT_NO_FATAL_FAILURE(ExitProgram());
    ASSERT_TRUE(QFile::remove(file) && QFile::rename(killed, file));
    sim->withState([&](modemsim::ModemState& st) {
        st.sms.messages[2] = Stored(0, msgtest::DeliverPdu(came));
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_EQ(CountOf(*Inbox(), two), 1);
    ASSERT_EQ(CountOf(*Inbox(), came), 1);
    EXPECT_EQ(Find(Inbox(), came)->GetStatus(), 1) << "nobody saw it";
    EXPECT_EQ(Find(Inbox(), two)->GetStatus(), 2) << "the user saw it";
    EXPECT_EQ(Find(Inbox(), QStringLiteral("three"))->GetStatus(), 1) << "nobody saw it";
}

// New-message reports the page takes after the exit's last save of the data
// file (reports queued as the program ends): a single message, and parts 1
// and 3 of a long one. The exit has closed the modem session before that
// save, so they are not read: a read then would leave them read in the
// modem with nothing kept to say that nobody saw them. After a restart they
// are listed unread.
TEST_F(MessageChangeProbe, ReportsTakenAfterTheExitsLastSaveLeaveMessagesUnread) {
    QString whole;
    const std::vector<QString> slices = msgtest::ThreePartText(whole);
    const QString sender = QStringLiteral("+4915550178");
    const QString single = QStringLiteral("came after the save");
    ASSERT_NO_FATAL_FAILURE(ExitProgram());
    const size_t from = sim->commandCount();
    const std::vector<int> at = {sim->receiveSms(msgtest::DeliverPdu(single)),
                                 sim->receiveSms(Part(slices, 0x5b, 1, sender)),
                                 sim->receiveSms(Part(slices, 0x5b, 3, sender))};
    for (const int location : at) {
        ASSERT_GT(location, 0);
        auto* report = new CUrcMsgInd;
        report->m_bEmpty = 0;
        report->m_value.storage = QStringLiteral("SM");
        report->m_value.index = location;
        twl::SendMessage(page->MessageWindow(), WM_AGENT_URC, URC_CMTI, reinterpret_cast<twl::LPARAM>(report));
        EXPECT_FALSE(page->Core().Receiver()->Reading()) << "a read asked for " << location;
        ASSERT_TRUE(Pump([&] { return !page->Core().Receiver()->Reading(); }));
    }
    for (const int location : at) {
        EXPECT_FALSE(sim->waitForCommand("AT+CMGR=" + std::to_string(location), 0, from)) << "read at " << location;
        EXPECT_EQ(sim->withState([location](modemsim::ModemState& st) { return st.sms.messages.at(location).stat; }), 0)
            << "unread in the modem at " << location;
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NE(Find(Inbox(), single), nullptr);
    EXPECT_EQ(Find(Inbox(), single)->GetStatus(), 1) << "nobody saw it";
    EXPECT_GT(UnreadRowsOf(slices), 0);
}

// One start: a new message that lands in the location a replace or a move
// to the PC has just erased, while the erase's answer is out; an erase the modem refuses;
// a restore from the "Trash Can" whose write finds the SIM full; another
// SIM put in while a delete's erase is out; the counts of a full SIM beside
// a modem memory with room.
TEST_F(MessageChangeProbe, ReportsAndErrorsWhileAMoveWaits) {
    {
        // The edit's write goes to the next free location: the record names
        // where its text is, and the new message keeps its own.
        SCOPED_TRACE("a new message in the location a replace erased");
        const size_t from = sim->commandCount();
        sim->withholdNextInOrder("AT+CMGD=6");
        ASSERT_NO_FATAL_FAILURE(Edit(QStringLiteral("unsent no room"), QStringLiteral(" edited")));
        const QString edited = page->Editor()->Body()->toPlainText();
        page->Editor()->Save();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGD=6", 0, from); }));
        const QString came = QStringLiteral("came while replacing");
        ASSERT_EQ(sim->receiveText("+4915550124", came.toStdString()), 6) << "the erased location";
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), came) == 1; }));
        SMSMessage* stored = Find(Folder(msg::kHandsetOutbox), edited);
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->GetIndexList().size(), 1u);
        EXPECT_EQ(SimTexts()[stored->GetIndexList().front()], edited);
        EXPECT_EQ(SimTexts()[6], came);
        EXPECT_EQ(Find(Inbox(), came)->GetIndexList(), std::vector<int>{6});
        EXPECT_EQ(Listed(QStringLiteral("unsent no room")), 0);
    }
    {
        SCOPED_TRACE("a new message in the freed location");
        const size_t from = sim->commandCount();
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QStringLiteral("one"), QStringLiteral("two")}));
        sim->withholdNext("AT+CMGD=2");
        page->List()->Cut();
        page->List()->Paste(Folder(msg::kPcInbox));
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGD=2", 0, from); }));
        const QString came = QStringLiteral("came while moving");
        ASSERT_EQ(sim->receiveText("+4915550124", came.toStdString()), 2) << "the freed location";
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), came) == 1; }));
        EXPECT_EQ(CountOf(*Folder(msg::kPcInbox), QStringLiteral("one")), 1);
        EXPECT_EQ(CountOf(*Folder(msg::kPcInbox), QStringLiteral("two")), 1);
        EXPECT_EQ(SimTexts()[2], came);
        EXPECT_EQ(SimCount(QStringLiteral("two")), 0);
        SMSMessage* m = Find(Inbox(), came);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetIndexList(), std::vector<int>{2});
        EXPECT_EQ(m->GetStatus(), 1) << "unread";
    }
    {
        SCOPED_TRACE("an erase refused");
        boxes.texts.clear();
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QStringLiteral("three")}));
        sim->replyError("AT+CMGD=4", "+CMS ERROR: 321");
        page->Delete();
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        EXPECT_TRUE(boxes.Saw(msg::kTextMoveFailed));
        EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("three")), 1);
        EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("three")), 0);
        EXPECT_EQ(SimCount(QStringLiteral("three")), 1);
    }
    {
        SCOPED_TRACE("a restore into a full SIM");
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QStringLiteral("three")}));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Folder(msg::kTrashFolder), QStringLiteral("three")) == 1; }));
        boxes.texts.clear();
        sim->replyError("AT+CMGW", "+CMS ERROR: 322");
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kTrashFolder), {QStringLiteral("three")}));
        page->Restore();
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        EXPECT_TRUE(boxes.Saw(msg::kTextWriteFailed));
        EXPECT_EQ(Listed(QStringLiteral("three")), 1);
        EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("three")), 1);
        EXPECT_EQ(SimCount(QStringLiteral("three")), 0);
    }
    {
        // The move stops after the step that was out: nothing of the new
        // SIM is erased, and its download lists it.
        SCOPED_TRACE("another SIM while an erase is out");
        const QString imsi = QStringLiteral("262019999999998");
        ASSERT_EQ(sim->receiveText("+4915550124", "four"), 3);
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), QStringLiteral("four")) == 1; }));
        std::vector<QString> others;
        for (int i = 1; i <= 4; ++i)
            others.push_back(QStringLiteral("other sim %1").arg(i));
        size_t from = sim->commandCount();
        ASSERT_NO_FATAL_FAILURE(
            Select(Inbox(), {QStringLiteral("stored before"), QStringLiteral("came while moving"), QStringLiteral("four")}));
        sim->withholdNext("AT+CMGD=2");
        page->Delete();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGD=2", 0, from); })) << "the second erase is out";
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
        sim->withState([&](modemsim::ModemState& st) {
            st.sim.imsi = imsi.toStdString();
            st.sms.messages.clear();
            for (int i = 0; i < 4; ++i)
                st.sms.messages[i + 1] = Stored(1, msgtest::DeliverPdu(others[static_cast<size_t>(i)]));
            return 0;
        });
        from = sim->commandCount();
        sim->insertSim();
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] {
            return Idle() && page->Reading() == nullptr && doc->IntTable().name == imsi &&
                   CountOf(*Inbox(), others[0]) == 1;
        }, 60000)) << "the new SIM's messages are listed";
        EXPECT_FALSE(sim->waitForCommand("AT+CMGD", 0, from)) << "nothing of the new SIM erased";
        EXPECT_EQ(SimTexts().size(), others.size());
        for (const QString& t : others)
            EXPECT_EQ(CountOf(*Inbox(), t), 1) << t.toStdString();
        EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("stored before")), 1);
        EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("came while moving")), 1)
            << "the erase that was out is answered";
    }
    {
        // New messages go to the SIM first, then to the modem's memory, as
        // the settings page sets it: a full SIM beside a modem memory with
        // room is no full storage; both full are, told once.
        SCOPED_TRACE("the SIM full, the modem's memory with room");
        boxes.texts.clear();
        ASSERT_NO_FATAL_FAILURE(SimOutAndIn([](modemsim::ModemState& st) {
            st.sms.mem3 = "SM_P";
            st.sms.simCapacity = static_cast<int>(st.sms.messages.size());
        }));
        EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), msg::kTextStorageFull), 0);
        const int at = sim->receiveText("+4915550124", "into the modem memory");
        ASSERT_GT(at, static_cast<int>(SimTexts().size()) - 1) << "stored beyond the SIM";
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), QStringLiteral("into the modem memory")) == 1; }));
        EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), msg::kTextStorageFull), 0);
        ASSERT_NO_FATAL_FAILURE(SimOutAndIn([](modemsim::ModemState& st) {
            st.sms.meCapacity = static_cast<int>(st.sms.messages.size()) - st.sms.simCapacity;
            st.sms.fullReported = true;  // the modem's own report is gone
        }));
        EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), msg::kTextStorageFull), 1) << "both full";
    }
}

// A move off the SIM into a PC folder (cut and paste, a delete into the
// "Trash Can") has the data file on disk hold the moved messages before the
// modem erases them: a kill while the erase's answer is out leaves them in
// the file, also when the auto-save's timer fires meanwhile; the auto-save
// goes on once the move has ended. Before, the file had them only at the
// next save.
TEST_F(MessageChangeProbe, AMoveOffTheSimIsOnDiskBeforeTheErase) {
    const struct {
        const char* label;
        bool cut;
        std::vector<QString> texts;
        std::string held;
        int folder;
    } cases[] = {
        {"cut and paste", true, {QStringLiteral("one"), QStringLiteral("two")}, "AT+CMGD=2", msg::kPcInbox},
        {"delete", false, {QStringLiteral("three")}, "AT+CMGD=4", msg::kTrashFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t from = sim->commandCount();
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), c.texts));
        sim->withholdNext(c.held);
        if (c.cut) {
            page->List()->Cut();
            page->List()->Paste(Folder(msg::kPcInbox));
        } else {
            page->Delete();
        }
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(c.held, 0, from); })) << "the erase is out";
        {
            // The file as a kill would leave it now.
            FolderStore sms, cb, pbk;
            NamedIntMap table;
            DataFileRoots roots{&sms, &cb, &pbk, &table};
            ASSERT_EQ(LoadStoreFile(home.dir() + kDataFileName, roots), LoadResult::Loaded);
            const msg::Folders saved = msg::FindFolders(sms);
            ASSERT_NE(saved[c.folder], nullptr);
            for (const QString& t : c.texts)
                EXPECT_EQ(CountOf(*saved[c.folder], t), 1) << t.toStdString();
        }
        {
            // The auto-save's timer fires while the erase is out: the folders
            // lack the messages until it is answered, so it takes no image
            // (the file it wrote would leave a kill nothing of them).
            const uint64_t walks = StoreWalks();
            doc->AutoSaveTick();
            EXPECT_EQ(StoreWalks(), walks) << "an auto-save during the move";
        }
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        for (const QString& t : c.texts) {
            EXPECT_EQ(CountOf(*Folder(c.folder), t), 1) << t.toStdString();
            EXPECT_EQ(Listed(t), 1) << t.toStdString();
            EXPECT_EQ(SimCount(t), 0) << t.toStdString();
        }
        // Once the move has ended the auto-save goes on.
        const uint64_t walks = StoreWalks();
        doc->AutoSaveTick();
        EXPECT_GT(StoreWalks(), walks) << "the auto-save stays held after the move";
    }
}

// However a delete off the SIM ends (the modem refuses the erase, the SIM
// is taken out while it is out), the auto-save goes on afterwards: a message
// filed later is taken into the next save. An exit while an erase is out
// writes the deleted message into the "Trash Can" all the same, and what the
// user moved between PC folders meanwhile.
TEST_F(MessageChangeProbe, TheAutoSaveGoesOnHoweverAMoveEnds) {
    const struct {
        const char* label;
        const char* text;
        bool refused;
    } cases[] = {
        {"the erase refused", "refused erase", true},
        {"the SIM out while the erase is out", "sim out mid erase", false},
    };
    int filed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int at = sim->receiveText("+4915550124", c.text);
        ASSERT_GT(at, 0);
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), QString::fromLatin1(c.text)) == 1; }));
        const std::string erase = "AT+CMGD=" + std::to_string(at);
        const size_t from = sim->commandCount();
        if (c.refused)
            sim->replyError(erase, "+CMS ERROR: 321");
        else
            sim->withholdNext(erase);
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QString::fromLatin1(c.text)}));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(erase, 0, from); })) << "the erase went";
        if (!c.refused) {
            sim->removeSim();
            ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
            sim->insertSim();
            sim->releaseWithheld();
        }
        ASSERT_TRUE(Pump([&] { return Idle() && page->SmsServiceReady(); }, 60000));
        const QString later = QStringLiteral("filed after the move %1").arg(++filed);
        ASSERT_GT(sim->receiveText("+4915550124", later.toStdString()), 0);
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), later) == 1; }));
        const uint64_t walks = StoreWalks();
        doc->AutoSaveTick();
        EXPECT_GT(StoreWalks(), walks) << "the auto-save stays held after the move";
    }
    {
        SCOPED_TRACE("an exit while the erase is out");
        const int at = sim->receiveText("+4915550124", "exit mid erase");
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), QStringLiteral("exit mid erase")) == 1; }));
        const std::string erase = "AT+CMGD=" + std::to_string(at);
        const size_t from = sim->commandCount();
        sim->withholdNext(erase);
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QStringLiteral("exit mid erase")}));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(erase, 0, from); })) << "the erase is out";
        // Meanwhile the user moves a message between PC folders.
        const QString pcMoved = QString::fromLatin1(cases[1].text);
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kTrashFolder), {pcMoved}));
        page->List()->Cut();
        page->List()->Paste(Folder(msg::kPcInbox));
        ASSERT_TRUE(Pump([&] { return CountOf(*Folder(msg::kPcInbox), pcMoved) == 1; }));
        ASSERT_NO_FATAL_FAILURE(ExitProgram());
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        ASSERT_EQ(LoadStoreFile(home.dir() + kDataFileName, roots), LoadResult::Loaded);
        const msg::Folders saved = msg::FindFolders(sms);
        ASSERT_NE(saved[msg::kTrashFolder], nullptr);
        EXPECT_EQ(CountOf(*saved[msg::kTrashFolder], QStringLiteral("exit mid erase")), 1);
        ASSERT_NE(saved[msg::kPcInbox], nullptr);
        EXPECT_EQ(CountOf(*saved[msg::kPcInbox], pcMoved), 1) << "moved between PC folders meanwhile";
        EXPECT_EQ(CountOf(*saved[msg::kTrashFolder], pcMoved), 0);
    }
}

}  // namespace modem_steps
