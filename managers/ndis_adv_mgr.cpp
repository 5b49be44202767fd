#include "managers/ndis_mgr.h"

#include "libs/ovilan/ovilan.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/latin1.h"

namespace {

// One library event, copied in the callback and handled on the main thread.
struct LibraryEvent {
    int32_t value;
    int32_t event;
    QString text;
};

const char* const kEventNames[] = {
    "InterfaceArrival", "InterfaceRemoval", "InterfaceCapabilityAvailable", "SubscriberInformationChange",
    "ReadyStateChange", "EmergencyModeChange", "HomeProviderAvailable", "PreferredProvidersChange",
    "SetPreferredProvidersComplete", "ScanNetworkComplete", "SignalStateChange", "ConnectionArrival",
    "ConnectionRemoval", "ConnectComplete", "ConnectStateChange", "DisconnectComplete", "VoiceCallStateChange",
};

const char* const kActivationNames[] = {
    "QRVMB_ACTIVATION_STATE_NONE", "QRVMB_ACTIVATION_STATE_ACTIVATED", "QRVMB_ACTIVATION_STATE_ACTIVATING",
    "QRVMB_ACTIVATION_STATE_DEACTIVATED", "QRVMB_ACTIVATION_STATE_DEACTIVATING",
};

const char* nameOf(int value, const char* const* names, int count) {
    return value >= 0 && value < count ? names[value] : "";
}

const char16_t* utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

QString hardwareValue(const char* key) {
    QString value;
    GetConfigString(QStringLiteral("hardware"), QLatin1String(key), QString(), value, 260);
    return value;
}

}  // namespace

CNdisAdvMgr::CNdisAdvMgr(twl::MessageLoop& loop) : CNDISMgr(loop) {
    m_hWnd = twl::CreateMessageWindow(loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
        return WindowProc(h, m, w, l);
    });
}

CNdisAdvMgr::~CNdisAdvMgr() {
    DebugOutW("CNdisAdvMgr::~CNdisAdvMgr() \n");
    twl::DestroyWindow(m_hWnd);  // events still on their way are dropped
}

bool CNdisAdvMgr::Init(ConnMgrOwner* owner) {
    CConnMgrBase::Init(owner);
    // NetCardID is a pattern with one %s for the device ID; the text is put
    // in place, never used as a format.
    QString pattern = hardwareValue("NetCardID");
    QString deviceId = hardwareValue("DeviceID_1");
    qsizetype at = pattern.indexOf(QLatin1String("%s"));
    m_strDeviceId = at < 0 ? pattern : pattern.left(at) + deviceId + pattern.mid(at + 2);
    m_strDeviceId.truncate(260);
    DebugOutW("\nNDIS Device ID: %ls\n", qUtf16Printable(m_strDeviceId));
    if (GetWindowsVersionClass() < 4) {
        DebugOutW("\nCNDISMgr: OS less than win 7.\n");
        return false;
    }
    ScanIntf();
    return true;
}

void CNdisAdvMgr::ScanIntf() {
    if (!m_loop.IsLoopThread() && m_hWnd != nullptr) {
        OnLoop([this] { ScanIntf(); });
        return;
    }
    std::lock_guard guard(m_lock);
    DebugOutW("CNdisAdvMgr::ScanIntf() \n");
    if (m_bFound) {
        DebugOutW("ndis interface already exist \n");
        return;
    }
    DebugOutW("CNdisAdvMgr: scaning Ndis interface.. \n");
    // The service answers later: its interface's arrival reaches the window
    // and runs this scan again, which then finds it.
    // The window, not the manager, is the user data: a late event for a
    // manager that is gone finds no window and is dropped.
    SetMBCallBack(&CNdisAdvMgr::OnMBNotif, reinterpret_cast<intptr_t>(m_hWnd));
    const int found = InitNdisInterface(utf16(m_strDeviceId));
    m_service = ServiceStateMB();
    if (found == 0) {
        DebugOutW("CNdisAdvMgr: not found QRV Ndis interface\n");
        m_bFound = false;
        // Unavailable, saying what is missing.
        SetMBState(CONN_STATE_UNAVAILABLE, QString(), Missing());
        return;
    }
    DebugOutW("CNdisAdvMgr: found QRV Ndis interface\n");
    m_bFound = true;
    if (!InitNdisDevice())
        DebugOutW("NDISMgr::Connect(): init ndis device failed\n");
}

bool CNdisAdvMgr::InitNdisDevice() {
    DebugOutW("\nInitNdisDevice, NDIS Device ID: %ls\n", qUtf16Printable(m_strDeviceId));
    if (InitMB(utf16(m_strDeviceId)) == 0) {
        DebugOutW("\nNdis Manager: Init Ndis failed, failed to InitMB\n");
        return false;
    }
    return true;
}

bool CNdisAdvMgr::Connect(const QString*) {
    DebugOutW("CNdisAdvMgr::Connect() begin\n");
    int state = GetState();
    if (state < CONN_STATE_READY)
        return false;
    if (!m_loop.IsLoopThread())
        return OnLoop([this] { Connect(nullptr); });
    if (state >= CONN_STATE_CONNECTING) {
        DebugOutW("NDISMgr::Connect(): do nothing, it is connected: %d\n", state);
        return true;
    }
    if (!m_bFound) {
        DebugOutW("NDISMgr::Connect(): do not initndis interface yet\n");
        Refuse(QStringLiteral("the modem's network interface is not set up yet"));
        SetMBState(CONN_STATE_UNAVAILABLE, m_strProfileName, Missing());
        return true;
    }
    DebugOutW("NDISMgr::Connect(): do connect\n");
    if (!GetConnectionProfile()) {
        DebugOutW("NDISMgr::Connect(): GetConnectionProfile failed\n");
        Refuse(QStringLiteral("no default dial-up profile"));
        return true;
    }
    if (UpdateMBProf(utf16(m_strProfileName), utf16(m_strAPN), utf16(m_strUserName), utf16(m_strPassword)) == 0)
        DebugOutW("NDISMgr::Connect(): update profile failed\n");
    // The attempt owns the state from here: a deactivation that ends it
    // (whether the service refuses at once or later) leaves state 4.
    SetMBState(CONN_STATE_CONNECTING, m_strProfileName);
    if (ConnectMB() == 0) {
        DebugOutW("NDISMgr::Connect(): Connect Ndis failed\n");
        // A service that has not answered the last connect takes no other.
        Refuse(ServiceStateMB() == MB_SERVICE_SILENT
                   ? QStringLiteral("the mobile-broadband service (ModemManager) does not answer")
                   : QStringLiteral("the mobile-broadband service refused the connection"));
        return true;
    }
    DebugOutW("NDISMgr::Connect(): Connect Ndis success\n");
    return true;  // the state follows from the library's events
}

bool CNdisAdvMgr::Disconnect() {
    if (!m_loop.IsLoopThread())
        return OnLoop([this] { Disconnect(); });
    if (GetState() >= CONN_STATE_CONNECTING)
        return DisconnectMB() != 0;
    return true;
}

void CNdisAdvMgr::ScanConnectionState() {
    if (!m_loop.IsLoopThread()) {
        OnLoop([this] { ScanConnectionState(); });
        return;
    }
    if (GetState() == CONN_STATE_READY)
        ::ScanConnectionState();
}

void CNdisAdvMgr::DeInit() {
    // The library and its service connection belong to the loop's thread
    // (the connection manager may replace this manager from another one).
    OnLoopWait([] {
        DebugOutW("CNdisAdvMgr::DeInit() begin\n");
        DeinitMB();
        DebugOutW("CNdisAdvMgr::DeInit() end\n");
    });
}

QString CNdisAdvMgr::Missing() const {
    if (m_bFound)
        return {};
    switch (m_service) {
    case MB_SERVICE_ABSENT:
        return QStringLiteral("Unavailable: the mobile-broadband service (ModemManager) is not running");
    case MB_SERVICE_ASKING:
        return QStringLiteral("Unavailable: waiting for the mobile-broadband service (ModemManager) to answer");
    case MB_SERVICE_SILENT:
        return QStringLiteral("Unavailable: the mobile-broadband service (ModemManager) does not answer");
    default:
        return QStringLiteral("Unavailable: the mobile-broadband service (ModemManager) lists no network "
                              "interface of the modem");
    }
}

void CNdisAdvMgr::OnMBNotif(int32_t value, int32_t event, const char* text, intptr_t userData) {
    auto hwnd = reinterpret_cast<twl::HWND>(userData);
    if (hwnd == nullptr)
        return;
    auto* e = new LibraryEvent{value, event, text ? QString::fromLatin1(text) : QString()};
    auto drop = [](twl::UINT, twl::WPARAM, twl::LPARAM l) { delete reinterpret_cast<LibraryEvent*>(l); };
    if (!twl::PostMessage(hwnd, kMsgLibraryEvent, 0, reinterpret_cast<twl::LPARAM>(e), drop))
        delete e;
}

twl::LRESULT CNdisAdvMgr::WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
    if (RunPosted(msg, l))
        return 1;  // a sent call ran (SendMessage answers 0 for none)
    if (msg != kMsgLibraryEvent)
        return twl::DefWindowProc(hwnd, msg, w, l);
    std::unique_ptr<LibraryEvent> e(reinterpret_cast<LibraryEvent*>(l));
    HandleEvent(e->value, e->event, e->text);
    return 0;
}

// The library's event text is the profile name in the 8-bit code page, where
// a name in another script loses its letters: it stands for our own
// profile's name when that name reads so in the code page.
QString CNdisAdvMgr::ProfileNameOf(const QString& eventText) {
    if (eventText.isEmpty())
        return eventText;
    const std::string narrow = twl::QStringToAnsi(eventText);
    if (!m_strProfileName.isEmpty() && twl::QStringToAnsi(m_strProfileName) == narrow)
        return m_strProfileName;
    std::vector<DialProfile> profiles;
    QString defaultName;
    if (m_pOwner)
        m_pOwner->GetProfiles(profiles, defaultName);
    for (const DialProfile& p : profiles)
        if (twl::QStringToAnsi(p.name) == narrow)
            return p.name;
    return eventText;
}

void CNdisAdvMgr::HandleEvent(int32_t value, int32_t event, const QString& eventText) {
    const QString text = ProfileNameOf(eventText);
    if (event != MB_SignalStateChange && event != MB_ServiceStateChange)
        DebugOutA("MBNotif:  type=%s, code=%s\n", nameOf(event, kEventNames, 17),
                  nameOf(value, kActivationNames, 5));
    switch (event) {
    case MB_SignalStateChange:
        if (m_pOwner)
            m_pOwner->NotifySignal(CONN_TYPE_NDIS, SignalLevel(value));
        return;
    case MB_InterfaceRemoval:
        DebugOutW("NdisMgr::OnMBNotif()  InterfaceRemoval\n");
        m_bFound = false;
        SetMBState(CONN_STATE_UNAVAILABLE, text, Missing());  // also mid-connect: says what went
        return;
    case MB_InterfaceArrival: {
        DebugOutW("NdisMgr::OnMBNotif()  InterfaceArrival\n");
        ScanIntf();  // finds the interface now
        const int state = ReadyState();
        SetMBState(state, text, ReadinessReason(state));
        return;
    }
    case MB_ServiceStateChange:
        DebugOutW("NdisMgr::OnMBNotif()  service state %d\n", value);
        m_service = value;
        if (!m_bFound)
            SetMBState(CONN_STATE_UNAVAILABLE, QString(), Missing());
        return;
    default:
        break;
    }
    switch (value) {
    case 1: SetMBState(CONN_STATE_CONNECTED, text); return;
    case 2: SetMBState(CONN_STATE_CONNECTING, text); return;
    case 4: SetMBState(CONN_STATE_DISCONNECTING, text); return;
    case 3: break;
    default: DebugOutW("\n unexpected notify code = %d\n", value); break;
    }
    // Deactivated.
    if (m_nSysState == 0)
        SetMBState(CONN_STATE_UNAVAILABLE, text);
    else if (GetState() == CONN_STATE_CONNECTING)
        SetMBState(CONN_STATE_FAILED, m_strProfileName,
                   m_service == MB_SERVICE_SILENT
                       ? QStringLiteral("Failed to connect: the mobile-broadband service (ModemManager) did not answer")
                       : QStringLiteral("Failed to connect: the network did not activate the connection"));
    else if (GetState() == CONN_STATE_FAILED)
        return;  // a refused attempt's own deactivation: it stays failed
    else if (GetState() == CONN_STATE_UNAVAILABLE && !m_bFound)
        return;  // the interface is gone: a late deactivation does not bring it back
    else
        SetEndedState();  // the profile may have gone while it stood
}
