// The message page inside the program against the modem simulator, where a
// step through the modem's memories meets something else: a replace whose
// write fails after its erase, another SIM put in while a delete asks, the
// exit while a move off the modem waits for the modem's answer, and a full
// storage that only the counts of a download show.

#include "message_modem_steps_fixture.h"

#include "app/exit_signals.h"
#include "app/tests/ui/exit_prompter.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/sms_list.h"
#include "pages/message/sms_texts.h"
#include "reports_while_asked.h"

#include <QTextCursor>

#include <map>

namespace modem_steps {

// A message stored unsent in the handset Outbox is edited and saved; the
// modem erases it and then refuses the write (or the longer text no longer
// fits the full SIM). The edit goes to "Draft", and the old text is no
// longer listed as on the SIM: a message that lands in the freed location
// afterwards survives the user's delete of the old text. Before, the
// Outbox kept the old message at its location, and its delete erased the
// new message there.
TEST_F(MessageModemSteps, AReplaceThatFailsAfterItsEraseLeavesNoRowThatErasesAnotherMessage) {
    const struct {
        const char* label;
        QString old;
        QString added;
        bool refused;  // else the SIM is full and the text takes two messages
    } cases[] = {
        {"the write refused", QStringLiteral("unsent refused"), QStringLiteral(" and more"), true},
        {"the longer text no longer fits", QStringLiteral("unsent no room"), QString(170, QLatin1Char('x')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SMSMessage* stored = Find(Folder(msg::kHandsetOutbox), c.old);
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->GetIndexList().size(), 1u);
        const int at = stored->GetIndexList().front();
        ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kHandsetOutbox), {c.old}));
        page->OpenCurrent();
        ASSERT_TRUE(page->Editor() && page->Editor()->isVisible() && page->Editor()->Original());
        page->Editor()->Body()->moveCursor(QTextCursor::End);
        QTest::keyClicks(page->Editor()->Body(), c.added);
        const QString edited = page->Editor()->Body()->toPlainText();
        if (c.refused) {
            sim->replyError("AT+CMGW", "+CMS ERROR: 500");
        } else {
            sim->withState([](modemsim::ModemState& st) {
                st.sms.simCapacity = static_cast<int>(st.sms.messages.size());
                return 0;
            });
        }
        const size_t from = sim->commandCount();
        boxes.texts.clear();
        page->Editor()->Save();
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        EXPECT_TRUE(sim->waitForCommand("AT+CMGD=" + std::to_string(at), 0, from)) << "erased before the write";
        EXPECT_TRUE(boxes.Saw(msg::kTextUpdateFailed));
        EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), edited), 1) << "the edit is kept";
        EXPECT_EQ(SimCount(c.old), 0) << "the SIM no longer holds it";
        EXPECT_EQ(Listed(c.old), 1) << "the old text is kept";
        EXPECT_EQ(Find(Folder(msg::kHandsetOutbox), c.old), nullptr) << "not listed as on the SIM";
        sim->withState([](modemsim::ModemState& st) {
            st.sms.simCapacity = 50;
            return 0;
        });
        // A new message lands in the freed location; the user deletes the old text.
        const QString came = QStringLiteral("came at %1").arg(at);
        ASSERT_EQ(sim->receiveText("+4915550124", came.toStdString()), at);
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), came) == 1; }));
        FolderStore* holder = nullptr;
        for (int k = msg::kHandsetInbox; k < msg::kTrashFolder && !holder; ++k)
            if (Find(Folder(k), c.old))
                holder = Folder(k);
        ASSERT_NE(holder, nullptr);
        ASSERT_NO_FATAL_FAILURE(Select(holder, {c.old}));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        EXPECT_EQ(SimTexts()[at], came) << "the new message is still on the SIM";
        EXPECT_EQ(CountOf(*Inbox(), came), 1);
        EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), c.old), 1) << "the old text went to the Trash Can";
    }
}

// The user deletes a SIM message; while "Do you want to delete the
// message(s)?" is open the SIM is taken out, and perhaps put back or
// another SIM (another IMSI) with a message of its own at the same location
// put in. Yes is refused with a message, nothing is erased, and the download
// of the SIM that is in lists its messages. The refusal says that the SIM
// changed only when another SIM is in: the SIM the messages were read from,
// put back (also after another), is not announced as changed. Before, Yes
// erased the new SIM's message, and then every refusal said "changed".
TEST_F(MessageModemSteps, ADeleteAnsweredAfterTheSimWasTakenOutErasesNothing) {
    const QString first = doc->IntTable().name;
    ASSERT_FALSE(first.isEmpty());
    const QString imsi = QStringLiteral("262019999999999");
    const QString other = QStringLiteral("on the other sim");
    const std::map<int, modemsim::SmsRecord> firstMessages =
        sim->withState([](modemsim::ModemState& st) { return st.sms.messages; });
    const std::map<int, modemsim::SmsRecord> otherMessages{{1, Stored(1, msgtest::DeliverPdu(other))}};
    const auto out = [&] {
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
    };
    // The SIM is ready and its IMSI read; its download waits for the question.
    const auto in = [&](const QString& id, const std::map<int, modemsim::SmsRecord>& messages) {
        sim->withState([&](modemsim::ModemState& st) {
            st.sim.imsi = id.toStdString();
            st.sms.messages = messages;
            return 0;
        });
        const size_t at = sim->commandCount();
        sim->insertSim();
        ASSERT_TRUE(Pump([&] {
            return sim->waitForCommand("AT+CIMI", 0, at) && page->SmsServiceReady() && doc->IntTable().name == id;
        }, 60000));
    };
    const struct {
        const char* label;
        std::function<void()> whileAsked;
        bool otherSimIn;  // else the first SIM is in once the question is answered
    } cases[] = {
        {"the SIM out", [&] { out(); }, false},
        {"the same SIM put back",
         [&] {
             out();
             in(first, firstMessages);
         },
         false},
        {"another SIM put in, then the first put back",
         [&] {
             out();
             in(imsi, otherMessages);
             out();
             in(first, firstMessages);
         },
         false},
        {"another SIM put in",
         [&] {
             out();
             in(imsi, otherMessages);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {QStringLiteral("stored before")}));
        ASSERT_EQ(page->List()->CurrentMessage()->GetIndexList(), std::vector<int>{1});
        msgtest::ReportsWhileAsked asked;
        const size_t from = sim->commandCount();
        asked.OnQuestion(kDeleteQuestion, [&] { ASSERT_NO_FATAL_FAILURE(c.whileAsked()); }, twl::kIdYes);
        page->Delete();
        ASSERT_TRUE(asked.Done());
        if (!page->SmsServiceReady()) {
            ASSERT_NO_FATAL_FAILURE(in(first, firstMessages));
        }
        const QString listed = c.otherSimIn ? other : QStringLiteral("stored before");
        ASSERT_TRUE(Pump([&] { return Idle() && page->Reading() == nullptr && CountOf(*Inbox(), listed) == 1; }, 60000))
            << "the messages of the SIM in are listed";
        EXPECT_EQ(asked.Count(msg::kTextSimLeft), c.otherSimIn ? 1 : 0);
        EXPECT_EQ(asked.Count(msg::kTextSimOutAndBack), c.otherSimIn ? 0 : 1) << "the delete is refused with a message";
        EXPECT_FALSE(sim->waitForCommand("AT+CMGD", 0, from)) << "nothing erased";
        if (c.otherSimIn) {
            EXPECT_EQ(SimTexts(), (std::map<int, QString>{{1, other}}));
            EXPECT_EQ(Inbox()->GetItemCount(), 1);
        } else {
            EXPECT_EQ(SimTexts().at(1), QStringLiteral("stored before"));
            EXPECT_EQ(Inbox()->GetItemCount(), static_cast<int>(firstMessages.size()) - 2) << "all but the Outbox's";
        }
        EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("stored before")), 0);
    }
}

// A full storage (the SIM and the modem's own memory, where new messages go
// next) that no report announces (the modem said so before the program
// listened): the counts of the download at a start or a replug tell it,
// once per filling. Before, they only set the pane's icon.
TEST_F(MessageModemSteps, AFullSimIsToldFromTheCountsOncePerFilling) {
    const struct {
        const char* label;
        bool full;
        int told;  // "The SMS Storage is full." so far
    } steps[] = {
        {"full", true, 1},
        {"still full", true, 1},
        {"room again", false, 1},
        {"full again", true, 2},
    };
    boxes.texts.clear();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        ASSERT_NO_FATAL_FAILURE(SimOutAndIn([&](modemsim::ModemState& st) {
            // The last message is the modem memory's; it has room for one more when not full.
            st.sms.simCapacity = static_cast<int>(st.sms.messages.size()) - 1;
            st.sms.meCapacity = s.full ? 1 : 2;
            st.sms.fullReported = s.full;  // the modem's own report is gone
        }));
        EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), msg::kTextStorageFull), s.told);
    }
}

// File > Exit (or a signal) while the modem's answer to a step of a move is
// out: cut and paste of three SIM messages into the PC "Inbox" and a delete
// of them (the answer to the second erase), a restore from the "Trash Can"
// (the answer to its write). The user's exit waits for the step and stops
// the move there; a signal's exit files the message in flight where it was
// going, and so does the user's exit once the modem has kept its answer back
// longer than a contact editor's save may take. After a restart each message
// is listed once, where the move put it. Before, the message in flight was in
// no folder and no longer on the SIM; a withheld answer then held the exit
// until the erase's own time-out, minutes later.
TEST_F(MessageModemSteps, TheExitDuringAMoveOffTheSimLosesNoMessage) {
    enum Action { kCut, kDelete, kRestore };
    enum Exit { kAnswered, kSignal, kNoAnswer };
    const struct {
        const char* label;
        Action action;
        Exit exit;
        int movedTo;  // where the moved messages are after the restart
    } cases[] = {
        {"cut and paste", kCut, kAnswered, msg::kPcInbox},
        {"delete", kDelete, kAnswered, msg::kTrashFolder},
        {"cut and paste, a signal", kCut, kSignal, msg::kPcInbox},
        {"delete, the answer never comes", kDelete, kNoAnswer, msg::kTrashFolder},
        {"restore", kRestore, kAnswered, msg::kHandsetInbox},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        std::vector<QString> texts;
        for (const char* t : {"first", "second", "third"})
            texts.push_back(QStringLiteral("%1 of round %2").arg(QString::fromLatin1(t)).arg(round));
        ASSERT_NO_FATAL_FAILURE(SimOutAndIn([&](modemsim::ModemState& st) {
            st.sms.messages.clear();
            for (int i = 0; i < 3; ++i)
                st.sms.messages[i + 1] = Stored(1, msgtest::DeliverPdu(texts[static_cast<size_t>(i)]));
        }));
        size_t from = sim->commandCount();
        if (c.action == kRestore) {
            ASSERT_NO_FATAL_FAILURE(Select(Inbox(), texts));
            page->Delete();
            ASSERT_TRUE(Pump([&] { return Idle(); }));
            ASSERT_EQ(CountOf(*Folder(msg::kTrashFolder), texts[1]), 1);
            ASSERT_NO_FATAL_FAILURE(Select(Folder(msg::kTrashFolder), {texts[0], texts[1]}));
            sim->withholdNext("AT+CMGW");
            from = sim->commandCount();
            page->Restore();
            ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGW", 0, from); })) << "the write is out";
        } else {
            ASSERT_NO_FATAL_FAILURE(Select(Inbox(), texts));
            sim->withholdNext("AT+CMGD=2");
            if (c.action == kCut) {
                page->List()->Cut();
                page->List()->Paste(Folder(msg::kPcInbox));
            } else {
                page->Delete();
            }
            ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGD=2", 0, from); })) << "the erase is out";
        }
        twl_test::ExitPrompter exitBoxes(QStringLiteral("(none)"));
        if (c.exit == kSignal) {
            // The exit does not wait: the modem's answer comes once the
            // program has put the message where it belongs.
            ASSERT_NO_FATAL_FAILURE(SignalExit());
        } else if (c.exit == kNoAnswer) {
            // The answer comes only after the program has ended.
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 60000)) << "the exit waits for the erase's time-out";
            sim->releaseWithheld();
        } else {
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->ExitRuns() && page->OperationRunning(); }))
                << "the exit waits for the modem's answer";
            EXPECT_FALSE(frame->Closed());
            sim->releaseWithheld();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 120000));
        }
        EXPECT_TRUE(exitBoxes.texts.empty()) << exitBoxes.texts.front().toStdString();
        ASSERT_NO_FATAL_FAILURE(Restart());
        // Those before the step that was out, and its own message, are
        // where the move took them; the rest stayed where they were.
        const size_t moved = c.action == kRestore ? 1 : 2;
        const int stayed = c.action == kRestore ? msg::kTrashFolder : msg::kHandsetInbox;
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i].toStdString());
            EXPECT_EQ(CountOf(*Folder(i < moved ? c.movedTo : stayed), texts[i]), 1);
            EXPECT_EQ(Listed(texts[i]), 1) << "listed once";
            const bool onSim = c.action == kRestore ? i < moved : i >= moved;
            EXPECT_EQ(SimCount(texts[i]), onSim ? 1 : 0);
        }
    }
}

// A received message keeps its NET column when it is moved to the PC, also
// after a restart. Before, the restart showed "N/A".
TEST_F(MessageModemSteps, AMessageMovedToThePcKeepsItsNetColumnAcrossARestart) {
    const QString text = QStringLiteral("came over lte");
    sim->withState([&](modemsim::ModemState& st) {
        st.sms.messages[7] = Stored(0, msgtest::DeliverPdu(text));
        return 0;
    });
    sim->inject("+CMTI: \"SM\",7,7");
    ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), text) == 1; }));
    ASSERT_EQ(Find(Inbox(), text)->GetRatText(), QStringLiteral("4G"));
    ASSERT_NO_FATAL_FAILURE(Select(Inbox(), {text}));
    page->List()->Cut();
    page->List()->Paste(Folder(msg::kPcInbox));
    ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Folder(msg::kPcInbox), text) == 1; }));
    {
        twl_test::ExitPrompter exitBoxes(QStringLiteral("(none)"));
        frame->close();
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    SMSMessage* moved = Find(Folder(msg::kPcInbox), text);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetRatText(), QStringLiteral("4G"));
}

}  // namespace modem_steps
