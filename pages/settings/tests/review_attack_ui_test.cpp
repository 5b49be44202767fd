// What arrives while a settings write waits: a request the agent turns
// down at once, an older read's answer under a change on its way, and the
// modem's unplug under a PIN change whose answer it keeps back, with the
// trace such changes leave.

#include "pages/settings/tests/sim_fixture.h"

#include "app/ui/bitmap_button.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/connection_records_broadcast.h"
#include "pages/settings/broadcast_settings_page.h"
#include "pages/settings/etws_settings_page.h"
#include "pages/settings/security_core.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/tests/script_prompter.h"
#include "pages/settings/tests/scripted_settings_agent.h"
#include "platform/trace.h"

#include <QRadioButton>

using namespace twl;
using namespace twl::settings;
using namespace twl::settings::testing;

namespace {

// Gives the next settings window a scripted agent the test keeps a hold of.
class ScriptedWindows {
public:
    ScriptedWindows() {
        previous_ = InstallAgentFactoryForTests([this](ReplySink, ReportSink) {
            auto a = std::make_unique<ScriptedSettingsAgent>();
            agent = a.get();
            return std::unique_ptr<SettingsAgent>(std::move(a));
        });
    }
    ~ScriptedWindows() { InstallAgentFactoryForTests(previous_); }
    ScriptedSettingsAgent* agent = nullptr;

private:
    AgentFactory previous_;
};

// The Set button while the modem cannot take the broadcast mode: a mode the
// agent refuses to send is said like one the modem refuses, never left
// silent as if it were taken.
TEST(ReviewAttack, BroadcastSetTurnedDownAtOnceIsSaid) {
    ScriptedWindows windows;
    conn::ScriptPrompter prompter;
    BroadcastSettingsPage page(nullptr);
    ASSERT_NE(windows.agent, nullptr);
    page.Core().SetLanguage(2, true);
    page.AddChannel(QStringLiteral("50"));
    windows.agent->Take();
    windows.agent->results = {4};  // not sent: the modem is not ready
    page.findChild<SkinButton*>(ControlName(1619))->click();
    ASSERT_EQ(windows.agent->Take(), QStringList{"SetCBMode 24 1 0 50 1"});
    EXPECT_EQ(prompter.boxes.size(), 1) << prompter.boxes.join(u'|').toStdString();
    EXPECT_FALSE(page.Core().TakeRefusal()) << "said once";

    // Sent and refused by the modem: said once as well.
    prompter.boxes.clear();
    page.findChild<SkinButton*>(ControlName(1619))->click();
    page.OnReply(kReqCbMode, 4, nullptr);
    EXPECT_EQ(prompter.boxes.size(), 1) << prompter.boxes.join(u'|').toStdString();
}

// An ETWS change clicked while the page's read of the modem's values is
// still on its way: the read's older answer does not turn the button back,
// and the next change sends the first one's value along, not the old one.
TEST(ReviewAttack, EtwsChangeOutlivesTheReadAskedBeforeIt) {
    ScriptedWindows windows;
    conn::ScriptPrompter prompter;
    EtwsSettingsPage page(nullptr);
    ASSERT_NE(windows.agent, nullptr);
    auto* state = new CUrcSysState();
    state->m_value.first = SYS_NETREADY;
    page.OnReport(URC_SYSSTATE, state);
    state->Release();
    auto radio = [&](int id) { return page.findChild<QRadioButton*>(ControlName(id)); };
    radio(1638)->click();  // ETWS on
    EXPECT_EQ(windows.agent->Take(), (QStringList{"RegisterURC 1", "GetETWSInfo 25", "SetETWSInfo 26 1 0 0"}));
    Reply<ETWSInfo> before(ETWSInfo{0, 0, 0});  // read before the change
    page.OnReply(kReqEtwsInfo, 0, before);
    EXPECT_TRUE(radio(1638)->isChecked()) << "the change on its way stays shown";
    page.OnReply(kReqEtwsSet, 0, nullptr);
    EXPECT_TRUE(radio(1638)->isChecked()) << "taken by the modem";
    radio(1640)->click();  // test messages on
    EXPECT_EQ(windows.agent->Take().join(u'|'), "SetETWSInfo 26 1 0 1") << "ETWS stays on";
    EXPECT_TRUE(prompter.boxes.isEmpty()) << prompter.boxes.join(u'|').toStdString();
}

// A PIN change whose answer the modem keeps back, then the modem is
// unplugged: the change is answered (not left waiting) as a failure the
// dialog lets the user close, and neither the old nor the new PIN of either
// change reaches the trace.
TEST_F(SettingsSimTest, ReviewAttackPinChangeUnpluggedWhileWaitingFailsAndLeavesNoCodeInTheTrace) {
    TraceCapture trace;
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    SecurityCore security(*channel);
    security.Open(false, kSecChangePin);
    const Got tries = Await(kReqSecTries);
    security.OnTriesReply(tries.code, Dual(tries));
    ASSERT_TRUE(security.CancelEnabled());
    security.SetText(0, QStringLiteral("1234"));
    security.SetText(1, QStringLiteral("80731956"));
    security.SetText(2, QStringLiteral("80731956"));
    ASSERT_TRUE(security.OkEnabled());
    security.Ok();
    const Got changed = Await(kReqSecChangePin);
    security.OnReply(kReqSecChangePin, changed.code, Dual(changed));
    ASSERT_EQ(changed.code, 0) << security.Status().toStdString();
    ASSERT_EQ(sim->withState([](auto& st) { return st.sim.pin; }), "80731956");

    // Back to the first PIN, and the modem keeps that answer back.
    sim->withholdNext("AT+CPWD");
    const size_t logged = sim->commandLog().size();
    security.Open(false, kSecChangePin);
    const Got again = Await(kReqSecTries);
    security.OnTriesReply(again.code, Dual(again));
    security.SetText(0, QStringLiteral("80731956"));
    security.SetText(1, QStringLiteral("56473829"));
    security.SetText(2, QStringLiteral("56473829"));
    security.Ok();
    ASSERT_TRUE(sim->waitForCommand("AT+CPWD", 10000, logged));
    EXPECT_FALSE(security.CancelEnabled()) << "the change waits for its answer";
    // Unplugged: the device's end stops the agent, as the device watcher does.
    sim->hangUp();
    agent->StopDevice();
    const Got lost = Await(kReqSecChangePin);
    EXPECT_NE(lost.code, 0) << "an unanswered change is no success";
    security.OnReply(kReqSecChangePin, lost.code, Dual(lost));
    EXPECT_TRUE(security.CancelEnabled()) << "the dialog can be closed";
    EXPECT_NE(security.Status(), LoadString(kStrSettingSucceeded));
    EXPECT_FALSE(security.Status().isEmpty()) << "the failure is said";

    const std::string text = trace.text();
    EXPECT_NE(text.find("CPWD"), std::string::npos) << "the commands are traced";
    for (const char* code : {"80731956", "56473829"}) {
        EXPECT_EQ(text.find(code), std::string::npos) << code << " in the trace:\n" << text;
    }
}

}  // namespace
