// The wait dialog's core and the exit task on a manual loop: the order of
// the steps, the connection-down messages, the agent's close and the bounded
// wait for a connection that never goes down.

#include "app/exit_task.h"

#include "app/frame_messages.h"
#include "app/manager_services.h"

#include "platform/msg_loop.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps every call in order, so a test can compare the whole sequence of texts or frames.
// EndDialog is counted rather than flagged, so a second end would show up as 2.
class RecordingView : public WaitDialogView {
public:
    void ShowStatus(int stringId) override { statuses.push_back(stringId); }
    void ShowFrame(int frameIndex) override { frames.push_back(frameIndex); }
    void EndDialog() override { ++ended; }
    std::vector<int> statuses;
    std::vector<int> frames;
    int ended = 0;
};

class ScriptedConnections : public AbsentConnections {
public:
    // The return value tells the task whether to wait for a down report: true makes it wait, false
    // lets it go straight to the next step. The type is recorded either way.
    bool Disconnect(int type) override {
        disconnected.push_back(type);
        return willWait;
    }
    bool willWait = true;  // false: nothing to wait for
    std::vector<int> disconnected;
};

class ExitTaskTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its flags when called, while connWaitMs is copied
    // here, so a test must set it before Start().
    std::unique_ptr<ExitTask> MakeTask() {
        ExitEnv env;
        env.stopReconnect = [this] { ++reconnectStops; };
        env.autoDisconnect = [this] { return autoDisconnect; };
        env.pppUp = [this] { return pppUp; };
        env.ndisUp = [this] { return ndisUp; };
        env.conn = &conn;
        env.closeAgent = [this](twl::HWND hwnd, twl::UINT msg) {
            closeCalls.push_back({hwnd, msg});
            return closeResult;
        };
        env.connWaitMs = connWaitMs;
        return std::make_unique<ExitTask>(std::move(env));
    }
    // Starts the dialog with the exit task and delivers what it posted.
    void Start() {
        // The task comes first because the dialog is given a plain pointer to it.
        task = MakeTask();
        dialog = std::make_unique<WaitDialogCore>(loop, view, 0, task.get());
        dialog->Start();
        loop.RunPending();
    }
    // Needs Start() first, since the dialog does not exist before it. The queue is drained before
    // returning, so a check on the next line already sees the effect.
    void Post(twl::UINT msg, twl::WPARAM w) {
        twl::PostMessage(dialog->Hwnd(), msg, w, 0);
        loop.RunPending();
    }
    // The agent's answer to the close.
    void AgentClosed() { Post(WM_AGENT_CLOSED, 0); }

    twl::ManualLoop loop;
    RecordingView view;
    ScriptedConnections conn;
    bool autoDisconnect = false, pppUp = false, ndisUp = false;
    // Zero means the agent accepted the close and WM_AGENT_CLOSED is still to come; the test with
    // 1024 shows a nonzero result ending the dialog at once.
    int closeResult = 0;
    int connWaitMs = kExitConnWaitMs;
    int reconnectStops = 0;
    std::vector<std::pair<twl::HWND, twl::UINT>> closeCalls;
    // Members are destroyed in reverse order, so the dialog goes before the task it points to, and
    // both go before the loop, view and connections they use.
    std::unique_ptr<ExitTask> task;
    std::unique_ptr<WaitDialogCore> dialog;
};

TEST_F(ExitTaskTest, WithoutAutomaticDisconnectionItClosesTheAgentAtOnce) {
    pppUp = true;  // up, but the user did not ask for automatic disconnection
    Start();
    EXPECT_EQ(reconnectStops, 1);
    EXPECT_EQ(view.statuses, std::vector<int>{IDS_EXITING});
    EXPECT_TRUE(conn.disconnected.empty());
    ASSERT_EQ(closeCalls.size(), 1u);
    // The agent is told which window and message to answer with, and AgentClosed() posts exactly
    // that pair.
    EXPECT_EQ(closeCalls[0], std::make_pair(dialog->Hwnd(), WM_AGENT_CLOSED));
    EXPECT_EQ(view.ended, 0);
    AgentClosed();
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(task->CurrentStep(), ExitTask::Step::Done);
}

TEST_F(ExitTaskTest, DialUpFirstThenNetworkInterfaceThenTheAgent) {
    autoDisconnect = pppUp = ndisUp = true;
    Start();
    EXPECT_EQ(view.statuses, std::vector<int>{IDS_DISCONNECTING_DIALUP});
    EXPECT_EQ(conn.disconnected, std::vector<int>{CONN_TYPE_DIALUP});
    // pppUp is still true here, so it is the message, with the connection type in wParam, that
    // moves the task on to the network interface.
    Post(WM_WAIT_CONN_DOWN, CONN_TYPE_DIALUP);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(view.statuses, (std::vector<int>{IDS_DISCONNECTING_DIALUP, IDS_DISCONNECTING_NDIS}));
    EXPECT_EQ(conn.disconnected, (std::vector<int>{CONN_TYPE_DIALUP, CONN_TYPE_NDIS}));
    EXPECT_TRUE(closeCalls.empty());
    Post(WM_WAIT_CONN_DOWN, CONN_TYPE_NDIS);
    EXPECT_EQ(view.statuses.back(), IDS_EXITING);
    EXPECT_EQ(closeCalls.size(), 1u);
    AgentClosed();
    EXPECT_EQ(view.ended, 1);
}

TEST_F(ExitTaskTest, ANetworkInterfaceAloneIsDisconnected) {
    autoDisconnect = ndisUp = true;
    Start();
    EXPECT_EQ(view.statuses, std::vector<int>{IDS_DISCONNECTING_NDIS});
    Post(WM_WAIT_CONN_DOWN, CONN_TYPE_NDIS);
    EXPECT_EQ(closeCalls.size(), 1u);
}

// No down report is posted and the clock is not advanced, so both disconnects and the agent's
// close must happen within Start().
TEST_F(ExitTaskTest, ADisconnectWithNothingToWaitForMovesOnAtOnce) {
    autoDisconnect = pppUp = ndisUp = true;
    conn.willWait = false;
    Start();
    EXPECT_EQ(conn.disconnected, (std::vector<int>{CONN_TYPE_DIALUP, CONN_TYPE_NDIS}));
    EXPECT_EQ(closeCalls.size(), 1u);
}

TEST_F(ExitTaskTest, AConnectionThatNeverGoesDownIsWaitedForABoundedTime) {
    autoDisconnect = pppUp = true;
    connWaitMs = 30000;
    twl::TraceCapture trace;
    Start();
    // One millisecond short of the limit; the Advance(1) below reaches exactly 30000 and lets the
    // exit go on.
    loop.Advance(29999);
    EXPECT_TRUE(closeCalls.empty());
    EXPECT_EQ(view.ended, 0);
    loop.Advance(1);
    ASSERT_EQ(closeCalls.size(), 1u);
    EXPECT_NE(trace.text().find("still up after 30000 ms; going on"), std::string::npos) << trace.text();
    // A late down report changes nothing any more.
    Post(WM_WAIT_CONN_DOWN, CONN_TYPE_DIALUP);
    EXPECT_EQ(closeCalls.size(), 1u);
    AgentClosed();
    EXPECT_EQ(view.ended, 1);
}

TEST_F(ExitTaskTest, TheWaitIsInjectableAndRestartsPerConnection) {
    autoDisconnect = pppUp = ndisUp = true;
    connWaitMs = 50;
    Start();
    loop.Advance(30);
    Post(WM_WAIT_CONN_DOWN, CONN_TYPE_DIALUP);  // dial-up down in time
    loop.Advance(30);                           // 60 ms since the start, 30 into the NDIS wait
    EXPECT_TRUE(closeCalls.empty());
    // The NDIS wait began at 30 ms, so it runs out at 30 + 50 = 80 ms, which is 30 + 30 + 20. A
    // single wait shared by both connections would have ended at 50 ms and failed the check above.
    loop.Advance(20);
    EXPECT_EQ(closeCalls.size(), 1u);
}

TEST_F(ExitTaskTest, AnAgentThatRefusesToCloseEndsTheDialog) {
    closeResult = 1024;
    Start();
    EXPECT_EQ(closeCalls.size(), 1u);
    // Ended without AgentClosed(): after a refusal there is no answer to wait for.
    EXPECT_EQ(view.ended, 1);
}

TEST_F(ExitTaskTest, EscapeAndEnterDoNotEndTheWait) {
    Start();
    // Arrives while the task is still waiting for the agent's answer, so the window must survive
    // it.
    Post(twl::WM_CLOSE, 0);
    EXPECT_TRUE(twl::IsWindow(dialog->Hwnd()));
    EXPECT_EQ(view.ended, 0);
}

TEST(WaitDialogCore, FixedTextAndAnimation) {
    twl::ManualLoop loop;
    RecordingView view;
    WaitDialogCore dialog(loop, view, IDS_PREPARING_SLEEP, nullptr);
    dialog.Start();
    EXPECT_EQ(view.statuses, std::vector<int>{IDS_PREPARING_SLEEP});
    loop.Advance(2000);
    // The index wraps from 3 back to 0.
    EXPECT_EQ(view.frames, (std::vector<int>{0, 1, 2, 3, 0}));
    dialog.SetStatus(IDS_PREPARING_SLEEP);  // unchanged: not shown again
    EXPECT_EQ(view.statuses.size(), 1u);
    dialog.Close();
    // Closing twice must end the dialog only once.
    dialog.Close();
    EXPECT_EQ(view.ended, 1);
    loop.Advance(1000);  // the animation stopped with the dialog
    EXPECT_EQ(view.frames.size(), 5u);
}

}  // namespace
