// Message storage, service settings and the two-stage message commands
// against the modem simulator.

#include "modem/link/connection.h"

#include "at_test_util.h"
#include "engine_harness.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

namespace {

// An SMS-SUBMIT to +46708251358, "hellohello" in the GSM 7-bit alphabet,
// without a service centre address (its length octet 00).
constexpr const char* kSubmitPdu = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
// Counts the octets after the service centre part: the string's 48 hex digits are 24 octets, less
// the leading 00, which makes 23.
constexpr int kSubmitTpduLength = 23;

// Gives every test a new simulated modem and an open session in PDU mode. The storage tests and
// the send test rely on that mode, as they pass and expect messages as hex strings.
class SmsE2e : public SimSession {
protected:
    void SetUp() override {
        modemsim::Options options;
        options.voiceTone = false;
        // The send test waits for network registration, which needs the radio on.
        options.modem.radioAtPowerOn = 1;
        ASSERT_NO_FATAL_FAILURE(StartModem(options));
        ASSERT_NO_FATAL_FAILURE(Open(1));
        ASSERT_NO_FATAL_FAILURE(QuietByCommands());
        ASSERT_EQ(conn.SetMessageFormat(0), 0);
    }
};

TEST_F(SmsE2e, StorageSelectionAndCounts) {
    int total = -1;
    int used = -1;
    EXPECT_EQ(conn.SetSMSMemTypes(QStringLiteral("SM"), total, used), 0);
    EXPECT_EQ(total, 50);
    EXPECT_EQ(used, 0);

    // One index space: the modem's locations follow the SIM's.
    struct Case {
        const char* storage;
        std::vector<int> status;
    };
    // The three numbers are the first index, the last index and the messages stored. SM covers 1
    // to 50, ME goes on from 51 to 150, and MT spans both.
    const Case cases[] = {{"SM", {1, 50, 0}}, {"ME", {51, 150, 0}}, {"MT", {1, 150, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storage);
        std::vector<int> status;
        EXPECT_EQ(conn.GetSMSMemStatus(QString::fromLatin1(c.storage), status), 0);
        EXPECT_EQ(status, c.status);
    }

    EXPECT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("ME"), QStringLiteral("SM")), 0);
    QString name;
    // The first name given to SetCurrentSMSMemType fills slots 1 and 2, and the second fills slot
    // 3.
    for (int slot : {1, 2, 3}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(conn.GetCurrentSMSMemType(slot, name), 0);
        EXPECT_EQ(name, QLatin1String(slot == 3 ? "SM" : "ME"));
    }
    // ME is already selected and the empty second name asks for no change, so the unchanged
    // command count proves that nothing was sent.
    const size_t before = sim->commandCount();
    EXPECT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("ME"), QString()), 0);  // cached
    EXPECT_EQ(sim->commandCount(), before);

    EXPECT_EQ(conn.SetSMSMemTypes(QStringLiteral("XX"), total, used), 302);  // operation not allowed
    std::vector<int> status;
    EXPECT_EQ(conn.GetSMSMemStatus(QStringLiteral("XX"), status), 302);
    EXPECT_TRUE(status.empty());
}

TEST_F(SmsE2e, WriteReadAndDeleteThroughThePrompt) {
    ASSERT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("SM"), QString()), 0);
    ATResult written;
    // The 2 is the status to store the message with, stored but unsent, and it comes back as the
    // first value when the message is read.
    ASSERT_EQ(conn.WriteMsg(kSubmitTpduLength, 2, kSubmitPdu, &written), 0);
    ASSERT_TRUE(written.check_key("+CMGW"));
    // Position 0 of a line is its key, so 1 is the first value, here the index the message was
    // stored at.
    const int index = written.get_integer(0, 1);
    EXPECT_EQ(index, 1);

    ATResult read;
    EXPECT_EQ(conn.ReadMsg(index, &read), 0);
    EXPECT_EQ(RenderResult(read), "\"+CMGR\" 2 \"\" 23 \"" + std::string(kSubmitPdu) + "\"");

    std::vector<int> status;
    EXPECT_EQ(conn.GetSMSMemStatus(QStringLiteral("SM"), status), 0);
    // The last number has gone from 0 to 1 for the message just written.
    EXPECT_EQ(status, (std::vector<int>{1, 50, 1}));

    ATResult deleted;
    EXPECT_EQ(conn.DeleteMsg(index, &deleted), 0);
    ATResult empty;
    EXPECT_EQ(conn.ReadMsg(index, &empty), 0);  // an empty location answers OK alone
    EXPECT_TRUE(empty.lines.empty());
    ATResult outside;
    EXPECT_EQ(conn.ReadMsg(51, &outside), 321);  // the SIM storage ends at 50

    // A wrong length is refused after the prompt.
    ATResult wrong;
    // The command announces 24 octets but 23 follow, which gives 304.
    EXPECT_EQ(conn.WriteMsg(kSubmitTpduLength + 1, 2, kSubmitPdu, &wrong), 304);
}

TEST_F(SmsE2e, SendOnceRegistered) {
    // Registration takes a while after the start, so the status is polled until it is 1,
    // registered on the home network, before anything is sent.
    ASSERT_TRUE(WaitFor([&] {
        int stat = -1;
        return conn.GetNetworkStatus(stat) == 0 && stat == 1;
    }));
    ATResult sent;
    EXPECT_EQ(conn.SendMsg(kSubmitTpduLength, kSubmitPdu, &sent), 0);
    EXPECT_EQ(RenderResult(sent), "\"+CMGS\" 0 -1");
    ATResult again;
    EXPECT_EQ(conn.SendMsg(kSubmitTpduLength, kSubmitPdu, &again), 0);
    EXPECT_EQ(again.get_integer(0, 1), 1);  // the next message reference
    // Reads the simulator's own list, which shows that both messages arrived unaltered and in
    // full.
    const auto sentPdus = sim->withState([](modemsim::ModemState& st) { return st.sms.sent; });
    EXPECT_EQ(sentPdus, (std::vector<std::string>{kSubmitPdu, kSubmitPdu}));
}

TEST_F(SmsE2e, ServiceCentreAndIndications) {
    QString sca;
    EXPECT_EQ(conn.GetSCAddress(sca), 0);
    EXPECT_EQ(sca, QStringLiteral("+12065550100"));
    EXPECT_EQ(conn.SetSCAddress(QStringLiteral("+4915550199")), 0);
    EXPECT_EQ(conn.GetSCAddress(sca), 0);
    EXPECT_EQ(sca, QStringLiteral("+4915550199"));
    // A number without the plus sign must come back without one, just as the international number
    // above kept its own.
    EXPECT_EQ(conn.SetSCAddress(QStringLiteral("5550100")), 0);
    EXPECT_EQ(conn.GetSCAddress(sca), 0);
    EXPECT_EQ(sca, QStringLiteral("5550100"));

    EXPECT_EQ(conn.SetNewMsgInd(2, 1, 2, 1, 1), 0);
    EXPECT_EQ(conn.SetSMSStatus(1), 0);
    // Read after SetSMSStatus to show that this call leaves the five indication settings as they
    // were.
    const auto cnmi = sim->withState([](modemsim::ModemState& st) { return st.settings.cnmi; });
    EXPECT_EQ(cnmi, (std::array<int, 5>{2, 1, 2, 1, 1}));
    EXPECT_EQ(conn.SetNewMsgInd(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.settings.cnmi[0]; }), 0);
    EXPECT_EQ(conn.SetMessageFormat(1), 303);  // text mode is not offered
}

}  // namespace
