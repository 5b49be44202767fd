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
        if (env_.pppUp && env_.pppUp()) {
            DialUpStep(dialog);
            return;
        }
        if (env_.ndisUp && env_.ndisUp()) {
            NdisStep(dialog);
            return;
        }
    }
    CloseStep(dialog);
}

void ExitTask::DialUpStep(WaitDialogCore& dialog) {
    step_ = Step::DialUp;
    dialog.SetStatus(IDS_DISCONNECTING_DIALUP);
    if (env_.conn && env_.conn->Disconnect(CONN_TYPE_DIALUP)) {
        WaitForDown(dialog, CONN_TYPE_DIALUP);
    } else {
        twl::PostMessage(dialog.Hwnd(), WM_WAIT_CONN_DOWN, CONN_TYPE_DIALUP, 0);
    }
}

void ExitTask::NdisStep(WaitDialogCore& dialog) {
    step_ = Step::Ndis;
    dialog.SetStatus(IDS_DISCONNECTING_NDIS);
    if (env_.conn && env_.conn->Disconnect(CONN_TYPE_NDIS)) {
        WaitForDown(dialog, CONN_TYPE_NDIS);
    } else {
        twl::PostMessage(dialog.Hwnd(), WM_WAIT_CONN_DOWN, CONN_TYPE_NDIS, 0);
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
    const int code = env_.closeAgent ? env_.closeAgent(dialog.Hwnd(), WM_AGENT_CLOSED) : 1;
    if (code != 0) {
        twl::PostMessage(dialog.Hwnd(), WM_AGENT_CLOSED, 0, 0);
    }
}

void ExitTask::OnConnDown(WaitDialogCore& dialog, int type) {
    waitingType_ = -1;
    twl::KillTimer(dialog.Hwnd(), kExitConnWaitTimer);
    if (type == CONN_TYPE_DIALUP && env_.ndisUp && env_.ndisUp()) {
        NdisStep(dialog);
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
