/*
 * Drives the sequence that sends the tones dialled after a number, against a fake host that logs
 * what it is told to show or send, so order is checked too. Start takes the call index and the
 * tail. A p leads to a pause and OnPauseElapsed, a w to a question and OnConfirm; the digits up to
 * the next p or w are then sent, and OnDtmfReply starts the next step.
 */
#include "pages/call/dtmf_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeDtmfHost : public DtmfHost {
public:
    // Only call 1 can become available, so a sequence for another index stays waiting.
    bool IsDtmfAvailable(int index) const override { return available && index == 1; }
    void ShowDtmfPause(const QString& digits) override { log.push_back("pause " + digits.toStdString()); }
    void EndDtmfPause() override { log.push_back("end pause"); }
    void AskSendDtmf(const QString& digits) override { log.push_back("ask " + digits.toStdString()); }
    void WithdrawDtmfQuestions() override { log.push_back("withdraw"); }
    int SendDtmfString(const QString& digits) override {
        log.push_back("send " + digits.toStdString());
        return refuse;
    }

    bool available = false;
    // Returned by each send: zero lets the sequence go on, a nonzero value makes it cancel.
    int refuse = 0;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

class DtmfSequenceTest : public ::testing::Test {
protected:
    FakeDtmfHost host;
    DtmfSequence seq{host};
};

TEST_F(DtmfSequenceTest, PauseThenWaitAfterTheCallConnects) {
    seq.Start(1, QStringLiteral("p678w9"));  // dialled «12345p678w9»
    EXPECT_TRUE(host.log.empty());          // not connected yet
    host.available = true;
    seq.OnCallListChanged();
    EXPECT_EQ(host.log, (Log{"pause 678w9"}));
    EXPECT_TRUE(seq.PauseShown());
    seq.OnPauseElapsed();
    EXPECT_EQ(host.log, (Log{"pause 678w9", "end pause", "send 678"}));
    seq.OnDtmfReply();
    EXPECT_EQ(host.log.back(), "ask 9");
    seq.OnConfirm(true);
    EXPECT_EQ(host.log.back(), "send 9");
    // The call is let go as soon as the last chunk is sent, before its reply.
    EXPECT_EQ(seq.CallIndex(), -1);
    seq.OnDtmfReply();
    EXPECT_EQ(host.log.size(), 5u);  // nothing more after the last chunk
}

TEST_F(DtmfSequenceTest, NoClearsAndDroppedCallCancels) {
    host.available = true;
    seq.Start(1, QStringLiteral("w12"));
    EXPECT_EQ(host.log, (Log{"ask 12"}));
    seq.OnConfirm(false);
    EXPECT_EQ(seq.CallIndex(), -1);
    EXPECT_TRUE(seq.Pending().isEmpty());

    host.log.clear();
    seq.Start(1, QStringLiteral("p1"));
    host.available = false;
    seq.OnCallListChanged();
    EXPECT_EQ(host.log, (Log{"pause 1", "end pause", "withdraw"}));
    EXPECT_EQ(seq.CallIndex(), -1);
}

TEST_F(DtmfSequenceTest, TailsWithoutDigitsAndRefusedSends) {
    host.available = true;
    seq.Start(1, QStringLiteral("pw"));
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(seq.CallIndex(), -1);

    seq.Start(1, QStringLiteral("w1w2"));
    host.refuse = 1025;
    seq.OnConfirm(true);
    EXPECT_EQ(host.log, (Log{"ask 1w2", "send 1", "end pause", "withdraw"}));
    EXPECT_TRUE(seq.Pending().isEmpty());
}

TEST_F(DtmfSequenceTest, EmptyChunkPromptsTheNextStepAtOnce) {
    host.available = true;
    seq.Start(1, QStringLiteral("pp5"));
    // The chunk between the two p is empty: nothing is sent and no reply will come, so the second
    // pause must start at once.
    seq.OnPauseElapsed();
    EXPECT_EQ(host.log, (Log{"pause p5", "end pause", "pause 5"}));
}

TEST_F(DtmfSequenceTest, DiallingAgainReplacesTheSequence) {
    host.available = true;
    seq.Start(1, QStringLiteral("w5"));
    // Withdraws the question for call 1; call 2 is not available, so no new question is logged.
    seq.Start(2, QStringLiteral("w7"));
    EXPECT_EQ(host.log, (Log{"ask 5", "end pause", "withdraw"}));
    EXPECT_EQ(seq.CallIndex(), 2);
}

}  // namespace
