// The settings cores on the real agent against the modem simulator: PIN
// entry and change, forwarding, barring, operator selection and cell
// broadcast channels, each through the requests and replies the pages use.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "pages/settings/tests/sim_fixture.h"

#include "pages/settings/broadcast_core.h"
#include "pages/settings/network_core.h"
#include "pages/settings/pin_puk_core.h"
#include "pages/settings/security_core.h"
#include "pages/settings/ss_prompt_core.h"

#include <QTemporaryDir>

using namespace twl::settings;
using namespace twl::settings::testing;

namespace {

// Walks one SIM from locked to ready. Two wrong codes bring the tries from 3 to 1, the right one
// unlocks, and the same PIN is then the old code of the change that follows.
TEST_F(SettingsSimTest, PinLockedSimWrongTwiceThenRightThenChangePin) {
    modemsim::Options options;
    options.modem.sim = modemsim::SimSetup::Pin;
    Start(options);
    ASSERT_TRUE(StateAtLeast(SYS_PINREQ));
    ASSERT_EQ(agent->State(), SYS_PINREQ);

    // The PIN panel collects the code; the phone panel validates it.
    PinPukCore panel;
    // The request id is 60 + left, so the three codes go out as 63, 62 and 61 and no reply can be
    // taken for that of an earlier try.
    int left = 3;
    for (const char* pin : {"1111", "2222", "1234"}) {
        panel.Show(true, left);
        panel.Focus(PinField::Code);
        for (QChar c : QString::fromLatin1(pin)) panel.TypeKey(c);
        const PinOkResult ok = panel.Ok();
        ASSERT_TRUE(ok.send);
        ASSERT_EQ(channel->PinValidate(60 + left, ok.code, ok.newPin), 0);
        panel.WipeCodes();
        // Await needs the id the request was sent with, so left may only be lowered after this
        // call.
        const Got got = Await(60 + left);
        if (QString::fromLatin1(pin) == "1234") {
            EXPECT_EQ(got.code, 0);
        } else {
            EXPECT_NE(got.code, 0) << pin;
            // The second half of the reply carries the tries that remain: 2 after "1111", 1 after
            // "2222".
            EXPECT_EQ(Dual(got).second, left - 1) << "one try fewer after " << pin;
            --left;
        }
    }
    ASSERT_TRUE(StateAtLeast(SYS_PINREADY));

    // Change the PIN with the security dialog's chain.
    SecurityCore security(*channel);
    // The tries request is already under way when Open returns, so its reply is fetched and handed
    // over before any text is entered.
    security.Open(true, kSecChangePin);
    Got tries = Await(kReqSecTries);
    security.OnTriesReply(tries.code, Dual(tries));
    // The right PIN has put the counter back to 3 from the 1 that the two wrong codes had left.
    EXPECT_EQ(security.Status(), "Remaining trials: 3");
    // Field 0 takes the present PIN, fields 1 and 2 the new one and its repetition.
    security.SetText(0, "1234");
    security.SetText(1, "4321");
    security.SetText(2, "4321");
    ASSERT_TRUE(security.OkEnabled());
    security.Ok();
    const Got changed = Await(kReqSecChangePin);
    security.OnReply(kReqSecChangePin, changed.code, Dual(changed));
    EXPECT_EQ(security.Status(), "Setting succeeded.");
    // Reads the PIN out of the simulated SIM, so that a success text without a real change would
    // not pass.
    EXPECT_EQ(sim->withState([](auto& st) { return st.sim.pin; }), "4321");
    ReleaseHeld();
}

// Sets a forwarding with one core and reads it back with another, so the number in the second
// status has to come from the modem.
TEST_F(SettingsSimTest, ForwardingOnBusyIsSetAndReadBack) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    ForwardNumberCore forward(*channel, 1);
    forward.Ok("+4930123456", -1);
    // An empty message means that Ok found nothing to object to and a reply will come to wait for.
    EXPECT_TRUE(forward.TakeMessage().isEmpty());
    forward.OnReply(Await(0).code);
    EXPECT_EQ(forward.Status(), "Setting succeeded.");

    // The condition 1 is the same as in the setting above; with another one the query would not
    // show this number.
    GenericPromptCore query(*channel, 1, kOpForwardQuery);
    query.Start();
    const Got got = Await(14);
    query.OnReply(14, got.code, got.resp);
    EXPECT_TRUE(query.Status().contains("+4930123456")) << query.Status().toStdString();
    ReleaseHeld();
}

// A refused password comes first, then the accepted one, then a query of the same barring.
TEST_F(SettingsSimTest, BarInternationalCallsWithThePasswordAndQuery) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    {
        // This core lives in its own block and is gone before the next one sends, as both wait for
        // a reply with id 0.
        BarringPasswordCore wrong(*channel, 3, 1);
        wrong.SetPassword("0000");
        wrong.Ok();
        const Got got = Await(0);
        wrong.OnReply(0, got.code, got.resp);
        EXPECT_EQ(wrong.Status(), "Failed");
    }
    BarringPasswordCore bar(*channel, 3, 1);
    bar.SetPassword("7391");
    bar.Ok();
    Got got = Await(0);
    bar.OnReply(0, got.code, got.resp);
    EXPECT_EQ(bar.Status(), "Barring outgoing international calls activated.");

    BarringPasswordCore query(*channel, 3, 2);
    query.Start();
    got = Await(2);
    query.OnReply(2, got.code, got.resp);
    // The wording of the answer is left open; it only has to be something other than a failure.
    EXPECT_NE(query.Status(), "Failed");
    EXPECT_FALSE(query.Status().isEmpty());
    EXPECT_TRUE(query.Done());
    // The status alone would not show that the modem was asked, so the service code itself is
    // looked for among the commands.
    EXPECT_TRUE(sim->waitForCommand("AT+ECUSD=1,1,\"*#331#\"", 1000));
    ReleaseHeld();
}

TEST_F(SettingsSimTest, ManualOperatorThenAutomatic) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    NetworkCore net(*channel);
    // The core is built after the network came up, so it is handed the current state here.
    net.OnSysState(agent->State());
    net.ManualSelect();
    ASSERT_TRUE(net.Refresh());
    Got got = Await(kReqOperList);
    net.OnReply(kReqOperList, got.code, got.resp);
    EXPECT_TRUE(net.TakeCloseWait());
    ASSERT_GE(net.Operators().size(), 2u);
    int partner = -1;
    // Looks the partner up by its numeric code, since the order of the search result is not to be
    // relied on. The index stays -1 when it is missing, and the check below stops the test before
    // it is used.
    for (std::size_t i = 0; i < net.Operators().size(); ++i) {
        if (net.Operators()[i].numeric == "00102") partner = static_cast<int>(i);
    }
    ASSERT_GE(partner, 0);
    EXPECT_EQ(net.Operators()[partner].type, "3G");
    ASSERT_TRUE(net.Register(partner));
    got = Await(kReqManualSelect);
    EXPECT_EQ(got.code, 0);
    net.OnReply(kReqManualSelect, got.code, got.resp);
    // The operator is named by its numeric code, the same one that found the row.
    EXPECT_TRUE(sim->waitForCommand("AT+COPS=1,2,\"00102\"", 1000));
    ASSERT_TRUE(net.AutoSelect());
    got = Await(kReqAutoSelect);
    EXPECT_EQ(got.code, 0);
    EXPECT_TRUE(sim->waitForCommand("AT+COPS=0", 1000));
    ReleaseHeld();
}

TEST_F(SettingsSimTest, AddedChannelReceivesAPage) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    // The last start-up stage switches the broadcast reports on.
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CCWE=1", 50); }));
    // The message page's set-up routes broadcast pages to the program.
    ASSERT_EQ(agent->ConfigSMS(reports, kSmsConfigured, 1, 0), 0);
    // The configuration is confirmed later than the call returns, so the test waits for the flag
    // before it goes on.
    ASSERT_TRUE(Pump([&] { return smsConfigured; }));
    QTemporaryDir dir;
    BroadcastCore cb(*channel, dir.path() + "/cb_channel.ini");
    cb.SetLanguage(0, true);
    cb.AddChannel("50");
    QString message;
    ASSERT_TRUE(cb.Set(&message));
    Got got = Await(kReqCbMode);
    ASSERT_EQ(got.code, 0);
    // The mode reply is handed over before the channel information is awaited; the checks on the
    // core come after both.
    cb.OnReply(kReqCbMode, got.code, got.resp);
    got = Await(kReqCbsInfo);
    cb.OnReply(kReqCbsInfo, got.code, got.resp);
    EXPECT_TRUE(cb.Receive());
    EXPECT_TRUE(cb.Channels().Contains("50"));

    // One page on channel 50 (message id 0x0032), English, page 1 of 1.
    const std::string pdu = "0000003201" "11" + std::string(164, '0');
    // The page is 12 + 164 = 176 hex digits, that is 88 octets, with zeros as its content. The
    // call fails when the channel is not switched on in the modem.
    ASSERT_TRUE(sim->cellBroadcast(pdu)) << "the modem did not take channel 50";
    EXPECT_TRUE(Pump([&] { return cbmReports > 0; })) << "no broadcast report";
    ReleaseHeld();
}

}  // namespace
