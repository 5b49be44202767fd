/*
 * Checks how a follower turns the role and port pairs reported by successive rescans into start,
 * stop, attach and release requests to an application. A recording target logs these requests and
 * answers with a success or failure set by the test, so that whole action sequences can be
 * compared. The last test opens a real monitor and therefore asserts only what holds whatever
 * devices the machine has.
 */
#include "managers/dev_change.h"
#include "managers/dev_change_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Records what the follower asks of the application.
class RecordingTarget : public DevChangeTarget {
public:
    bool IsSessionOpen() const override { return sessionOpen; }
    void StartSession(int com) override {
        actions.push_back("start " + std::to_string(com));
        // A failed start is still logged but leaves the session closed, so a test can tell an
        // attempt from its success.
        sessionOpen = startSucceeds;
    }
    void StopSession() override {
        actions.push_back("stop");
        sessionOpen = false;
    }
    bool AttachVoicePort(int com) override {
        actions.push_back("attach " + std::to_string(com));
        return attachSucceeds;
    }
    void ReleaseVoicePort() override { actions.push_back("release"); }

    bool sessionOpen = false;
    bool startSucceeds = true;
    bool attachSucceeds = true;
    std::vector<std::string> actions;
};

using Reports = std::vector<std::pair<int, int>>;

// The follower travels as the untyped context pointer, the way a static callback gets back to its
// object.
void feed(DevChangeFollower& follower, const Reports& reports) {
    for (auto [role, com] : reports)
        DevChangeFollower::CallBack(role, com, &follower);
}

TEST(DevChangeFollower, RescanSequencesBecomeSingleActions) {
    // One inner Reports is one rescan. A positive number is a port that appeared, 0 means no
    // change and -1 means gone: after {0, 2}, the pairs {0, -1} and {0, 5} give "stop" and then
    // "start 5".
    struct Case { const char* name; std::vector<Reports> rescans; std::vector<std::string> actions; };
    const Case cases[] = {
        {"first rescan with reset reports every port twice",
         {{{0, 2}, {4, 3}, {0, 2}, {4, 3}}}, {"start 2", "attach 3"}},
        {"no change",
         {{{0, 2}, {4, 3}, {0, 2}, {4, 3}}, {{0, 0}, {4, 0}, {0, 0}, {4, 0}}}, {"start 2", "attach 3"}},
        {"unplugged",
         {{{0, 2}, {4, 3}, {0, 2}, {4, 3}}, {{0, -1}, {4, -1}, {0, 0}, {4, 0}}},
         {"start 2", "attach 3", "stop", "release"}},
        {"port number changed",
         {{{0, 2}, {4, 3}, {0, 2}, {4, 3}}, {{0, -1}, {4, -1}, {0, 5}, {4, 6}}},
         {"start 2", "attach 3", "stop", "release", "start 5", "attach 6"}},
        {"other number while a session is open stops it",
         {{{0, 2}, {4, 0}}, {{0, 7}, {4, 0}}}, {"start 2", "stop"}},
        {"the CD-ROM role changes nothing", {{{3, 4}, {3, -1}}}, {}},
        {"removal of ports never seen changes nothing", {{{0, -1}, {4, -1}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The follower remembers its ports between reports, so a shared one would carry them into
        // the next case.
        RecordingTarget target;
        DevChangeFollower follower(target);
        for (const auto& rescan : c.rescans)
            feed(follower, rescan);
        EXPECT_EQ(target.actions, c.actions);
    }
}

TEST(DevChangeFollower, FailuresAreTriedAgainOnTheNextReport) {
    RecordingTarget target;
    target.startSucceeds = false;
    target.attachSucceeds = false;
    DevChangeFollower follower(target);
    feed(follower, {{0, 2}, {4, 3}});
    EXPECT_EQ(follower.VoicePort(), -1);
    target.startSucceeds = true;
    target.attachSucceeds = true;
    // The first pair repeats the failed attempts; the second pair names ports already in use and
    // must add no action.
    feed(follower, {{0, 2}, {4, 3}, {0, 2}, {4, 3}});
    EXPECT_EQ(target.actions,
              (std::vector<std::string>{"start 2", "attach 3", "start 2", "attach 3"}));
    EXPECT_EQ(follower.SessionPort(), 2);
    EXPECT_EQ(follower.VoicePort(), 3);
}

TEST(DevChangeMonitor, DrainNeverWaits) {
    DevChangeMonitor monitor;
    // Holds both where the monitor could open and where it could not, so the test needs no
    // particular machine.
    EXPECT_EQ(monitor.IsOpen(), monitor.Fd() >= 0);
    // Whatever the machine's devices do meanwhile, draining returns at once
    // and leaves nothing pending.
    monitor.Drain();
    EXPECT_GE(monitor.Drain(), 0);
}

}  // namespace
