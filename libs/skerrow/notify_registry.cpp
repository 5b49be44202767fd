/*
 * Hands out handles and calls the callbacks registered on them. Where both locks are needed, the
 * callback lock is taken first, so two threads cannot block each other. Deliver copies its targets
 * and calls them with only the callback lock held: a callback may call Open or Count, but Close,
 * Register, Clear or Deliver from inside one would wait on a mutex its own thread holds.
 */
#include "libs/skerrow/notify_registry.h"

#include <vector>

namespace skerrow {

std::uintptr_t NotifyRegistry::Open() {
    std::lock_guard guard(m_lock);
    const std::uintptr_t handle = m_next++;
    m_handles[handle] = {};
    return handle;
}

std::uint32_t NotifyRegistry::Close(std::uintptr_t handle) {
    std::lock_guard callback(m_callbackLock);
    std::lock_guard guard(m_lock);
    return m_handles.erase(handle) ? WLAN_OK : WLAN_ERROR_INVALID_HANDLE;
}

std::uint32_t NotifyRegistry::Register(std::uintptr_t handle, std::uint32_t mask, WLAN_NOTIFICATION_CALLBACK callback,
                                       void* context) {
    std::lock_guard callbackLock(m_callbackLock);
    std::lock_guard guard(m_lock);
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return WLAN_ERROR_INVALID_HANDLE;
    // A handle holds one registration, so this replaces the earlier one; mask 0 drops the callback
    // but leaves the handle open.
    it->second = {mask == 0 ? nullptr : callback, context, mask};
    return WLAN_OK;
}

void NotifyRegistry::Deliver(const WLAN_NOTIFICATION_DATA& data) {
    std::lock_guard callback(m_callbackLock);
    std::vector<Registration> targets;
    {
        std::lock_guard guard(m_lock);
        for (const auto& [handle, reg] : m_handles)
            if (reg.callback != nullptr && (reg.mask & data.NotificationSource) != 0)
                targets.push_back(reg);
    }
    for (const Registration& reg : targets)
        reg.callback(&data, reg.context);
}

int NotifyRegistry::Count() const {
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_handles.size());
}

void NotifyRegistry::Clear() {
    std::lock_guard callback(m_callbackLock);
    std::lock_guard guard(m_lock);
    m_handles.clear();
}

}  // namespace skerrow
