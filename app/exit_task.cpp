/*
 * Runs the exit as a small state machine driven by messages to the wait dialog's window. Run
 * starts the first step that applies, and OnMessage moves on when a connection is reported down,
 * its timer fires or the agent reports its session closed. With both connections up the path is
 * DialUp, Ndis, Closing, Done. A step that cannot start posts its own completion message, so the
 * dialog still reaches its end.
 */
#include "app/exit_task.h"

#include "app/frame_messages.h"
#include "app/manager_services.h"

#include "modem/agent/heap_object.h"
#include "platform/trace.h"

#include <string>

void ExitTask::Run(WaitDialogCore& dialog) {
    if (env_.stopReconnect) {
        env_.stopReconnect();
    }
    if (env_.autoDisconnect && env_.autoDisconnect()) {
        // Dial-up goes first; OnConnDown looks at the network interface afterwards, so one return
        // here does not skip the other connection.
        if (env_.pppUp && env_.pppUp()) {
            DisconnectStep(dialog, CONN_TYPE_DIALUP);
            return;
        }
        if (env_.ndisUp && env_.ndisUp()) {
            DisconnectStep(dialog, CONN_TYPE_NDIS);
            return;
        }
    }
    CloseStep(dialog);
}

void ExitTask::DisconnectStep(WaitDialogCore& dialog, int type) {
    const bool dialUp = type == CONN_TYPE_DIALUP;
    // Set before Disconnect, because OnMessage accepts a down report only for the current step.
    step_ = dialUp ? Step::DialUp : Step::Ndis;
    dialog.SetStatus(dialUp ? IDS_DISCONNECTING_DIALUP : IDS_DISCONNECTING_NDIS);
    if (env_.conn && env_.conn->Disconnect(type)) {
        WaitForDown(dialog, type);
    } else {
        // Nothing to wait for: as if it had gone down.
        twl::PostMessage(dialog.Hwnd(), WM_WAIT_CONN_DOWN, static_cast<twl::WPARAM>(type), 0);
    }
}

void ExitTask::WaitForDown(WaitDialogCore& dialog, int type) {
    waitingType_ = type;
    twl::SetTimer(dialog.Hwnd(), kExitConnWaitTimer, env_.connWaitMs);
}

void ExitTask::CloseStep(WaitDialogCore& dialog) {
    step_ = Step::Closing;
    dialog.SetStatus(IDS_EXITING);
    twl::TraceWrite("\n[Tarnwell] exit: closing the modem session\n");
    // A missing callback counts as a failure (1): nobody would then send the closing message, so
    // it is posted below.
    const int code = env_.closeAgent ? env_.closeAgent(dialog.Hwnd(), WM_AGENT_CLOSED) : 1;
    if (code != 0) {
        twl::PostMessage(dialog.Hwnd(), WM_AGENT_CLOSED, 0, 0);
    }
}

void ExitTask::OnConnDown(WaitDialogCore& dialog, int type) {
    // Cleared before the next step, which may set it again for its own wait.
    waitingType_ = -1;
    twl::KillTimer(dialog.Hwnd(), kExitConnWaitTimer);
    if (type == CONN_TYPE_DIALUP && env_.ndisUp && env_.ndisUp()) {
        DisconnectStep(dialog, CONN_TYPE_NDIS);
    } else {
        CloseStep(dialog);
    }
}

bool ExitTask::OnMessage(WaitDialogCore& dialog, twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam) {
    switch (msg) {
    case WM_WAIT_CONN_DOWN:
        // Only the step that waits moves on; a late report after the time-out
        // has nothing left to do.
        if ((step_ == Step::DialUp && wParam == CONN_TYPE_DIALUP) ||
            (step_ == Step::Ndis && wParam == CONN_TYPE_NDIS)) {
            OnConnDown(dialog, static_cast<int>(wParam));
        }
        return true;
    case twl::WM_TIMER:
        if (wParam != kExitConnWaitTimer) {
            return false;
        }
        // Going on after a time-out takes the same path as a real report; -1 means that no wait is
        // left and only the timer has to stop.
        if (waitingType_ >= 0) {
            const std::string line = "\n[Tarnwell] exit: connection type " + std::to_string(waitingType_) +
                                     " still up after " + std::to_string(env_.connWaitMs) +
                                     " ms; going on\n";
            twl::TraceWrite(line);
            OnConnDown(dialog, waitingType_);
        } else {
            twl::KillTimer(dialog.Hwnd(), kExitConnWaitTimer);
        }
        return true;
    case WM_AGENT_CLOSED:
        step_ = Step::Done;
        dialog.Close();
        ReleaseLParam(lParam);
        return true;
    default:
        return false;
    }
}
