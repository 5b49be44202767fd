// Closing and suspending: cancel everything, power the radio off and close
// the control port through one power-off request, then answer the caller.
// A call-record write already running is not cancelled: the power-off waits
// for its answer (or its time-out), so the history knows what the modem did.

#include "modem/agent/session/brenvik.h"

#include "modem/agent/session/requests.h"
#include "modem/link/connection.h"
#include "modem/link/debug_out.h"

namespace {
constexpr uint16_t kIdPowerOff = 80;
constexpr int kThreadStopWaitMs = 5000;
}  // namespace

// The pages write what the calls leave now, all of it ahead of the
// power-off queued next; a write left for a reply would find the modem gone.
void CBrenvik::SaveCalls(const ExitCallback& callback) {
    if (!callback) {
        return;
    }
    m_bSavingCalls.store(true);
    callback();
    m_bSavingCalls.store(false);
}

void CBrenvik::QueuePowerOff(H hwnd, M msg, I id, C cookie) {
    PowerOff(hwnd, msg, id, cookie);
    // From here every request whose rule needs SYS_ATREADY or more refuses,
    // and the start-up waits for a port to open again.
    m_state.store(SYS_CMUX);
    m_bPoweredOff = true;
}

int CBrenvik::Close(H hwnd, M msg, I id, const ExitCallback& callback, C cookie) {
    WakeRequestSleeps();
    EndSession();
    ResetForPowerOff();
    DeregisterURC();
    StopPolling(POLL_TEST);
    StopPolling(POLL_CONNECT);
    SaveCalls(callback);
    auto carrier = std::make_unique<CReqCarrier>();
    carrier->SetCaller(hwnd, msg, id, cookie);
    const auto key = reinterpret_cast<intptr_t>(carrier.get());
    m_carriers.push_back(std::move(carrier));
    QueuePowerOff(m_hWnd.load(), WM_AGENT_REPLY, kIdPowerOff, key);
    return 0;
}

int CBrenvik::Suspend(H hwnd, M msg, I id, const ExitCallback& callback, C cookie) {
    WakeRequestSleeps();
    EndSession();
    ResetForPowerOff();
    StopPolling(POLL_TEST);
    StopPolling(POLL_CONNECT);
    SaveCalls(callback);
    QueuePowerOff(hwnd, msg, id, cookie);
    return 0;
}

void CBrenvik::OnCloseReply(int code, CResponse* resp) {
    twl::PostMessage(m_hWnd.load(), twl::WM_CLOSE, 0, 0);
    if (resp == nullptr) {
        return;
    }
    for (auto it = m_carriers.begin(); it != m_carriers.end(); ++it) {
        if (reinterpret_cast<intptr_t>(it->get()) == resp->m_nCookie) {
            CResponse* answer = new CResponse((*it)->m_nCookie);
            (*it)->Respond(code, answer);
            answer->Release();
            m_carriers.erase(it);
            break;
        }
    }
}

void CBrenvik::OnClose() {
    WakeRequestSleeps();
    AbortAll();
    twl::Event* done = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        if (m_thread.joinable()) {
            m_stop->Set();
            done = m_done.get();
        }
    }
    if (done != nullptr) {
        // Again after the stop: a keep-alive's test that began its next try
        // before the stop was seen ends now, not at its time-out.
        m_conn.Cancel();
    }
    // The events live until the thread has ended (JoinFinishedThread).
    if (done != nullptr && !done->Wait(kThreadStopWaitMs)) {
        DebugOutA("\n#===============================#\n");
        DebugOutA(" Warning: job thread terminated!");
        DebugOutA("\n#===============================#\n");
    }
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        JoinFinishedThread();
    }
    DisarmKeepAlive();  // its timer goes with the window
    m_conn.Conn_DeInit();
    const twl::HWND hwnd = m_hWnd.exchange(nullptr);
    twl::DefWindowProc(hwnd, twl::WM_CLOSE, 0, 0);
}
