#pragma once
// The handles a WLAN service backend gave out and the notification callback
// registered on each. Delivery and the calls that end a registration share a
// lock, so once Close or a registration with mask 0 has returned, that
// callback runs no more.

#include "libs/skerrow/wlan_api.h"

#include <map>
#include <mutex>

namespace skerrow {

class NotifyRegistry {
public:
    std::uintptr_t Open();
    std::uint32_t Close(std::uintptr_t handle);
    std::uint32_t Register(std::uintptr_t handle, std::uint32_t mask, WLAN_NOTIFICATION_CALLBACK callback,
                           void* context);
    // Calls every callback registered for the notification's source.
    void Deliver(const WLAN_NOTIFICATION_DATA& data);
    int Count() const;
    void Clear();

private:
    struct Registration {
        WLAN_NOTIFICATION_CALLBACK callback = nullptr;
        void* context = nullptr;
        std::uint32_t mask = 0;
    };
    mutable std::mutex m_lock;
    // Held while callbacks run and while a registration ends.
    std::mutex m_callbackLock;
    std::map<std::uintptr_t, Registration> m_handles;
    std::uintptr_t m_next = 1;
};

}  // namespace skerrow
