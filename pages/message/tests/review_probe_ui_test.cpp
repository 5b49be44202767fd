// Probes of the message page inside the program against the modem
// simulator, for what can come while an action that changes stored
// messages waits: an unplug or the exit while a download reads on for a
// message stored meanwhile, and the late part of an incomplete message that
// comes while the user deletes it.

#include "message_program_fixture.h"

#include "app/core/tests/qstring_print.h"
#include "pages/message/sms_list.h"
#include "pages/message/sms_texts.h"
#include "platform/ini.h"
#include "reports_while_asked.h"

#include <QTreeWidget>

#include <set>

namespace review_msg_probe {

using msgtest::CountOf;
using msgtest::Pump;

struct LateCase;

class ReviewMessageProbe : public msgtest::MessageProgramTest {
protected:
    // Parts 1 and 3 of a message come, the user deletes it, and its part 2
    // comes as each case has it; then SIM and Inbox are compared (below).
    void DeleteWithALatePart(const std::vector<LateCase>& cases);
    void SetUp() override {
        msgtest::MessageProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        twl::WritePrivateProfileString(QStringLiteral("Ring"), QStringLiteral("2"), QStringLiteral("newmsg.wav"),
                                       GetConfigPath());
        page->SelectFolder(Inbox());
    }
    bool Idle() const { return page->BusyCount() == 0 && !page->Downloading() && !page->Core().Receiver()->Reading(); }
    FolderStore* Folder(int k) const { return page->Tree()->BuiltIn()[k]; }
    // The SIM's locations that hold a message.
    std::set<int> SimHolds() const {
        return sim->withState([](modemsim::ModemState& st) {
            std::set<int> at;
            for (const auto& [index, record] : st.sms.messages)
                at.insert(index);
            return at;
        });
    }
    // The SIM locations the Inbox's records name, once each.
    std::set<int> InboxHolds() const {
        const std::multiset<int> names = InboxNames();
        return std::set<int>(names.begin(), names.end());
    }
    // The SIM locations the Inbox's records name, each as often as named.
    std::multiset<int> InboxNames() const {
        std::multiset<int> at;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            if (m->GetStorage() == QLatin1String("SM"))
                for (int i : m->GetIndexList())
                    at.insert(i);
        });
        return at;
    }
    static std::string Show(const std::set<int>& at) {
        std::string out;
        for (int i : at)
            out += std::to_string(i) + " ";
        return out;
    }
    bool SentSince(size_t from, const std::string& line) const {
        const std::vector<std::string> log = sim->commandLog();
        return std::any_of(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(),
                           [&](const std::string& l) { return l == line; });
    }
    // The SIM holds messages at 1 and 2; a download starts and a new message
    // is stored at 3 while the read of 2 is out, so the download reads on to
    // 3. Returns once the read of 3 is out, its answer kept back.
    void DownloadReadingOn() {
        sim->withState([](modemsim::ModemState& st) {
            st.sms.messages.clear();
            for (const auto& [index, text] : {std::pair{1, "first"}, std::pair{2, "second"}}) {
                const std::string pdu = msgtest::DeliverPdu(QString::fromLatin1(text));
                st.sms.messages[index] = {1, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
            }
            return 0;
        });
        sim->withholdNext("AT+CMGR=2");
        const size_t from = sim->commandCount();
        ASSERT_TRUE(page->Core().StartDownload());
        ASSERT_TRUE(Pump([&] { return SentSince(from, "AT+CMGR=2"); })) << "the read of 2 is out";
        ASSERT_EQ(sim->receiveText("+4915550270", "came meanwhile"), 3);
        sim->withholdNext("AT+CMGR=3");
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return SentSince(from, "AT+CMGR=3"); })) << "the download reads on to 3";
        ASSERT_TRUE(page->Downloading());
    }
    void ExpectEachOnce() {
        for (const char* text : {"first", "second", "came meanwhile"})
            EXPECT_EQ(CountOf(*Inbox(), QString::fromLatin1(text)), 1) << text;
        EXPECT_EQ(Inbox()->GetItemCount(), 3);
        EXPECT_EQ(InboxHolds(), SimHolds());
    }
};

// The modem is unplugged while the download's read-on for the message
// stored meanwhile is out: the download ends, nothing waits; once the modem
// is back the Inbox lists each message once, and a message that comes after
// is filed once and announced.
TEST_F(ReviewMessageProbe, AnUnplugWhileADownloadReadsOnForAReportLosesAndDoublesNothing) {
    ASSERT_NO_FATAL_FAILURE(DownloadReadingOn());
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Pump([&] { return page->Reading() == nullptr && !page->Downloading() && page->BusyCount() == 0; }))
        << "reading " << (page->Reading() != nullptr) << ", busy " << page->BusyCount();
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle() && Inbox()->GetItemCount() == 3; }, 60000))
        << Inbox()->GetItemCount() << " messages";
    ExpectEachOnce();

    played.clear();
    const int unread = page->UnreadCount();
    ASSERT_EQ(sim->receiveText("+4915550271", "after the replug"), 4);
    ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), QStringLiteral("after the replug")) == 1; }));
    EXPECT_EQ(Inbox()->GetItemCount(), 4);
    EXPECT_EQ(page->UnreadCount(), unread + 1);
    EXPECT_EQ(played.size(), 1u) << "announced once";
}

// The user exits while the download's read-on is out: the exit ends, and
// the program started again lists each message of the SIM once.
TEST_F(ReviewMessageProbe, TheExitWhileADownloadReadsOnForAReportEndsAndLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(DownloadReadingOn());
    frame->close();
    ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 120000)) << "the exit ended";
    sim->releaseWithheld();
    sim->clearRules();
    const size_t from = sim->commandCount();
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ASSERT_TRUE(Pump([&] {
        return sim->waitForCommand("AT+CPMS", 0, from) && page->SmsServiceReady() && Idle() &&
               Inbox()->GetItemCount() == 3;
    }, 60000)) << Inbox()->GetItemCount() << " messages";
    ExpectEachOnce();
}

// Parts 1 and 3 of a three-part message came and it shows with its gap;
// the user deletes it, and part 2 comes while the delete's question is open
// or while its erase is out. Once all is still, every message on the SIM is
// listed in the Inbox and every location the Inbox names holds one: the
// late part is neither left unlisted on the SIM nor listed at an erased
// location, and the deleted message is in the Trash once.
struct LateCase {
    const char* label;
    bool duringQuestion;
    bool withAnother;  // the message stored before is deleted with it, first
};

void ReviewMessageProbe::DeleteWithALatePart(const std::vector<LateCase>& cases) {
    int sender = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QString text;
        while (text.size() < 420)
            text += QStringLiteral("late%1 %2 ").arg(sender).arg(text.size(), 3, 10, QLatin1Char('0'));
        text = text.left(420);
        const std::string from = "+49155503" + std::to_string(10 + sender++);
        const std::vector<std::string> pdus = modemsim::makeDeliverPdus(
            "", from, text.toStdU16String(), modemsim::PduTime{25, 1, 3, 12, 0, 0}, static_cast<uint8_t>(0x50 + sender));
        ASSERT_EQ(pdus.size(), 3u);
        ASSERT_GT(sim->receiveSms(pdus[0]), 0);
        ASSERT_GT(sim->receiveSms(pdus[2]), 0);
        const QString shown = text.mid(0, 153) + QStringLiteral("(.....)") + text.mid(306);
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), shown) == 1; })) << "shown with its gap";
        SMSMessage* doomed = nullptr;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (t == shown)
                doomed = m;
        });
        ASSERT_NE(doomed, nullptr);
        page->SelectFolder(Inbox());
        page->List()->clearSelection();
        twl::ListSelectOnly(page->List(), page->List()->RowOf(doomed));
        int deleted = 1;
        if (c.withAnother) {
            SMSMessage* other = nullptr;
            Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
                QString t;
                m->GetTextW(t);
                if (t == QLatin1String("stored before"))
                    other = m;
            });
            ASSERT_NE(other, nullptr);
            page->List()->topLevelItem(page->List()->RowOf(other))->setSelected(true);
            deleted = 2;
        }
        const int trashed = Folder(msg::kTrashFolder)->GetItemCount();
        const size_t reads = sim->commandCount();
        const auto late = [&] { ASSERT_GT(sim->receiveSms(pdus[1]), 0); };
        msgtest::ReportsWhileAsked asked;
        if (c.duringQuestion) {
            asked.OnQuestion(QString(), late, twl::kIdYes);
            page->Delete();
        } else {
            sim->withholdNext("AT+CMGD");
            page->Delete();
            ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGD", 0, reads); })) << "the erase is out";
            late();
            sim->releaseWithheld();
        }
        ASSERT_TRUE(Pump([&] {
            return Idle() && Folder(msg::kTrashFolder)->GetItemCount() > trashed &&
                   InboxHolds() == SimHolds();
        })) << "SIM and Inbox alike; SIM holds " << Show(SimHolds()) << ", the Inbox names " << Show(InboxHolds())
             << ", Trash " << Folder(msg::kTrashFolder)->GetItemCount() - trashed << " more, idle " << Idle();
        const std::multiset<int> names = InboxNames();
        EXPECT_EQ(std::set<int>(names.begin(), names.end()).size(), names.size()) << "no location listed twice";
        EXPECT_EQ(Folder(msg::kTrashFolder)->GetItemCount(), trashed + deleted) << "in the Trash once";
    }
}

TEST_F(ReviewMessageProbe, ALatePartDuringTheDeleteOfItsMessageLeavesSimAndInboxAlike) {
    DeleteWithALatePart({{"part 2 while the question is open", true, false},
                         {"part 2 while the erase is out", false, false}});
}

// Part 2 is stored at the location the first erase freed while the erase
// of the other message is out: the message whose erase is asked already
// takes it no more, so it is listed on its own and stays on the SIM.
TEST_F(ReviewMessageProbe, ALatePartWhileAnotherMessageOfTheDeleteIsErasedLeavesSimAndInboxAlike) {
    DeleteWithALatePart({{"part 2 while the erase of another message deleted with it is out", false, true}});
}

}  // namespace review_msg_probe

namespace review_msg_probe {

// A part the network delivered twice whose copy's read is out when the user
// deletes the whole message: the copy, read after the erase was asked,
// takes no place in the message being erased (that erase would not reach
// it); it is listed on its own, so SIM and Inbox stay alike.
TEST_F(ReviewMessageProbe, ARepeatedPartReadWhileItsMessageIsErasedLeavesSimAndInboxAlike) {
    QString text;
    while (text.size() < 300)
        text += QStringLiteral("again %1 ").arg(text.size(), 3, 10, QLatin1Char('0'));
    text = text.left(300);
    const std::vector<std::string> pdus = modemsim::makeDeliverPdus(
        "", "+4915550390", text.toStdU16String(), modemsim::PduTime{25, 1, 4, 12, 0, 0}, 0x61);
    ASSERT_EQ(pdus.size(), 2u);
    ASSERT_GT(sim->receiveSms(pdus[0]), 0);
    ASSERT_GT(sim->receiveSms(pdus[1]), 0);
    ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), text) == 1; })) << "filed whole";
    SMSMessage* doomed = nullptr;
    Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        QString t;
        m->GetTextW(t);
        if (t == text)
            doomed = m;
    });
    ASSERT_NE(doomed, nullptr);

    const size_t from = sim->commandCount();
    const int copyAt = sim->receiveSms(pdus[1]);
    ASSERT_GT(copyAt, 0);
    const std::string copyRead = "AT+CMGR=" + std::to_string(copyAt);
    sim->withholdNext(copyRead);
    ASSERT_TRUE(Pump([&] { return SentSince(from, copyRead); })) << "the copy's read is out";
    const int trashed = Folder(msg::kTrashFolder)->GetItemCount();
    page->SelectFolder(Inbox());
    page->List()->clearSelection();
    twl::ListSelectOnly(page->List(), page->List()->RowOf(doomed));
    msgtest::ReportsWhileAsked asked;
    page->Delete();
    ASSERT_TRUE(page->OperationRunning()) << "the erase is asked";
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] {
        return Idle() && !page->OperationRunning() && Folder(msg::kTrashFolder)->GetItemCount() > trashed &&
               InboxHolds() == SimHolds();
    })) << "SIM holds " << Show(SimHolds()) << ", the Inbox names " << Show(InboxHolds());
    EXPECT_TRUE(SimHolds().count(copyAt)) << "the copy stays on the SIM";
    EXPECT_EQ(Folder(msg::kTrashFolder)->GetItemCount(), trashed + 1);
}

}  // namespace review_msg_probe

namespace review_msg_probe {

// The SIM holds "first" at 1 and "second" at 2. A download runs: it has
// filed "first" and its read of 2 is out when the user deletes "first", and
// while the question is open the modem stores "unseen" at 3 without a
// report. Answered while the download still reads, the delete is refused
// and says why; when the download ends while the question is open, the
// delete runs after it. Either way the download lists "unseen", and SIM and
// Inbox end alike.
TEST_F(ReviewMessageProbe, ADeleteAskedWhileADownloadReadsIsRefusedOrRunsAfterIt) {
    const struct {
        const char* label;
        bool downloadEndsWhileAsked;
    } cases[] = {{"answered while the download reads", false}, {"the download ends while it is asked", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sim->withState([](modemsim::ModemState& st) {
            st.sms.messages.clear();
            for (const auto& [index, text] : {std::pair{1, "first"}, std::pair{2, "second"}}) {
                const std::string pdu = msgtest::DeliverPdu(QString::fromLatin1(text));
                st.sms.messages[index] = {1, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
            }
            return 0;
        });
        sim->withholdNext("AT+CMGR=2");
        const size_t from = sim->commandCount();
        ASSERT_TRUE(page->Core().StartDownload());
        ASSERT_TRUE(Pump([&] { return SentSince(from, "AT+CMGR=2"); })) << "the download's read of 2 is out";
        SMSMessage* doomed = nullptr;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (t == QLatin1String("first"))
                doomed = m;
        });
        ASSERT_NE(doomed, nullptr) << "the download filed the message at 1";
        page->SelectFolder(Inbox());
        page->List()->clearSelection();
        const int row = page->List()->RowOf(doomed);
        ASSERT_GE(row, 0);
        twl::ListSelectOnly(page->List(), row);
        const int trashed = Folder(msg::kTrashFolder)->GetItemCount();
        msgtest::ReportsWhileAsked asked;
        asked.OnQuestion(QStringLiteral("Do you want to delete"), [&] {
            sim->withState([](modemsim::ModemState& st) {
                const std::string pdu = msgtest::DeliverPdu(QStringLiteral("unseen"));
                st.sms.messages[3] = {0, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
                return 0;
            });
            if (c.downloadEndsWhileAsked) {
                sim->releaseWithheld();
                ASSERT_TRUE(Pump([&] { return !page->Downloading(); })) << "the download ends";
            }
        }, twl::kIdYes);
        page->Delete();
        ASSERT_TRUE(asked.Done()) << "the delete was asked";
        sim->releaseWithheld();
        ASSERT_TRUE(Pump([&] { return Idle() && !page->OperationRunning() && InboxHolds() == SimHolds(); }))
            << "SIM holds " << Show(SimHolds()) << ", the Inbox names " << Show(InboxHolds());
        EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("unseen")), 1);
        EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("second")), 1);
        if (c.downloadEndsWhileAsked) {
            EXPECT_EQ(asked.Count(msg::kTextStorageBusy), 0);
            EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("first")), 0);
            EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), QStringLiteral("first")), 1);
            EXPECT_FALSE(SimHolds().count(1)) << "erased";
        } else {
            EXPECT_EQ(asked.Count(msg::kTextStorageBusy), 1) << "the user is told why";
            EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("first")), 1);
            EXPECT_EQ(Folder(msg::kTrashFolder)->GetItemCount(), trashed);
        }
    }
}

// The SIM holds "third" at 3 and "fifth" at 5. While the download's read
// of 4 is out, the modem reports the message at 3 again and stores
// "unseen" at 1 without a report. The report of a message the count held
// already hides no message stored unreported: the download lists it.
TEST_F(ReviewMessageProbe, AReportRepeatedDuringADownloadHidesNoMessageStoredUnreported) {
    sim->withState([](modemsim::ModemState& st) {
        st.sms.messages.clear();
        for (const auto& [index, text] : {std::pair{3, "third"}, std::pair{5, "fifth"}}) {
            const std::string pdu = msgtest::DeliverPdu(QString::fromLatin1(text));
            st.sms.messages[index] = {1, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
        }
        return 0;
    });
    sim->withholdNext("AT+CMGR=4");
    const size_t from = sim->commandCount();
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Pump([&] { return SentSince(from, "AT+CMGR=4"); })) << "the read of 4 is out";
    sim->inject("+CMTI: \"SM\",3");
    sim->withState([](modemsim::ModemState& st) {
        const std::string unseen = msgtest::DeliverPdu(QStringLiteral("unseen"));
        st.sms.messages[1] = {0, unseen, modemsim::tpduLength(*modemsim::hexDecode(unseen))};
        return 0;
    });
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle() && !page->Downloading(); }));
    EXPECT_EQ(InboxHolds(), SimHolds()) << "SIM holds " << Show(SimHolds()) << ", the Inbox names "
                                        << Show(InboxHolds());
    for (const char* text : {"unseen", "third", "fifth"})
        EXPECT_EQ(CountOf(*Inbox(), QString::fromLatin1(text)), 1) << text;
}

}  // namespace review_msg_probe

namespace review_msg_probe {

// The user deletes "stored before" from the SIM and the SIM is taken out
// while its erase is out: the delete ends and nothing waits; once the SIM
// is back SIM and Inbox are alike.
TEST_F(ReviewMessageProbe, TheSimTakenOutWhileAnEraseIsOutEndsTheDelete) {
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    SMSMessage* doomed = nullptr;
    Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        QString t;
        m->GetTextW(t);
        if (t == QLatin1String("stored before"))
            doomed = m;
    });
    ASSERT_NE(doomed, nullptr);
    page->SelectFolder(Inbox());
    page->List()->clearSelection();
    twl::ListSelectOnly(page->List(), page->List()->RowOf(doomed));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGD");
    msgtest::ReportsWhileAsked asked;  // Yes to the delete
    page->Delete();
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGD", 0, from); })) << "the erase is out";
    sim->removeSim();
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return !page->OperationRunning() && page->BusyCount() == 0 && !page->Downloading(); }))
        << "operation " << page->OperationRunning() << ", busy " << page->BusyCount();
    sim->insertSim();
    ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle() && InboxHolds() == SimHolds(); }, 60000))
        << "SIM holds " << Show(SimHolds()) << ", the Inbox names " << Show(InboxHolds());
}

}  // namespace review_msg_probe
