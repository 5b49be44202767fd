// The shared client handle, the SSID text functions and the backend choice.

#include "libs/skerrow/skerrow.h"

#include "libs/skerrow/nm_backend.h"
#include "libs/skerrow/trace.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// Shares one WLAN backend across the process, wraps a client of it in a reference-counted handle,
// and converts SSIDs between bytes and text. The backend is guarded by g_backendLock and made on
// first use; a CWlanHandle takes its own shared reference when built, so a later SkerrowSetBackend
// reaches new handles but not existing ones. The client itself is opened at the first conversion
// to std::uintptr_t, which EnumInterface and RegisterNotif trigger themselves. From there,
// enumeration hands CWlanIntf snapshots to the caller, and OnNotification routes backend events to
// the registered sink.
std::mutex g_backendLock;
std::shared_ptr<WlanBackend> g_backend;

}  // namespace

// The previous backend gives up this reference while the lock is held. If that was the last one,
// its destructor runs here and must not call SkerrowBackend, because std::mutex is not recursive.
void SkerrowSetBackend(std::shared_ptr<WlanBackend> backend) {
    std::lock_guard guard(g_backendLock);
    g_backend = std::move(backend);
}

std::shared_ptr<WlanBackend> SkerrowBackend() {
    std::lock_guard guard(g_backendLock);
    if (!g_backend) {
        g_backend = skerrow::MakeNmBackend();
        // The D-Bus connection must not outlive the application object.
        qAddPostRoutine([] { SkerrowSetBackend(nullptr); });
    }
    return g_backend;
}

bool SkerrowServiceAvailable() { return SkerrowBackend()->Available(); }

WLAN_GUID WlanGuidFromName(const QString& interfaceName) {
    // A fixed namespace of our own: name-based (SHA-1) UUIDs are stable.
    static const QUuid kNamespace(QStringLiteral("{6d1f3c1e-8a52-4f0e-9b7a-3c2a1e5d7f40}"));
    return QUuid::createUuidV5(kNamespace, interfaceName);
}

bool WlanBackend::GetAdaptersAddresses(std::vector<WlanAdapterAddresses>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr)
            continue;
        // getifaddrs lists an interface once per address, so wlan0 with a link-layer node and an
        // IPv4 node becomes one entry holding one address. An adapter without IPv4 stays listed
        // with an empty ipv4.
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const WlanAdapterAddresses& e) { return e.adapterName == a->ifa_name; });
        if (it == out.end()) {
            out.push_back({a->ifa_name, {}});
            it = out.end() - 1;
        }
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
            sockaddr_in in{};
            std::memcpy(&in, a->ifa_addr, sizeof in);
            it->ipv4.push_back(in.sin_addr.s_addr);
        }
    }
    freeifaddrs(list);
    return true;
}

CWlanHandle::CWlanHandle() : m_backend(SkerrowBackend()) {}

CWlanHandle::~CWlanHandle() {
    if (m_open)
        m_backend->CloseHandle(m_hClient);
}

CWlanHandle* CWlanHandle::Create() { return new (std::nothrow) CWlanHandle(); }

std::uint32_t CWlanHandle::Retain() { return ++m_refs; }

std::uint32_t CWlanHandle::Release() {
    // The count goes into a local because no member may be read after delete this.
    const std::uint32_t refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// Opens the client on first use. A failed open returns 0 and leaves m_open false, so the next
// conversion tries again.
CWlanHandle::operator std::uintptr_t() {
    if (!m_open) {
        std::uintptr_t handle = 0;
        if (m_backend->OpenHandle(&handle) != WLAN_OK)
            return 0;
        m_hClient = handle;
        m_open = true;
    }
    return m_hClient;
}

std::uint32_t CWlanHandle::EnumInterface(IWlanEnum<CWlanIntf>* enumerator) {
    const std::uintptr_t client = static_cast<std::uintptr_t>(*this);
    if (!m_open)
        return WLAN_ERROR_INVALID_HANDLE;
    std::vector<WLAN_INTERFACE_INFO> list;
    const std::uint32_t rc = m_backend->EnumInterfaces(client, list);
    if (rc != WLAN_OK)
        return rc;
    // One item is refilled for each interface and passed by address, so an enumerator must copy it
    // to keep it. The SSID and PHY type are cleared each turn, or a failed query would show the
    // previous interface's values.
    CWlanIntf item(this);
    for (const WLAN_INTERFACE_INFO& info : list) {
        item.m_guid = info.InterfaceGuid;
        item.m_description = info.strInterfaceDescription.left(255);
        item.m_state = info.isState;
        item.m_ssid.clear();
        item.m_phyType = 0;
        const std::uint32_t state = item.QueryIntfState();
        if (state == WLAN_OK || state == WLAN_ERROR_NOT_SUPPORTED || state == WLAN_ERROR_INVALID_STATE)
            item.QueryConnection();
        if (enumerator != nullptr)
            enumerator->OnItem(&item);
    }
    return WLAN_OK;
}

std::uint32_t CWlanHandle::RegisterNotif(IWlanNotif* sink) {
    const std::uintptr_t client = static_cast<std::uintptr_t>(*this);
    if (!m_open)
        return WLAN_ERROR_INVALID_HANDLE;
    std::uint32_t rc = WLAN_OK;
    if (!m_registered) {
        rc = m_backend->RegisterNotification(client, WLAN_NOTIFICATION_SOURCE_ALL, &CWlanHandle::OnNotification,
                                             this);
        m_registered = rc == WLAN_OK;
    }
    // The sink is stored after the backend accepts the registration; an event arriving in between
    // finds the old sink or none. Passing null silences events while the registration stays in
    // place.
    if (rc == WLAN_OK) {
        std::lock_guard guard(m_sinkLock);
        m_sink = sink;
    }
    return rc;
}

void CWlanHandle::OnNotification(const WLAN_NOTIFICATION_DATA* data, void* context) {
    auto* self = static_cast<CWlanHandle*>(context);
    if (self == nullptr || data == nullptr)
        return;
    // Held through the callback, so when another thread's RegisterNotif has swapped the sink, no
    // call into the old one is still running.
    std::lock_guard guard(self->m_sinkLock);
    IWlanNotif* sink = self->m_sink;
    if (sink == nullptr)
        return;
    const WLAN_GUID* intf = &data->InterfaceGuid;
    switch (data->NotificationSource) {
    case WLAN_NOTIFICATION_SOURCE_ACM:
        sink->OnAcmNotify(data->NotificationCode, intf, data->pData);
        break;
    case WLAN_NOTIFICATION_SOURCE_MSM:
        sink->OnMsmNotify(data->NotificationCode, intf, data->pData);
        break;
    case WLAN_NOTIFICATION_SOURCE_SECURITY:
        sink->OnSecurityNotify(data->NotificationCode, intf, data->pData);
        break;
    case WLAN_NOTIFICATION_SOURCE_IHV:
        sink->OnIhvNotify(data->NotificationCode, intf, data->pData);
        break;
    default:
        break;
    }
}

bool StringWToSsid(const char16_t* text, DOT11_SSID* ssid) {
    if (text == nullptr || ssid == nullptr)
        return false;
    return StringToSsid(QString::fromUtf16(text), ssid);
}

bool StringToSsid(const QString& text, DOT11_SSID* ssid) {
    if (ssid == nullptr)
        return false;
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > static_cast<qsizetype>(DOT11_SSID_MAX_LENGTH))
        return false;
    // The length counts UTF-8 bytes, not characters: "Café" gives 5. Text that is too long
    // returned above, leaving the caller's SSID untouched.
    ssid->uSSIDLength = static_cast<std::uint32_t>(bytes.size());
    std::memset(ssid->ucSSID, 0, sizeof ssid->ucSSID);
    std::memcpy(ssid->ucSSID, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

QString SsidToString(const DOT11_SSID& ssid) {
    const std::uint32_t length = std::min(ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH);
    return QString::fromUtf8(reinterpret_cast<const char*>(ssid.ucSSID), static_cast<qsizetype>(length));
}

bool SsidToStringW(char16_t* buffer, std::uint32_t length, const DOT11_SSID* ssid) {
    if (buffer == nullptr || length == 0 || ssid == nullptr)
        return false;
    // length counts char16_t units including the terminator: with 5, "Cafeteria" becomes "Cafe"
    // plus the null. An empty result is still terminated but returns false.
    const QString text = SsidToString(*ssid).left(static_cast<qsizetype>(length - 1));
    std::memcpy(buffer, text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
    buffer[text.size()] = u'\0';
    return !text.isEmpty();
}
