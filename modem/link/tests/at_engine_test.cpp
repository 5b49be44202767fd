#include "modem/link/at_senders.h"
#include "modem/link/me_drv.h"

#include "at_test_util.h"
#include "engine_harness.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

constexpr int kLong = 10000;  // a time-out that never elapses in a passing test

LineProc Proc(ReplyParser parser = nullptr) { return LineProc{AtLineProc, parser}; }

TEST(AtFinalCode, TableMatchesPrefixesInOrder) {
    struct Case {
        const char* line;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"OK", 0},
        {"OKAY then more", 0},  // matched as a prefix
        {"CONNECT 115200", 0},
        {"ERROR", 100},
        {"+CME ERROR: 10", 10},
        {"+CMS ERROR: 321", 321},
        {"+CME ERROR:", 100},            // no number: a failure, never success
        {"+CME ERROR: 0", 100},          // "phone failure"
        {"+CME ERROR: SIM busy", 100},   // verbose form
        {"+CME ERROR: -3", -3},
        {"+CMS ERROR:  500x", 500},
        {"O", std::nullopt},
        {"+CME ERROR", std::nullopt},  // the entry needs its colon
        {"+CREG: 1", std::nullopt},
        {"NO CARRIER", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(AtFinalCode(c.line), c.code);
    }
}

TEST(AtCallFinalCode, WholeLinesOnly) {
    EXPECT_EQ(AtCallFinalCode("BUSY"), RESULT_BUSY);
    EXPECT_EQ(AtCallFinalCode("NO CARRIER"), RESULT_NO_CARRIER);
    EXPECT_EQ(AtCallFinalCode("NO ANSWER"), RESULT_NO_ANSWER);
    EXPECT_EQ(AtCallFinalCode("NO DIALTONE"), RESULT_NO_DIALTONE);
    EXPECT_EQ(AtCallFinalCode("BUSYNESS"), std::nullopt);
    EXPECT_EQ(AtCallFinalCode("OK"), std::nullopt);
    EXPECT_EQ(AtCommandName("AT+CGSN\r"), "+CGSN");
    EXPECT_EQ(AtCommandName("at+cimi\r"), "+cimi");
    EXPECT_EQ(AtCommandName("AT^SYSINFO\r"), "^SYSINFO");
    EXPECT_EQ(AtCommandName("ATD123;\r"), "");
    EXPECT_EQ(AtCommandName("AT\r"), "");
}

class AtEngine : public testing::Test {
protected:
    EngineHarness h;
    UrcRecorder urc;

    void SetUp() override { ME_SetUrcCallback(h.me(), UrcRecorder::Callback); }

    // Runs a command on its own thread, feeds reply once it was written.
    int Run(const char* cmd, const char* prefix, ReplyParser parser, std::string_view reply, ATResult& r,
            int timeoutMs = kLong) {
        const size_t index = h.Writes().size();
        auto f = h.Start([&] { return AtExecute(h.me(), &r, Proc(parser), cmd, prefix, timeoutMs); });
        EXPECT_EQ(h.WaitWrite(index), cmd);
        h.Feed(reply);
        return f.get();
    }
};

TEST_F(AtEngine, SuccessParsesInformationLinesOfThePrefix) {
    ATResult r;
    EXPECT_EQ(Run("AT+CREG?\r", "+CREG", ParseCregReply, "\r\n+CREG: 2,1\r\n\r\n+OTHER: 5\r\n\r\nOK\r\n", r), 0);
    EXPECT_EQ(RenderResult(r), R"("+CREG" 2 1)");
    EXPECT_EQ(r.status, 0);
}

TEST_F(AtEngine, FinalResultsGiveTheirCodes) {
    struct Case {
        const char* reply;
        int code;
    };
    const Case cases[] = {
        {"\r\nOK\r\n", 0},
        {"\r\nERROR\r\n", 100},
        {"\r\n+CME ERROR: 10\r\n", 10},
        {"\r\n+CMS ERROR: 321\r\n", 321},
        {"\r\n+CME ERROR:\r\n", 100},
        {"\r\nCONNECT\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ATResult r;
        EXPECT_EQ(Run("AT\r", nullptr, nullptr, c.reply, r), c.code);
        EXPECT_EQ(r.status, c.code);
    }
}

TEST_F(AtEngine, CommandTraceMasksSecrets) {
    twl::TraceCapture trace;
    ATResult r;
    EXPECT_EQ(Run("AT+CPIN=\"4711\"\r", nullptr, nullptr, "\r\nOK\r\n", r, 3000), 0);
    EXPECT_NE(trace.text().find("To set timer: <AT>AT+CPIN=\"****\"\r, timeout = 3000\n"), std::string::npos)
        << trace.text();
    EXPECT_EQ(trace.text().find("4711"), std::string::npos);
}

TEST_F(AtEngine, CommandWithoutResultObjectStillEnds) {
    for (int i = 0; i < 3; ++i) {
        auto f = h.Start([&] { return AtExecute(h.me(), nullptr, Proc(ParseRawLineReply), "AT+CGSN\r", nullptr, kLong); });
        h.WaitWrite(static_cast<size_t>(i));
        h.Feed("\r\n123\r\n\r\n+CME ERROR: 4\r\n");
        EXPECT_EQ(f.get(), 4);
    }
    EXPECT_EQ(h.me()->scratch.lines.size(), 1u);  // cleared per command, not accumulated
}

TEST_F(AtEngine, EmptyPrefixPassesEveryInformationLine) {
    ATResult r;
    EXPECT_EQ(Run("AT+CGSN\r", nullptr, ParseRawLineReply, "\r\n356938035643809\r\n\r\nOK\r\n", r), 0);
    EXPECT_EQ(RenderResult(r), R"("356938035643809")");
}

TEST_F(AtEngine, ReplyBeforeWriteReturnsCompletesAfterWrite) {
    // The modem answers inside the write call: the outcome is known first,
    // the command ends only once the write has returned.
    h.onWrite = [this](const std::string&) { h.Feed("\r\nOK\r\n"); };
    ATResult r;
    EXPECT_EQ(AtExecute(h.me(), &r, Proc(), "AT\r", nullptr, kLong), 0);
}

TEST_F(AtEngine, FailedWriteGives100) {
    h.failWrites = true;
    ATResult r;
    EXPECT_EQ(AtExecute(h.me(), &r, Proc(), "AT\r", nullptr, kLong), 100);
    h.failWrites = false;
    EXPECT_EQ(Run("AT\r", nullptr, nullptr, "\r\nOK\r\n", r), 0);
}

TEST_F(AtEngine, TimeOutThenLateReplyIsDiscardedButReportsArrive) {
    ATResult r;
    EXPECT_EQ(AtExecute(h.me(), &r, Proc(ParseCpbrReply), "AT+CPBR=1\r", "+CPBR", 20), RESULT_TIMEOUT);
    EXPECT_EQ(r.status, RESULT_TIMEOUT);
    h.Feed("\r\n+CPBR: 1,\"123\",129,\"A\"\r\n\r\nOK\r\n");  // the late reply: no command takes it
    EXPECT_TRUE(urc.Reports().empty());
    h.Feed("\r\n+CMTI: \"SM\",4\r\n\r\nRING\r\n");  // reports between the time-out and the next command
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{R"("+CMTI" "SM" 4 -1)", R"("RING")"}));
    EXPECT_EQ(RenderResult(r), "");
    ATResult next;
    EXPECT_EQ(Run("AT+CREG?\r", "+CREG", ParseCregReply, "\r\n+CREG: 0,5\r\n\r\nERROR\r\n", next), 100);
    EXPECT_EQ(RenderResult(next), R"("+CREG" 0 5)");
}

TEST_F(AtEngine, LineCutByTimeOutDoesNotJoinNextReply) {
    ATResult r;
    auto f = h.Start([&] { return AtExecute(h.me(), &r, Proc(ParseCpbrReply), "AT+CPBR=1\r", "+CPBR", 20); });
    h.WaitWrite(0);
    h.Feed("\r\n+CPBR: 1,\"123");  // the rest never comes
    EXPECT_EQ(f.get(), RESULT_TIMEOUT);
    ATResult next;
    auto g = h.Start([&] { return AtExecute(h.me(), &next, Proc(ParseCpbrReply), "AT+CPBR=2\r", "+CPBR", kLong); });
    EXPECT_EQ(h.WaitWrite(1), kProbe);  // its final result is still owed
    h.Feed(kProbeAnswer);
    EXPECT_EQ(h.WaitWrite(2), "AT+CPBR=2\r");
    h.Feed("\r\nOK\r\n");
    EXPECT_EQ(g.get(), 0);
    EXPECT_TRUE(next.lines.empty());
}

// A modem answers in order: the final result of a command abandoned by its
// time-out may come after the next command was written, and must
// never be taken for that command's answer (a phonebook read would read as an
// empty location). While it is owed, a probe goes before the next command and
// everything up to the probe's own answer is dropped.
TEST(AtEngineInStep, LateFinalResultOfAnAbandonedCommandIsNeverTheNextCommands) {
    struct Case {
        const char* name;
        bool cancel;             // else the time-out
        const char* idle;        // arrives before the next command is issued
        const char* afterProbe;  // arrives after the probe was written, before its answer
        bool probe;
        // Arrives after the probe's answer (a modem that answers out of
        // order); nothing else goes out before it.
        const char* afterAnswer = "";
    };
    const Case cases[] = {
        {"time-out, late OK", false, "", "\r\nOK\r\n", true},
        {"time-out, late lines and error", false, "", "\r\n+CPBW: 3\r\n\r\n+CME ERROR: 20\r\n", true},
        // The probe waits for it until its own deadline, then the read goes out.
        {"time-out, the modem swallowed it", false, "", "", true},
        {"time-out, late OK after the probe's answer", false, "", "", true, "\r\nOK\r\n"},
        {"time-out, late lines and error after the probe's answer", false, "", "", true,
         "\r\n+CPBR: 3,\"5550199\",129,\"Late\"\r\n\r\n+CME ERROR: 20\r\n"},
        {"time-out, late OK before the next command", false, "\r\nOK\r\n", "", false},
        {"time-out, late error before the next command", false, "\r\n+CME ERROR: 20\r\n", "", false},
        // A cancel ends the session's work: the power-off or a new port follows.
        {"cancel", true, "", "", false},
    };
    const char* const kWrite = "AT+CPBW=3,\"5550101\",129,\"Anna\"\r";
    const char* const kRead = "AT+CPBR=3\r";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness e;
        ATResult w;
        auto f = e.Start([&] { return AtExecute(e.me(), &w, Proc(), kWrite, nullptr, c.cancel ? kLong : 20); });
        EXPECT_EQ(e.WaitWrite(0), kWrite);
        if (c.cancel) {
            ASSERT_TRUE(WaitFor([&] {
                return ME_Cancel(e.me()) && f.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
            }));
        }
        EXPECT_EQ(f.get(), c.cancel ? RESULT_CANCELLED : RESULT_TIMEOUT);
        e.Feed(c.idle);

        ATResult r;
        auto g = e.Start([&] { return AtExecute(e.me(), &r, Proc(ParseCpbrReply), kRead, "+CPBR", kLong); });
        size_t at = 1;
        if (c.probe) {
            twl::TraceCapture trace;
            EXPECT_EQ(e.WaitWrite(at++), kProbe);
            e.Feed(c.afterProbe);
            e.Feed(kProbeAnswer);
            if (*c.afterAnswer) {
                ASSERT_TRUE(WaitFor([&] {
                    return e.Writes().size() > at || trace.text().find(kAwaitingLateAnswer) != std::string::npos;
                }));
                e.Feed(c.afterAnswer);
            }
        }
        EXPECT_EQ(e.WaitWrite(at++), kRead);
        e.Feed("\r\n+CPBR: 3,\"5550101\",129,\"Anna\"\r\n\r\nOK\r\n");
        EXPECT_EQ(g.get(), RESULT_OK);
        EXPECT_EQ(RenderResult(r), R"("+CPBR" 3 "5550101" 129 "Anna")");
        // In step again: the command after it goes out alone.
        ATResult next;
        auto k = e.Start([&] { return AtExecute(e.me(), &next, Proc(), "AT\r", nullptr, kLong); });
        EXPECT_EQ(e.WaitWrite(at), "AT\r");
        e.Feed("\r\nOK\r\n");
        EXPECT_EQ(k.get(), RESULT_OK);
    }
}

// A probe that gets no answer leaves the caller's command unsent (it ends
// by the time-out); the late answers of the abandoned command and of that
// probe, whenever they come, reach no later command.
TEST(AtEngineInStep, UnansweredProbeKeepsTheCommandUnsentAndItsLateAnswerIsDropped) {
    EngineHarness e;
    ATResult r;
    EXPECT_EQ(AtExecute(e.me(), &r, Proc(), "AT+CPBW=3\r", nullptr, 20), RESULT_TIMEOUT);
    EXPECT_EQ(AtExecute(e.me(), &r, Proc(), "AT+CPBR=3\r", "+CPBR", 20), RESULT_TIMEOUT);
    EXPECT_EQ(e.Writes(), (std::vector<std::string>{"AT+CPBW=3\r", kProbe}));

    auto g = e.Start([&] { return AtExecute(e.me(), &r, Proc(ParseCpbrReply), "AT+CPBR=3\r", "+CPBR", kLong); });
    EXPECT_EQ(e.WaitWrite(2), kProbe);
    e.Feed(std::string("\r\nOK\r\n") + kProbeAnswer);  // the write's, then the first probe's
    EXPECT_EQ(e.WaitWrite(3), "AT+CPBR=3\r");
    e.Feed(kProbeAnswer);  // the second probe's answer comes after the read was written
    e.Feed("\r\n+CPBR: 3,\"5550101\",129,\"Anna\"\r\n\r\nOK\r\n");
    EXPECT_EQ(g.get(), RESULT_OK);
    EXPECT_EQ(RenderResult(r), R"("+CPBR" 3 "5550101" 129 "Anna")");

    // A probe's answer that comes while nothing is pending is dropped too.
    EXPECT_EQ(AtExecute(e.me(), &r, Proc(), "AT+CPBW=4\r", nullptr, 20), RESULT_TIMEOUT);
    EXPECT_EQ(AtExecute(e.me(), &r, Proc(), "AT+CPBR=4\r", "+CPBR", 20), RESULT_TIMEOUT);
    e.Feed(std::string("\r\nOK\r\n") + kProbeAnswer);
    auto k = e.Start([&] { return AtExecute(e.me(), &r, Proc(), "AT+CREG?\r", "+CREG", kLong); });
    EXPECT_EQ(e.WaitWrite(6), "AT+CREG?\r");
    e.Feed("\r\nERROR\r\n");
    EXPECT_EQ(k.get(), RESULT_ERROR);
}

// A modem that answers the probe with a plain ERROR is not stuck: the probe
// times out once, and the command after it goes out without a probe.
TEST(AtEngineInStep, ModemWithoutTheProbeCommandRecoversAfterOneTimeOut) {
    EngineHarness e;
    e.onWrite = [&e](const std::string& cmd) {
        if (cmd == kProbe)
            e.FeedAsync("\r\nERROR\r\n");
    };
    ATResult r;
    EXPECT_EQ(AtExecute(e.me(), &r, Proc(), "AT+CPBW=3\r", nullptr, 20), RESULT_TIMEOUT);
    EXPECT_EQ(AtExecute(e.me(), &r, Proc(), "AT+CPBR=3\r", "+CPBR", 50), RESULT_TIMEOUT);
    e.Drain();
    e.onWrite = nullptr;
    auto k = e.Start([&] { return AtExecute(e.me(), &r, Proc(), "AT\r", nullptr, kLong); });
    EXPECT_EQ(e.WaitWrite(2), "AT\r");
    e.Feed("\r\nOK\r\n");
    EXPECT_EQ(k.get(), RESULT_OK);
}

TEST_F(AtEngine, CancelEndsPendingCommand) {
    EXPECT_TRUE(ME_Cancel(h.me()));  // nothing pending: nothing changes
    ATResult r;
    auto f = h.Start([&] { return AtExecute(h.me(), &r, Proc(), "AT+COPS=?\r", "+COPS", kLong); });
    h.WaitWrite(0);
    EXPECT_TRUE(ME_Cancel(h.me()));
    EXPECT_EQ(f.get(), RESULT_CANCELLED);
    h.Feed("\r\nOK\r\n");  // the late final result: no command takes it
    ATResult next;
    EXPECT_EQ(Run("AT+COPS?\r", "+COPS", ParseCopsReply, "\r\n+COPS: 0\r\n\r\nERROR\r\n", next), 100);
    EXPECT_FALSE(ME_Cancel(nullptr));
}

// A dial or answer ends at once with BUSY, NO CARRIER, NO ANSWER or NO
// DIALTONE, each its own code; any other command leaves them alone, and NO
// CARRIER is a report then.
TEST_F(AtEngine, CallFinalResultsEndDialsOnly) {
    const struct {
        const char* cmd;
        const char* reply;
        int code;
    } cases[] = {
        {"ATD5551234;\r", "\r\nBUSY\r\n", RESULT_BUSY},
        {"ATD5551234;\r", "\r\nNO CARRIER\r\n", RESULT_NO_CARRIER},
        {"atd*99#\r", "\r\nNO CARRIER\r\n", RESULT_NO_CARRIER},
        {"ATD5551234;\r", "\r\nNO ANSWER\r\n", RESULT_NO_ANSWER},
        {"ATD5551234;\r", "\r\nNO DIALTONE\r\n", RESULT_NO_DIALTONE},
        {"ATA\r", "\r\nNO CARRIER\r\n", RESULT_NO_CARRIER},
        {"ATD5551234;\r", "\r\nOK\r\n", RESULT_OK},
        {"ATH\r", "\r\nNO CARRIER\r\n\r\nBUSY\r\n\r\nOK\r\n", RESULT_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        ATResult r;
        EXPECT_EQ(Run(c.cmd, nullptr, nullptr, c.reply, r), c.code);
    }
    EXPECT_EQ(urc.Reports(), std::vector<std::string>{R"("NO CARRIER")"}) << "only the one during ATH";
}

// A reply without a prefix (AT+CGSN, AT+CIMI) never takes a line that carries
// a prefix of its own, unless that is the command's own.
TEST_F(AtEngine, BareValueSkipsLinesWithAnotherPrefix) {
    const struct {
        const char* cmd;
        const char* reply;
        const char* value;
    } cases[] = {
        {"AT+CGSN\r", "\r\n+CRING: VOICE\r\n\r\n352099001761481\r\n\r\nOK\r\n", R"("352099001761481")"},
        {"AT+CIMI\r", "\r\n^RSSI: 12\r\n\r\n001010123456789\r\n\r\nOK\r\n", R"("001010123456789")"},
        {"AT+CGSN\r", "\r\n+CGSN: 352099001761481\r\n\r\nOK\r\n", R"("+CGSN: 352099001761481")"},
        {"AT+CGMR\r", "\r\n+CME: x\r\n\r\nV1 + 2: final\r\n\r\nOK\r\n", R"("V1 + 2: final")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        ATResult r;
        const size_t index = h.Writes().size();
        auto f = h.Start([&] { return AtExecuteBare(h.me(), &r, Proc(ParseRawLineReply), c.cmd, kLong); });
        EXPECT_EQ(h.WaitWrite(index), c.cmd);
        h.Feed(c.reply);
        EXPECT_EQ(f.get(), 0);
        EXPECT_EQ(RenderResult(r), c.value);
    }
    // A command with an empty prefix that is not a bare value passes every line.
    ATResult r;
    EXPECT_EQ(Run("AT+ECUSD=1,1,\"*#43#\"\r", nullptr, ParseRawLineReply, "\r\n+CCWA: 1,1\r\n\r\nOK\r\n", r), 0);
    EXPECT_EQ(RenderResult(r), R"("+CCWA: 1,1")");
}

// The timer thread wakes once per command at most: an earlier deadline wakes
// it, a later one waits for the wake-up that is due anyway.
TEST_F(AtEngine, OneTimerWakeUpPerCommandAtMost) {
    ATResult r;
    ASSERT_EQ(Run("AT\r", nullptr, nullptr, "\r\nOK\r\n", r), 0);  // the thread now sleeps towards kLong
    const uint64_t before = h.me()->timer->Wakeups();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Run("AT\r", nullptr, nullptr, "\r\nOK\r\n", r), 0);
    // The warm-up's own wake-up may still be counted after `before` was
    // read on a loaded machine; a wake-up per command would give 50.
    EXPECT_LE(h.me()->timer->Wakeups() - before, 2u);
    // A shorter time-out than the one slept towards still fires in time.
    EXPECT_EQ(AtExecute(h.me(), &r, Proc(), "AT\r", nullptr, 20), RESULT_TIMEOUT);
}

TEST_F(AtEngine, BusyEngineRefusesSecondCommandWithoutWriting) {
    ATResult r;
    auto f = h.Start([&] { return AtExecute(h.me(), &r, Proc(), "AT\r", nullptr, kLong); });
    h.WaitWrite(0);
    ATResult other;
    EXPECT_EQ(AtExecute(h.me(), &other, Proc(), "ATH\r", nullptr, kLong), 100);
    EXPECT_FALSE(ME_DeInit(h.me()));  // a pending command keeps the engine
    h.Feed("\r\nOK\r\n");
    EXPECT_EQ(f.get(), 0);
    EXPECT_EQ(h.Writes().size(), 1u);
}

TEST_F(AtEngine, NullEngineAndOverlongLineGive100) {
    ATResult r;
    EXPECT_EQ(AtExecute(nullptr, &r, Proc(), "AT\r", nullptr, kLong), 100);
    EXPECT_EQ(AtCmdAt(nullptr, &r), 100);
    const std::string tooLong = "AT+CPBW=" + std::string(300, '1') + "\r";
    EXPECT_EQ(AtCmdRun(h.me(), tooLong.c_str(), nullptr, kLong, Proc(), &r), 100);
    EXPECT_TRUE(h.Writes().empty());
    EXPECT_EQ(ME_Init(nullptr, 0), nullptr);
    EXPECT_FALSE(ME_DeInit(nullptr));
}

TEST_F(AtEngine, ReportsBetweenReplyLinesGoToCallback) {
    ATResult r;
    EXPECT_EQ(Run("AT+CLCC\r", "+CLCC", ParseClccReply,
                  "\r\n+CLCC: 1,0,0,0,0\r\n\r\nRING\r\n\r\n+CLCC: 2,1,4,0,0\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n", r),
              0);
    EXPECT_EQ(RenderResult(r), R"("+CLCC" 1 0 0 0 0 | "+CLCC" 2 1 4 0 0)");
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{R"("RING")", R"("+CMTI" "SM" 3 -1)"}));
}

TEST_F(AtEngine, ReportTakenByHandlerNeverReachesQuery) {
    // A +CREG report with one number is a report in mode 0, even while the
    // query runs; the query's own two-number reply is declined by the table.
    ATResult r;
    EXPECT_EQ(Run("AT+CREG?\r", "+CREG", ParseCregReply, "\r\n+CREG: 5\r\n\r\n+CREG: 2,1\r\n\r\nOK\r\n", r), 0);
    EXPECT_EQ(RenderResult(r), R"("+CREG" 2 1)");
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{R"("+CREG" 5)"}));
}

TEST_F(AtEngine, EindLinesAreTheQueryReplyOnlyWhileItWaits) {
    ATResult r;
    EXPECT_EQ(Run("AT+EIND\r", "+EIND", ParseIntReply, "\r\n+EIND: 3\r\n\r\nOK\r\n", r), 0);
    EXPECT_EQ(RenderResult(r), R"("+EIND" 3)");
    EXPECT_TRUE(urc.Reports().empty());
    // The query has ended, no command since: a SIM's ready report is a report.
    h.Feed("\r\n+EIND: 1\r\n");
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{R"("+EIND" 1)"}));
}

TEST_F(AtEngine, ReportModeIsReadPerLine) {
    h.me()->reportMode = 2;
    h.Feed("\r\n+CREG: 1\r\n");
    EXPECT_TRUE(urc.Reports().empty());
    h.me()->reportMode = 0;
    h.Feed("\r\n+CREG: 1\r\n");
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{R"("+CREG" 1)"}));
}

TEST_F(AtEngine, StaleTimeOutNeverEndsTheNextCommand) {
    // A time-out that fired for a command which then ended by its final
    // result arrives late: the command now pending must not be touched.
    ATResult r;
    EXPECT_EQ(Run("AT\r", nullptr, nullptr, "\r\nOK\r\n", r), 0);
    const uint64_t first = h.me()->commandSeq;
    ATResult next;
    auto f = h.Start([&] { return AtExecute(h.me(), &next, Proc(), "ATA\r", nullptr, kLong); });
    h.WaitWrite(1);
    TimeOutProc(h.me(), first);
    h.Feed("\r\nOK\r\n");
    EXPECT_EQ(f.get(), 0);
    // And the command after it still gets its own time-out.
    EXPECT_EQ(AtExecute(h.me(), &r, Proc(), "ATH\r", nullptr, 20), RESULT_TIMEOUT);
}

TEST_F(AtEngine, LateFinalResultWhileATimedOutCommandIsStillWrittenOwesNoProbe) {
    // The time-out fires while the write is still under way, and the final
    // result comes before the write returns: that result settles what the
    // command owed, so the next command goes out without a probe first.
    h.onWrite = [this](const std::string& cmd) {
        if (cmd != "AT+SLOW\r")
            return;
        TimeOutProc(h.me(), h.me()->commandSeq);
        h.Feed("\r\nOK\r\n");
    };
    ATResult slow;
    EXPECT_EQ(AtExecute(h.me(), &slow, Proc(), "AT+SLOW\r", nullptr, kLong), RESULT_TIMEOUT);
    h.onWrite = nullptr;
    ATResult r;
    EXPECT_EQ(Run("AT+CREG?\r", "+CREG", ParseCregReply, "\r\n+CREG: 2,1\r\n\r\nOK\r\n", r), 0);
    EXPECT_EQ(RenderResult(r), R"("+CREG" 2 1)");
    EXPECT_EQ(h.Writes(), (std::vector<std::string>{"AT+SLOW\r", "AT+CREG?\r"}));
}

TEST_F(AtEngine, TimeOutRacingFinalResultKeepsLaterCommandsSound) {
    // Replies arrive right at the time-out many times over; whichever wins,
    // each following command must end by its own reply or its own time-out.
    h.onWrite = [this](const std::string& cmd) {
        if (cmd == "AT+RACE\r")
            h.FeedAsync("\r\nOK\r\n");
        else if (cmd == kProbe)
            h.FeedAsync(kProbeAnswer);
    };
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        ATResult race;
        const int code = AtExecute(h.me(), &race, Proc(), "AT+RACE\r", nullptr, i % 3);
        EXPECT_TRUE(code == 0 || code == RESULT_TIMEOUT) << code;
        if (i % 2 == 0)
            h.Drain();  // else a late reply may land while the next command runs
    }
    h.onWrite = nullptr;
    h.Drain();
    ATResult r;
    EXPECT_EQ(Run("AT+CREG?\r", "+CREG", ParseCregReply, "\r\n+CREG: 2,1\r\n\r\nOK\r\n", r), 0);
    EXPECT_EQ(RenderResult(r), R"("+CREG" 2 1)");
    EXPECT_EQ(AtExecute(h.me(), &r, Proc(), "ATH\r", nullptr, 20), RESULT_TIMEOUT);
}

}  // namespace
