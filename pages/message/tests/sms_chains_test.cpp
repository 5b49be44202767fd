// The sending and reading chains over a scripted agent.

#include "pages/message/new_message_receiver.h"
#include "pages/message/read_chain.h"
#include "pages/message/send_chain.h"

#include "app/core/tests/qstring_print.h"
#include "ems_test_util.h"
#include "modem/data/sms_pdu.h"
#include "pages/message/sms_join.h"
#include "scripted_requests.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using msg::ReadChain;
using msg::SendChain;
using msgtest::ScriptedRequests;

// Drives SendChain and ReadChain step by step from the test body, with ScriptedRequests standing
// where the agent would be. A chain issues a request, the script records it, and an accepted
// request goes no further until the test delivers its reply. Both chains go through Prepare before
// Start, and the read chain takes its memory counts between the two. Results are read back from
// the recorded requests, the row states, the source messages and the folders. For reads, Received
// builds the stored messages and Answer plays the memories that hold them.
std::unique_ptr<SMSMessage> Outgoing(const char* to, const char* text) {
    auto m = std::make_unique<SMSMessage>();
    m->SetNumber(QString::fromLatin1(to));
    m->SetTextW(QString::fromLatin1(text), 0);
    return m;
}

// The recipients of all sources form one queue: three jobs from "111;222,333" and one from "444"
// make 4.
TEST(SendChain, OneRequestPerRecipientInOrder) {
    ScriptedRequests agent;
    auto a = Outgoing("111;222,333", "hi");
    auto b = Outgoing("444", "there");
    SendChain chain(agent);
    ASSERT_TRUE(chain.Prepare({a.get(), b.get()}));
    EXPECT_EQ(chain.JobCount(), 4);
    chain.Start();
    for (int i = 0; i < 4; ++i) {
        // After i replies there must be i + 1 requests on record, so the next one goes out from
        // inside OnReply and not earlier.
        ASSERT_EQ(agent.requests.size(), static_cast<size_t>(i + 1)) << "one request outstanding";
        chain.OnReply(i != 1);  // 222 fails
    }
    std::vector<QString> numbers;
    for (const auto& r : agent.requests)
        numbers.push_back(r.text);
    EXPECT_EQ(numbers, (std::vector<QString>{QStringLiteral("111"), QStringLiteral("222"), QStringLiteral("333"),
                                             QStringLiteral("444")}));
    EXPECT_TRUE(chain.Finished());
    EXPECT_EQ(chain.RowState(1), SendChain::kFailed);
    // 222 failed but 333 succeeded after it, so the source ends at 0 while row 1 still shows the
    // failure.
    EXPECT_EQ(a->GetSendResult(), 0) << "the last recipient of a source decides";
    EXPECT_EQ(b->GetSendResult(), 0);
    EXPECT_EQ(a->GetNumber(), QStringLiteral("111;222,333")) << "the source keeps its recipients";
}

TEST(SendChain, RefusalsFailAtOnceAndCancelStopsAfterTheJobInFlight) {
    {
        ScriptedRequests agent;
        agent.refuseAll = 1030;
        auto a = Outgoing("1;2;3", "x");
        SendChain chain(agent);
        ASSERT_TRUE(chain.Prepare({a.get()}));
        chain.Start();
        // No reply is delivered here: with every request refused, Start alone has to run through
        // all three jobs. They still count as requests because the script records each one before
        // it refuses.
        EXPECT_TRUE(chain.Finished());
        EXPECT_EQ(agent.requests.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(chain.RowState(i), SendChain::kFailed);
        EXPECT_EQ(a->GetSendResult(), 1);
    }
    {
        ScriptedRequests agent;
        // The chain gets bare pointers, so own keeps the messages alive for as long as the chain
        // may use them.
        std::vector<std::unique_ptr<SMSMessage>> own;
        std::vector<SMSMessage*> sources;
        for (const char* n : {"1", "2", "3", "4", "5"}) {
            own.push_back(Outgoing(n, "x"));
            sources.push_back(own.back().get());
        }
        SendChain chain(agent);
        ASSERT_TRUE(chain.Prepare(sources));
        chain.Start();
        chain.OnReply(true);
        // Cancel returns false while a reply is still due and true once nothing is in flight. The
        // chain is finished only after that reply, and jobs 3 to 5 are not sent.
        EXPECT_FALSE(chain.Cancel()) << "the second job is in flight";
        chain.OnReply(true);
        EXPECT_TRUE(chain.Finished());
        EXPECT_EQ(agent.requests.size(), 2u);
        EXPECT_EQ(chain.RowState(2), SendChain::kWaiting);
        EXPECT_EQ(own[2]->GetSendResult(), 2) << "unsent sources keep their result";
        EXPECT_TRUE(chain.Cancel());
    }
    ScriptedRequests agent;
    auto empty = Outgoing(";,", "x");
    SendChain chain(agent);
    // Separators with no number between them give no recipient, so there is no job and Prepare
    // fails.
    EXPECT_FALSE(chain.Prepare({empty.get()}));
}

// A modem memory: storage index -> a received message.
struct Memory {
    QString name;
    std::map<int, SMSMessage> messages;
};

// Takes the text through a PDU and back, so the result carries the fields as decoding leaves them.
// The stat index is set last, on the decoded message, because that is a fresh object.
SMSMessage Received(const QString& text, int stat) {
    SMSMessage m;
    m.SetNumber(QStringLiteral("+4915550100"));
    m.SetTextW(text, 0);
    std::string pdu;
    EXPECT_TRUE(BuildDeliverPdu(m.fields(), SmsSettings{}, pdu));
    SMSMessage r;
    EXPECT_TRUE(DecodeSmsPdu(r.fields(), pdu));
    r.SetStatIndex(stat);
    return r;
}

// Runs a read chain to its end, answering reads from the memories.
void Answer(ReadChain& chain, ScriptedRequests& agent, const std::vector<Memory>& memories, size_t stopAfter = 1000) {
    size_t answered = 0;
    // Also ends when no unanswered request is left, so a stalled chain cannot hang the test;
    // callers check Finished() to tell the two cases apart.
    while (!chain.Finished() && answered < agent.requests.size()) {
        // Copied, because a reply can make the chain add its next request, and a growing vector
        // would invalidate a reference.
        const msgtest::Request r = agent.requests[answered++];
        if (r.kind == "count") {
            // Counted again once read: the memory holds what it held.
            int held = 0;
            for (const Memory& m : memories)
                if (m.name == r.text)
                    held = static_cast<int>(m.messages.size());
            chain.OnRecount(true, {1, 1, held});
            continue;
        }
        ASSERT_EQ(r.kind, "read");
        bool found = false;
        for (const Memory& m : memories) {
            if (m.name != r.text)
                continue;
            const auto it = m.messages.find(r.index);
            if (it != m.messages.end()) {
                *r.message = it->second;
                // Set after the copy above, which would overwrite it, and before OnReadReply, so
                // that the chain finds the message complete.
                r.message->fields().storageIndexes = {r.index};
                found = true;
            }
        }
        // Cancelling before the reply puts the cancel in the middle of a read, whose message is
        // still kept: with three messages in ME, stopping at 5 leaves 3 + 2 = 5 in the inbox.
        if (answered == stopAfter)
            chain.Cancel();
        chain.OnReadReply(found);
    }
}

std::vector<int> ReadIndexes(const ScriptedRequests& agent, const char* storage) {
    std::vector<int> out;
    for (const auto& r : agent.requests)
        if (r.kind == "read" && r.text == QLatin1String(storage))
            out.push_back(r.index);
    return out;
}

TEST(ReadChain, ReadsEachMemoryUntilItsMessagesAreFound) {
    emstest::EnsureLibrary();
    ScriptedRequests agent;
    FolderStore inbox, outbox;
    NamedIntMap marks;
    marks.pairs[msg::ReadMarkKey(QStringLiteral("SM"), 5)] = 1;  // read in the program, unread on the SIM
    ReadChain chain(agent, inbox, outbox, marks);
    ASSERT_TRUE(chain.Prepare());
    ASSERT_EQ(agent.requests.size(), 3u);
    EXPECT_EQ(agent.requests[0].text, QStringLiteral("ME"));
    EXPECT_EQ(agent.requests[0].index, 1);
    EXPECT_EQ(agent.requests[2].index, 2) << "the end of counting";
    chain.OnCount(true, {1, 10, 0});  // ME: empty
    chain.OnCount(true, {1, 20, 3});  // SM: indexes 1, 5, 9
    // Drops the counts already answered by hand; otherwise Answer would start with them and reply
    // to them as recounts.
    agent.requests.clear();
    std::vector<Memory> memories{{QStringLiteral("SM"), {}}};
    memories[0].messages[1] = Received(QStringLiteral("one"), 1);
    memories[0].messages[5] = Received(QStringLiteral("five"), 0);
    SMSMessage sent = Received(QStringLiteral("nine"), 1);
    sent.SetStatus(8);  // stored sent
    memories[0].messages[9] = sent;
    chain.Start();
    EXPECT_EQ(chain.Label(), QStringLiteral("ME ..."));
    Answer(chain, agent, memories);
    EXPECT_TRUE(chain.Finished());
    EXPECT_EQ(ReadIndexes(agent, "ME"), std::vector<int>{1}) << "an empty memory gets one read";
    // The count promised 3 messages, so reading stops at 9, where the third turns up. Empty slots
    // such as 2 to 4 cost a read each.
    EXPECT_EQ(ReadIndexes(agent, "SM"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(inbox.GetItemCount(), 2);
    EXPECT_EQ(outbox.GetItemCount(), 1);
    std::map<int, int> status;
    inbox.ForEachItemLocked<SMSMessage>([&status](SMSMessage* m) { status[m->GetUserTag()] = m->GetStatus(); });
    // Slot 5 was stored with stat 0 but had a mark of 1 beforehand, so it ends with the same
    // status as slot 1, stored with stat 1.
    EXPECT_EQ(status[5], 2) << "the program's read mark wins";
    EXPECT_EQ(status[1], 2);
    EXPECT_EQ(marks.pairs[msg::ReadMarkKey(QStringLiteral("SM"), 1)], 1);
}

TEST(ReadChain, CancelAndRefusalKeepWhatWasRead) {
    emstest::EnsureLibrary();
    std::vector<Memory> memories{{QStringLiteral("ME"), {}}, {QStringLiteral("SM"), {}}};
    for (int i = 1; i <= 3; ++i) {
        memories[0].messages[i] = Received(QStringLiteral("me%1").arg(i), 1);
        memories[1].messages[i] = Received(QStringLiteral("sm%1").arg(i), 1);
    }
    {
        ScriptedRequests agent;
        FolderStore inbox, outbox;
        NamedIntMap marks;
        ReadChain chain(agent, inbox, outbox, marks);
        ASSERT_TRUE(chain.Prepare());
        chain.OnCount(true, {1, 3, 3});
        chain.OnCount(true, {1, 3, 3});
        agent.requests.clear();
        chain.Start();
        Answer(chain, agent, memories, 5);  // cancelled during the second SIM read
        EXPECT_TRUE(chain.Finished());
        EXPECT_EQ(inbox.GetItemCount(), 5);
    }
    {
        ScriptedRequests agent;
        FolderStore inbox, outbox;
        NamedIntMap marks;
        ReadChain chain(agent, inbox, outbox, marks);
        // The first count is accepted and the second refused, which fails Prepare as a whole; the
        // same chain can then be prepared again.
        agent.answers = {0, 1024};
        EXPECT_FALSE(chain.Prepare()) << "a refused count";
        agent.answers.clear();
        ASSERT_TRUE(chain.Prepare());
        chain.OnCount(false, {});
        chain.OnCount(true, {1, 3, 3});
        agent.requests.clear();
        // The third request is refused and gets no reply, so the chain has to finish by itself and
        // keep what it has read.
        agent.answers = {0, 0, 1024};
        chain.Start();
        Answer(chain, agent, memories);
        EXPECT_TRUE(chain.Finished());
        EXPECT_EQ(inbox.GetItemCount(), 1) << "ME counted as empty: one read, then a SIM read, then refused";
    }
}

}  // namespace
