// The AT engine and the Connection against the modem simulator over its ptys:
// real port I/O, the simulator's own answers, and scripted faults (withheld,
// delayed, split and refused answers, reports inside replies, hang-up).

#include "modem/link/at_senders.h"
#include "modem/link/connection.h"
#include "platform/trace.h"
#include "tools/modemsim/simulator.h"

#include "at_test_util.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using modemsim::Port;

// An SMS-SUBMIT with its (empty) service centre field; 23 octets of TPDU.
const char kSubmitPdu[] = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
constexpr int kSubmitTpdu = 23;
// An SMS-DELIVER with a service centre address.
const char kDeliverPdu[] = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";

// Runs commands of its own on the session, as the command families do.
class SimConnection : public Connection {
public:
    using Connection::Engine;

    int Run(const std::string& cmd, const char* prefix, ReplyParser parser, int timeoutMs, ATResult* result) {
        auto me = Engine();
        const std::string line = cmd + "\r";
        return AtExecute(me.get(), result, LineProc{AtLineProc, parser}, line.c_str(), prefix, timeoutMs);
    }
    int Run(const std::string& cmd, int timeoutMs = kAtDefaultTimeoutMs) {
        ATResult r;
        return Run(cmd, nullptr, nullptr, timeoutMs, &r);
    }
    std::future<int> RunAsync(std::string cmd, const char* prefix, ReplyParser parser, int timeoutMs,
                              ATResult* result) {
        return std::async(std::launch::async, [=, this] { return Run(cmd, prefix, parser, timeoutMs, result); });
    }
};

// Records the thread each event of the pending command is handled on.
std::mutex g_procMutex;
std::vector<std::thread::id> g_procThreads;

void RecordingLineProc(MeDrv* me, ReplyParser parser) {
    {
        std::lock_guard<std::mutex> lock(g_procMutex);
        g_procThreads.push_back(std::this_thread::get_id());
    }
    AtLineProc(me, parser);
}

class EngineSim : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        conn.SetOpenRetry(20, 10);
        ASSERT_TRUE(conn.Conn_Init(sim.controlPortPath().c_str(), UrcRecorder::Callback, 0));
    }
    void TearDown() override {
        conn.Conn_DeInit();
        conn.CloseVoicePort();
        sim.stop();
    }

    // Waits until the control port has delivered a chunk holding text (seen
    // in the port's data trace after the mark), and then until a later chunk
    // has come through too: the read thread handles chunks in order, so the
    // first one has then been fully handed to the engine.
    bool WaitDelivered(const std::string& text, size_t mark) {
        if (!WaitFor([&] { return trace.text().find(text, mark) != std::string::npos; }))
            return false;
        const size_t after = trace.text().size();
        sim.inject("+CIEV: 9,9");
        return WaitFor([&] { return trace.text().find("+CIEV: 9,9", after) != std::string::npos; });
    }

    void FillPhonebook(int count) {
        sim.withState([count](modemsim::ModemState& st) {
            auto& pb = st.phonebooks["SM"];
            for (int i = 1; i <= count; ++i)
                pb.entries[i] = modemsim::PbEntry{"+4670" + std::to_string(1000 + i), 145,
                                                  u"Name " + std::u16string(1, char16_t(u'A' + i)), {}};
            return 0;
        });
    }

    // The IMEI line proves that a command got its own reply.
    void ExpectOwnReply() {
        ATResult r;
        EXPECT_EQ(conn.Run("AT+CGSN", nullptr, ParseRawLineReply, 2000, &r), RESULT_OK);
        EXPECT_EQ(RenderResult(r), R"("352099001761481")");
    }

    twl::TraceCapture trace;
    modemsim::Simulator sim;
    UrcRecorder urc;
    SimConnection conn;
};

TEST_F(EngineSim, InitOnPtyPathAndOnComNameUnderDevRoot) {
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)"}));
    EXPECT_EQ(sim.commandLog(), (std::vector<std::string>{"AT"}));
    EXPECT_EQ(conn.Query(), RESULT_OK);

    const char* old = std::getenv("TWL_DEV_ROOT");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
    const bool opened = conn.Conn_Init("\\\\.\\COM2", UrcRecorder::Callback, 1);
    if (saved) {
        setenv("TWL_DEV_ROOT", saved->c_str(), 1);
    } else {
        unsetenv("TWL_DEV_ROOT");
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)", "(null)"}));
    EXPECT_EQ(conn.GetMeDrv()->reportMode, 1);
    EXPECT_EQ(conn.Query(), RESULT_OK);
    EXPECT_EQ(sim.commandLog(), (std::vector<std::string>{"AT", "AT", "AT", "AT"}));
}

TEST_F(EngineSim, InitFailsWhenTheModemRefusesAt) {
    conn.Conn_DeInit();
    sim.replyError("AT", "ERROR", 1);
    EXPECT_FALSE(conn.Conn_Init(sim.controlPortPath().c_str(), UrcRecorder::Callback, 0));
    EXPECT_EQ(conn.GetMeDrv(), nullptr);
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)"}));  // only the first opening's
}

TEST_F(EngineSim, PhonebookReadIsParsedLineByLine) {
    FillPhonebook(3);
    ATResult r;
    EXPECT_EQ(conn.Run("AT+CPBR=1,250", "+CPBR", ParseCpbrReply, 3000, &r), RESULT_OK);
    EXPECT_EQ(RenderResult(r), R"("+CPBR" 1 "+46701001" 145 "Name B" | )"
                               R"("+CPBR" 2 "+46701002" 145 "Name C" | )"
                               R"("+CPBR" 3 "+46701003" 145 "Name D")");
    EXPECT_EQ(r.status, RESULT_OK);
}

// The caller that waits reads its reply itself, so the reply needs no
// hand-off from the read thread: every line of it, over several chunks, is
// handled on the caller's thread. Between commands the read thread reads.
TEST_F(EngineSim, TheWaitingCallerReadsItsOwnReply) {
    FillPhonebook(20);  // more than one chunk
    g_procThreads.clear();
    for (int round = 0; round < 3; ++round) {
        ATResult r;
        auto me = conn.Engine();
        EXPECT_EQ(AtExecute(me.get(), &r, LineProc{RecordingLineProc, ParseCpbrReply}, "AT+CPBR=1,20\r", "+CPBR", 3000),
                  RESULT_OK);
        EXPECT_EQ(r.lines.size(), 20u);
        sim.inject("+CREG: 5");
        ASSERT_TRUE(WaitFor([&] { return urc.Reports().size() == static_cast<size_t>(round) + 2; }));
    }
    std::lock_guard<std::mutex> lock(g_procMutex);
    EXPECT_EQ(g_procThreads.size(), 3u * 21u);  // 20 entries and the OK, each round
    EXPECT_EQ(std::count(g_procThreads.begin(), g_procThreads.end(), std::this_thread::get_id()),
              static_cast<std::ptrdiff_t>(g_procThreads.size()));
}

// The caller that reads its reply also watches its command's time-out, in
// the same wait: the timer thread has no part in such a command. Each
// command's deadline comes before the last one's, so a timer thread that
// watched them would be woken for them; a withheld reply still ends in a
// time-out, and the next command gets its own reply.
TEST_F(EngineSim, TheWaitingCallerTimesItsOwnCommand) {
    {
        auto me = conn.Engine();
        ATResult r;
        ASSERT_EQ(AtExecute(me.get(), &r, LineProc{AtLineProc, nullptr}, "AT\r", nullptr, 60000), RESULT_OK);
        const uint64_t before = me->timer->Wakeups();
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(AtExecute(me.get(), &r, LineProc{AtLineProc, nullptr}, "AT\r", nullptr, 50000 - 1000 * i),
                      RESULT_OK);
        sim.withholdNext("AT+CGMR");
        const size_t mark = trace.text().size();
        EXPECT_EQ(AtExecute(me.get(), &r, LineProc{AtLineProc, ParseTextReply}, "AT+CGMR\r", "+CGMR", 50),
                  RESULT_TIMEOUT);
        EXPECT_NE(trace.text().find("[error] time out", mark), std::string::npos);
        EXPECT_EQ(me->timer->Wakeups(), before);
    }
    ExpectOwnReply();
}

TEST_F(EngineSim, FinalResultCodes) {
    ASSERT_EQ(conn.Run("AT+CMEE=1"), RESULT_OK);
    sim.replyError("AT+XCME", "+CME ERROR: 10");
    sim.replyError("AT+XCMS", "+CMS ERROR: 500");
    sim.replyError("AT+XNONUM", "+CME ERROR:");
    sim.replyError("AT+XPLAIN", "ERROR");
    sim.setReply("AT+XOKMORE", {"OK but more"});
    sim.setReply("AT+XCONNECT", {"CONNECT 150000000"});
    struct Case {
        const char* command;
        int code;
    };
    const Case cases[] = {
        {"AT+CPBR=0", 21},       // the simulator's own: invalid index
        {"AT+CPBS=\"XX\"", 4},   // operation not supported
        {"AT+CMGR=999", 321},    // invalid memory index
        {"AT+XCME", 10},
        {"AT+XCMS", 500},
        {"AT+XNONUM", RESULT_ERROR},
        {"AT+XPLAIN", RESULT_ERROR},
        {"AT+XOKMORE", RESULT_OK},
        {"AT+XCONNECT", RESULT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ATResult r;
        EXPECT_EQ(conn.Run(c.command, "+NONE", nullptr, 3000, &r), c.code);
        EXPECT_EQ(r.status, c.code);
    }
}

TEST_F(EngineSim, TimeOutDropsTheLateReplyAndTheNextCommandGetsItsOwn) {
    modemsim::Rule late;
    late.match = "AT+CGMR";
    late.replace = "\r\n+CGMR: LATE_FIRMWARE\r\n\r\nOK\r\n";
    late.delayMs = 300;
    sim.addRule(late);
    const size_t mark = trace.text().size();
    ATResult r;
    EXPECT_EQ(conn.Run("AT+CGMR", "+CGMR", ParseTextReply, 100, &r), RESULT_TIMEOUT);
    EXPECT_EQ(r.lines.size(), 0u);
    EXPECT_NE(trace.text().find("[error] time out", mark), std::string::npos);
    ASSERT_TRUE(WaitDelivered("LATE_FIRMWARE", mark));
    ExpectOwnReply();
}

TEST_F(EngineSim, CommandAnsweredAfterItsTimeOutBySomeoneElseStaysInStep) {
    // The late answer is still on its way when the next command has already
    // been answered: each command keeps its own reply.
    modemsim::Rule late;
    late.match = "AT+CGMR";
    late.replace = "\r\n+CGMR: LATE_FIRMWARE\r\n\r\nOK\r\n";
    late.delayMs = 600;
    sim.addRule(late);
    const size_t mark = trace.text().size();
    EXPECT_EQ(conn.Run("AT+CGMR", 100), RESULT_TIMEOUT);
    ExpectOwnReply();
    ASSERT_TRUE(WaitDelivered("LATE_FIRMWARE", mark));  // arrives while idle: dropped
    ExpectOwnReply();
}

// A phonebook write whose OK comes after its time-out, on a modem that
// answers in order: the next command line is answered only after that OK.
// The read that follows still gets its own entry, not the write's OK (which
// would read as an empty location), and the command after it its own reply.
TEST_F(EngineSim, LateOkOfATimedOutWriteIsNotTheNextReadsAnswer) {
    ASSERT_EQ(conn.Run("AT+CPBS=\"SM\""), RESULT_OK);
    sim.delayNext("AT+CPBW", 400);
    EXPECT_EQ(conn.Run("AT+CPBW=3,\"5550101\",129,\"Anna\"", 100), RESULT_TIMEOUT);
    sim.delayNext("AT", 800);  // whatever line comes next is answered after the write's OK
    ATResult r;
    EXPECT_EQ(conn.Run("AT+CPBR=3", "+CPBR", ParseCpbrReply, 5000, &r), RESULT_OK);
    EXPECT_EQ(RenderResult(r), R"("+CPBR" 3 "5550101" 129 "Anna")");
    ExpectOwnReply();
}

// A phonebook write answered only after its time-out, by a modem that
// answers in order: what is sent meanwhile is answered after that late
// answer. The read after the write goes out once the late final result
// (OK, or an error) has come, and ends by its own answer with its entry; a
// report meanwhile is delivered, and the command after the read gets its own
// reply.
TEST_F(EngineSim, LateFinalResultOfATimedOutWriteNeverEndsTheReadAfterIt) {
    const struct {
        const char* name;
        const char* late;  // the write's answer instead of the modem's own (the write is then not made)
        bool echo;
    } cases[] = {
        {"late OK", nullptr, true},
        {"late error", "\r\n+CME ERROR: 20\r\n", true},
        {"late OK, no echo", nullptr, false},
    };
    sim.withState([](modemsim::ModemState& st) {
        st.phonebooks["SM"].entries[3] = modemsim::PbEntry{"5550103", 129, u"Bert", {}};
        return 0;
    });
    ASSERT_EQ(conn.Run("AT+CPBS=\"SM\""), RESULT_OK);
    const std::string write = "AT+CPBW=4,\"5550104\",129,\"Anna\"";
    const std::string probe(kProbe, sizeof kProbe - 2);  // as the modem logs it, without its CR
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(conn.Run(c.echo ? "ATE1" : "ATE0"), RESULT_OK);
        modemsim::Rule hold;
        hold.match = "AT+CPBW";
        hold.withhold = true;
        hold.inOrder = true;
        if (c.late)
            hold.replace = c.late;
        sim.addRule(hold);
        const size_t from = sim.commandCount();
        EXPECT_EQ(conn.Run(write, 100), RESULT_TIMEOUT);
        ATResult r;
        auto read = conn.RunAsync("AT+CPBR=3", "+CPBR", ParseCpbrReply, 10000, &r);
        // Whatever the engine sends now waits behind the write's answer.
        ASSERT_TRUE(WaitFor([&] { return sim.commandCount() > from + 1; }));
        sim.inject("+CMTI: \"SM\",4");
        EXPECT_EQ(sim.releaseWithheld(), 2u);
        ASSERT_EQ(read.get(), RESULT_OK);
        EXPECT_EQ(RenderResult(r), R"("+CPBR" 3 "5550103" 129 "Bert")");
        const auto log = sim.commandLog();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end()),
                  (std::vector<std::string>{write, probe, "AT+CPBR=3"}));
        EXPECT_EQ(sim.withState([](modemsim::ModemState& st) { return st.phonebooks["SM"].entries.count(4); }),
                  c.late ? 0u : 1u);
        EXPECT_TRUE(WaitFor([&] {
            const auto reports = urc.Reports();
            return std::count(reports.begin(), reports.end(), R"("+CMTI" "SM" 4 -1)") == 1;
        }));
        urc.Clear();
        ExpectOwnReply();
        sim.withState([](modemsim::ModemState& st) { return st.phonebooks["SM"].entries.erase(4); });
    }
}

TEST_F(EngineSim, CancelFromAnotherThreadEndsTheCommand) {
    sim.withholdNext("AT+COPS=?");
    const size_t from = sim.commandCount();
    const size_t mark = trace.text().size();
    ATResult r;
    auto f = conn.RunAsync("AT+COPS=?", "+COPS", ParseCopsListReply, 180000, &r);
    ASSERT_TRUE(sim.waitForCommand("AT+COPS=?", 5000, from));
    std::thread ui([&] { EXPECT_TRUE(conn.Cancel()); });
    ui.join();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), RESULT_CANCELLED);
    EXPECT_NE(trace.text().find("[error] cancel operation", mark), std::string::npos);
    EXPECT_EQ(sim.releaseWithheld(), 1u);
    ASSERT_TRUE(WaitDelivered("+COPS: (", mark));
    ExpectOwnReply();
    EXPECT_EQ(r.lines.size(), 0u);
}

TEST_F(EngineSim, BusyEngineRefusesASecondCommandWithoutWritingIt) {
    sim.withholdNext("AT+CGSN");
    const size_t from = sim.commandCount();
    ATResult first;
    auto f = conn.RunAsync("AT+CGSN", nullptr, ParseRawLineReply, 5000, &first);
    ASSERT_TRUE(sim.waitForCommand("AT+CGSN", 5000, from));
    ATResult second;
    EXPECT_EQ(conn.Run("AT+CGMR", "+CGMR", ParseTextReply, 5000, &second), RESULT_ERROR);
    EXPECT_EQ(sim.releaseWithheld(), 1u);
    EXPECT_EQ(f.get(), RESULT_OK);
    EXPECT_EQ(RenderResult(first), R"("352099001761481")");
    EXPECT_EQ(second.lines.size(), 0u);
    EXPECT_EQ(conn.Query(), RESULT_OK);
    const auto log = sim.commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end()),
              (std::vector<std::string>{"AT+CGSN", "AT"}));
}

TEST_F(EngineSim, ReportsInsideAReplyReachTheCallbackAndNotTheCommand) {
    FillPhonebook(2);
    modemsim::Rule rule;
    rule.match = "AT+CPBR";
    rule.reports = {{0, "+CMTI: \"SM\",3"}, {1, "RING"}, {2, "+CREG: 1"}};
    rule.splitAt = {20, 45};  // and the reply cut inside its lines
    rule.splitGapMs = 5;
    sim.addRule(rule);
    ATResult r;
    EXPECT_EQ(conn.Run("AT+CPBR=1,2", "+CPBR", ParseCpbrReply, 3000, &r), RESULT_OK);
    EXPECT_EQ(RenderResult(r), R"("+CPBR" 1 "+46701001" 145 "Name B" | )"
                               R"("+CPBR" 2 "+46701002" 145 "Name C")");
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)", R"("+CMTI" "SM" 3 -1)", R"("RING")", R"("+CREG" 1)"}));
}

TEST_F(EngineSim, ReportWhileACommandWaitsIsDeliveredAndTheCommandGoesOn) {
    sim.withholdNext("AT+CGSN");
    const size_t from = sim.commandCount();
    ATResult r;
    auto f = conn.RunAsync("AT+CGSN", nullptr, ParseRawLineReply, 5000, &r);
    ASSERT_TRUE(sim.waitForCommand("AT+CGSN", 5000, from));
    sim.inject("+CREG: 5");
    ASSERT_TRUE(WaitFor([&] { return urc.Reports().size() >= 2; }));
    sim.releaseWithheld();
    EXPECT_EQ(f.get(), RESULT_OK);
    EXPECT_EQ(RenderResult(r), R"("352099001761481")");
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)", R"("+CREG" 5)"}));
}

TEST_F(EngineSim, SendWritesThePduAfterThePromptAndParsesTheReference) {
    sim.setRegistration(1);
    auto me = conn.Engine();
    ATResult r;
    EXPECT_EQ(SmsSendCommand(me.get(), kSubmitPdu, kSubmitTpdu, &r), RESULT_OK);
    EXPECT_TRUE(r.check_key("+CMGS"));
    EXPECT_EQ(r.get_integer(0, 1), 0);  // the modem's first message reference
    EXPECT_FALSE(me->promptExpected);
    EXPECT_EQ(sim.withState([](modemsim::ModemState& st) { return st.sms.sent; }),
              (std::vector<std::string>{kSubmitPdu}));
    ATResult again;
    EXPECT_EQ(SmsSendCommand(me.get(), kSubmitPdu, kSubmitTpdu, &again), RESULT_OK);
    EXPECT_EQ(again.get_integer(0, 1), 1);
}

TEST_F(EngineSim, StoreWithASplitPromptThenReadBack) {
    auto me = conn.Engine();
    sim.splitNext("AT+CMGW", {3}, 10);  // "\r\n>" and then the blank
    ATResult stored;
    EXPECT_EQ(SmsStoreCommand(me.get(), kSubmitPdu, kSubmitTpdu, 2, &stored), RESULT_OK);
    EXPECT_TRUE(stored.check_key("+CMGW"));
    const int index = stored.get_integer(0, 1);
    EXPECT_GE(index, 1);
    ATResult read;
    EXPECT_EQ(AtCmdCmgr(me.get(), index, &read), RESULT_OK);
    EXPECT_EQ(RenderResult(read), R"("+CMGR" 2 "" 23 ")" + std::string(kSubmitPdu) + "\"");
}

TEST_F(EngineSim, RefusedTwoStageCommandsEndWithTheModemsCode) {
    auto me = conn.Engine();
    struct Case {
        const char* name;
        int tpdu;
        bool registered;
        int code;
        size_t pduWritten;  // lines the modem logged: the command and the PDU
    };
    const Case cases[] = {
        {"too short: refused instead of the prompt", 5, true, 304, 1},
        {"length does not match the PDU", kSubmitTpdu - 1, true, 304, 2},
        {"not registered", kSubmitTpdu, false, 331, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setRegistration(c.registered ? 1 : 0);
        const size_t from = sim.commandCount();
        ATResult r;
        EXPECT_EQ(SmsSendCommand(me.get(), kSubmitPdu, c.tpdu, &r), c.code);
        EXPECT_FALSE(me->promptExpected);
        EXPECT_EQ(conn.Query(), RESULT_OK);  // the engine is idle and in step again
        EXPECT_EQ(sim.commandCount() - from, c.pduWritten + 1);
    }
    sim.replyError("AT+CMGW", "+CMS ERROR: 322");
    ATResult r;
    EXPECT_EQ(SmsStoreCommand(me.get(), kSubmitPdu, kSubmitTpdu, 2, &r), 322);
    EXPECT_EQ(sim.withState([](modemsim::ModemState& st) { return st.sms.messages.size(); }), 0u);
}

TEST_F(EngineSim, CancelWhileWaitingForThePromptWritesNoPdu) {
    sim.setRegistration(1);
    sim.withholdNext("AT+CMGS");
    const size_t from = sim.commandCount();
    const size_t mark = trace.text().size();
    auto me = conn.Engine();
    ATResult r;
    auto f = std::async(std::launch::async, [&] { return SmsSendCommand(me.get(), kSubmitPdu, kSubmitTpdu, &r); });
    ASSERT_TRUE(sim.waitForCommand("AT+CMGS=23", 5000, from));
    EXPECT_TRUE(conn.Cancel());
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), RESULT_CANCELLED);
    EXPECT_FALSE(me->promptExpected);
    EXPECT_EQ(sim.releaseWithheld(), 1u);  // the prompt comes too late
    ASSERT_TRUE(WaitDelivered("> ", mark));
    EXPECT_EQ(conn.Query(), RESULT_OK);
    ExpectOwnReply();
    EXPECT_EQ(sim.withState([](modemsim::ModemState& st) { return st.sms.sent.size(); }), 0u);
    const auto log = sim.commandLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string(kSubmitPdu)), 0);
}

TEST_F(EngineSim, ReadOfAnEmptySlotIsOkWithoutLines) {
    ATResult r;
    EXPECT_EQ(AtCmdCmgr(conn.Engine().get(), 7, &r), RESULT_OK);
    EXPECT_EQ(r.lines.size(), 0u);
}

TEST_F(EngineSim, ReadWithItsRawPduLineSurvivesAnySplit) {
    const int index = sim.receiveSms(kDeliverPdu);
    ASSERT_GE(index, 1);
    const std::string expected = R"("+CMGR" 0 "" 30 ")" + std::string(kDeliverPdu) + "\"";
    // The answer: "\r\n+CMGR: 0,,30\r\n" then the PDU, "\r\n", "\r\nOK\r\n".
    const size_t pduStart = std::string("\r\n+CMGR: 0,,30\r\n").size();
    const size_t pduEnd = pduStart + std::string(kDeliverPdu).size();
    const std::vector<std::vector<size_t>> splits = {
        {},
        {1},                              // between the first CR and LF
        {5, 11},                          // inside the prefix and the header
        {pduStart - 1},                   // between the header's CR and LF
        {pduStart},                       // the PDU alone in its chunk
        {pduStart + 1, pduStart + 30},    // inside the PDU
        {pduEnd + 1},                     // between the PDU's CR and LF
        {pduEnd + 4},                     // inside "OK"
    };
    auto me = conn.Engine();
    for (const auto& at : splits) {
        SCOPED_TRACE(testing::PrintToString(at));
        sim.withState([index](modemsim::ModemState& st) { return st.sms.messages[index].stat = 0; });
        if (!at.empty())
            sim.splitNext("AT+CMGR", at, 5);
        ATResult r;
        EXPECT_EQ(AtCmdCmgr(me.get(), index, &r), RESULT_OK);
        EXPECT_EQ(RenderResult(r), expected);
        EXPECT_FALSE(me->rawLine);
    }
}

TEST_F(EngineSim, CloseFromAnotherThreadDuringAWithheldCommand) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        sim.withholdNext("AT+CGSN");
        const size_t from = sim.commandCount();
        ATResult r;
        auto f = conn.RunAsync("AT+CGSN", nullptr, ParseRawLineReply, 200, &r);
        if (i % 2 == 0) {
            ASSERT_TRUE(sim.waitForCommand("AT+CGSN", 5000, from));
        }
        std::thread ui([&] { EXPECT_TRUE(conn.Conn_DeInit()); });
        ui.join();
        EXPECT_EQ(conn.GetMeDrv(), nullptr);
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const int code = f.get();
        EXPECT_TRUE(code == RESULT_TIMEOUT || code == RESULT_ERROR) << code;
        sim.clearRules();
        ASSERT_TRUE(conn.Conn_Init(sim.controlPortPath().c_str(), UrcRecorder::Callback, 0));
    }
    ExpectOwnReply();
}

TEST_F(EngineSim, HangUpMidCommandEndsItAndTheSessionReopensAfterPlugIn) {
    sim.withholdNext("AT+CGSN");
    const size_t from = sim.commandCount();
    ATResult r;
    auto f = conn.RunAsync("AT+CGSN", nullptr, ParseRawLineReply, 300, &r);
    ASSERT_TRUE(sim.waitForCommand("AT+CGSN", 5000, from));
    sim.hangUp();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), RESULT_TIMEOUT);
    const int after = conn.Run("AT", 300);  // the port is gone: fails or times out, never hangs
    EXPECT_TRUE(after == RESULT_ERROR || after == RESULT_TIMEOUT) << after;
    EXPECT_TRUE(conn.Conn_DeInit());
    std::string error;
    ASSERT_TRUE(sim.plugIn(&error)) << error;
    ASSERT_TRUE(conn.Conn_Init(sim.controlPortPath().c_str(), UrcRecorder::Callback, 0));
    ExpectOwnReply();
}

TEST_F(EngineSim, VoicePortCarriesTheToneInAndSamplesOut) {
    static std::mutex mutex;
    static std::string got;
    {
        std::lock_guard<std::mutex> lock(mutex);
        got.clear();
    }
    auto cb = [](int, const char* bytes, int length, void*) {
        std::lock_guard<std::mutex> lock(mutex);
        got.append(bytes, static_cast<size_t>(length));
        return length;
    };
    ASSERT_TRUE(conn.OpenVoicePort(sim.voicePortPath().c_str(), cb, nullptr));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size() >= 640;  // 20 ms of 16 kHz mono S16LE
    }));
    const unsigned char samples[] = {0x00, 0xFF, 0x0D, 0x0A, 0x1A, 0x7F};
    conn.WriteVoicePort(samples, sizeof samples);
    ASSERT_TRUE(WaitFor([&] { return sim.voiceReceived().size() >= sizeof samples; }));
    EXPECT_EQ(sim.voiceReceived(), std::string(reinterpret_cast<const char*>(samples), sizeof samples));
    EXPECT_TRUE(conn.CloseVoicePort());
    conn.WriteVoicePort(samples, sizeof samples);  // closed: nothing goes out
    EXPECT_EQ(sim.voiceReceived().size(), sizeof samples);
    EXPECT_EQ(conn.Query(), RESULT_OK);  // the control session is untouched
}

}  // namespace
