// The parts of long messages inside the program against the modem
// simulator, as the network delivers them: a sender that reuses a reference
// for its next message, a part lost for good or coming late, a part stored
// twice, and a message stored while a download reads the memory.

#include "message_program_fixture.h"

#include "app/core/tests/qstring_print.h"
#include "platform/ini.h"

#include <QTreeWidget>

namespace {

using msgtest::CountOf;
using msgtest::Pump;
using msgtest::Texts;

const QString kGap = QStringLiteral("(.....)");

// A long text of three parts, told apart by its word.
QString ThreePartText(const QString& word) {
    QString text;
    while (text.size() < 420)
        text += word + QStringLiteral(" %1 ").arg(text.size(), 3, 10, QLatin1Char('0'));
    return text.left(420);
}

struct Long {
    QString text;
    std::vector<std::string> pdus;  // part 1 first
    std::vector<QString> slices;
};

// A three-part message from the sender with the reference, stamped by the
// service centre at noon of the day given.
Long MakeLong(const std::string& from, const QString& word, uint8_t reference, int day) {
    Long m;
    m.text = ThreePartText(word);
    m.pdus = modemsim::makeDeliverPdus("", from, m.text.toStdU16String(), modemsim::PduTime{25, 1, day, 12, 0, 0},
                                       reference);
    EXPECT_EQ(m.pdus.size(), 3u);
    for (qsizetype at = 0; at < m.text.size(); at += 153)
        m.slices.push_back(m.text.mid(at, 153));
    return m;
}

class MessagePartsTest : public msgtest::MessageProgramTest {
protected:
    void SetUp() override {
        msgtest::MessageProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        twl::WritePrivateProfileString(QStringLiteral("Ring"), QStringLiteral("2"), QStringLiteral("newmsg.wav"),
                                       GetConfigPath());
        page->SelectFolder(Inbox());
    }
    bool Idle() const { return page->BusyCount() == 0 && !page->Downloading() && !page->Core().Receiver()->Reading(); }
    // Delivers the part to the SIM and waits until the program has read it.
    void Deliver(const std::string& pdu) {
        const size_t reads = Reads();
        ASSERT_GT(sim->receiveSms(pdu), 0);
        ASSERT_TRUE(Pump([&] { return Reads() > reads && Idle(); }));
    }
    size_t Reads() const {
        size_t n = 0;
        for (const std::string& line : sim->commandLog())
            n += line.rfind("AT+CMGR=", 0) == 0;
        return n;
    }
    // Puts the messages on the SIM (index: PDU) and downloads the memories.
    void Download(const std::map<int, std::string>& sim_, int stat = 0) {
        sim->withState([&](modemsim::ModemState& st) {
            st.sms.messages.clear();
            for (const auto& [index, pdu] : sim_)
                st.sms.messages[index] = {stat, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
            return 0;
        });
        ASSERT_TRUE(page->Core().StartDownload());
        ASSERT_TRUE(Pump([&] { return Idle(); }));
    }
    SMSMessage* Find(const QString& text) const {
        SMSMessage* found = nullptr;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (!found && t == text)
                found = m;
        });
        return found;
    }
    // The list row of the record shows its text.
    bool Listed(const SMSMessage* record, const QString& text) {
        QApplication::processEvents();
        const int row = page->List()->RowOf(record);
        return row >= 0 && page->List()->topLevelItem(row)->text(4) == text;
    }
};

// The sender's message lost its part 2; its next three-part message reuses
// the reference a day later. Whatever order the five parts come in, the
// older message shows its two parts with the gap marked and the later one
// is whole: no part joins the other message.
TEST_F(MessagePartsTest, AReusedReferenceNeverJoinsTwoMessagesInAnyArrivalOrder) {
    // Parts: 0, 1 the older message's 1 and 3; 2, 3, 4 the later one's 1, 2, 3.
    const struct {
        const char* label;
        std::vector<int> order;
    } cases[] = {
        {"older, then later 2, 1, 3", {0, 1, 3, 2, 4}}, {"older, then later 1, 2, 3", {0, 1, 2, 3, 4}},
        {"older, then later 3, 2, 1", {0, 1, 4, 3, 2}}, {"older, then later 1, 3, 2", {0, 1, 2, 4, 3}},
        {"interleaved", {0, 3, 1, 2, 4}},                {"later first", {2, 3, 4, 1, 0}},
        {"later's last part first", {4, 0, 3, 1, 2}},    {"older's last part last", {0, 2, 3, 4, 1}},
    };
    int sender = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string from = "+49155502" + std::to_string(10 + sender++);
        const Long older = MakeLong(from, QStringLiteral("older%1").arg(sender), 0x42, 1);
        const Long later = MakeLong(from, QStringLiteral("later%1").arg(sender), 0x42, 2);
        const std::string parts[] = {older.pdus[0], older.pdus[2], later.pdus[0], later.pdus[1], later.pdus[2]};
        const int before = Inbox()->GetItemCount();
        for (const int i : c.order)
            ASSERT_NO_FATAL_FAILURE(Deliver(parts[i]));
        const QString olderShown = older.slices[0] + kGap + older.slices[2];
        EXPECT_EQ(CountOf(*Inbox(), olderShown), 1) << "the older message, its gap marked";
        EXPECT_EQ(CountOf(*Inbox(), later.text), 1) << "the later message whole";
        EXPECT_EQ(Inbox()->GetItemCount(), before + 2);
        EXPECT_GT(page->Core().Receiver()->Staging().GetItemCount(), 0) << "the older message's parts wait for its part 2";
        EXPECT_TRUE(Listed(Find(olderShown), olderShown)) << "its row shows the gap";
    }
}

// The same mix found by a download: the SIM holds the older message's parts
// 1 and 3 and the later one's three parts (one of them stored twice), in any
// order. Then the sender's third message with the reference comes 2, 1, 3.
TEST_F(MessagePartsTest, AReusedReferenceAndAPartStoredTwiceInADownload) {
    const std::string from = "+4915550230";
    const Long older = MakeLong(from, QStringLiteral("older"), 0x43, 1);
    const Long later = MakeLong(from, QStringLiteral("later"), 0x43, 2);
    const Long third = MakeLong(from, QStringLiteral("third"), 0x43, 3);
    const QString olderShown = older.slices[0] + kGap + older.slices[2];
    const struct {
        const char* label;
        std::vector<std::string> sim;
    } cases[] = {
        {"older first", {older.pdus[0], older.pdus[2], later.pdus[0], later.pdus[1], later.pdus[2]}},
        {"mixed", {later.pdus[1], older.pdus[0], later.pdus[0], older.pdus[2], later.pdus[2]}},
        {"backwards", {later.pdus[2], later.pdus[1], later.pdus[0], older.pdus[2], older.pdus[0]}},
        {"the older part 1 stored twice",
         {older.pdus[0], later.pdus[0], older.pdus[0], later.pdus[1], older.pdus[2], later.pdus[2]}},
        {"the later part 2 stored twice",
         {older.pdus[0], later.pdus[1], later.pdus[0], later.pdus[1], older.pdus[2], later.pdus[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::map<int, std::string> stored;
        for (size_t i = 0; i < c.sim.size(); ++i)
            stored[1 + static_cast<int>(i)] = c.sim[i];
        ASSERT_NO_FATAL_FAILURE(Download(stored));
        EXPECT_EQ(Texts(*Inbox()).size(), 2u);
        EXPECT_EQ(CountOf(*Inbox(), olderShown), 1);
        EXPECT_EQ(CountOf(*Inbox(), later.text), 1);
        std::vector<int> held;
        for (const SMSMessage* m : {Find(olderShown), Find(later.text)})
            if (m)
                for (const int i : m->GetIndexList())
                    held.push_back(i);
        std::sort(held.begin(), held.end());
        std::vector<int> all;
        for (const auto& [index, pdu] : stored)
            all.push_back(index);
        EXPECT_EQ(held, all) << "every location belongs to one message, a copy's too";
    }
    // After the last download the older message's parts (one stored twice)
    // wait for its part 2: the third message is joined of its own parts.
    for (const int part : {1, 0, 2})
        ASSERT_NO_FATAL_FAILURE(Deliver(third.pdus[part]));
    EXPECT_EQ(CountOf(*Inbox(), third.text), 1);
    EXPECT_EQ(CountOf(*Inbox(), olderShown), 1);
    EXPECT_EQ(CountOf(*Inbox(), later.text), 1);
    EXPECT_EQ(Inbox()->GetItemCount(), 3);
}

// Parts 1 and 3 of 3 come: the message shows at once, its gap marked, as a
// new message. Part 2 comes late: the same record becomes whole in place
// and counts as nothing new. A message deleted meanwhile leaves its late
// part shown on its own.
TEST_F(MessagePartsTest, ALostPartShowsTheMessageMarkedAndALatePartJoinsItInPlace) {
    const Long m = MakeLong("+4915550240", QStringLiteral("lost"), 0x44, 1);
    const int before = Inbox()->GetItemCount();
    const int unread = page->UnreadCount();
    played.clear();
    ASSERT_NO_FATAL_FAILURE(Deliver(m.pdus[0]));
    ASSERT_NO_FATAL_FAILURE(Deliver(m.pdus[2]));
    const QString shown = m.slices[0] + kGap + m.slices[2];
    SMSMessage* record = Find(shown);
    ASSERT_NE(record, nullptr) << "shown once the last part came";
    EXPECT_EQ(Inbox()->GetItemCount(), before + 1);
    EXPECT_TRUE(Listed(record, shown));
    EXPECT_EQ(page->UnreadCount(), unread + 1);
    EXPECT_EQ(played.size(), 1u) << "announced as a new message";
    const uint64_t id = record->RecordId();

    ASSERT_NO_FATAL_FAILURE(Deliver(m.pdus[1]));
    EXPECT_EQ(Find(m.text), record) << "the same record, in place";
    EXPECT_EQ(record->RecordId(), id);
    EXPECT_EQ(Inbox()->GetItemCount(), before + 1);
    EXPECT_TRUE(Listed(record, m.text));
    EXPECT_EQ(page->UnreadCount(), unread + 1) << "nothing new came";
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(page->Core().Receiver()->Staging().GetItemCount(), 0) << "a whole message leaves nothing waiting";

    // Deleted while part 2 is missing: the late part shows on its own.
    const Long gone = MakeLong("+4915550241", QStringLiteral("gone"), 0x45, 1);
    ASSERT_NO_FATAL_FAILURE(Deliver(gone.pdus[0]));
    ASSERT_NO_FATAL_FAILURE(Deliver(gone.pdus[2]));
    SMSMessage* doomed = Find(gone.slices[0] + kGap + gone.slices[2]);
    ASSERT_NE(doomed, nullptr);
    page->SelectFolder(Inbox());
    page->List()->clearSelection();
    twl::ListSelectOnly(page->List(), page->List()->RowOf(doomed));
    const int count = Inbox()->GetItemCount();
    page->Delete();
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == count - 1 && Idle(); }));
    ASSERT_NO_FATAL_FAILURE(Deliver(gone.pdus[1]));
    EXPECT_EQ(CountOf(*Inbox(), kGap + gone.slices[1] + kGap), 1);
    EXPECT_EQ(Inbox()->GetItemCount(), count);
}

// A download finds parts 1 and 3 of a message the user had read; part 2
// comes later: the message becomes whole and stays read, nothing counts as
// new and no alert sounds.
TEST_F(MessagePartsTest, ALatePartOfAReadMessageLeavesItRead) {
    const Long m = MakeLong("+4915550250", QStringLiteral("read"), 0x46, 1);
    // Locations no read mark names (1 holds the unread mark of the message
    // the first download found).
    ASSERT_NO_FATAL_FAILURE(Download({{11, m.pdus[0]}, {13, m.pdus[2]}}, 1));
    SMSMessage* record = Find(m.slices[0] + kGap + m.slices[2]);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetStatus(), 2);
    ASSERT_EQ(page->UnreadCount(), 0);
    played.clear();
    ASSERT_NO_FATAL_FAILURE(Deliver(m.pdus[1]));
    EXPECT_EQ(Find(m.text), record);
    EXPECT_EQ(record->GetStatus(), 2) << "still read";
    EXPECT_EQ(page->UnreadCount(), 0);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 0);
    EXPECT_TRUE(played.empty());
}

// The SIM holds messages at 1 and 5; a new one is stored at 2 while the
// download's read of 1 is out. The download still lists the message at 5,
// and the new one is announced.
TEST_F(MessagePartsTest, AMessageStoredDuringADownloadHidesNoOther) {
    sim->withState([](modemsim::ModemState& st) {
        st.sms.messages.clear();
        for (const auto& [index, text] : {std::pair{1, "at one"}, std::pair{5, "at five"}}) {
            const std::string pdu = msgtest::DeliverPdu(QString::fromLatin1(text));
            st.sms.messages[index] = {1, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
        }
        return 0;
    });
    played.clear();
    sim->withholdNext("AT+CMGR=1");
    const size_t from = sim->commandCount();
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Pump([&] {
        const std::vector<std::string> log = sim->commandLog();
        return std::any_of(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(),
                           [](const std::string& line) { return line == "AT+CMGR=1"; });
    })) << "the read of 1 is out";
    ASSERT_EQ(sim->receiveText("+4915550260", "came meanwhile"), 2);
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle() && !page->Core().Receiver()->Reading() && played.size() == 1; }));
    EXPECT_EQ(Texts(*Inbox()), (std::vector<QString>{QStringLiteral("at one"), QStringLiteral("came meanwhile"),
                                                     QStringLiteral("at five")}));
    EXPECT_EQ(Find(QStringLiteral("came meanwhile"))->GetStatus(), 1);
    EXPECT_EQ(Find(QStringLiteral("at five"))->GetStatus(), 2);
    // Every unread message counts once (1 keeps the unread mark of the
    // message the first download found there).
    int unread = 0;
    Inbox()->ForEachItemLocked<SMSMessage>([&unread](SMSMessage* r) { unread += r->GetStatus() == 1 ? 1 : 0; });
    EXPECT_EQ(page->UnreadCount(), unread);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, unread);
    EXPECT_EQ(played.size(), 1u) << "announced as a new message";
}

// The SIM holds messages at 1 and 5; while the download's read of 1 is out
// the modem stores a message at 2 without a report. The download counts the
// memory again once read, finds it grew, and reads on: the message at 5 is
// listed, and so is the one stored meanwhile.
TEST_F(MessagePartsTest, AMessageStoredWithoutAReportDuringADownloadHidesNoOther) {
    sim->withState([](modemsim::ModemState& st) {
        st.sms.messages.clear();
        for (const auto& [index, text] : {std::pair{1, "at one"}, std::pair{5, "at five"}}) {
            const std::string pdu = msgtest::DeliverPdu(QString::fromLatin1(text));
            st.sms.messages[index] = {1, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
        }
        return 0;
    });
    sim->withholdNext("AT+CMGR=1");
    const size_t from = sim->commandCount();
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Pump([&] {
        const std::vector<std::string> log = sim->commandLog();
        return std::any_of(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(),
                           [](const std::string& line) { return line == "AT+CMGR=1"; });
    })) << "the read of 1 is out";
    sim->withState([](modemsim::ModemState& st) {
        const std::string pdu = msgtest::DeliverPdu(QStringLiteral("stored quietly"));
        st.sms.messages[2] = {1, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
        return 0;
    });
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Idle() && !page->Downloading(); }));
    EXPECT_EQ(Texts(*Inbox()), (std::vector<QString>{QStringLiteral("at one"), QStringLiteral("stored quietly"),
                                                     QStringLiteral("at five")}));
}

}  // namespace
