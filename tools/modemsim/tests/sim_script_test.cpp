// The script interface: reports injected at any time and in the middle of an
// answer, answers replaced, withheld, delayed or cut into chunks, garbage,
// the command log, unplugging, and the dial-up and voice ports.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

namespace fs = std::filesystem;

class Script : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_TRUE(f.waitRegistered());
    }
    std::string ask(std::string_view line) { return f.at->command(line); }
    SimFixture f;
};

TEST_F(Script, InjectsReportsBetweenAnswers) {
    f.sim.inject("+CMTI: \"SM\",3");
    EXPECT_EQ(f.at->readUntil("3\r\n"), "\r\n+CMTI: \"SM\",3\r\n");
    f.sim.injectRaw("\xff garbage\r");
    EXPECT_EQ(f.at->readUntil("\r"), "\xff garbage\r");
    EXPECT_EQ(ask("AT"), "\r\nOK\r\n");
}

TEST_F(Script, PutsAReportInsideTheNextMatchingAnswer) {
    ask("ATD111;");
    ASSERT_TRUE(f.sim.remoteAnswer(1));
    ASSERT_TRUE(f.sim.incomingCall("222"));
    f.sim.reportDuringNext("AT+CLCC", 1, "+CREG: 1");
    EXPECT_EQ(ask("AT+CLCC"),
              "\r\n+CLCC: 1,0,0,0,0,\"111\",129\r\n\r\n+CREG: 1\r\n\r\n+CLCC: 2,1,5,0,0,\"222\",129\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CLCC").find("+CREG"), std::string::npos) << "only the next answer";
}

TEST_F(Script, ReplacesErrorsAndCountsTimes) {
    f.sim.setReply("AT+CGSN", {"123456789012345", "OK"}, 2);
    f.sim.replyError("AT+CPMS", "+CMS ERROR: 500");
    EXPECT_EQ(ask("AT+CGSN"), "\r\n123456789012345\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("at+cgsn"), "\r\n123456789012345\r\n\r\nOK\r\n") << "matched in any case";
    EXPECT_EQ(ask("AT+CGSN"), "\r\n352099001761481\r\n\r\nOK\r\n") << "twice only";
    EXPECT_EQ(ask("AT+CPMS=\"SM\",\"SM\""), "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(ask("AT+CPMS=\"SM\",\"SM\""), "\r\n+CPMS: 0,50,0,50,0,50\r\n\r\nOK\r\n");
    f.sim.setReply("AT+CGMR", {"OK"});
    f.sim.clearRules();
    EXPECT_EQ(ask("AT+CGMR"), "\r\n+CGMR: TWLSIM_V1.0.0\r\n\r\nOK\r\n");
}

TEST_F(Script, SkippingRuleLetsEarlierMatchesThrough) {
    Rule r;
    r.match = "AT+CGMR";
    r.skip = 2;
    r.replace = "\r\n+CME ERROR: 100\r\n";
    f.sim.addRule(r);
    EXPECT_EQ(ask("AT+CGMR"), "\r\n+CGMR: TWLSIM_V1.0.0\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGSN"), "\r\n352099001761481\r\n\r\nOK\r\n") << "other lines do not count";
    EXPECT_EQ(ask("AT+CGMR"), "\r\n+CGMR: TWLSIM_V1.0.0\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGMR"), "\r\n+CME ERROR: 100\r\n") << "the third match";
    EXPECT_EQ(ask("AT+CGMR"), "\r\n+CGMR: TWLSIM_V1.0.0\r\n\r\nOK\r\n") << "once only";
}

TEST_F(Script, WithheldAnswerComesLateAfterTheNextOne) {
    f.sim.withholdNext("AT+COPS=3");
    f.at->send("AT+COPS=3,2;+COPS?\r");
    EXPECT_EQ(f.at->readFor(100), "") << "the program would time out here";
    EXPECT_EQ(ask("AT"), "\r\nOK\r\n");
    EXPECT_EQ(f.sim.releaseWithheld(), 1u);
    EXPECT_EQ(f.at->readUntil("OK\r\n"), "\r\n+COPS: 0,2,\"00101\",7\r\n\r\nOK\r\n");
    EXPECT_EQ(f.sim.withState([](ModemState& st) { return st.settings.copsFormat; }), 2)
        << "the withheld command ran";
}

TEST_F(Script, ClientGivingUpOnAWithheldPromptGoesOnWithCommands) {
    f.sim.withholdNext("AT+CMGW");
    f.at->send("AT+CMGW=28\r");
    EXPECT_TRUE(f.sim.waitForCommand("AT+CMGW=28", 2000));
    EXPECT_EQ(ask("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,50,\"SM\",0,50,\"SM\",0,50\r\n\r\nOK\r\n")
        << "the command after the time-out is run, not taken for the message";
    // A line end inside a PDU is not taken for a command.
    EXPECT_EQ(ask("AT+CMGW=28"), "\r\n> ");
    EXPECT_EQ(ask("07912160550501F0040B912160550521F30000521052010300000AE8329BFD4697D9EC37\r\x1a"),
              "\r\n+CMGW: 1\r\n\r\nOK\r\n");
}

TEST_F(Script, DelayedAnswerArrivesAfterItsDelay) {
    f.sim.delayNext("AT+CSQ", 150);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

// A modem answers its commands in order: a command sent while a delayed
// answer is still to come is answered after it, as a modem busy with the
// first one would.
TEST_F(Script, ADelayedAnswerHoldsBackTheAnswersAfterIt) {
    f.sim.delayNext("AT+CSQ", 150);
    f.at->send("AT+CSQ\r");
    ASSERT_TRUE(f.sim.waitForCommand("AT+CSQ", 3000));
    f.at->send("AT+CGMR\r");
    EXPECT_EQ(f.at->readUntil("V1.0.0\r\n\r\nOK\r\n"),
              "\r\n+CSQ: 20,99\r\n\r\nOK\r\n\r\n+CGMR: TWLSIM_V1.0.0\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT"), "\r\nOK\r\n") << "later answers come at once again";
}

// Withheld in order: a command sent meanwhile is answered only after the
// release, behind the withheld answer, as by a modem still busy with the
// first one; reports come all the same.
TEST_F(Script, AnAnswerWithheldInOrderHoldsBackTheAnswersAfterIt) {
    const size_t from = f.sim.commandCount();
    f.sim.withholdNextInOrder("AT+CSQ");
    f.at->send("AT+CSQ\r");
    ASSERT_TRUE(f.sim.waitForCommand("AT+CSQ", 3000, from));
    f.at->send("AT+CGMR\r");
    ASSERT_TRUE(f.sim.waitForCommand("AT+CGMR", 3000, from));
    f.sim.inject("+CMTI: \"SM\",3");
    EXPECT_EQ(f.at->readUntil("3\r\n"), "\r\n+CMTI: \"SM\",3\r\n") << "no answer before the report";
    EXPECT_EQ(f.sim.releaseWithheld(), 2u);
    EXPECT_EQ(f.at->readUntil("V1.0.0\r\n\r\nOK\r\n"),
              "\r\n+CSQ: 20,99\r\n\r\nOK\r\n\r\n+CGMR: TWLSIM_V1.0.0\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT"), "\r\nOK\r\n") << "later answers come at once again";
}

TEST_F(Script, SplitsTheAnswerIntoChunks) {
    // Cut between CR and LF, and inside the final result.
    f.sim.splitNext("AT+CSQ", {14, 18}, 100);
    f.at->send("AT+CSQ\r");
    auto chunks = f.at->readChunks("OK\r\n");
    EXPECT_EQ(chunks, (std::vector<std::string>{"\r\n+CSQ: 20,99\r", "\n\r\nO", "K\r\n"}));
}

TEST_F(Script, IgnoresGarbageThenAnswersAgain) {
    f.at->send("\xff\xfe\x01junk\r");
    EXPECT_EQ(ask("AT"), "\r\nOK\r\n");
    EXPECT_EQ(f.sim.commandLog().back(), "AT") << "a line without AT is no command";
}

TEST_F(Script, LogsCommandsAndWaitsForThem) {
    size_t from = f.sim.commandCount();
    std::thread client([&] { ask("AT+CFUN?"); });
    EXPECT_TRUE(f.sim.waitForCommand("AT+CFUN?", 3000, from));
    client.join();
    EXPECT_FALSE(f.sim.waitForCommand("AT+CFUN?", 10, from + 1));
    EXPECT_FALSE(f.sim.waitForCommand("AT+NEVER", 20));
    auto log = f.sim.commandLog();
    EXPECT_EQ(log.back(), "AT+CFUN?");
    f.sim.clearCommandLog();
    EXPECT_EQ(f.sim.commandCount(), 0u);
}

TEST_F(Script, HangUpIsAnUnplugAndPlugInPowersUpAgain) {
    ASSERT_EQ(ask("AT+CPBW=1,\"123\",129,\"Kept\""), "\r\nOK\r\n");
    f.sim.hangUp();
    EXPECT_TRUE(f.at->hungUp(2000)) << "the program's port reads fail";
    EXPECT_FALSE(fs::exists(f.sim.controlPortPath()));
    EXPECT_FALSE(fs::exists(f.sim.sysfsRoot() + "/bus/usb/devices/1-2"));
    EXPECT_TRUE(fs::exists(f.sim.sysfsRoot() + "/bus/usb/devices/usb1")) << "the host controller stays";
    EXPECT_FALSE(f.sim.pluggedIn());

    ASSERT_TRUE(f.sim.plugIn());
    SimClient again(f.sim.controlPortPath());
    ASSERT_TRUE(again.isOpen());
    EXPECT_EQ(again.command("AT"), "AT\r\r\nOK\r\n") << "freshly powered: echo on";
    EXPECT_EQ(again.command("ATE0;+CPBR=1"), "ATE0;+CPBR=1\r\r\n+CPBR: 1,\"123\",129,\"Kept\"\r\n\r\nOK\r\n");
}

// Each opening of the control port up to its last close is a session; its
// record tells whether the close left the modem taking message text, which
// the next session's first bytes would go into.
TEST_F(Script, RecordsWhetherEachSessionsCloseLeftTheModemTakingMessageText) {
    const auto sessions = [&] { return f.sim.controlSessions(); };
    // The n-th session, as the record has it (every close made so far is in it).
    const auto closed = [&](size_t n) {
        const std::vector<PortSession> s = sessions();
        return s.size() >= n ? s[n - 1] : PortSession{};
    };
    ASSERT_EQ(sessions().size(), 1u) << "the fixture's client";
    const std::string submit = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
    const struct {
        const char* what;
        std::function<void(SimClient&)> before;  // what the session does before its close
        bool leftTakingText;
    } cases[] = {
        {"a command answered", [](SimClient& c) { EXPECT_EQ(finalOf(c.command("AT")), "OK"); }, false},
        {"the send's prompt", [](SimClient& c) { EXPECT_EQ(c.command("AT+CMGS=23"), "\r\n> "); }, true},
        {"the prompt, then ESC",
         [](SimClient& c) {
             EXPECT_EQ(c.command("AT+CMGS=23"), "\r\n> ");
             EXPECT_EQ(finalOf(c.command("\x1b")), "OK");
         },
         false},
        {"the message sent",
         [&](SimClient& c) {
             EXPECT_EQ(c.command("AT+CMGW=23"), "\r\n> ");
             EXPECT_EQ(finalOf(c.command(submit + "\x1a")), "OK");
         },
         false},
        {"the write's prompt withheld",
         [&](SimClient& c) {
             f.sim.withholdNext("AT+CMGW");
             const size_t from = f.sim.commandCount();
             c.send("AT+CMGW=23\r");
             EXPECT_TRUE(f.sim.waitForCommand("AT+CMGW=23", 2000, from));
         },
         true},
    };
    f.at.reset();
    ASSERT_EQ(closed(1).end, PortSession::End::Closed);
    EXPECT_FALSE(closed(1).leftTakingText);
    size_t n = 1;
    // A client that first ends the text the last session left, if any.
    const auto open = [&] {
        auto client = std::make_unique<SimClient>(f.sim.controlPortPath());
        EXPECT_TRUE(client->isOpen());
        if (sessions()[n - 1].leftTakingText) {
            EXPECT_EQ(finalOf(client->command("\x1b")), "OK");
        }
        return client;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before(*open());
        const PortSession s = closed(++n);
        EXPECT_EQ(s.end, PortSession::End::Closed);
        EXPECT_EQ(s.leftTakingText, c.leftTakingText);
        f.sim.clearRules();
    }
    {
        // Two descriptors at once are one session; its record is of the last close.
        const std::unique_ptr<SimClient> first = open();
        EXPECT_EQ(SimClient(f.sim.controlPortPath()).command("AT+CMGS=23"), "\r\n> ");
        EXPECT_EQ(finalOf(first->command("\x1b")), "OK");
    }
    EXPECT_FALSE(closed(++n).leftTakingText);
    EXPECT_EQ(sessions().size(), n);
    // A session the unplug ended: the modem's power went, and its text with it.
    const std::unique_ptr<SimClient> last = open();
    EXPECT_EQ(last->command("AT+CMGS=23"), "\r\n> ");
    f.sim.hangUp();
    const PortSession unplugged = closed(++n);
    EXPECT_EQ(unplugged.end, PortSession::End::Unplugged);
    EXPECT_FALSE(unplugged.leftTakingText);
}

TEST(DialUpPort, ConnectsAndEscapesWithPlusPlusPlus) {
    SimFixture f;
    ASSERT_TRUE(f.waitRegistered());
    SimClient data(f.sim.dataPortPath());
    ASSERT_TRUE(data.isOpen());
    EXPECT_EQ(data.command("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(data.command("AT+CGDCONT=1,\"IP\",\"internet\""), "\r\nOK\r\n");
    EXPECT_EQ(data.command("ATD*99#"), "\r\nCONNECT 150000000\r\n");
    data.send("\x7e\xff\x7d payload");
    data.send("+++");
    EXPECT_EQ(data.readUntil("OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(data.command("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(data.command("AT+CPIN?"), "\r\nERROR\r\n") << "the dial-up port knows few commands";
    EXPECT_TRUE(f.sim.waitForCommand("[dial-up] ATD*99#", 1000));
    EXPECT_EQ(f.sim.withState([](ModemState& st) { return st.contexts[1].apn; }), "internet");
}

TEST(VoicePort, SendsAToneAndRecordsWhatItHears) {
    Options o = fastOptions();
    o.voiceTone = true;
    Simulator sim(o);
    ASSERT_TRUE(sim.start());
    SimClient voice(sim.voicePortPath());
    ASSERT_TRUE(voice.isOpen());
    voice.readFor(30);  // what queued before the port was opened
    std::string pcm;
    for (int i = 0; i < 100 && pcm.size() < 4 * 640; ++i) pcm += voice.readFor(20);
    ASSERT_GE(pcm.size(), 4u * 640u);
    pcm.resize(pcm.size() & ~size_t{1});
    std::vector<int> samples;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | (static_cast<uint8_t>(pcm[i + 1]) << 8)));
    }
    // 1 kHz at 16 kHz: a period of 16 samples, peaks near the amplitude.
    for (size_t i = 16; i < samples.size(); ++i) ASSERT_EQ(samples[i], samples[i - 16]) << i;
    int peak = *std::max_element(samples.begin(), samples.end());
    EXPECT_GE(peak, 7900);
    EXPECT_LE(peak, 8000);
    EXPECT_GT(sim.voiceBytesSent(), 0u);

    voice.send("speech");
    std::string heard;
    for (int i = 0; i < 6000 && heard.size() < 6; ++i) {
        heard = sim.voiceReceived();
        if (heard.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(heard, "speech");
    sim.clearVoiceReceived();
    EXPECT_EQ(sim.voiceReceived(), "");
}

// The modem acting on its own while a command is out: a message stored at
// the first free location and a missed call filed just before the answer,
// their reports after it; only the exact line (and, for the phonebook, only
// under the storage named) sets it off, and only once.
TEST_F(Script, ActsOnItsOwnJustBeforeTheAnswerOfTheExactLine) {
    ask("AT+CNMI=2,1,2,0,0");
    ASSERT_EQ(f.sim.receiveText("+4915550100", "first"), 1);
    f.at->readUntil("1\r\n");
    const auto pdu = makeDeliverPdu("+12065550100", "+4915550111", u"arrived", currentPduTime());
    ASSERT_TRUE(pdu);
    f.sim.storeSmsBeforeNext("AT+CMGR=1", *pdu);
    EXPECT_EQ(ask("AT+CMGR=10").find("+CMTI"), std::string::npos) << "AT+CMGR=1 is not AT+CMGR=10";
    const std::string read = f.at->command("AT+CMGR=1");
    f.at->readUntil("2\r\n");
    EXPECT_EQ(f.sim.withState([](ModemState& st) { return st.sms.messages.count(2); }), 1u) << read;
    EXPECT_EQ(ask("AT+CMGR=1").find("+CMTI"), std::string::npos) << "once only";

    ask("AT+CPBS=\"MC\"");
    f.sim.missedCallBeforeNext("AT+CPBW=1", "5550001", "SM");
    EXPECT_EQ(ask("AT+CPBW=1"), "\r\nOK\r\n") << "not under MC";
    f.sim.clearRules();
    f.sim.missedCallBeforeNext("AT+CPBW=2", "5550002", "MC");
    for (const char* number : {"5550003", "5550004"}) {
        ASSERT_TRUE(f.sim.missedCall(number));
        f.at->readUntil("NO CARRIER\r\n");
    }
    EXPECT_EQ(f.at->command("AT+CPBW=2").rfind("\r\nOK\r\n", 0), 0u) << "the answer first";
    f.at->readUntil("NO CARRIER\r\n");
    const std::string list = ask("AT+CPBR=1,10");
    EXPECT_NE(list.find("+CPBR: 1,\"5550002\""), std::string::npos) << "filed first: " << list;
    EXPECT_NE(list.find("+CPBR: 3,\"5550003\""), std::string::npos) << "moved past the erase: " << list;
    EXPECT_EQ(list.find("5550004"), std::string::npos) << "the erase met the record that moved up: " << list;

    // A call that rang before: its caller gives up just before the erase's
    // answer, so the erase meets the record filed at 1.
    ASSERT_TRUE(f.sim.incomingCall("5550005"));
    const int id = f.sim.withState([](ModemState& st) { return st.calls.back().id; });
    f.sim.remoteHangUpBeforeNext("AT+CPBW=1", id, "MC");
    f.at->command("AT+CPBW=1");
    f.at->readUntil("NO CARRIER\r\n");
    EXPECT_TRUE(f.sim.withState([](ModemState& st) { return st.calls.empty(); }));
    const std::string after = ask("AT+CPBR=1,10");
    EXPECT_EQ(after.find("5550005"), std::string::npos) << "filed, then erased: " << after;
    EXPECT_NE(after.find("\"5550002\""), std::string::npos) << after;
}

// Read errors drawn from a seed: the same seed fails the same lines, only
// the exact line and only under the storage named.
TEST_F(Script, ReadErrorsDrawnFromASeedRepeat) {
    const auto failures = [&](uint64_t seed) {
        f.sim.clearRules();
        f.sim.readErrors("AT+CPBR=1", "+CME ERROR: 14", 50, seed, "SM");
        std::string out;
        for (int i = 0; i < 24; ++i)
            out += ask("AT+CPBR=1").find("+CME ERROR: 14") != std::string::npos ? 'x' : '.';
        return out;
    };
    ask("AT+CPBS=\"SM\"");
    const std::string first = failures(7);
    EXPECT_NE(first.find('x'), std::string::npos);
    EXPECT_NE(first.find('.'), std::string::npos);
    EXPECT_EQ(failures(7), first);
    EXPECT_NE(failures(8), first);
    EXPECT_EQ(ask("AT+CPBR=1,2").find("ERROR"), std::string::npos) << "not the exact line";
    ask("AT+CPBS=\"ME\"");
    EXPECT_EQ(failures(7), std::string(24, '.')) << "not under ME";
}

}  // namespace
}  // namespace modemsim::test
