/*
 * Plays a scripted modem against the SMS send, store and read commands. Start runs a command
 * alongside the test and hands back a future for its result code, while the test waits for each
 * write by index and feeds the modem's answer. Sending and storing have two stages, the AT line
 * and, after the prompt, the PDU; reading has one. Tests wait for the write before they feed or
 * cancel, so that the answer meets a command already in progress.
 */
#include "modem/link/at_senders.h"
#include "modem/link/me_drv.h"

#include "at_test_util.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

namespace {

// 24 octets in 48 hex digits. The length given with AT+CMGS leaves out the leading service centre
// field, here the single octet 00, which is why the tests pass 23.
const char kPdu[] = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";

class SmsProcs : public testing::Test {
protected:
    EngineHarness h;
    UrcRecorder urc;
    // Unsolicited reports go to urc, so a test can tell a report that came during a command from
    // the command's own result.
    void SetUp() override { ME_SetUrcCallback(h.me(), UrcRecorder::Callback); }
};

TEST_F(SmsProcs, SendWritesPduAfterPromptAndParsesReference) {
    h.me()->lastAccessTech = 2;
    ATResult r;
    auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
    EXPECT_EQ(h.WaitWrite(0), "AT+CMGS=23\r");
    EXPECT_TRUE(h.me()->promptExpected);
    h.Feed("\r\n> ");
    // Ctrl-Z, not a carriage return, ends the message text.
    EXPECT_EQ(h.WaitWrite(1), std::string(kPdu) + "\x1A");
    h.Feed("\r\n+CMGS: 17\r\n\r\nOK\r\n");
    EXPECT_EQ(f.get(), 0);
    // 17 is the reference from the modem's line; the closing 2 is the lastAccessTech set at the
    // start, which no line from the modem carried.
    EXPECT_EQ(RenderResult(r), R"("+CMGS" 17 2)");
    EXPECT_FALSE(h.me()->promptExpected);
}

TEST_F(SmsProcs, StoreUsesStatusAndItsOwnPrefix) {
    ATResult r;
    auto f = h.Start([&] { return SmsStoreCommand(h.me(), kPdu, 23, 2, &r); });
    EXPECT_EQ(h.WaitWrite(0), "AT+CMGW=23,2\r");
    h.Feed("\r\n> ");
    h.WaitWrite(1);
    // The +CMGS line does not carry the prefix that storing waits for, so 99 must not reach the
    // result. The last token is -1 because no access technology was set.
    h.Feed("\r\n+CMGS: 99\r\n\r\n+CMGW: 4\r\n\r\nOK\r\n");
    EXPECT_EQ(f.get(), 0);
    EXPECT_EQ(RenderResult(r), R"("+CMGW" 4 -1)");
}

TEST_F(SmsProcs, PromptSplitOverChunksStillStartsSecondStage) {
    ATResult r;
    auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
    h.WaitWrite(0);
    h.Feed("\r\n>");
    EXPECT_EQ(h.Writes().size(), 1u);  // the blank has not arrived yet
    h.Feed(" ");
    EXPECT_EQ(h.WaitWrite(1), std::string(kPdu) + "\x1A");
    h.Feed("\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(f.get(), 500);
}

TEST_F(SmsProcs, RefusalInsteadOfPromptEndsAtOnce) {
    struct Case {
        const char* reply;
        int code;
    };
    // A bare ERROR has no number and gives 100; the +CMS and +CME forms give their own number.
    const Case cases[] = {{"\r\nERROR\r\n", 100}, {"\r\n+CMS ERROR: 304\r\n", 304}, {"\r\n+CME ERROR: 3\r\n", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ATResult r;
        // The harness keeps its writes from case to case, so indexes count on from here.
        const size_t before = h.Writes().size();
        auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
        h.WaitWrite(before);
        h.Feed(c.reply);
        EXPECT_EQ(f.get(), c.code);
        EXPECT_EQ(h.Writes().size(), before + 1);  // the PDU is never written
        EXPECT_FALSE(h.me()->promptExpected);
    }
}

TEST_F(SmsProcs, ReportWhileWaitingForPromptIsDelivered) {
    ATResult r;
    auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
    h.WaitWrite(0);
    // RING and the prompt come in one chunk: the line must go to the callback without ending the
    // wait, and the prompt behind it must still be seen.
    h.Feed("\r\nRING\r\n\r\n> ");
    h.WaitWrite(1);
    h.Feed("\r\n+CMGS: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(f.get(), 0);
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{R"("RING")"}));
}

TEST_F(SmsProcs, CancelWhileWaitingForPromptWritesNothingMore) {
    ATResult r;
    auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
    h.WaitWrite(0);
    ME_Cancel(h.me());
    EXPECT_EQ(f.get(), RESULT_CANCELLED);
    // A prompt that comes after the cancel must not start the second stage.
    h.Feed("\r\n> ");
    EXPECT_EQ(h.Writes().size(), 1u);
    EXPECT_FALSE(h.me()->promptExpected);
}

// An abandoned send may leave the modem taking message text: the next
// command is preceded by ESC, whose answer is not taken for its own.
TEST_F(SmsProcs, AbandonedSendIsEndedWithEscapeBeforeTheNextCommand) {
    struct Case {
        const char* name;
        bool timeOut;           // else cancelled
        const char* escAnswer;  // what the modem says to ESC; empty: nothing (time-out of the step)
    };
    const Case cases[] = {
        {"cancel, ESC answered", false, "\r\nOK\r\n"},
        {"time-out, ESC answered", true, "\r\nOK\r\n"},
        {"cancel, ESC unanswered", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case lets the write indexes start at 0 and keeps an ESC owed by
        // one case out of the next.
        EngineHarness e;
        ATResult r;
        auto f = e.Start([&] { return SmsStoreCommand(e.me(), kPdu, 23, 2, &r); });
        e.WaitWrite(0);
        if (c.timeOut)
            TimeOutProc(e.me(), e.me()->commandSeq);
        else
            ME_Cancel(e.me());
        EXPECT_EQ(f.get(), c.timeOut ? RESULT_TIMEOUT : RESULT_CANCELLED);
        e.Feed("\r\n> ");  // the prompt comes late: the modem is in message input

        ATResult next;
        auto g = e.Start([&] { return AtExecute(e.me(), &next, LineProc{AtLineProc, ParseCregReply}, "AT+CREG?\r",
                                                "+CREG", 10000); });
        // ESC goes out by itself, ahead of the command and without a carriage return.
        EXPECT_EQ(e.WaitWrite(1), "\x1B");
        // With nothing fed, AT+CREG? can follow only once the ESC step has given up by itself, so
        // this case takes real time.
        if (*c.escAnswer)
            e.Feed(c.escAnswer);
        EXPECT_EQ(e.WaitWrite(2), "AT+CREG?\r");
        e.Feed("\r\n+CREG: 0,1\r\n\r\nOK\r\n");
        EXPECT_EQ(g.get(), 0);
        // Had the OK for ESC been taken as the end of AT+CREG?, this result would lack its
        // registration line.
        EXPECT_EQ(RenderResult(next), R"("+CREG" 0 1)");
        // Only once: the command after it goes out alone.
        ATResult third;
        auto k = e.Start([&] { return AtExecute(e.me(), &third, LineProc{AtLineProc, nullptr}, "AT\r", nullptr, 10000); });
        EXPECT_EQ(e.WaitWrite(3), "AT\r");
        e.Feed("\r\nOK\r\n");
        EXPECT_EQ(k.get(), 0);
    }
}

TEST_F(SmsProcs, CancelDuringTheEscapeStepEndsTheNextCommandUnsent) {
    ATResult r;
    auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
    h.WaitWrite(0);
    ME_Cancel(h.me());
    EXPECT_EQ(f.get(), RESULT_CANCELLED);
    ATResult next;
    auto g = h.Start([&] { return AtExecute(h.me(), &next, LineProc{AtLineProc, nullptr}, "AT\r", nullptr, 10000); });
    EXPECT_EQ(h.WaitWrite(1), "\x1B");
    ME_Cancel(h.me());
    EXPECT_EQ(g.get(), RESULT_CANCELLED);
    // The two writes are AT+CMGS and ESC; the AT behind them never went out.
    EXPECT_EQ(h.Writes().size(), 2u);
    // The engine is usable again and owes no further ESC.
    ATResult third;
    auto k = h.Start([&] { return AtExecute(h.me(), &third, LineProc{AtLineProc, nullptr}, "AT\r", nullptr, 10000); });
    EXPECT_EQ(h.WaitWrite(2), "AT\r");
    h.Feed("\r\nOK\r\n");
    EXPECT_EQ(k.get(), 0);
}

TEST_F(SmsProcs, NoPromptTimesOutWithoutWritingPdu) {
    // The prompt's time-out is fixed at 3000 ms; end it through the engine's
    // own time-out procedure instead of waiting.
    ATResult r;
    auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
    h.WaitWrite(0);
    TimeOutProc(h.me(), h.me()->commandSeq);
    EXPECT_EQ(f.get(), RESULT_TIMEOUT);
    EXPECT_EQ(h.Writes().size(), 1u);
}

TEST_F(SmsProcs, FailedSecondStageWriteGives100) {
    // The hook fails just the write that ends in Ctrl-Z: the AT line passes, the PDU does not.
    h.onWrite = [this](const std::string& text) { h.failWrites = text.back() == '\x1A'; };
    ATResult r;
    auto f = h.Start([&] { return SmsSendCommand(h.me(), kPdu, 23, &r); });
    h.WaitWrite(0);
    h.Feed("\r\n> ");
    EXPECT_EQ(f.get(), 100);
}

TEST_F(SmsProcs, PduThatIsNotHexIsRefused) {
    ATResult r;
    // Valid hex digits throughout, so it is the length that gets this one refused.
    const std::string tooLong(kMeSecondStageMax + 2, 'A');
    // The first literal is split because a hex escape takes every hex digit after it: written in
    // one piece, the 11 would belong to the escape.
    for (const char* pdu : {"00\x1A" "11", "", "00\r\nAT+CFUN=0", tooLong.c_str()}) {
        // Called directly, without Start: a refusal comes before anything is written, so there is
        // no modem answer to wait for.
        EXPECT_EQ(SmsSendCommand(h.me(), pdu, 1, &r), 100);
        EXPECT_EQ(SmsStoreCommand(h.me(), pdu, 1, 2, &r), 100);
    }
    EXPECT_EQ(SmsSendCommand(h.me(), nullptr, 1, &r), 100);
    EXPECT_EQ(SmsSendCommand(nullptr, kPdu, 1, &r), 100);
    EXPECT_TRUE(h.Writes().empty());
}

TEST_F(SmsProcs, ReadTakesPduLineWithoutLeadingLineEnd) {
    ATResult r;
    auto f = h.Start([&] { return AtCmdCmgr(h.me(), 3, &r); });
    EXPECT_EQ(h.WaitWrite(0), "AT+CMGR=3\r");
    // The PDU follows directly on the header's line end, with no line end of its own in front,
    // unlike the OK after it.
    h.Feed(std::string("\r\n+CMGR: 0,,24\r\n") + kPdu + "\r\n\r\nOK\r\n");
    EXPECT_EQ(f.get(), 0);
    EXPECT_EQ(RenderResult(r), std::string(R"("+CMGR" 0 "" 24 ")") + kPdu + "\"");
    EXPECT_FALSE(h.me()->rawLine);
}

TEST_F(SmsProcs, ReadOfEmptyOrMissingSlot) {
    struct Case {
        const char* reply;
        int code;
    };
    // An empty slot also ends with code 0, so a caller can tell it from a message only by the
    // missing lines.
    const Case cases[] = {{"\r\nOK\r\n", 0}, {"\r\n+CMS ERROR: 321\r\n", 321}, {"\r\nERROR\r\n", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ATResult r;
        const size_t before = h.Writes().size();
        auto f = h.Start([&] { return AtCmdCmgr(h.me(), 7, &r); });
        h.WaitWrite(before);
        h.Feed(c.reply);
        EXPECT_EQ(f.get(), c.code);
        EXPECT_TRUE(r.lines.empty());
        EXPECT_FALSE(h.me()->rawLine);
    }
}

TEST_F(SmsProcs, ReadCancelledAfterHeaderClearsRawLine) {
    ATResult r;
    auto f = h.Start([&] { return AtCmdCmgr(h.me(), 3, &r); });
    h.WaitWrite(0);
    h.Feed("\r\n+CMGR: 0,,24\r\n");
    // The header has announced a PDU, so the next line is to be taken as it stands. If the cancel
    // left this flag set, a line of a later answer could be taken for that PDU.
    EXPECT_TRUE(h.me()->rawLine);
    ME_Cancel(h.me());
    EXPECT_EQ(f.get(), RESULT_CANCELLED);
    EXPECT_FALSE(h.me()->rawLine);
}

}  // namespace
