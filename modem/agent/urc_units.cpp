/*
 * Keeps the latest value of one report id and posts copies of it to registered windows. Decode
 * lets the worker update the value and then broadcasts what is new; Register sends a stored state
 * at once. One lock shared by the units guards values and client lists, and windows get copies, so
 * a later report cannot alter a message already posted.
 */
#include "modem/agent/urc_units.h"

#include "modem/agent/heap_object.h"

#include <algorithm>

std::recursive_mutex& CUrcUnit::Lock() {
    // Never destroyed: units of static objects may outlive function statics.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// The worker is used at once to allocate the value, so id must be one that CUrcWorker::Create
// knows.
CUrcUnit::CUrcUnit(int id) : m_nId(id), m_pWorker(CUrcWorker::Create(id)), m_pValue(m_pWorker->Alloc(nullptr)) {}

CUrcUnit::~CUrcUnit() { m_pValue->Release(); }

bool CUrcUnit::Register(twl::HWND hwnd, twl::UINT msg) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    m_clients.push_back({hwnd, msg});
    Unicast(hwnd, msg);
    return true;
}

bool CUrcUnit::Unicast(twl::HWND hwnd, twl::UINT msg) {
    if (m_pValue->IsEmpty() || IsEvent()) {
        return false;
    }
    CUrcValue* copy = m_pWorker->Alloc(m_pValue);
    const bool posted = PostCounted(hwnd, msg, static_cast<twl::WPARAM>(m_nId), copy);
    copy->Release();
    return posted;
}

void CUrcUnit::Deregister(twl::HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Finds just the first entry, so a window registered twice needs two calls.
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [hwnd](const WINCLIENT& c) { return c.hwnd == hwnd; });
    if (it != m_clients.end()) {
        m_clients.erase(it);
    }
}

void CUrcUnit::DeregisterAll() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    m_clients.clear();
}

int CUrcUnit::ClientCount() const {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return static_cast<int>(m_clients.size());
}

void CUrcUnit::Broadcast() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    CUrcValue* copy = m_pWorker->Alloc(m_pValue);
    // The windows share one counted copy, which dies with the last message that holds it.
    for (const WINCLIENT& c : m_clients) {
        PostCounted(c.hwnd, c.msg, static_cast<twl::WPARAM>(m_nId), copy);
    }
    copy->Release();
}

bool CUrcUnit::Decode(const ATResult* report) {
    int r;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        r = m_pWorker->Decode(report, m_pValue);
    }
    // The lock is free between decoding and Broadcast, so the copy may already hold a newer value
    // from another thread.
    if (r == 1 || (r == 0 && IsEvent())) {
        Broadcast();
    }
    return r != -1;
}

bool CUrcUnit::Reset() {
    if (IsEvent()) {
        return false;
    }
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        changed = m_pValue->Reset();
    }
    if (changed) {
        Broadcast();
    }
    return changed;
}
