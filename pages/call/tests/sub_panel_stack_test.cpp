/*
 * Drives a SubPanelStack with fake panels and checks which panel is on top, how many are held and
 * what gets shown or hidden. The fixture is itself the stack's host, and it writes to the same log
 * as the panels, so one comparison covers the order of effects across both.
 */
#include "pages/call/sub_panel_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class FakePanel : public StackedPanel {
public:
    FakePanel(std::string name, Log& log, int priority = 0) : m_name(std::move(name)), m_log(log), m_priority(priority) {}
    bool WindowExists() const override { return exists; }
    int Priority() const override { return m_priority; }
    void Place() override {}
    void Reveal() override { m_log.push_back("show " + m_name); }
    void Conceal() override { m_log.push_back("hide " + m_name); }
    bool exists = true;

private:
    std::string m_name;
    Log& m_log;
    int m_priority;
};

class StackTest : public ::testing::Test, public SubPanelStackHost {
protected:
    void ShowIdleScreen(bool show) override { log.push_back(show ? "idle on" : "idle off"); }
    void FocusPanel() override { log.push_back("focus panel"); }

    // Declared first so that it is built before, and destroyed after, the stack and panels that
    // work with it.
    Log log;
    SubPanelStack stack{*this};
    FakePanel calls{"calls", log};
    FakePanel incoming{"incoming", log};
    FakePanel question{"question", log, 1};
};

TEST_F(StackTest, QuestionStaysOnTopOfALaterPopup) {
    stack.Push(&question, true);
    stack.Push(&incoming, true);
    EXPECT_EQ(stack.Top(), &question);
    // The later popup slips in beneath the question: the question is hidden and shown again, and
    // incoming is not revealed until the question is popped.
    EXPECT_EQ(log, (Log{"idle off", "show question", "hide question", "show question"}));
    log.clear();
    stack.Pop(&question);  // answered
    EXPECT_EQ(stack.Top(), &incoming);
    EXPECT_EQ(log, (Log{"show incoming"}));
    stack.Pop(&incoming);
    EXPECT_EQ(log, (Log{"show incoming", "idle on", "focus panel"}));
}

TEST_F(StackTest, PushWithoutForceKeepsThePlace) {
    stack.Push(&calls, false);
    stack.Push(&incoming, true);
    log.clear();
    stack.Push(&calls, false);
    EXPECT_EQ(stack.Top(), &incoming);
    EXPECT_TRUE(log.empty());
    // With force it comes to the top.
    stack.Push(&calls, true);
    EXPECT_EQ(stack.Top(), &calls);
    // Still 2: pushing a panel that is already in the stack moves it instead of adding a second
    // entry.
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(log, (Log{"hide incoming", "show calls"}));
    log.clear();
    stack.Push(&calls, true);  // already on top
    EXPECT_TRUE(log.empty());
}

TEST_F(StackTest, WithoutAWindowNothingIsPushedAndUnknownPopsAreIgnored) {
    calls.exists = false;
    stack.Push(&calls, true);
    EXPECT_EQ(stack.Count(), 0);
    stack.Pop(&incoming);
    // The host is left alone too: an "idle off" or "idle on" would show up here.
    EXPECT_TRUE(log.empty());
}

}  // namespace
