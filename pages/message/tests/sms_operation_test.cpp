// The operation chain: store, replace, copy and move through the modem's
// memories, over a scripted agent.

#include "pages/message/operation_chain.h"
#include "pages/message/record_ref.h"

#include "app/core/tests/qstring_print.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_texts.h"
#include "scripted_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using msg::OperationChain;
using msgtest::ScriptedRequests;

// Stands in for the page that owns the chain. It records what the chain reports and lets a test
// set the answers the chain asks for: readiness, the PC message count, the PC folder and the
// result of a save.
struct Owner : msg::OperationOwner {
    bool SmsReady() override { return ready; }
    int PcMessageCount() override { return pcCount; }
    void ShowError(const QString& text) override { errors.push_back(text); }
    void Added(FolderStore*, SMSMessage* r) override { added.push_back(r); }
    void Removed(FolderStore*, SMSMessage* r) override { removed.push_back(r); }
    void Changed(SMSMessage* r) override { changed.push_back(r); }
    // Takes over the message and files the error with those from ShowError, so one error next to
    // one kept message means the chain reported the failure once.
    void KeepUnwritten(std::unique_ptr<SMSMessage> m, const QString& error) override {
        errors.push_back(error);
        kept.push_back(std::move(m));
    }
    void Ended() override { ++ended; }
    FolderStore* PcFolderFor(const SMSMessage&) override { return pc; }
    // onSave runs before the result is decided, so a test sees the folders and marks as they are
    // at the moment of saving, also when the save is set to fail. Failed saves count in saves too.
    bool SaveDataFile(QString& failure) override {
        if (onSave)
            onSave();
        ++saves;
        if (saveFailure.isEmpty())
            return true;
        failure = saveFailure;
        return false;
    }
    // Stays null unless a test sets it. A test in which a record ends up in the PC folder through
    // PcFolderFor has to set it first.
    FolderStore* pc = nullptr;
    std::function<void()> onSave;
    int saves = 0;
    QString saveFailure;
    bool ready = true;
    std::vector<std::unique_ptr<SMSMessage>> kept;
    int pcCount = 0;
    std::vector<QString> errors;
    std::vector<SMSMessage*> added, removed, changed;
    int ended = 0;
};

// A plain struct rather than a gtest fixture class, so a test that loops over cases can build a
// fresh one for each case.
struct Fixture {
    Fixture() {
        msg::BuildMessageFolders(sms, cb);
        f = msg::FindFolders(sms);
    }
    // Chains made from one fixture share its agent, owner and marks. Request counts and errors
    // therefore carry over from one chain to the next within a test.
    OperationChain Chain() { return OperationChain(agent, owner, marks, f[msg::kHandsetInbox], f[msg::kHandsetOutbox]); }
    // The index serves as location, user tag and text at once: index 7 gives location {7} and
    // "text 7". A check on any of these tells which record was reached.
    SMSMessage* Add(int k, const char* storage, int status, int index) {
        auto* m = new SMSMessage;
        m->SetStorage(QString::fromLatin1(storage));
        m->SetStatus(status);
        m->SetNumber(QStringLiteral("+4915550100"));
        m->SetTextW(QStringLiteral("text %1").arg(index), 0);
        m->fields().storageIndexes = {index};
        m->SetUserTag(index);
        f[k]->AddItem(m);
        return m;
    }
    FolderStore sms, cb;
    msg::Folders f;
    ScriptedRequests agent;
    Owner owner;
    NamedIntMap marks;
};

TEST(OperationChain, StoreWritesOnceForTheFirstRecipient) {
    Fixture x;
    OperationChain chain = x.Chain();
    auto m = std::make_unique<SMSMessage>();
    // Recipients are separated by semicolons. The stored message gets the first one, "111", and a
    // single write goes out instead of one for each recipient.
    m->SetNumber(QStringLiteral("111;222"));
    m->SetTextW(QStringLiteral("hello"), 0);
    ASSERT_TRUE(chain.Store(x.f[msg::kHandsetOutbox], std::move(m), QStringLiteral("SM")));
    ASSERT_EQ(x.agent.requests.size(), 1u);
    EXPECT_EQ(x.agent.requests[0].kind, "write");
    EXPECT_EQ(x.agent.requests[0].message->GetNumber(), QStringLiteral("111"));
    // The first store still waits for its reply, so the chain turns the second down by returning
    // false. That differs from an operation which is taken and then fails, where the call returns
    // true.
    EXPECT_FALSE(chain.Store(x.f[msg::kHandsetOutbox], std::make_unique<SMSMessage>(), QStringLiteral("SM")))
        << "one operation at a time";
    // The folder gains the message with the reply, not with the request, and the same reply ends
    // the operation.
    chain.OnWriteReply(true);
    EXPECT_EQ(x.f[msg::kHandsetOutbox]->GetItemCount(), 1);
    EXPECT_EQ(x.owner.ended, 1);
    EXPECT_TRUE(x.owner.errors.empty());
}

TEST(OperationChain, ReplaceOverwritesTheEditorsOwnMessageAndARefusalLeavesItAlone) {
    Fixture x;
    SMSMessage* stored = x.Add(msg::kHandsetOutbox, "SM", 4, 7);
    SMSMessage* other = x.Add(msg::kHandsetOutbox, "SM", 4, 8);
    {
        OperationChain chain = x.Chain();
        auto edited = std::make_unique<SMSMessage>();
        edited->SetNumber(QStringLiteral("+4915550100"));
        edited->SetTextW(QStringLiteral("edited"), 0);
        // A new message arrives and the rows shift: the chain still targets the record.
        x.f[msg::kHandsetOutbox]->RemoveItem(other);
        x.f[msg::kHandsetOutbox]->AddItem(other);
        ASSERT_TRUE(chain.Replace(x.f[msg::kHandsetOutbox], stored, std::move(edited)));
        // The edited message has no location of its own. The request must carry location 7 from
        // the stored record, or the modem would not overwrite the right message.
        EXPECT_EQ(x.agent.requests.back().message->GetIndexList(), std::vector<int>{7});
        chain.OnWriteReply(true);
        QString text;
        // The new text is read through the old pointer, so a replace updates the record in place
        // and pointers held elsewhere stay good.
        stored->GetTextW(text);
        EXPECT_EQ(text, QStringLiteral("edited"));
        other->GetTextW(text);
        EXPECT_EQ(text, QStringLiteral("text 8"));
    }
    EXPECT_TRUE(x.owner.errors.empty());
    {
        // The modem answers that the replace failed: the stored one stays.
        OperationChain chain = x.Chain();
        auto edited = std::make_unique<SMSMessage>();
        edited->SetTextW(QStringLiteral("lost"), 0);
        ASSERT_TRUE(chain.Replace(x.f[msg::kHandsetOutbox], stored, std::move(edited)));
        chain.OnWriteReply(false);
        EXPECT_FALSE(chain.Running());
    }
    OperationChain chain = x.Chain();
    // The agent now refuses requests outright. Replace still returns true because the operation
    // was taken, but it has ended before the call returns, so no reply is fed in below.
    x.agent.refuseAll = 1024;
    auto edited = std::make_unique<SMSMessage>();
    edited->SetTextW(QStringLiteral("lost"), 0);
    ASSERT_TRUE(chain.Replace(x.f[msg::kHandsetOutbox], stored, std::move(edited)));
    QString text;
    stored->GetTextW(text);
    EXPECT_EQ(text, QStringLiteral("edited"));
    EXPECT_FALSE(chain.Running());
    // The successful replace added no error, so the two entries come from the failed reply and the
    // refused request, one each.
    EXPECT_EQ(x.owner.errors, (std::vector<QString>(2, QStringLiteral("Failed to update the message!"))))
        << "a failed and a refused replace";
}

// The modem's replace erases before it writes: a replace that fails leaves
// the edited record with the locations that still hold it, and a record
// the modem no longer holds (or may no longer hold) goes to the PC, so that
// no later erase reaches a location another message may have taken.
TEST(OperationChain, AFailedReplaceLeavesTheRecordWithWhatTheModemStillHolds) {
    // Each row pairs the locations left in the request with the result code, and gives what the
    // record must keep. With 32512 nobody knows what was erased, so the record gives up both
    // locations although the request still lists {7, 8}.
    const struct {
        const char* label;
        std::vector<int> held;  // the replace's locations when it answered
        int result;
        std::vector<int> after;
        bool onPc;
    } cases[] = {
        {"nothing erased", {7, 8}, 500, {7, 8}, false},
        {"the first part erased", {8}, 500, {8}, false},
        {"erased, then the write refused", {}, 500, {}, true},
        {"no answer in time", {7, 8}, 32512, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture x;
        x.owner.pc = x.f[msg::kPcOutbox];
        SMSMessage* stored = x.Add(msg::kHandsetOutbox, "SM", 4, 7);
        // Makes the record a message of two parts, so that an erase can stop halfway.
        stored->fields().storageIndexes = {7, 8};
        // The mark sits on the first part's location, the one that the second case erases.
        x.marks.Insert(msg::ReadMarkKey(QStringLiteral("SM"), 7), 1);
        OperationChain chain = x.Chain();
        auto edited = std::make_unique<SMSMessage>();
        edited->SetTextW(QStringLiteral("edited"), 0);
        ASSERT_TRUE(chain.Replace(x.f[msg::kHandsetOutbox], stored, std::move(edited)));
        // Plays the modem's part: locations erased so far vanish from the request's message. It
        // has to happen before the reply, since the chain reads there what is still held.
        x.agent.requests.back().message->fields().storageIndexes = c.held;
        chain.OnWriteReply(false, c.result);
        EXPECT_FALSE(chain.Running());
        EXPECT_EQ(stored->GetIndexList(), c.after);
        // A record without any location left cannot stay in a handset folder, so it changes to
        // storage PC and to the owner's PC folder. With {8} left it stays where it was.
        EXPECT_EQ(x.f[msg::kPcOutbox]->GetItemCount(), c.onPc ? 1 : 0);
        EXPECT_EQ(x.f[msg::kHandsetOutbox]->GetItemCount(), c.onPc ? 0 : 1);
        EXPECT_EQ(stored->GetStorage(), c.onPc ? QStringLiteral("PC") : QStringLiteral("SM"));
        // The mark for location 7 may survive only while the record still holds 7, which is when
        // both locations are left. In the {8} case it must go, or a later message stored at 7
        // would inherit it.
        EXPECT_EQ(x.marks.pairs.count(msg::ReadMarkKey(QStringLiteral("SM"), 7)), c.after.size() == 2 ? 1u : 0u)
            << "an erased location's mark goes";
        ASSERT_EQ(x.owner.kept.size(), 1u) << "the edit is kept";
    }
}

TEST(OperationChain, AStoreOrReplaceThatFailsHandsTheMessageBack) {
    // The rows cover the ways to fail: a bad reply to a request that went out, a request refused
    // at once, and a service that is not ready so that nothing is sent.
    const struct {
        const char* label;
        bool replace;
        int refuse;   // the request's answer
        bool reply;   // the modem's reply when the request went out
        bool ready;
    } cases[] = {
        {"store: the SIM is full", false, 0, false, true},
        {"store: the request is refused", false, 1024, false, true},
        {"store: the service is not ready", false, 0, false, false},
        {"replace: the write fails", true, 0, false, true},
        {"replace: the request is refused", true, 1024, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture x;
        x.owner.ready = c.ready;
        SMSMessage* stored = x.Add(msg::kHandsetOutbox, "SM", 4, 7);
        OperationChain chain = x.Chain();
        auto m = std::make_unique<SMSMessage>();
        m->SetNumber(QStringLiteral("+4915550100"));
        m->SetTextW(QStringLiteral("typed with care"), 0);
        x.agent.refuseAll = c.refuse;
        // Also true for the cases that fail at once, because the outcome is reported through the
        // owner and not through the return value.
        ASSERT_TRUE(c.replace ? chain.Replace(x.f[msg::kHandsetOutbox], stored, std::move(m))
                              : chain.Store(x.f[msg::kHandsetOutbox], std::move(m), QStringLiteral("SM")));
        // A refused request or a service not ready has already ended the chain inside the call.
        // Only a chain that still waits may be given a reply.
        if (chain.Running())
            chain.OnWriteReply(c.reply);
        EXPECT_FALSE(chain.Running());
        ASSERT_EQ(x.owner.kept.size(), 1u) << "the message is not lost";
        QString text;
        x.owner.kept[0]->GetTextW(text);
        EXPECT_EQ(text, QStringLiteral("typed with care"));
        // The message handed back must hold no location, otherwise saving it again could reach a
        // message in the modem that is not its own.
        EXPECT_TRUE(x.owner.kept[0]->GetIndexList().empty());
        // The error arrives together with the kept message. A further ShowError for the same
        // failure would make this two.
        EXPECT_EQ(x.owner.errors.size(), 1u);
        stored->GetTextW(text);
        EXPECT_EQ(text, QStringLiteral("text 7")) << "the stored one stays as it was";
        EXPECT_EQ(x.f[msg::kHandsetOutbox]->GetItemCount(), 1);
    }
}

TEST(OperationChain, CopySkipsWhatTheFolderRefusesAndNotReadyFailsAtOnce) {
    Fixture x;
    SMSMessage* sentOnly = x.Add(msg::kSentFolder, "PC", 0x10, 1);  // a status the Inbox does not take
    SMSMessage* draft = x.Add(msg::kDraftFolder, "PC", 4, 2);
    OperationChain chain = x.Chain();
    ASSERT_TRUE(chain.CopyIn({sentOnly, draft}, x.f[msg::kHandsetInbox], QStringLiteral("ME"), true));
    ASSERT_EQ(x.agent.requests.size(), 1u) << "the refused status gets no request";
    // The draft has status 4 in its PC folder. The copy is written with 2, a status the Inbox
    // takes, while the source keeps its own.
    EXPECT_EQ(x.agent.requests[0].message->GetStatus(), 2);
    // The scripted agent is given the location and memory by hand, as a real write would report
    // them. The chain builds the read mark's key from these, here ME and 12.
    x.agent.requests[0].message->fields().storageIndexes = {12};
    x.agent.requests[0].message->SetStorage(QStringLiteral("ME"));
    chain.OnWriteReply(true);
    EXPECT_EQ(x.owner.ended, 1);
    EXPECT_EQ(x.f[msg::kHandsetInbox]->GetItemCount(), 1);
    EXPECT_EQ(x.marks.pairs[msg::ReadMarkKey(QStringLiteral("ME"), 12)], 1);
    EXPECT_EQ(x.f[msg::kDraftFolder]->GetItemCount(), 1) << "a copy leaves the source";

    x.owner.ready = false;
    OperationChain again = x.Chain();
    ASSERT_TRUE(again.CopyIn({draft}, x.f[msg::kHandsetOutbox], QStringLiteral("SM"), false));
    // The one request is still that of the first chain. The second copy is taken, fails before
    // sending and is over when the call returns.
    EXPECT_EQ(x.agent.requests.size(), 1u) << "no request while the service is not ready";
    EXPECT_EQ(x.owner.errors, std::vector<QString>{QStringLiteral("Failed to write message(s)!")});
    EXPECT_FALSE(again.Running());
}

TEST(OperationChain, MoveOutErasesOneByOneAndCancelKeepsTheRest) {
    Fixture x;
    std::vector<SMSMessage*> items;
    for (int i = 1; i <= 5; ++i)
        items.push_back(x.Add(msg::kHandsetInbox, "SM", 2, i));
    x.marks.pairs[msg::ReadMarkKey(QStringLiteral("SM"), 1)] = 1;
    OperationChain chain = x.Chain();
    // Sends the erase for the first message and then waits. Each further erase goes out only when
    // the one before it has been answered.
    ASSERT_TRUE(chain.MoveOut(items, x.f[msg::kHandsetInbox], x.f[msg::kPcInbox]));
    chain.OnEraseReply(msg::EraseOutcome::kErased);
    // The erase of the second message is already on its way, so cancelling cannot take it back.
    // Its reply must still be handled, or a message erased in the modem would be lost.
    chain.Cancel();
    chain.OnEraseReply(msg::EraseOutcome::kErased);
    EXPECT_FALSE(chain.Running());
    // Two erases were sent and two messages moved, which leaves 5 - 2 = 3 in the Handset Inbox.
    // Message 3 was never asked for.
    EXPECT_EQ(x.agent.requests.size(), 2u);
    EXPECT_EQ(x.f[msg::kHandsetInbox]->GetItemCount(), 3);
    EXPECT_EQ(x.f[msg::kPcInbox]->GetItemCount(), 2);
    EXPECT_EQ(items[0]->GetStorage(), QStringLiteral("PC"));
    // Location 1 is free for another message after the erase, so its read mark has to go with the
    // record.
    EXPECT_EQ(x.marks.pairs.count(msg::ReadMarkKey(QStringLiteral("SM"), 1)), 0u);

    // The chain asks the owner for the count and does not count the folders itself, which here
    // hold only two messages. At 3000 nothing more fits, so the move ends without an erase and the
    // request count stays at 2.
    x.owner.pcCount = 3000;
    OperationChain full = x.Chain();
    ASSERT_TRUE(full.MoveOut({items[2]}, x.f[msg::kHandsetInbox], x.f[msg::kPcInbox]));
    EXPECT_EQ(x.agent.requests.size(), 2u);
    EXPECT_EQ(x.owner.errors.back(), QStringLiteral("Exceed maximum storage of PC folder. "));
}

// A move to the PC writes the data file once, before its first erase, with
// PC copies of the messages still to move filed in the destination (the
// file leaves the handset folders out); the copies go again after the save.
// A save that fails sends no erase, keeps every message where it was, and
// tells why.
TEST(OperationChain, MoveOutSavesThePcCopiesOnceBeforeTheFirstErase) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the save fails" : "saved");
        Fixture x;
        std::vector<SMSMessage*> items;
        for (int i = 1; i <= 3; ++i)
            items.push_back(x.Add(msg::kHandsetInbox, "SM", 2, i));
        FolderStore* pc = x.f[msg::kPcInbox];
        std::vector<QString> storages;
        // Looks at the destination while the save is running, the only time the copies are filed
        // there. They must already read as PC messages without locations, because this is the
        // state that gets written.
        x.owner.onSave = [&] {
            EXPECT_TRUE(x.agent.requests.empty()) << "saved before any erase";
            pc->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
                storages.push_back(m->GetStorage());
                EXPECT_TRUE(m->GetIndexList().empty());
            });
        };
        if (fails)
            x.owner.saveFailure = QStringLiteral("disk full");
        OperationChain chain = x.Chain();
        ASSERT_TRUE(chain.MoveOut(items, x.f[msg::kHandsetInbox], pc));
        // The save happens inside MoveOut, so its three entries are there as soon as the call
        // returns.
        EXPECT_EQ(storages, std::vector<QString>(3, QStringLiteral("PC")));
        EXPECT_EQ(pc->GetItemCount(), 0) << "the copies are gone after the save";
        if (fails) {
            EXPECT_TRUE(x.agent.requests.empty()) << "no erase";
            EXPECT_FALSE(chain.Running());
            EXPECT_EQ(x.f[msg::kHandsetInbox]->GetItemCount(), 3);
            ASSERT_EQ(x.owner.errors.size(), 1u);
            // The message shown begins with the general text for a failed move and carries the
            // reason that SaveDataFile gave.
            EXPECT_TRUE(x.owner.errors[0].startsWith(msg::kTextMoveFailed));
            EXPECT_TRUE(x.owner.errors[0].contains(QStringLiteral("disk full")));
            continue;
        }
        // Each reply moves one record and sends the next erase, so three replies finish the batch.
        for (int i = 0; i < 3; ++i)
            chain.OnEraseReply(msg::EraseOutcome::kErased);
        EXPECT_FALSE(chain.Running());
        EXPECT_EQ(x.agent.requests.size(), 3u);
        EXPECT_EQ(x.owner.saves, 1) << "one save for the batch";
        // These are the three records themselves. Copies left over from the save would make the
        // count 6.
        EXPECT_EQ(pc->GetItemCount(), 3);
        EXPECT_TRUE(x.owner.errors.empty());
    }
}

// The file saved before the first erase has no read mark at the moved
// messages' locations (a kill after an erase leaves them to the modem's word
// on a message stored there later), an unread one stays; the marks in use
// stay as the user left them until each erase is answered, and one the
// modem refused to erase keeps its own.
TEST(OperationChain, MoveOutSavesTheMovedMessagesLocationsWithoutReadMarks) {
    Fixture x;
    const auto key = [](int index) { return msg::ReadMarkKey(QStringLiteral("SM"), index); };
    SMSMessage* first = x.Add(msg::kHandsetInbox, "SM", 2, 2);
    // The first message spans locations 2 and 3, so the marks of both have to be treated as one
    // message's.
    first->fields().storageIndexes = {2, 3};
    SMSMessage* second = x.Add(msg::kHandsetInbox, "SM", 2, 5);
    x.Add(msg::kHandsetInbox, "SM", 2, 6);  // stays
    // A value of 1 marks a location as read and the 0 below marks one as unread. Location 6
    // belongs to a message that does not move and serves as the control.
    for (const int index : {2, 5, 6})
        x.marks.pairs[key(index)] = 1;
    x.marks.pairs[key(3)] = 0;
    std::map<int32_t, int32_t> saved;
    // Copies the marks during the save, as they differ from the marks before and after it.
    x.owner.onSave = [&] { saved = x.marks.pairs; };
    OperationChain chain = x.Chain();
    ASSERT_TRUE(chain.MoveOut({first, second}, x.f[msg::kHandsetInbox], x.f[msg::kPcInbox]));
    // Of the marks 2, 3, 5 and 6, the read ones at the moved locations, 2 and 5, are missing from
    // the save. The unread 3 and the unmoved 6 are in it.
    EXPECT_EQ(saved, (std::map<int32_t, int32_t>{{key(3), 0}, {key(6), 1}}));
    EXPECT_EQ(x.marks.pairs, (std::map<int32_t, int32_t>{{key(2), 1}, {key(3), 0}, {key(5), 1}, {key(6), 1}}))
        << "the marks in use are the user's until the erases are answered";
    chain.OnEraseReply(msg::EraseOutcome::kErased);
    chain.OnEraseReply(msg::EraseOutcome::kFailed);
    EXPECT_FALSE(chain.Running());
    // The answered erase drops both marks of the first message, also the unread one at 3. The
    // refused one leaves 5 in place because its message is still stored there.
    EXPECT_EQ(x.marks.pairs, (std::map<int32_t, int32_t>{{key(5), 1}, {key(6), 1}}))
        << "the erased message's marks are gone, the one still stored keeps its own";
    EXPECT_EQ(x.owner.saves, 1);
}

// The chain holds the records it moves by identity: one deleted or moved
// while its turn had not come, or while the modem erased it, is left alone
// and counted, and the owner is told; the rest go on.
TEST(OperationChain, ARecordGoneMeanwhileIsSkippedAndTheOwnerTold) {
    Fixture x;
    std::vector<SMSMessage*> items;
    for (int i = 1; i <= 3; ++i)
        items.push_back(x.Add(msg::kHandsetInbox, "SM", 2, i));
    OperationChain chain = x.Chain();
    ASSERT_TRUE(chain.MoveOut(items, x.f[msg::kHandsetInbox], x.f[msg::kPcInbox]));
    ASSERT_EQ(x.agent.requests.size(), 1u);
    // The chain still has this record in its list. It must look the record up in the folder before
    // using it, as the pointer no longer leads to a message.
    x.f[msg::kHandsetInbox]->DeleteItem(items[1]);  // gone before its turn
    chain.OnEraseReply(msg::EraseOutcome::kErased);
    ASSERT_EQ(x.agent.requests.size(), 2u) << "the next one still there is erased";
    // The second request names location 3, so the deleted message got no erase and did not stop
    // the batch.
    EXPECT_EQ(x.agent.requests[1].message->GetIndexList(), std::vector<int>{3});
    // Moved to the PC by hand while the modem erased it: nothing is moved twice.
    ASSERT_TRUE(x.f[msg::kHandsetInbox]->MoveItem(items[2], *x.f[msg::kPersonalFolder]));
    chain.OnEraseReply(msg::EraseOutcome::kErased);
    EXPECT_FALSE(chain.Running());
    // The Inbox gets the first message only. The third stays in the personal folder where it was
    // put by hand, and the late reply must not pull it out.
    EXPECT_EQ(x.f[msg::kPcInbox]->GetItemCount(), 1);
    EXPECT_NE(x.f[msg::kPcInbox]->ItemType(items[0]), nullptr);
    EXPECT_EQ(x.f[msg::kPersonalFolder]->GetItemCount(), 1);
    // Two records were passed over: one gone before its turn and one during its erase. They are
    // reported once, as a number, when the chain ends.
    EXPECT_EQ(x.owner.errors, std::vector<QString>{msg::SkippedText(2)});
    EXPECT_EQ(x.owner.ended, 1);

    // Written to the modem, then the source went before its erase.
    SMSMessage* a = x.Add(msg::kHandsetInbox, "SM", 2, 7);
    OperationChain in = x.Chain();
    ASSERT_TRUE(in.MoveIn({a}, x.f[msg::kHandsetInbox], x.f[msg::kHandsetOutbox], QStringLiteral("ME"), false,
                          false));
    // Falls between the write request and its reply, so the chain finds the source missing just
    // when it would send the erase.
    x.f[msg::kHandsetInbox]->DeleteItem(a);
    const size_t before = x.agent.requests.size();
    in.OnWriteReply(true);
    EXPECT_EQ(x.agent.requests.size(), before) << "nothing to erase";
    EXPECT_FALSE(in.Running());
    // The new copy is the last one left at this point, so it has to be filed although the move
    // cannot be completed.
    EXPECT_EQ(x.f[msg::kHandsetOutbox]->GetItemCount(), 1) << "the copy written is kept";
    EXPECT_EQ(x.owner.errors.back(), msg::SkippedText(1));
}

// How a move to the PC ends with each erase outcome: a failure leaves the
// record with the parts not erased; an erase not answered (the modem went
// or stopped answering, maybe after it erased) moves the message to the PC
// and ends the chain, so nothing the modem erased is lost.
TEST(OperationChain, AnEraseThatFailsKeepsTheRecordAndOneNotAnsweredMovesIt) {
    // The first columns feed EraseOutcomeOf and the rest say what the chain makes of it. The codes
    // 321 and 100 are definite failures, whereas 32512 and 32514 leave open whether the modem
    // erased anything.
    const struct {
        const char* label;
        bool ok;
        int result;
        msg::EraseOutcome outcome;
        bool movedToPc;
    } cases[] = {
        {"erased", true, 0, msg::EraseOutcome::kErased, true},
        {"refused by the modem", false, 321, msg::EraseOutcome::kFailed, false},
        {"an error", false, 100, msg::EraseOutcome::kFailed, false},
        {"no answer in time", false, 32512, msg::EraseOutcome::kUnknown, true},
        {"cancelled as the session closed", false, 32514, msg::EraseOutcome::kUnknown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(msg::EraseOutcomeOf(c.ok, c.result), c.outcome);
        Fixture x;
        SMSMessage* m = x.Add(msg::kHandsetInbox, "SM", 2, 4);
        m->fields().storageIndexes = {4, 5, 6};
        SMSMessage* next = x.Add(msg::kHandsetInbox, "SM", 2, 7);
        OperationChain chain = x.Chain();
        ASSERT_TRUE(chain.MoveOut({m, next}, x.f[msg::kHandsetInbox], x.f[msg::kPcInbox]));
        // Two of the three parts are gone before the reply. After a definite failure the record
        // must hold just {6}, so that a later erase does not touch 4 or 5, which other messages
        // may have taken.
        x.agent.requests[0].message->fields().storageIndexes = {6};  // what the modem's erase left
        chain.OnEraseReply(c.outcome);
        if (c.outcome == msg::EraseOutcome::kErased) {
            // Only a successful erase lets the chain go on to the next message, which then needs a
            // reply of its own.
            chain.OnEraseReply(msg::EraseOutcome::kErased);
            EXPECT_EQ(x.f[msg::kPcInbox]->GetItemCount(), 2);
            EXPECT_TRUE(x.owner.errors.empty());
            continue;
        }
        EXPECT_FALSE(chain.Running()) << "the chain ends";
        EXPECT_EQ(x.agent.requests.size(), 1u) << "the next message is not tried";
        EXPECT_EQ(x.f[msg::kPcInbox]->ItemType(m) != nullptr, c.movedToPc);
        EXPECT_EQ(x.f[msg::kHandsetInbox]->ItemType(m) != nullptr, !c.movedToPc);
        // A message moved to the PC holds no locations, even though the request still lists 6.
        EXPECT_EQ(m->GetIndexList(), c.movedToPc ? std::vector<int>{} : std::vector<int>{6});
        EXPECT_EQ(x.f[msg::kHandsetInbox]->ItemType(next) != nullptr, true);
        // The unanswered cases report a failed move too, although the message did reach the PC,
        // because the modem may still hold it and the batch was cut short.
        EXPECT_EQ(x.owner.errors.back(), QStringLiteral("Failed to move message(s)!"));
    }
}

TEST(OperationChain, MoveInWritesThenErasesTheModemOriginal) {
    Fixture x;
    SMSMessage* a = x.Add(msg::kHandsetInbox, "SM", 2, 3);
    OperationChain chain = x.Chain();
    ASSERT_TRUE(chain.MoveIn({a}, x.f[msg::kHandsetInbox], x.f[msg::kHandsetOutbox], QStringLiteral("ME"), false,
                             false));
    ASSERT_EQ(x.agent.requests.size(), 1u);
    EXPECT_EQ(x.agent.requests[0].kind, "write");
    // The message has status 2 in the Inbox and is written with 4 to suit the Outbox.
    EXPECT_EQ(x.agent.requests[0].message->GetStatus(), 4);
    chain.OnWriteReply(true);
    // The erase follows only after the write was confirmed. In the other order a failed write
    // would lose the message.
    ASSERT_EQ(x.agent.requests.size(), 2u);
    EXPECT_EQ(x.agent.requests[1].kind, "erase");
    // The request carries a copy with location 3. An agent that changes the locations of its
    // message, as an erase does, then leaves the folder's record alone until the chain handles the
    // reply.
    EXPECT_NE(x.agent.requests[1].message, a) << "the agent never gets a record of a folder";
    EXPECT_EQ(x.agent.requests[1].message->GetIndexList(), std::vector<int>{3});
    chain.OnEraseReply(msg::EraseOutcome::kErased);
    EXPECT_EQ(x.f[msg::kHandsetInbox]->GetItemCount(), 0);
    EXPECT_EQ(x.f[msg::kHandsetOutbox]->GetItemCount(), 1);
    // Only the address is compared, since the record has left its folder by now.
    EXPECT_EQ(x.owner.removed, std::vector<SMSMessage*>{a});
    EXPECT_EQ(x.owner.ended, 1);

    // A failed erase keeps the original and says so.
    SMSMessage* b = x.Add(msg::kHandsetInbox, "SM", 2, 4);
    OperationChain again = x.Chain();
    ASSERT_TRUE(again.MoveIn({b}, x.f[msg::kHandsetInbox], x.f[msg::kHandsetOutbox], QStringLiteral("ME"), false,
                             false));
    again.OnWriteReply(true);
    again.OnEraseReply(msg::EraseOutcome::kFailed);
    EXPECT_EQ(x.f[msg::kHandsetInbox]->GetItemCount(), 1);
    EXPECT_EQ(x.owner.errors.back(), QStringLiteral("Failed to move message(s)!"));
}

TEST(OperationChain, RestoredMessagesGoBackToTheHandsetFolderTheyCameFrom) {
    Fixture x;
    SMSMessage* fromOutbox = x.Add(msg::kTrashFolder, "PC", 4, 0);
    // These are the origin codes set when a message is trashed: 1 for the Handset Outbox and 0,
    // below, for the Handset Inbox.
    fromOutbox->SetPendingOp(1);
    SMSMessage* fromInbox = x.Add(msg::kTrashFolder, "PC", 2, 0);
    fromInbox->SetPendingOp(0);
    OperationChain chain = x.Chain();
    // Names the Handset Inbox as the target for both messages, yet the first must follow its
    // origin code to the Outbox.
    ASSERT_TRUE(chain.MoveIn({fromOutbox, fromInbox}, x.f[msg::kTrashFolder], x.f[msg::kHandsetInbox],
                             QStringLiteral("ME"), true, true));
    ASSERT_EQ(x.agent.requests.size(), 1u);
    EXPECT_EQ(x.agent.requests[0].text, QStringLiteral("ME")) << "written to the memory chosen";
    EXPECT_EQ(x.agent.requests[0].message->GetStatus(), 4) << "keeps its status";
    x.agent.requests[0].message->fields().storageIndexes = {7};  // what the modem's write gives
    x.agent.requests[0].message->SetStorage(QStringLiteral("ME"));
    chain.OnWriteReply(true);
    // The second request is already the next write. The sources have storage PC, so there is
    // nothing in the modem to erase between the two.
    ASSERT_EQ(x.agent.requests.size(), 2u);
    x.agent.requests[1].message->fields().storageIndexes = {8};
    x.agent.requests[1].message->SetStorage(QStringLiteral("ME"));
    chain.OnWriteReply(true);
    EXPECT_EQ(x.f[msg::kHandsetOutbox]->GetItemCount(), 1);
    EXPECT_EQ(x.f[msg::kHandsetInbox]->GetItemCount(), 1);
    EXPECT_EQ(x.f[msg::kTrashFolder]->GetItemCount(), 0);
    // Both messages came from the Trash in the same move, but read marks are kept for the Inbox
    // alone: location 8 gets one and location 7 does not.
    EXPECT_EQ(x.marks.pairs.count(msg::ReadMarkKey(QStringLiteral("ME"), 7)), 0u) << "no read mark for the outbox";
    EXPECT_EQ(x.marks.pairs.count(msg::ReadMarkKey(QStringLiteral("ME"), 8)), 1u);
    EXPECT_EQ(x.owner.ended, 1);
}

}  // namespace
