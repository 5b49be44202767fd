// The session against a simulated modem that answers in the forms of
// 3GPP 27.007 / 27.005 as many modems do, and against the chipset's own
// forms: each line is read right in both.

#include "modem/link/connection.h"
#include "modem/link/connection_records_network.h"

#include "at_test_util.h"
#include "engine_harness.h"
#include "platform/trace.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <future>
#include <thread>
#include <string>
#include <vector>

namespace {

using modemsim::Dialect;

constexpr const char* k3gModel = "KX7110 Tarnwell Sim Modem";

// A session that can also run a raw command with a short time-out.
class Session : public Connection {
public:
    int Run(const char* cmd, const char* prefix, ReplyParser parser, int timeoutMs, ATResult& r) {
        EngineHold me = Engine();
        return AtExecute(me.get(), &r, LineProc{AtLineProc, parser}, cmd, prefix, timeoutMs);
    }
    bool Cancel() { return ME_Cancel(Engine().get()); }
};

class StandardForms : public testing::Test {
protected:
    void Start(Dialect dialect, int reportMode = 1, const char* model = nullptr,
               void (*adjust)(modemsim::ModemConfig&) = nullptr) {
        modemsim::Options o = FastModem();
        o.modem.dialect = dialect;
        if (model)
            o.modem.model = model;
        if (adjust)
            adjust(o.modem);
        sim = std::make_unique<modemsim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        sim->withState([](modemsim::ModemState& st) {
            st.settings.echo = false;
            st.settings.cmee = 1;
        });
        ASSERT_TRUE(WaitFor([&] { return sim->withState([](modemsim::ModemState& st) { return st.net.stat == 1; }); }));
        ASSERT_TRUE(conn.Conn_Init(sim->controlPortPath().c_str(), UrcRecorder::Callback, reportMode));
    }

    // A send cancelled while its prompt is kept back; then the prompt
    // arrives: the modem takes message text.
    void AbandonSendBeforeItsPrompt() {
        sim->withholdNext("AT+CMGS");  // takes the message input, the prompt is kept back
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            ATResult out;
            const std::string pdu = "0011000B915155214365F70000AA01C8";
            EXPECT_EQ(conn.SendMsg(static_cast<int>(pdu.size() / 2 - 1), pdu.c_str(), &out), RESULT_CANCELLED);
            sent = true;
        });
        ASSERT_TRUE(sim->waitForCommand("AT+CMGS", 2000));
        ASSERT_TRUE(WaitFor([&] {
            conn.Cancel();
            return sent.load();
        }));
        sender.join();
        sim->releaseWithheld();  // the prompt arrives late: the modem takes text now
    }

    // The reports received whose text starts with this token 0.
    std::vector<std::string> ReportsOf(const std::string& key) {
        std::vector<std::string> out;
        for (const std::string& r : urc.Reports())
            if (r.rfind("\"" + key + "\"", 0) == 0)
                out.push_back(r);
        return out;
    }

    UrcRecorder urc;
    std::unique_ptr<modemsim::Simulator> sim;
    Session conn;
};

const Dialect kBoth[] = {Dialect::Chipset, Dialect::Standard};

std::string Name(Dialect d) { return d == Dialect::Standard ? "standard" : "chipset"; }

TEST_F(StandardForms, RevisionWithAndWithoutPrefix) {
    for (Dialect d : kBoth) {
        SCOPED_TRACE(Name(d));
        ASSERT_NO_FATAL_FAILURE(Start(d));
        QString version;
        EXPECT_EQ(conn.GetVersionInfo(version), 0);
        EXPECT_EQ(version, QStringLiteral("TWLSIM_V1.0.0"));
        // A report between the command and its answer is not the value.
        sim->reportDuringNext("AT+CGMR", 0, "+CRING: VOICE");
        version.clear();
        EXPECT_EQ(conn.GetVersionInfo(version), 0);
        EXPECT_EQ(version, QStringLiteral("TWLSIM_V1.0.0"));
        conn.Conn_DeInit();
    }
}

TEST_F(StandardForms, UnsolicitedLinesNeverBecomeABareValue) {
    ASSERT_NO_FATAL_FAILURE(Start(Dialect::Standard));
    sim->reportDuringNext("AT+CGSN", 0, "+CRING: VOICE");
    QString imei;
    EXPECT_EQ(conn.QueryIMEI(imei), 0);
    EXPECT_EQ(imei, QStringLiteral("352099001761481"));
    sim->reportDuringNext("AT+CIMI", 0, "^RSSI: 12");
    QString imsi;
    EXPECT_EQ(conn.QueryIMSI(imsi), 0);
    EXPECT_EQ(imsi, QStringLiteral("001010123456789"));
    sim->reportDuringNext("AT+CGSN", 0, "+CMTI: \"SM\",2");  // a report the table knows goes to the callback
    imei.clear();
    EXPECT_EQ(conn.QueryIMEI(imei), 0);
    EXPECT_EQ(imei, QStringLiteral("352099001761481"));
    EXPECT_TRUE(WaitFor([&] { return ReportsOf("+CMTI").size() == 1; }));
}

TEST_F(StandardForms, DialEndsAtOnceWithItsFinalResult) {
    ASSERT_NO_FATAL_FAILURE(Start(Dialect::Standard));
    const struct {
        const char* final;
        int code;
    } cases[] = {
        {"BUSY", RESULT_BUSY},
        {"NO CARRIER", RESULT_NO_CARRIER},
        {"NO ANSWER", RESULT_NO_ANSWER},
        {"NO DIALTONE", RESULT_NO_DIALTONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.final);
        sim->replyError("ATD", c.final);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(conn.MakeMOCall(QStringLiteral("5551234")), c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << "not a time-out";
    }
    EXPECT_TRUE(ReportsOf("NO CARRIER").empty()) << "the dial's result is no report";
    // With no dial waiting, NO CARRIER is the report that a call ended.
    sim->inject("NO CARRIER");
    EXPECT_TRUE(WaitFor([&] { return ReportsOf("NO CARRIER").size() == 1; }));
    EXPECT_EQ(conn.Query(), 0);
}

TEST_F(StandardForms, OperatorListWithoutAccessTechnologyAndWithEmptyFields) {
    for (Dialect d : kBoth) {
        SCOPED_TRACE(Name(d));
        ASSERT_NO_FATAL_FAILURE(Start(d, 1, nullptr, [](modemsim::ModemConfig& m) {
            m.operators.push_back({"31026", "T - Mobile", "", 2, 1});
        }));
        std::vector<OPERINFOEX> list;
        ASSERT_EQ(conn.GetOperatorList(list), 0);
        ASSERT_EQ(list.size(), 3u);
        const bool standard = d == Dialect::Standard;
        const std::vector<std::pair<const char*, int>> expected = {
            {"00101", standard ? 0xFFFF : 7}, {"00102", standard ? 0xFFFF : 2}, {"31026", standard ? 0xFFFF : 2}};
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].numericName.toStdString(), expected[i].first);
            EXPECT_EQ(list[i].act, expected[i].second);
        }
        EXPECT_EQ(list[2].longName, QStringLiteral("T - Mobile"));
        conn.Conn_DeInit();
    }
}

TEST_F(StandardForms, PhonebookEntryWithTheFieldsAfterTheName) {
    for (Dialect d : kBoth) {
        SCOPED_TRACE(Name(d));
        ASSERT_NO_FATAL_FAILURE(Start(d));
        sim->withState([](modemsim::ModemState& st) {
            st.phonebooks["SM"].entries[3] = modemsim::PbEntry{"+4915112345", 145, u"Alice", {}};
        });
        ATResult r;
        ASSERT_EQ(conn.SelectPhonebookStorage(QStringLiteral("SM")), 0);
        ASSERT_EQ(conn.ReadPbkEntry(3, &r), 0);
        ASSERT_EQ(r.lines.size(), 1u);
        std::string number, name;
        EXPECT_TRUE(r.get_string(number, 0, 2));
        EXPECT_TRUE(r.get_string(name, 0, 4));
        EXPECT_EQ(number, "+4915112345");
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(r.lines[0].size(), 5u) << "no time field";
        conn.Conn_DeInit();
    }
}

TEST_F(StandardForms, ReportsRightAfterATimeOutAreDelivered) {
    ASSERT_NO_FATAL_FAILURE(Start(Dialect::Standard));
    sim->withholdNext("AT+CPBR=1");
    ATResult r;
    EXPECT_EQ(conn.Run("AT+CPBR=1\r", "+CPBR", ParseCpbrReply, 200, r), RESULT_TIMEOUT);
    sim->inject("+CMTI: \"SM\",5");
    sim->inject("RING");
    sim->releaseWithheld();  // the abandoned command's late answer
    // A report after the late answer: once it is here the late "OK" has been
    // read too, so it cannot be taken for the final result of the next
    // command, which would go out while that answer is still on its way.
    sim->inject("+CIEV: 1,3");
    EXPECT_TRUE(WaitFor([&] { return ReportsOf("+CMTI").size() == 1 && ReportsOf("RING").size() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return ReportsOf("+CIEV").size() == 1; }));
    QString imei;
    EXPECT_EQ(conn.QueryIMEI(imei), 0);
    EXPECT_EQ(imei, QStringLiteral("352099001761481"));
}

TEST_F(StandardForms, PowerOffGivesTheFirstRefusalAndSendsEveryStep) {
    for (Dialect d : kBoth) {
        SCOPED_TRACE(Name(d));
        ASSERT_NO_FATAL_FAILURE(Start(d));
        sim->clearCommandLog();
        sim->replyError("AT+CREG=0", "+CME ERROR: 3");
        sim->replyError("AT+CUSD=0", "ERROR");
        EXPECT_EQ(conn.PowerOff(0), 3);
        EXPECT_TRUE(sim->waitForCommand("AT+CNMI=0", 0)) << "the steps after the refusal still ran";
        EXPECT_FALSE(sim->waitForCommand("AT+CGREG=0", 0)) << "+CGREG follows only a successful +CREG";
        conn.Conn_DeInit();
    }
}

TEST_F(StandardForms, AbandonedMessageInputIsEndedBeforeTheNextCommand) {
    ASSERT_NO_FATAL_FAILURE(Start(Dialect::Standard));
    ASSERT_NO_FATAL_FAILURE(AbandonSendBeforeItsPrompt());
    EXPECT_EQ(conn.Query(), 0) << "the AT would have become message text";
    const std::vector<std::string> log = sim->commandLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "AT"), log.end());
}

// A modem that answers a read only after its time-out, and answers the
// commands after it meanwhile: the late answer comes after the probe's. The
// count that follows goes out only once that late answer has come, and ends
// by its own answer (a read's entry taken as the count's made a kept list
// read as refused); with a call ringing meanwhile too.
TEST_F(StandardForms, ALateAnswerThatComesAfterTheProbesIsNoLaterCommands) {
    for (Dialect d : kBoth) {
        for (const bool ringing : {false, true}) {
            SCOPED_TRACE(Name(d) + (ringing ? ", a call ringing" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(d));
            sim->withState([](modemsim::ModemState& st) {
                st.phonebooks["SM"].entries[2] = modemsim::PbEntry{"5550102", 129, u"Bert", {}};
                return 0;
            });
            ASSERT_EQ(conn.SelectPhonebookStorage(QStringLiteral("SM")), 0);
            if (ringing) {
                ASSERT_TRUE(sim->incomingCall("+4915550100"));
            }
            twl::TraceCapture trace;
            sim->withholdNext("AT+CPBR=2");  // answered after the commands that follow it
            ATResult read;
            EXPECT_EQ(conn.Run("AT+CPBR=2\r", "+CPBR", ParseCpbrReply, 200, read), RESULT_TIMEOUT);
            sim->withholdNext("AT+CPBR=?");
            const size_t from = sim->commandCount();
            ATResult range;
            auto count = std::async(std::launch::async, [&] {
                return conn.Run("AT+CPBR=?\r", "+CPBR", ParseCpbrRangeReply, 3000, range);
            });
            // The probe is answered: the link waits for the late answer, or
            // has sent the count.
            ASSERT_TRUE(WaitFor([&] {
                return sim->waitForCommand("AT+CPBR=?", 0, from) ||
                       trace.text().find(kAwaitingLateAnswer) != std::string::npos;
            }));
            sim->releaseWithheld();  // the read's late answer
            ASSERT_TRUE(WaitFor([&] { return sim->waitForCommand("AT+CPBR=?", 0, from); }));
            sim->releaseWithheld();  // the count's, when it is still kept
            EXPECT_EQ(count.get(), RESULT_OK);
            EXPECT_EQ(RenderResult(range), R"("+CPBR" 1-250 40 14)");
            const std::vector<std::string> log = sim->commandLog();
            EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end()),
                      (std::vector<std::string>{"AT+CMEE?", "AT+CPBR=?"}));
            QString imei;
            EXPECT_EQ(conn.QueryIMEI(imei), 0);
            EXPECT_EQ(imei, QStringLiteral("352099001761481"));
            conn.Conn_DeInit();
        }
    }
}

// The exit after a send gave up on its prompt: the session closes with the
// message input still open in the modem. The next session's first line
// must reach the modem as a command, not as message text.
TEST_F(StandardForms, MessageInputAbandonedBeforeTheCloseIsEndedForTheNextSession) {
    ASSERT_NO_FATAL_FAILURE(Start(Dialect::Standard));
    ASSERT_NO_FATAL_FAILURE(AbandonSendBeforeItsPrompt());
    conn.Conn_DeInit();
    EXPECT_TRUE(conn.Conn_Init(sim->controlPortPath().c_str(), UrcRecorder::Callback, 1))
        << "the opening AT became message text";
}

// A program killed while the modem took message text (after the prompt)
// leaves it taking text: the next session's opening AT is text too. The
// session ends that input and connects.
TEST_F(StandardForms, ASessionOpensOnAModemLeftTakingMessageText) {
    ASSERT_NO_FATAL_FAILURE(Start(Dialect::Standard));
    conn.Conn_DeInit();
    const int fd = ::open(sim->controlPortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string send = "AT+CMGS=20\r";
    ASSERT_EQ(::write(fd, send.data(), send.size()), static_cast<ssize_t>(send.size()));
    ASSERT_TRUE(sim->waitForCommand("AT+CMGS=20", 5000));
    ::close(fd);  // killed: no ESC, no PDU
    const size_t from = sim->commandCount();
    ASSERT_TRUE(conn.Conn_Init(sim->controlPortPath().c_str(), UrcRecorder::Callback, 1))
        << "the opening AT became message text";
    QString imei;
    EXPECT_EQ(conn.QueryIMEI(imei), 0);
    EXPECT_EQ(imei, QStringLiteral("352099001761481"));
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.sms.sent.size(); }), 0u) << "nothing was sent";
    EXPECT_GT(sim->commandCount(), from);
}

struct Variant {
    const char* name;
    Dialect dialect;
    bool bareLocation;
    bool reportsWithN;
};

const Variant kVariants[] = {
    {"chipset", Dialect::Chipset, false, false},
    {"standard", Dialect::Standard, false, false},
    {"standard, bare lac and ci", Dialect::Standard, true, false},
    {"standard, reports with n", Dialect::Standard, false, true},
};

// The registration queries in the modem's report modes 0, 1 and 2 (with and
// without the optional fields), for both models, and the reports.
TEST_F(StandardForms, RegistrationQueriesAndReportsInEveryForm) {
    for (const Variant& v : kVariants) {
        for (const bool lte : {true, false}) {
            SCOPED_TRACE(std::string(v.name) + (lte ? ", LTE model" : ", 3G model"));
            static Variant current;
            current = v;
            ASSERT_NO_FATAL_FAILURE(Start(v.dialect, lte ? 1 : 0, lte ? nullptr : k3gModel,
                                          [](modemsim::ModemConfig& m) {
                                              m.bareLocation = current.bareLocation;
                                              m.reportsWithN = current.reportsWithN;
                                          }));
            const int act = lte ? 7 : 2;
            urc.Clear();
            for (int n = 0; n <= 2; ++n) {
                SCOPED_TRACE("n=" + std::to_string(n));
                ASSERT_EQ(conn.SetRegistrationReport(n, n), 0);
                int stat = -1;
                EXPECT_EQ(conn.GetNetworkStatus(stat), 0);
                EXPECT_EQ(stat, 1);
                int got = -9;
                EXPECT_EQ(conn.GetGPRSStatus(got), 0);
                EXPECT_EQ(got, n == 2 ? act : -1);
                if (lte) {
                    ASSERT_EQ(conn.SetLteRegistrationReport(n), 0);
                    got = -9;
                    EXPECT_EQ(conn.GetLTEStatus(got), 0);
                    EXPECT_EQ(got, n == 2 ? act : -1);
                }
            }
            // Reports in mode 2: the state, lac and ci, whatever the form.
            sim->setRegistration(5);
            // Both reports must be there before the last of each is read.
            ASSERT_TRUE(WaitFor([&] { return !ReportsOf("+CREG").empty() && !ReportsOf("+CGREG").empty(); }))
                << testing::PrintToString(urc.Reports());
            const std::string location = R"("1A2B" "01A2B3C4" )" + std::to_string(act);
            EXPECT_EQ(ReportsOf("+CREG").back(), R"("+CREG" 5 )" + location);
            const std::string cgreg = R"("+CGREG" 5 )" + location;  // the LTE model's chipset form adds rac
            EXPECT_EQ(ReportsOf("+CGREG").back().substr(0, cgreg.size()), cgreg);
            int stat = -1;
            EXPECT_EQ(conn.GetNetworkStatus(stat), 0);
            EXPECT_EQ(stat, 5);
            conn.Conn_DeInit();
        }
    }
}

TEST_F(StandardForms, PacketDeactivationInBothForms) {
    for (Dialect d : kBoth) {
        SCOPED_TRACE(Name(d));
        ASSERT_NO_FATAL_FAILURE(Start(d, 0, k3gModel));
        ASSERT_EQ(conn.SetPacketEventReport(1, 0), 0);
        ASSERT_EQ(conn.SetModemApn(1, QStringLiteral("internet"), QStringLiteral("IP")), 0);
        ASSERT_EQ(conn.SetPdpState(1, 1), 0);
        ASSERT_TRUE(sim->networkDeactivate(1));
        EXPECT_TRUE(WaitFor([&] { return !ReportsOf("+CGEV").empty(); }));
        EXPECT_EQ(ReportsOf("+CGEV"), std::vector<std::string>{R"("+CGEV" "NW DEACT" "IP" "10.64.0.3" 1)"});
        conn.Conn_DeInit();
        urc.Clear();
    }
}

}  // namespace
