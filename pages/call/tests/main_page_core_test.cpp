/*
 * Drives a MainPageCore through state changes, call lists, IMEI replies and slider moves, and
 * checks what it asks of its host. Each test builds a fresh fake host and a page on top of it; the
 * host feeds in settings and appends the page's requests to one log. Most checks compare that log
 * whole, so an extra, missing or reordered request fails them.
 */
#include "pages/call/main_page_core.h"

#include "modem/agent/agent_types.h"
#include "pages/call/tests/call_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using call_test::MakeCall;
using call_test::MakeList;
using Log = std::vector<std::string>;

class FakeHost : public MainPageHost {
public:
    // The section argument is ignored: keys alone select a value, and a key absent from the map
    // yields the caller's default.
    int ReadSetting(const QString&, const QString& key, int def) override {
        const auto it = settings.find(key.toStdString());
        return it == settings.end() ? def : it->second;
    }
    // Only logged, not stored in settings, so a later read still returns what the test put there.
    void WriteSetting(const QString&, const QString& key, int value) override {
        log.push_back("write " + key.toStdString() + "=" + std::to_string(value));
    }
    int SwitchDebugPort(bool on) override { return Add(on ? "dbg on" : "dbg off"); }
    int SwitchSdLogging(bool on) override { return Add(on ? "sd on" : "sd off"); }
    int QueryImei() override { return Add("imei?"); }
    // The request is logged even when refused, so a test sees which volume was tried.
    bool SetVolume(int percent) override {
        Add("volume " + std::to_string(percent));
        return !refuseVolume;
    }
    void StartSpeech() override { Add("speech on"); }
    void StopSpeech() override { Add("speech off"); }
    void ShowImeiWarning(bool warn) override { Add(warn ? "imei warning" : "imei ok"); }
    void ShowVolume(int percent) override { Add("pane " + std::to_string(percent)); }
    void SetSlider(int position, bool enabled) override {
        Add("slider " + std::to_string(position) + (enabled ? "" : " off"));
    }
    // Left out of the log, so the exact comparisons don't cover keypad enabling.
    void EnableKeypad(bool) override {}

    std::map<std::string, int> settings;
    bool refuseVolume = false;
    Log log;

private:
    int Add(std::string s) {
        log.push_back(std::move(s));
        return 0;
    }
};

// The slider runs opposite to the volume: a stored -5 is clamped to 0 and gives position 100,
// while 150 is clamped to 100 and gives 0. An absent IsComport, or the value 2, leaves the debug
// port alone. In the refused row 40 is tried, but slider and pane stay at 0 and 100.
TEST(MainPageCore, DeviceSetUpFollowsTheSettings) {
    struct Row {
        std::map<std::string, int> settings;
        bool refuse;
        Log expect;
    } rows[] = {
        {{}, false, {"imei?", "volume 100", "slider 0", "pane 100"}},
        {{{"IsComport", 2}, {"DisableSDLogging", 1}, {"SpeechVolume", -5}},
         false,
         {"sd off", "imei?", "volume 0", "slider 100", "pane 0"}},
        {{{"IsComport", 1}, {"DisableSDLogging", 0}, {"SpeechVolume", 150}},
         false,
         {"dbg on", "sd on", "imei?", "volume 100", "slider 0", "pane 100"}},
        {{{"IsComport", 0}, {"SpeechVolume", 40}}, true, {"dbg off", "imei?", "volume 40", "slider 0", "pane 100"}},
    };
    for (const Row& r : rows) {
        FakeHost host;
        host.settings = r.settings;
        host.refuseVolume = r.refuse;
        MainPageCore page(host);
        page.OnStateChanged(SYS_NETHOME);
        EXPECT_EQ(host.log, r.expect);
    }
}

// SYS_NOSIM is already enough for the set-up, and SYS_NETHOME after it doesn't repeat it. SYS_DISC
// clears the done mark, so the next SYS_NOSIM asks for the IMEI a second time.
TEST(MainPageCore, SetUpRunsAgainAfterTheModemWasGone) {
    FakeHost host;
    MainPageCore page(host);
    page.OnStateChanged(SYS_NOSIM);
    page.OnStateChanged(SYS_NETHOME);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "imei?"), 1);
    page.OnStateChanged(SYS_DISC);
    EXPECT_FALSE(page.SetUpDone());
    page.OnStateChanged(SYS_NOSIM);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "imei?"), 2);
    host.log.clear();
    // A successful reply with empty text brings the warning.
    page.OnImeiReply(0, QString());
    page.OnImeiReply(3, QString());  // a failed reply changes nothing
    page.OnImeiReply(0, QStringLiteral("356938035643809"));
    EXPECT_EQ(host.log, (Log{"imei warning", "imei ok"}));
}

// Dialing already starts speech; the change to Active must not start it twice.
TEST(MainPageCore, SpeechRunsWhileCallsExist) {
    FakeHost host;
    MainPageCore page(host);
    page.RefreshCalls(MakeList({MakeCall(1, CCall::Dialing)}));
    page.RefreshCalls(MakeList({MakeCall(1, CCall::Active)}));
    page.RefreshCalls(MakeList({}));
    EXPECT_EQ(host.log, (Log{"speech on", "speech off"}));
}

TEST(MainPageCore, SliderMovesTheVolume) {
    FakeHost host;
    MainPageCore page(host);
    page.OnStateChanged(SYS_NETHOME);
    // Drops the set-up's entries so that only the slider's effects are compared.
    host.log.clear();
    page.OnSliderMoved(30);
    EXPECT_EQ(host.log, (Log{"volume 70", "slider 30", "pane 70", "write SpeechVolume=70"}));
    host.log.clear();
    page.OnSliderMoved(30);  // unchanged
    EXPECT_TRUE(host.log.empty());
    // On refusal the slider is put back from 80 to 30, and neither the pane nor the stored setting
    // is touched.
    host.refuseVolume = true;
    page.OnSliderMoved(80);
    EXPECT_EQ(host.log, (Log{"volume 20", "slider 30"}));
    EXPECT_EQ(page.SliderPosition(), 30);
}

}  // namespace
