// The message page's orchestration without a display: the download as a
// busy section, reports that arrive during it, a message whose parts arrive
// around it, and where the messages of a finished send are kept.

#include "pages/message/message_page_core.h"

#include "app/core/tests/qstring_print.h"
#include "ems_test_util.h"
#include "modem/data/sms_pdu.h"

#include "message_texts.h"
#include "scripted_requests.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using msg::SmsReply;

class FakeView : public msg::MessagePageView {
public:
    explicit FakeView(const FolderStore& inbox) : inbox_(inbox) {}
    void BusyChanged(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void UnreadChanged(int count, int) override { events.push_back("unread " + std::to_string(count)); }
    void HandsetFoldersEmptying() override {
        events.push_back("emptying " + std::to_string(inbox_.GetItemCount()));
    }
    void ShowReading(msg::ReadChain&) override { events.push_back("reading"); }
    void UpdateReading() override {}
    void CloseReading() override { events.push_back("reading closed"); }
    void DownloadEnded(bool ok) override { events.push_back(ok ? "downloaded" : "download failed"); }
    void NewMessagesFiled(int filed, const std::vector<SMSMessage*>& done) override {
        events.push_back("filed " + std::to_string(filed));
        completed = done;
    }
    bool OperationRunning() const override { return operation; }
    std::vector<std::string> events;
    std::vector<SMSMessage*> completed;
    bool operation = false;

private:
    const FolderStore& inbox_;
};

// 300 characters: two parts of coding 0.
QString LongText() {
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Line %1 ok. ").arg(i, 2, 10, QLatin1Char('0'));
    text.truncate(300);
    return text;
}

class MessagePageCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        emstest::EnsureLibrary();
        msg::BuildMessageFolders(store, cbStore);
        folders = msg::FindFolders(store);
        view = std::make_unique<FakeView>(*folders[msg::kHandsetInbox]);
        core = std::make_unique<msg::MessagePageCore>(*view, download, incoming, folders[msg::kHandsetInbox],
                                                      folders[msg::kHandsetOutbox], marks);
    }

    // The message a read request finds, as the agent fills its buffer.
    static void Found(const msgtest::Request& r, const std::string& pdu) {
        ASSERT_EQ(r.kind, "read");
        ASSERT_TRUE(DecodeSmsPdu(r.message->fields(), pdu));
        r.message->SetStatIndex(0);
        r.message->fields().storageIndexes = {r.index};
        r.message->SetStorage(r.text);
    }
    // The two parts of LongText() from +15550004.
    static std::string Part(int part) {
        std::vector<QString> slices;
        EXPECT_TRUE(SmsSplitText(LongText(), 0, slices));
        const uint8_t concat[] = {0, 3, 0xC7, 2, static_cast<uint8_t>(part)};
        return msgtest::DeliverPdu(slices[part - 1], concat, QStringLiteral("+15550004"));
    }
    // Starts a download of a SIM of 50 locations holding used messages and
    // an empty modem memory of 50.
    void StartDownload(int used) {
        const size_t before = download.requests.size();
        ASSERT_TRUE(core->StartDownload());
        ASSERT_EQ(download.requests.size(), before + 3);
        core->OnDownloadReply({msg::kReqCount, 0, 1, {51, 100, 0}, 1});
        core->OnDownloadReply({msg::kReqCount, 0, 1, {1, 50, used}, 0});
        core->OnDownloadReply({msg::kReqCount, 0, 1, {}, 2});
    }
    // Answers the download's read in flight: found with the PDU, or empty.
    void AnswerDownload(const std::string& pdu = {}) {
        ASSERT_FALSE(download.requests.empty());
        if (!pdu.empty())
            Found(download.requests.back(), pdu);
        core->OnDownloadReply({msg::kReqRead, 0, pdu.empty() ? 0 : 1, {}, 0});
        // Once read, the memories are counted again: nothing came unreported.
        for (; recounted_ < download.requests.size(); ++recounted_) {
            const msgtest::Request& r = download.requests[recounted_];
            if (r.kind == "count" && r.index == 3)
                core->OnDownloadReply({msg::kReqCount, 0, 1, {1, 50, 0}, 3});
        }
    }
    size_t recounted_ = 0;
    // A "+CMTI" report for the SIM location, and the read it causes answered.
    void Report(int index, const std::string& pdu) {
        const size_t before = incoming.requests.size();
        core->OnNewMessageReport(QStringLiteral("SM"), index, -1);
        ASSERT_EQ(incoming.requests.size(), before + 1);
        Found(incoming.requests.back(), pdu);
        core->OnNewReply({msg::kReqRead, 0, 1, {}, 0});
    }

    FolderStore store, cbStore;
    msg::Folders folders;
    NamedIntMap marks;
    msgtest::ScriptedRequests download, incoming;
    std::unique_ptr<FakeView> view;
    std::unique_ptr<msg::MessagePageCore> core;
};

TEST_F(MessagePageCoreTest, ADownloadIsABusySectionThatEmptiesTheHandsetFoldersAfterTellingThePage) {
    folders[msg::kHandsetInbox]->AddItem(new SMSMessage);
    StartDownload(1);
    EXPECT_EQ(core->BusyCount(), 1);
    EXPECT_EQ(folders[msg::kHandsetInbox]->GetItemCount(), 0);
    // "ME" 51 is empty, "SM" 1 holds the one message.
    AnswerDownload();
    AnswerDownload(msgtest::DeliverPdu(QStringLiteral("hello")));
    EXPECT_FALSE(core->Downloading());
    EXPECT_EQ(core->BusyCount(), 0);
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]), std::vector<QString>{QStringLiteral("hello")});
    EXPECT_EQ(core->SimCapacity(), 50);
    EXPECT_EQ(core->ModemCapacity(), 50);
    // The unread message the download found counts.
    const std::vector<std::string> expected = {"busy",           "emptying 1", "reading", "reading closed",
                                               "idle",           "unread 1",   "downloaded"};
    EXPECT_EQ(view->events, expected);

    // A refused count ends the next one at once, without reading.
    download.refuseAll = 1031;
    view->events.clear();
    EXPECT_TRUE(core->StartDownload());
    EXPECT_FALSE(core->Downloading());
    EXPECT_EQ(core->BusyCount(), 0);
    EXPECT_EQ(view->events.back(), "download failed");
}

// Messages reported while a download runs are read once it has ended; the
// download reads the memory on for them, and what it filed of them is new.
TEST_F(MessagePageCoreTest, ReportsDuringADownloadAreReadAfterItAndFiledUnlessItFiledTheirMessages) {
    StartDownload(1);
    AnswerDownload();  // "ME" 51
    // SM 1 was counted, its report late; SM 2 arrives after the count.
    core->OnNewMessageReport(QStringLiteral("SM"), 1, -1);
    core->OnNewMessageReport(QStringLiteral("SM"), 2, -1);
    EXPECT_TRUE(incoming.requests.empty()) << "nothing read beside the download";
    AnswerDownload(msgtest::DeliverPdu(QStringLiteral("counted")));
    ASSERT_TRUE(core->Downloading()) << "the memory holds more than it counted";
    EXPECT_EQ(download.requests.back().index, 2);
    AnswerDownload();
    while (core->Downloading())
        AnswerDownload();
    const auto lastRead = std::find_if(download.requests.rbegin(), download.requests.rend(),
                                       [](const msgtest::Request& r) { return r.kind == "read"; });
    ASSERT_NE(lastRead, download.requests.rend());
    EXPECT_EQ(lastRead->index, 50) << "read to its end: the count is known wrong";
    ASSERT_EQ(incoming.requests.size(), 1u) << "one read at a time";
    EXPECT_EQ(incoming.requests[0].index, 1);
    Found(incoming.requests[0], msgtest::DeliverPdu(QStringLiteral("counted")));
    core->OnNewReply({msg::kReqRead, 0, 1, {}, 0});
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]), std::vector<QString>{QStringLiteral("counted")})
        << "SM 1 came with the download";
    EXPECT_EQ(core->Unread(), 1) << "it came while the download ran: new";
    ASSERT_EQ(incoming.requests.size(), 2u);
    EXPECT_EQ(incoming.requests[1].index, 2);
    Found(incoming.requests[1], msgtest::DeliverPdu(QStringLiteral("after the count")));
    core->OnNewReply({msg::kReqRead, 0, 1, {}, 0});
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]),
              (std::vector<QString>{QStringLiteral("counted"), QStringLiteral("after the count")}));
    EXPECT_EQ(core->Unread(), 2);
    EXPECT_EQ(view->events.back(), "filed 1");
}

// "+CMTI" for one location more than once: while its read waits, while it is
// read, and once it is filed, the message is filed and counted once; a
// location the modem gave to a new message is filed.
TEST_F(MessagePageCoreTest, ALocationReportedAgainIsFiledAndCountedOnce) {
    core->OnNewMessageReport(QStringLiteral("SM"), 5, -1);
    core->OnNewMessageReport(QStringLiteral("SM"), 6, -1);
    core->OnNewMessageReport(QStringLiteral("SM"), 5, -1);  // in flight
    core->OnNewMessageReport(QStringLiteral("SM"), 6, -1);  // waiting
    ASSERT_EQ(incoming.requests.size(), 1u) << "one read at a time";
    Found(incoming.requests[0], msgtest::DeliverPdu(QStringLiteral("five")));
    core->OnNewReply({msg::kReqRead, 0, 1, {}, 0});
    ASSERT_EQ(incoming.requests.size(), 2u);
    Found(incoming.requests[1], msgtest::DeliverPdu(QStringLiteral("six")));
    core->OnNewReply({msg::kReqRead, 0, 1, {}, 0});
    EXPECT_EQ(incoming.requests.size(), 2u) << "each location read once";
    EXPECT_EQ(core->Unread(), 2);

    // Filed already: read again, and not filed again.
    Report(5, msgtest::DeliverPdu(QStringLiteral("five")));
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]),
              (std::vector<QString>{QStringLiteral("five"), QStringLiteral("six")}));
    EXPECT_EQ(core->Unread(), 2);
    // The modem erased it and gave the location to a new message.
    Report(5, msgtest::DeliverPdu(QStringLiteral("five again, but new")));
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]).back(), QStringLiteral("five again, but new"));
    EXPECT_EQ(core->Unread(), 3);
}

// The unread count is of the inbox's unread messages that were counted: one
// read or gone takes one off, unless it was read already or its report is
// still to be read (that read counts it); one put back unread adds one.
TEST_F(MessagePageCoreTest, TheUnreadCountFollowsTheInboxsCountedUnreadMessages) {
    StartDownload(2);
    AnswerDownload();  // "ME" 51
    core->OnNewMessageReport(QStringLiteral("SM"), 1, -1);
    AnswerDownload(msgtest::DeliverPdu(QStringLiteral("reported late")));
    AnswerDownload(msgtest::DeliverPdu(QStringLiteral("found")));
    while (core->Downloading())
        AnswerDownload();
    std::map<QString, SMSMessage*> row;
    folders[msg::kHandsetInbox]->ForEachItemLocked<SMSMessage>([&row](SMSMessage* m) {
        QString text;
        m->GetTextW(text);
        row[text] = m;
    });
    ASSERT_EQ(row.size(), 2u);
    ASSERT_EQ(core->Unread(), 1) << "the message reported late counts once its report is read";

    SMSMessage read;
    read.SetStatus(2);
    core->InboxUnreadGone(read);
    EXPECT_EQ(core->Unread(), 1) << "a read message was not counted";
    core->InboxUnreadGone(*row[QStringLiteral("reported late")]);
    EXPECT_EQ(core->Unread(), 1) << "not counted yet";
    core->InboxMessageRemoved(*row[QStringLiteral("found")]);
    EXPECT_EQ(core->Unread(), 0);
    EXPECT_EQ(view->events.back(), "unread 0");
    core->InboxUnreadGone(*row[QStringLiteral("found")]);
    EXPECT_EQ(core->Unread(), 0) << "never below 0";

    core->InboxMessageAdded(read);
    EXPECT_EQ(core->Unread(), 0);
    core->InboxMessageAdded(*row[QStringLiteral("found")]);
    EXPECT_EQ(core->Unread(), 1) << "put back unread";
    ASSERT_EQ(incoming.requests.size(), 1u);
    Found(incoming.requests[0], msgtest::DeliverPdu(QStringLiteral("reported late")));
    core->OnNewReply({msg::kReqRead, 0, 1, {}, 0});
    EXPECT_EQ(core->Unread(), 2) << "its report read: counted now";
}

// A download does not start beside an operation through the modem's memories.
TEST_F(MessagePageCoreTest, ADownloadDoesNotStartWhileAnOperationRuns) {
    view->operation = true;
    EXPECT_FALSE(core->StartDownload());
    EXPECT_TRUE(download.requests.empty());
    EXPECT_EQ(core->BusyCount(), 0);
    view->operation = false;
    EXPECT_TRUE(core->StartDownload());
}

TEST_F(MessagePageCoreTest, APartArrivingAfterADownloadCompletesTheRowItShowedIncomplete) {
    Report(1, Part(1));
    EXPECT_EQ(folders[msg::kHandsetInbox]->GetItemCount(), 0) << "part 1 waits for part 2";
    StartDownload(1);
    AnswerDownload();
    AnswerDownload(Part(1));
    ASSERT_EQ(folders[msg::kHandsetInbox]->GetItemCount(), 1) << "the download shows what there is";
    SMSMessage* row = nullptr;
    folders[msg::kHandsetInbox]->ForEachItemLocked<SMSMessage>([&row](SMSMessage* m) { row = m; });

    Report(2, Part(2));
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]), std::vector<QString>{LongText()});
    EXPECT_EQ(view->completed, std::vector<SMSMessage*>{row}) << "the row is completed in place";
    EXPECT_EQ(row->GetStatus(), 1) << "as it was";
    EXPECT_EQ(core->Unread(), 1) << "the download counted the unread message; its late part is no new one";
    EXPECT_EQ(view->events.back(), "filed 0");
    EXPECT_EQ(core->Receiver()->Staging().GetItemCount(), 0);
}

TEST_F(MessagePageCoreTest, AnIncompleteRowTheUserRemovedTakesItsWaitingPartsWithIt) {
    StartDownload(1);
    AnswerDownload();
    AnswerDownload(Part(1));
    ASSERT_EQ(core->Receiver()->Staging().GetItemCount(), 1);
    SMSMessage* row = nullptr;
    folders[msg::kHandsetInbox]->ForEachItemLocked<SMSMessage>([&row](SMSMessage* m) { row = m; });
    ASSERT_NE(row, nullptr);
    // Erased from the SIM and gone from the inbox, as a delete does.
    core->InboxMessageRemoved(*row);
    folders[msg::kHandsetInbox]->DeleteItem(row);
    EXPECT_EQ(core->Receiver()->Staging().GetItemCount(), 0);

    // The last part shows what there is of its message, and waits for a
    // part 1 of its own.
    Report(2, Part(2));
    std::vector<QString> slices;
    ASSERT_TRUE(SmsSplitText(LongText(), 0, slices));
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]), std::vector<QString>{QStringLiteral("(.....)") + slices[1]});
    EXPECT_EQ(core->Receiver()->Staging().GetItemCount(), 1);
}

// A SIM taken out while part 1 of a long text waits, then the same SIM or
// another put in; a part 2 with the same sender and reference comes.
struct SimBack {
    const char* imsi;
    bool downloaded;  // the SIM put in was read (it holds nothing), or its download broke off
    bool whole;       // the row joins both parts; else it shows part 2 alone
};
void PrintTo(const SimBack& c, std::ostream* out) {
    *out << c.imsi << (c.downloaded ? ", read" : ", its download broken off");
}
class MessagePageCoreSimTest : public MessagePageCoreTest, public ::testing::WithParamInterface<SimBack> {};

TEST_P(MessagePageCoreSimTest, PartsWaitingOnASimThatLeftJoinOnlyWhenThatSimComesBack) {
    const SimBack& c = GetParam();
    core->AdoptSimKeepingReported(QStringLiteral("262011234567890"));
    StartDownload(1);
    AnswerDownload();
    AnswerDownload(Part(1));
    ASSERT_EQ(core->Receiver()->Staging().GetItemCount(), 1) << "part 1 waits for part 2";

    core->SimLeft();
    core->AdoptSimKeepingReported(QString::fromLatin1(c.imsi));
    if (c.downloaded) {
        StartDownload(0);
        AnswerDownload();
        AnswerDownload();
    } else {
        // The modem leaves again before the SIM is read.
        ASSERT_TRUE(core->StartDownload());
        core->OnDownloadReply({msg::kReqCount, 0, 1, {51, 100, 0}, 1});
        core->OnDownloadReply({msg::kReqCount, 0, 1, {1, 50, 1}, 0});
        core->OnDownloadReply({msg::kReqCount, 1, 0, {}, 2});
    }
    ASSERT_FALSE(core->Downloading());

    Report(2, Part(2));
    std::vector<QString> slices;
    ASSERT_TRUE(SmsSplitText(LongText(), 0, slices));
    const QString row = c.whole ? LongText() : QStringLiteral("(.....)") + slices[1];
    const std::vector<int> locations = c.whole ? std::vector<int>{1, 2} : std::vector<int>{2};
    EXPECT_EQ(msgtest::Texts(*folders[msg::kHandsetInbox]), std::vector<QString>{row});
    folders[msg::kHandsetInbox]->ForEachItemLocked<SMSMessage>(
        [&](SMSMessage* m) { EXPECT_EQ(m->GetIndexList(), locations) << "the row lists what the SIM holds"; });
}

INSTANTIATE_TEST_SUITE_P(SameOrOther, MessagePageCoreSimTest,
                         ::testing::Values(SimBack{"262011234567890", false, true},
                                           SimBack{"262019876543210", true, false},
                                           SimBack{"262019876543210", false, false}));

TEST_F(MessagePageCoreTest, AFullStorageIsToldOnceUntilItHasHadRoomAgain) {
    const struct {
        const char* value;
        bool told;
    } steps[] = {{"3", true}, {"3", false}, {"1", false}, {"3", false}, {"0", false}, {"3", true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(core->OnStorageIndicator(QString::fromLatin1(s.value)), s.told);
    }
}

TEST(SentMessageFolder, SentMessagesAreKeptOnceAndFailedOnesStayInTheOutbox) {
    FolderStore store, cbStore;
    msg::BuildMessageFolders(store, cbStore);
    const msg::Folders f = msg::FindFolders(store);
    const struct {
        const char* label;
        bool sent, keepSent;
        int source;  // the built-in folder sent from; -1 a new message
        int kept;    // -1: nowhere
    } cases[] = {
        {"sent and kept", true, true, -1, msg::kSentFolder},
        {"sent, not kept", true, false, -1, -1},
        {"sent again from the Outbox", true, true, msg::kPcOutbox, msg::kSentFolder},
        {"failed", false, true, -1, msg::kPcOutbox},
        {"failed from a draft", false, false, msg::kDraftFolder, msg::kPcOutbox},
        {"failed again from the Outbox", false, true, msg::kPcOutbox, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const FolderStore* source = c.source < 0 ? nullptr : f[c.source];
        EXPECT_EQ(msg::SentMessageFolder(f, c.sent, c.keepSent, source), c.kept < 0 ? nullptr : f[c.kept]);
    }
}

TEST(SendBatch, KeepsEachMessageOnceAsSentOrUnsentOnThePc) {
    FolderStore store, cbStore;
    msg::BuildMessageFolders(store, cbStore);
    const msg::Folders f = msg::FindFolders(store);
    auto* outboxed = new SMSMessage;  // a failed message sent again from the PC "Outbox"
    f[msg::kPcOutbox]->AddItem(outboxed);
    const struct {
        const char* text;
        int result;  // send result: 0 sent
        SMSMessage* source;
    } sent[] = {{"new, sent", 0, nullptr}, {"again, failed", 1, outboxed}, {"new, failed", 1, nullptr}};
    std::vector<std::unique_ptr<SMSMessage>> list;
    std::vector<msg::RecordRef> sources;
    for (const auto& s : sent) {
        auto m = std::make_unique<SMSMessage>();
        m->SetTextW(QString::fromLatin1(s.text), 0);
        m->SetSendResult(s.result);
        m->SetStorage(QStringLiteral("SM"));
        list.push_back(std::move(m));
        sources.push_back(msg::RefOf(s.source ? f[msg::kPcOutbox] : nullptr, s.source));
    }
    msg::SendBatch batch;
    batch.Set(std::move(list), sources);
    ASSERT_EQ(batch.Messages().size(), 3u);
    const auto kept = batch.Keep(f, true, store, {});
    EXPECT_TRUE(batch.Empty());
    ASSERT_EQ(kept.added.size(), 2u);
    EXPECT_EQ(kept.added[0].first, f[msg::kSentFolder]);
    EXPECT_EQ(kept.added[0].second->GetStatus(), kSmsSent);
    EXPECT_EQ(kept.added[1].first, f[msg::kPcOutbox]);
    EXPECT_EQ(kept.added[1].second->GetStatus(), kSmsStoredUnsent);
    for (const auto& [folder, record] : kept.added)
        EXPECT_EQ(record->GetStorage(), QStringLiteral("PC"));
    EXPECT_EQ(msgtest::Texts(*f[msg::kPcOutbox]),
              (std::vector<QString>{QString(), QStringLiteral("new, failed")}))
        << "no second copy of the message sent again";
    EXPECT_EQ(msgtest::Texts(*f[msg::kSentFolder]), std::vector<QString>{QStringLiteral("new, sent")});
}

// A message sent to several recipients is kept whole: what reached its
// recipients as sent, what did not in the PC "Outbox" for those it missed.
TEST(SendBatch, AMessageThatMissedSomeRecipientsWaitsInTheOutboxForThem) {
    const struct {
        const char* label;
        QStringList reached, unreached;
        bool keepSent;
        bool fromOutbox;
        QString sentTo;    // the "Sent Message" copy's recipients; empty: none
        QString waitsFor;  // the PC "Outbox" copy's recipients; empty: none
    } cases[] = {
        {"the first of two failed", {"+2"}, {"+1"}, false, false, {}, "+1"},
        {"the first of two failed, sent kept", {"+2"}, {"+1"}, true, false, "+2", "+1"},
        {"cancelled after one of four", {"+1"}, {"+2", "+3", "+4"}, false, false, {}, "+2;+3;+4"},
        {"all reached", {"+1", "+2"}, {}, true, false, "+1;+2", {}},
        {"none reached", {}, {"+1", "+2"}, true, false, {}, "+1;+2"},
        {"again from the Outbox, one missed", {"+1"}, {"+2"}, false, true, {}, "+2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FolderStore store, cbStore;
        msg::BuildMessageFolders(store, cbStore);
        const msg::Folders f = msg::FindFolders(store);
        SMSMessage* stored = nullptr;
        if (c.fromOutbox) {
            stored = new SMSMessage;
            stored->SetNumber((c.reached + c.unreached).join(QLatin1Char(';')));
            stored->SetTextW(QStringLiteral("see you"), 0);
            f[msg::kPcOutbox]->AddItem(stored);
        }
        auto m = std::make_unique<SMSMessage>();
        m->SetNumber((c.reached + c.unreached).join(QLatin1Char(';')));
        m->SetTextW(QStringLiteral("see you"), 0);
        m->SetSendResult(c.unreached.isEmpty() ? 0 : 1);  // the last job's result decides nothing
        std::vector<std::unique_ptr<SMSMessage>> list;
        list.push_back(std::move(m));
        msg::SendBatch batch;
        batch.Set(std::move(list), {msg::RefOf(stored ? f[msg::kPcOutbox] : nullptr, stored)});
        msg::SendChain::Outcome outcome{c.reached, c.unreached};
        const auto kept = batch.Keep(f, c.keepSent, store, {outcome});
        const auto numbers = [](const FolderStore* folder) {
            QStringList out;
            folder->ForEachItemLocked<SMSMessage>([&out](SMSMessage* r) { out << r->GetNumber(); });
            return out;
        };
        EXPECT_EQ(numbers(f[msg::kSentFolder]), c.sentTo.isEmpty() ? QStringList() : QStringList{c.sentTo});
        EXPECT_EQ(numbers(f[msg::kPcOutbox]), c.waitsFor.isEmpty() ? QStringList() : QStringList{c.waitsFor});
        EXPECT_EQ(msgtest::Texts(*f[msg::kPcOutbox]).size(), c.waitsFor.isEmpty() ? 0u : 1u);
        f[msg::kPcOutbox]->ForEachItemLocked<SMSMessage>([&](SMSMessage* r) {
            if (!c.fromOutbox) {
                EXPECT_EQ(r->GetStatus(), kSmsStoredUnsent);
            }
            QString text;
            r->GetTextW(text);
            EXPECT_EQ(text, QStringLiteral("see you"));
        });
        if (c.fromOutbox) {
            EXPECT_EQ(kept.changed, std::vector<SMSMessage*>{stored}) << "its record there waits for the rest";
        }
    }
}

}  // namespace
