/*
 * Makes and ends a packet-data connection through a chain of agent requests whose answers arrive
 * as window messages. Connect sets the APN, its reply activates the context, that reply asks for
 * data mode, and the last reply sets the state to connected; a failed step sets it to failed. The
 * start message must have fetched the agent before a connect can go out. It also registers for the
 * reports that tell of a deactivation, which end an attempt or a standing connection.
 */
#include "managers/ndis_mgr.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/heap_object.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"

namespace {

// The agent's request ids of one connection.
enum XpRequest : unsigned { kSetApn = 0, kActivate = 1, kDataMode = 2, kDeactivate = 3 };
// All requests of a connection must name the same context: the one activated is the one whose APN
// was set.
constexpr int kContext = 1;

QString hardwareValue(const char* key) {
    QString value;
    GetConfigString(QStringLiteral("hardware"), QLatin1String(key), QString(), value, 260);
    return value;
}

}  // namespace

CNdisXpMgr::CNdisXpMgr(twl::MessageLoop& loop, std::function<CBrenvik*()> agent)
    : CNDISMgr(loop), m_agentSource(std::move(agent)) {}

// The window procedure captures this object, so the window must go before the object does. After
// an earlier DeInit the handle is null and this does nothing.
CNdisXpMgr::~CNdisXpMgr() { DeInit(); }

bool CNdisXpMgr::Init(ConnMgrOwner* owner) {
    CConnMgrBase::Init(owner);
    if (m_hWnd == nullptr)
        m_hWnd = twl::CreateMessageWindow(m_loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
            return WindowProc(h, m, w, l);
        });
    if (m_hWnd == nullptr) {
        DebugOutW("\nerror: register class not successful!\n");
        return false;
    }
    // Sent, the start message has run when Init returns, so the agent is already fetched; posted,
    // it runs later, and a connect before then is refused for lack of an agent.
    if (owner && owner->IsMbim())
        twl::PostMessage(m_hWnd, kMsgStart, 0, 0);
    else
        twl::SendMessage(m_hWnd, kMsgStart, 0, 0);
    return twl::IsWindow(m_hWnd);
}

void CNdisXpMgr::DeInit() {
    if (m_hWnd == nullptr)
        return;
    // The agent is asked on the loop's thread, where the start message took it.
    OnLoopWait([this] {
        // Deregistering comes before the window is destroyed, since the agent's registration names
        // that window as its target.
        if (m_pAgent)
            m_pAgent->DeregisterURC(URC_CGEV, m_hWnd);
    });
    twl::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

twl::LRESULT CNdisXpMgr::WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
    if (RunPosted(msg, l))
        return 1;  // a sent call ran (SendMessage answers 0 for none)
    switch (msg) {
    case kMsgStart:
        m_pAgent = m_agentSource ? m_agentSource() : nullptr;
        if (m_pAgent)
            m_pAgent->RegisterURC(URC_CGEV, hwnd, kMsgReport);
        break;
    case kMsgReply:
        OnReply(w);
        // OnReply needs only w, so what l carries is released here, for ignored replies too.
        // OnReport releases its own.
        ReleaseLParam(l);
        return 0;
    case kMsgReport:
        OnReport(l);
        break;
    default:
        break;
    }
    return twl::DefWindowProc(hwnd, msg, w, l);
}

QString CNdisXpMgr::DataModeText() const {
    // A DeviceType of "0" gives Q-MBIM whatever the owner says; "1", or a missing value, gives
    // Q-RNDIS unless the owner is MBIM.
    bool mbim = hardwareValue("DeviceType").startsWith(QLatin1Char('0')) || (m_pOwner && m_pOwner->IsMbim());
    return mbim ? QStringLiteral("Q-MBIM") : QStringLiteral("Q-RNDIS");
}

bool CNdisXpMgr::Connect(const QString*) {
    DebugOutW("CNdisXpMgr::Connect() begin\n");
    int state = GetState();
    // Tested before the change of thread, so a caller elsewhere learns at once that the type is
    // not ready. The posted call tests again, as the state may have moved by then.
    if (state < CONN_STATE_READY)
        return false;
    // The agent's requests are made on the loop's thread only.
    if (!m_loop.IsLoopThread())
        return OnLoop([this] { Connect(nullptr); });
    if (state >= CONN_STATE_CONNECTING)
        return true;
    if (m_pAgent == nullptr) {
        Refuse(QStringLiteral("the modem is not connected to the program"));
        return true;
    }
    // The default profile as it is now: it may have been changed or
    // deleted since the readiness last changed.
    if (!GetConnectionProfile()) {
        Refuse(QStringLiteral("no default dial-up profile"));
        return true;
    }
    QString ipType = hardwareValue("NICIPTYPE");
    if (m_pAgent->SetModemAPN(m_hWnd, kMsgReply, kSetApn, m_strAPN, ipType, kContext, 0) != 0) {
        Refuse(QStringLiteral("the modem did not take the request"));
        return true;
    }
    // OnReply drops replies in any other state, so the chain continues only once this is set.
    SetMBState(CONN_STATE_CONNECTING, m_strProfileName);
    return true;
}

void CNdisXpMgr::OnReply(twl::WPARAM w) {
    int code = ReplyCode(w);
    unsigned id = ReplyId(w);
    // If the user disconnects while activation is pending, the state is disconnecting when reply 1
    // arrives, and it must not go on to data mode.
    if (GetState() != CONN_STATE_CONNECTING || id > kDataMode)
        return;  // the disconnect's reply, or a reply that comes too late
    switch (id) {
    case kSetApn:
        // The next request goes out only when the code is 0; a bad reply and a request not taken
        // end the attempt alike.
        if (code != 0 || m_pAgent->SetPdpState(m_hWnd, kMsgReply, kActivate, 1, kContext, 0) != 0)
            SetMBState(CONN_STATE_FAILED, m_strProfileName,
                       QStringLiteral("Failed to connect: the modem did not take the APN"));
        return;
    case kActivate: {
        QString mode = DataModeText();
        if (code != 0 || m_pAgent->EnterDataMode(m_hWnd, kMsgReply, kDataMode, mode, kContext, 1, 0) != 0) {
            SetMBState(CONN_STATE_FAILED, m_strProfileName,
                       QStringLiteral("Failed to connect: the network did not activate the connection"));
            return;
        }
        // Modems of device type 0 take the data-mode command twice; the
        // second reply comes when the state has left "connecting".
        if (hardwareValue("DeviceType").startsWith(QLatin1Char('0')))
            m_pAgent->EnterDataMode(m_hWnd, kMsgReply, kDataMode, mode, kContext, 1, 0);
        return;
    }
    case kDataMode:
        if (code == 0)
            SetMBState(CONN_STATE_CONNECTED, m_strProfileName);
        else
            SetMBState(CONN_STATE_FAILED, m_strProfileName,
                       QStringLiteral("Failed to connect: the modem did not enter data mode"));
        return;
    default:
        return;
    }
}

void CNdisXpMgr::OnReport(twl::LPARAM l) {
    DebugOutW("\tip: URC_CGEV,OnUrcCallback\n");
    auto* report = reinterpret_cast<CUrcGprsEvt*>(l);
    // The code is copied out before the report is released. A null report gives -1, which is
    // ignored below.
    int code = report ? report->m_value.code : -1;
    ReleaseLParam(l);
    if (code != 2 && code != 3)  // deactivated by the network or by the modem
        return;
    int state = GetState();
    if (state == CONN_STATE_CONNECTING)
        SetMBState(CONN_STATE_FAILED, m_strProfileName,
                   code == 2 ? QStringLiteral("Failed to connect: the network deactivated the connection")
                             : QStringLiteral("Failed to connect: the modem deactivated the connection"));
    else if (state == CONN_STATE_DISCONNECTING || state == CONN_STATE_CONNECTED)
        SetEndedState();  // the profile may have gone while it stood
}

bool CNdisXpMgr::Disconnect() {
    if (GetState() < CONN_STATE_CONNECTING)
        return true;
    if (!m_loop.IsLoopThread())
        return OnLoop([this] { Disconnect(); });
    // When the request is not taken the state stays as it was, so the disconnect can be tried
    // again.
    if (m_pAgent == nullptr ||
        m_pAgent->SetPdpState(m_hWnd, kMsgReply, kDeactivate, 0, kContext, 0) != 0)
        return false;
    // The deactivation's own reply is ignored by OnReply; the state moves on when OnReport gets
    // code 2 or 3.
    SetMBState(CONN_STATE_DISCONNECTING, m_strProfileName);
    return true;
}
