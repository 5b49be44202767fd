// The system state machine and the start-up stages: what the agent's own
// window does with state reports, poll results, timers and the replies to
// the agent's own requests.

#include "modem/agent/session/brenvik.h"

#include "modem/agent/session/requests.h"
#include "modem/link/connection.h"
#include "modem/link/debug_out.h"
#include "modem/link/me_drv.h"

#include <cstdlib>

namespace {

// Ids of the agent's own requests; retries use the next ids.
enum OwnRequestId : unsigned {
    kIdModemInfo = 0,
    kIdTcm = 10,
    kIdPowerOn = 20,
    kIdStage1 = 30,
    kIdStage2 = 40,
    kIdStage3 = 46,
    kIdPin = 60,
    kIdInd = 70,
    kIdPowerOff = 80,
};

// Timers of the start-up: the PIN query after stage 1 and its retries, and
// the network search watchdog.
constexpr std::uintptr_t kTimerPin = 13;
constexpr std::uintptr_t kTimerPinRetry1 = 14;
constexpr std::uintptr_t kTimerPinRetry2 = 15;
constexpr std::uintptr_t kTimerNetSearch = 23;
// A modem without the chipset's indications whose SIM was still busy for a
// storage query: the indications query again, for up to a minute.
constexpr std::uintptr_t kTimerReadyAgain = 24;
constexpr int kReadyAgainMs = 2000;
constexpr int kReadyAsksMax = 30;
constexpr int kPinDelayMs = 5000;
constexpr int kPinRetryMs = 2000;
constexpr int kNetSearchMs = 60000;

// The pause before the first PIN query gives a real modem's SIM time to come
// up. Tests against the modem simulator, whose SIM is ready at once, shorten
// it with the environment variable TWL_TEST_PIN_DELAY_MS (0 up to the usual
// pause; anything else, or nothing, keeps the usual pause).
int PinDelayMs() {
    const char* text = std::getenv("TWL_TEST_PIN_DELAY_MS");
    if (text == nullptr || *text == '\0') return kPinDelayMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    return *end == '\0' && ms >= 0 && ms <= kPinDelayMs ? static_cast<int>(ms) : kPinDelayMs;
}

// The query of the chipset's indications was answered with an error: a
// modem without them has no TCM state to wait for. No answer, a cancel or
// the agent's own refusal is no such answer.
bool IndicationsRefused(int code) {
    return code != 0 && OptionalStep(code) == RESULT_OK && code != AGENT_ERR_STATE &&
           code != AGENT_ERR_NONEMERGENCY;
}

// A PIN query reply names one of these states; anything else is no answer.
bool IsPinState(int type) { return type >= SYS_NOSIM && type <= SYS_PINREADY && type != SYS_SIMOK; }

template <class T>
CRespType<T>* Typed(twl::LPARAM l) {
    return reinterpret_cast<CRespType<T>*>(l);
}

}  // namespace

void CBrenvik::SetSysState(int state, int second) {
    const int cur = m_state.load();
    if ((cur < SYS_ATREADY && state > SYS_ATREADY) || (cur < SYS_PINREADY && state > SYS_PINREADY)) {
        return;
    }
    if (cur >= SYS_PINREADY && state < SYS_PINREADY) {
        for (const int id : {URC_PBKREADY, URC_SMSREADY, URC_CALLLIST}) {
            ResetUrc(id);
        }
    }
    m_units[URC_SYSSTATE]->Fill(DualWord{static_cast<uint16_t>(state), static_cast<uint16_t>(second)});
}

// The query read stat before its answer got here: a registration report or
// a SIM taken out since then is already in the state unit (the window's own
// state may not have caught up). The stat only raises the newest state, and
// under the units' lock, so that a report decoded meanwhile is not undone.
// An answer that finds the SIM gone meanwhile marks nothing ready.
void CBrenvik::SetIndicator(int flags, int stat) {
    {
        std::lock_guard<std::recursive_mutex> lock(CUrcUnit::Lock());
        DualWord latest{};
        const int cur = m_units[URC_SYSSTATE]->Get(latest) ? static_cast<int>(latest.first) : m_state.load();
        if (cur < SYS_PINREADY) {
            return;
        }
        const int reg = CUrcWorker::convCreg(stat, cur);
        if (reg > cur) {
            SetSysState(reg, 0);
        }
    }
    if ((flags & kIndSmsReady) != 0) {
        m_units[URC_SMSREADY]->Fill(int32_t{1});
    }
    if ((flags & kIndPbkReady) != 0) {
        m_units[URC_PBKREADY]->Fill(int32_t{1});
    }
}

twl::LRESULT CBrenvik::WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
    switch (msg) {
    case WM_AGENT_POLL: OnPolling(w, l); return 0;
    case WM_AGENT_REPLY: OnRequest(w, l); return 0;
    case WM_AGENT_SELF_URC: OnUrcResp(w, l); return 0;
    case WM_AGENT_THREAD_STATE: OnThreadState(w, l); return 0;
    case WM_AGENT_SIM_CHANGED: OnSimChanged(w != 0, l); return 0;
    case twl::WM_TIMER: OnTimer(static_cast<int>(w)); return 0;
    case twl::WM_CLOSE: OnClose(); return 0;
    default: return twl::DefWindowProc(hwnd, msg, w, l);
    }
}

void CBrenvik::OnPolling(twl::WPARAM w, twl::LPARAM l) {
    const unsigned kind = ReplyId(w);
    const int code = ReplyCode(w);
    if (kind == POLL_CALLLIST) {
        if (code == 0 && l != 0) {
            const CCallList& list = Typed<CCallList>(l)->m_value;
            m_units[URC_CALLLIST]->Fill(list);
            if (list.Count() > 0) {
                ResetPolling(POLL_CALLLIST, list.IsOutgoing(0) ? 0 : 5000);
            }
        } else {
            ResetPolling(POLL_CALLLIST, 5000);
        }
    } else if (kind == POLL_TEST) {
        if (code != 0) {
            if (m_state.load() >= SYS_ATREADY) {
                SetSysState(SYS_DISC, 0);
            }
        } else if (m_state.load() == SYS_CMUX && !m_bPoweredOff) {
            // After Close or Suspend the state reads SYS_CMUX only to refuse
            // requests; the power-off's own answer must not restart the
            // start-up on a port it has just closed.
            SetSysState(SYS_MODEMCHECK, 0);
        }
        ResetPolling(POLL_TEST, 0);
    }
    ReleaseLParam(l);
}

void CBrenvik::OnThreadState(twl::WPARAM w, twl::LPARAM l) {
    if (static_cast<uint64_t>(l) == Session()) {
        SetSysState(static_cast<int>(w), 0);
    }
}

// A SIM taken out leaves the agent at SYS_NOSIM at once. A SIM put in is
// asked for its state as at start-up, after the same pause: put back with
// its PIN lock on, it needs the PIN again. Before the start-up's own PIN
// query (and after Close or Suspend) there is nothing to do.
void CBrenvik::OnSimChanged(bool inserted, twl::LPARAM session) {
    if (static_cast<uint64_t>(session) != Session() || m_bPoweredOff || m_state.load() < SYS_NOSIM) {
        return;
    }
    if (!inserted) {
        DebugOutA("[Brenvik]: SIM taken out\n");
        twl::KillTimer(m_hWnd.load(), kTimerPin);  // a query for a SIM put in before: moot now
        SetSysState(SYS_NOSIM, 0);
        return;
    }
    DebugOutA("[Brenvik]: SIM changed, query PIN again\n");
    twl::SetTimer(m_hWnd.load(), kTimerPin, PinDelayMs());
}

void CBrenvik::OnTimer(int id) {
    const twl::HWND self = m_hWnd.load();
    twl::KillTimer(self, static_cast<std::uintptr_t>(id));
    const int state = m_state.load();
    switch (id) {
    case POLL_CALLLIST: PollingRequest(POLL_CALLLIST); break;
    case kTimerPin:
    case kTimerPinRetry1:
    case kTimerPinRetry2: QueryPIN(self, WM_AGENT_REPLY, static_cast<uint16_t>(id + 47), 0, OwnCookie()); break;
    case kTimerNetSearch:
        if (state == SYS_NETSEARCH) {
            SetSysState(SYS_NONETWORK, 0);
        }
        break;
    case kTimerReadyAgain: QueryInd(self, WM_AGENT_REPLY, kIdInd, OwnCookie()); break;
    default: break;
    }
}

void CBrenvik::OnUrcResp(twl::WPARAM w, twl::LPARAM l) {
    const int id = static_cast<int>(w);
    if (id == URC_SYSSTATE && l != 0) {
        const int state = reinterpret_cast<CUrcSysState*>(l)->m_value.first;
        const int before = m_state.exchange(state);
        DebugOutA("\n>>>>>>>>>>>>>> system state: %s\n", SysStateName(state));
        OnSysState(state, before);
    } else if (id == URC_RING || id == URC_NOCARRIER || id == URC_CCWA) {
        QueryCall(m_hWnd.load(), WM_AGENT_POLL, POLL_CALLLIST, 0);
    }
    ReleaseLParam(l);
}

void CBrenvik::OnSysState(int state, int before) {
    const twl::HWND self = m_hWnd.load();
    switch (state) {
    case SYS_NODEV: Reset(); break;
    case SYS_DISC:
        Reset();
        // A new session (a port given at SYS_NODEV) opens its port at once;
        // asked for after the reset, which drops what is pending.
        if (before == SYS_NODEV && HasPort()) {
            PollingRequest(POLL_CONNECT);
        }
        break;
    case SYS_CONN:
        m_bPoweredOff = false;  // a port opened: a new start-up
        m_state.store(SYS_CMUX);
        PollingRequest(POLL_TEST);
        break;
    case SYS_MODEMCHECK: GetModemTypeInfo(self, WM_AGENT_REPLY, kIdModemInfo, 0, 0, OwnCookie()); break;
    case SYS_TCMTEST: QueryTCM(self, WM_AGENT_REPLY, kIdTcm, OwnCookie()); break;
    case SYS_ATREADY: PowerOn(self, WM_AGENT_REPLY, kIdPowerOn, 1, OwnCookie()); break;
    case SYS_SIMOK: QueryPIN(self, WM_AGENT_REPLY, kIdPin, 0, OwnCookie()); break;
    case SYS_PINREADY:
        m_nReadyAsks = 0;
        twl::KillTimer(self, kTimerReadyAgain);
        InitTarget1(self, WM_AGENT_REPLY, kIdStage2, OwnCookie());
        QueryInd(self, WM_AGENT_REPLY, kIdInd, OwnCookie());
        break;
    case SYS_NETSEARCH: twl::SetTimer(self, kTimerNetSearch, kNetSearchMs); break;
    default:
        if (state > SYS_NETREADY) {
            InitTarget2(self, WM_AGENT_REPLY, kIdStage3, OwnCookie());
            twl::KillTimer(self, kTimerNetSearch);
        }
        break;
    }
}

void CBrenvik::OnRequest(twl::WPARAM w, twl::LPARAM l) {
    const unsigned id = ReplyId(w);
    const int code = ReplyCode(w);
    const twl::HWND self = m_hWnd.load();
    bool ok = code == 0;
    const auto* resp = reinterpret_cast<const CResponse*>(l);
    if (id == kIdPowerOff) {
        OnCloseReply(code, reinterpret_cast<CResponse*>(l));
    } else if (resp != nullptr && resp->m_nCookie != OwnCookie()) {
        // A start-up step of a session that has ended (cancelled or late):
        // it must not move the new session's state.
    } else if (id == kIdModemInfo && ok && l != 0) {
        DebugOutA("[Brenvik]: Query modem info, ok ^^\n");
        const QString& model = Typed<QString>(l)->m_value;
        const int type = model.startsWith(QLatin1String("KX7110")) ? 0 : model.startsWith(QLatin1String("KX7120")) ? 1 : 2;
        if (type == 2) {
            DebugOutA("[Brenvik]: unknown modem :(\n");
            SetSysState(SYS_DISC, 0);
        } else {
            DebugOutA(type == 0 ? "[Brenvik]: 7110 modem, pass TCM check\n" : "[Brenvik]: 7120 modem, check TCM\n");
            m_nModemType.store(type);
            if (MeDrv* me = m_conn.GetMeDrv()) {
                me->reportMode.store(type);
            }
            SetSysState(type == 0 ? SYS_ATREADY : SYS_TCMTEST, 0);
        }
    } else if (id >= kIdTcm && id <= kIdTcm + 2 && ok && l != 0 && (Typed<int>(l)->m_value & 64) != 0) {
        DebugOutA("[Brenvik]: TCM init ok, enter AT ready state\n");
        SetSysState(SYS_ATREADY, 0);
    } else if (id >= kIdTcm && id <= kIdTcm + 2 && IndicationsRefused(code)) {
        DebugOutA("[Brenvik]: no indication control, enter AT ready state\n");
        SetSysState(SYS_ATREADY, 0);
    } else if (id >= kIdPowerOn && id <= kIdPowerOn + 2 && ok) {
        DebugOutA("[Brenvik]: power on, ok ^^\n");
        InitTarget0(self, WM_AGENT_REPLY, kIdStage1, OwnCookie());
    } else if (id >= kIdStage1 && id <= kIdStage1 + 2 && ok) {
        DebugOutA("[Brenvik]: init stage 1, ok ^^\n");
        twl::SetTimer(self, kTimerPin, PinDelayMs());
        DebugOutA("[Brenvik]: delay 5 sec for next step ...\n");
    } else if (id >= kIdStage2 && id <= kIdStage2 + 2 && ok) {
        DebugOutA("[Brenvik]: init stage 2, ok ^^\n");
    } else if (id == kIdStage3) {
        DebugOutA(ok ? "[Brenvik]: init stage 3, ok ^^\n" : "[Brenvik]: init stage 3, failed :(\n");
    } else if (id >= kIdPin && id <= kIdPin + 2 && ok && l != 0 && IsPinState(Typed<DualWord>(l)->m_value.first)) {
        const DualWord v = Typed<DualWord>(l)->m_value;
        if (v.first == SYS_PUKREQ && v.second == 0) {
            SetSysState(SYS_BADSIM, 0);
        } else if (!(v.first == SYS_PINREADY && m_state.load() >= SYS_PINREADY)) {
            SetSysState(v.first, v.second);
        }
    } else if (id >= kIdInd && id <= kIdInd + 2 && ok && l != 0) {
        const DualWord v = Typed<DualWord>(l)->m_value;
        SetIndicator(v.first, v.second);
        if ((v.first & kIndSimBusy) != 0) {
            if (++m_nReadyAsks < kReadyAsksMax) {
                twl::SetTimer(self, kTimerReadyAgain, kReadyAgainMs);
            } else {
                DebugOutA("[Brenvik]: SIM still busy, messages or contacts not ready :(\n");
            }
        }
    } else {
        OnRequestFailed(id);
    }
    ReleaseLParam(l);
}

// A failed stage (or a success without the answer it needs): retry with the
// next id, or give up after the third try.
void CBrenvik::OnRequestFailed(unsigned id) {
    const twl::HWND self = m_hWnd.load();
    const auto next = static_cast<uint16_t>(id + 1);
    if (id == kIdModemInfo) {
        DebugOutA("[Brenvik]: Query modem info failed :(\n");
        SetSysState(SYS_DISC, 0);
    } else if (id == kIdTcm || id == kIdTcm + 1) {
        QueryTCM(self, WM_AGENT_REPLY, next, OwnCookie());
    } else if (id == kIdTcm + 2) {
        DebugOutA("[Brenvik]: TCM init failed:(\n");
        SetSysState(SYS_DISC, 0);
    } else if (id == kIdPowerOn || id == kIdPowerOn + 1) {
        PowerOn(self, WM_AGENT_REPLY, next, 1, OwnCookie());
    } else if (id == kIdPowerOn + 2) {
        DebugOutA("[Brenvik]: power on failed :(\n");
        SetSysState(SYS_DISC, 0);
    } else if (id == kIdStage1 || id == kIdStage1 + 1) {
        InitTarget0(self, WM_AGENT_REPLY, next, OwnCookie());
    } else if (id == kIdStage1 + 2) {
        DebugOutA("[Brenvik]: init stage 1 failed :(\n");
        SetSysState(SYS_DISC, 0);
    } else if (id == kIdStage2 || id == kIdStage2 + 1) {
        InitTarget1(self, WM_AGENT_REPLY, next, OwnCookie());
    } else if (id == kIdStage2 + 2) {
        DebugOutA("[Brenvik]: init stage 2 failed :(\n");
    } else if (id >= kIdPin && id <= kIdPin + 2 && m_state.load() >= SYS_ATREADY) {
        if (id < kIdPin + 2) {
            twl::SetTimer(self, id - 46, kPinRetryMs);
        } else {
            DebugOutA("[Brenvik]: query PIN failed :(\n");
            SetSysState(SYS_BADSIM, 0);
        }
    } else if (id == kIdInd || id == kIdInd + 1) {
        QueryInd(self, WM_AGENT_REPLY, next, OwnCookie());
    }
}
