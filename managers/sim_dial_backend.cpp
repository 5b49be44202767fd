/*
 * Plays a dial service from memory so that a test decides how each dial ends. Dial stores the
 * callback and a connection that is not yet up; CompleteDial later marks it up or removes it and
 * runs the callback. One mutex guards the scripted state and is released before a callback or the
 * change listener runs, so both may call back into the backend. A second mutex covers the listener
 * alone.
 */
#include "managers/sim_dial_backend.h"

#include <algorithm>
#include <thread>

void SimDialBackend::SetChangeListener(std::function<void()> changed) {
    std::lock_guard lock(listenerLock_);
    listener_ = std::move(changed);
}

void SimDialBackend::Changed() {
    // SetChangeListener waits on this lock too, so once it returns the former listener is no
    // longer running. The lock is not recursive: a listener must not set a listener or trigger
    // another change itself.
    std::lock_guard lock(listenerLock_);
    if (listener_) listener_();
}

void SimDialBackend::SetServiceAvailable(bool available) {
    {
        std::lock_guard lock(mutex_);
        available_ = available;
    }
    Changed();
}

void SimDialBackend::SetModemPresent(bool present, bool announce) {
    {
        std::lock_guard lock(mutex_);
        present_ = present;
    }
    if (announce) Changed();
}

void SimDialBackend::SetDialError(int error) {
    std::lock_guard lock(mutex_);
    dialError_ = error;
}

bool SimDialBackend::CompleteDial(int error) {
    Callback cb;
    {
        std::lock_guard lock(mutex_);
        if (!pending_) return false;
        // Taking the callback out under the lock means each dial is answered at most once; a
        // second CompleteDial finds nothing pending and returns false.
        cb = std::move(pending_);
        pending_ = nullptr;
        for (Conn& c : conns_) {
            if (c.handle != pendingHandle_) continue;
            c.up = error == 0;
        }
        if (error) std::erase_if(conns_, [&](const Conn& c) { return c.handle == pendingHandle_; });
    }
    // The join means the callback has finished when CompleteDial returns, so the test can check
    // results at once. The caller must not hold a lock that the callback takes.
    std::thread t([&] { cb(error ? 0 : kDialStateConnected, error); });
    t.join();
    return true;
}

void SimDialBackend::Drop() {
    {
        std::lock_guard lock(mutex_);
        conns_.clear();
        pending_ = nullptr;
    }
    Changed();
}

DialHandle SimDialBackend::AddOutsideConnection(const QString& entry, const std::string& device) {
    Conn c;
    {
        std::lock_guard lock(mutex_);
        c.handle = DialHandle{next_++};
        c.entry = entry;
        c.device = device;
        c.up = true;
        conns_.push_back(c);
    }
    Changed();
    return c.handle;
}

void SimDialBackend::SetCounters(DialCounters counters) {
    std::lock_guard lock(mutex_);
    counters_ = counters;
}

void SimDialBackend::SetHangUpLinger(int answers) {
    std::lock_guard lock(mutex_);
    linger_ = answers;
}

void SimDialBackend::SetInterfaceName(std::string name) {
    std::lock_guard lock(mutex_);
    interface_ = std::move(name);
}

std::vector<DialRequest> SimDialBackend::Dials() const {
    std::lock_guard lock(mutex_);
    return dials_;
}

int SimDialBackend::HangUps() const {
    std::lock_guard lock(mutex_);
    return hangUps_;
}

bool SimDialBackend::IsModemReady(const std::string& device) {
    std::lock_guard lock(mutex_);
    return available_ && present_ && !device.empty();
}

int SimDialBackend::Dial(const DialRequest& request, Callback callback, DialHandle& handle) {
    std::lock_guard lock(mutex_);
    if (!available_) return kDialUnavailable;
    // Recorded before the scripted error is looked at, so Dials() includes refused dials, but not
    // those made while the service is unavailable.
    dials_.push_back(request);
    if (dialError_) return std::exchange(dialError_, 0);
    Conn c;
    c.handle = DialHandle{next_++};
    c.entry = request.entryName;
    c.device = request.device;
    conns_.push_back(c);
    pending_ = std::move(callback);
    pendingHandle_ = c.handle;
    handle = c.handle;
    return kDialOk;
}

int SimDialBackend::HangUp(DialHandle handle) {
    std::lock_guard lock(mutex_);
    if (!available_) return kDialUnavailable;
    ++hangUps_;
    if (handle == pendingHandle_) pending_ = nullptr;
    for (Conn& c : conns_) {
        if (c.handle != handle) continue;
        c.up = false;
        // The extra one keeps 0 free to mean "not hung up". With linger_ 2 this stores 3: IsGone
        // counts to 2 and 1, answering false twice, then reaches 0, erases the entry and answers
        // true.
        c.linger = linger_ + 1;
        return kDialOk;
    }
    return kDialInvalidHandle;
}

bool SimDialBackend::IsGone(DialHandle handle) {
    std::lock_guard lock(mutex_);
    for (auto it = conns_.begin(); it != conns_.end(); ++it) {
        if (it->handle != handle) continue;
        if (it->linger == 0 || --it->linger > 0) return false;
        conns_.erase(it);
        return true;
    }
    return true;
}

std::vector<DialConnection> SimDialBackend::EnumConnections() {
    std::lock_guard lock(mutex_);
    std::vector<DialConnection> out;
    // A connection still being dialled is listed; one that was hung up is left out even while
    // IsGone answers false.
    for (const Conn& c : conns_)
        if (c.linger == 0) out.push_back({c.handle, c.entry, c.device});
    return out;
}

std::optional<DialCounters> SimDialBackend::GetConnectionStatistics(DialHandle handle) {
    std::lock_guard lock(mutex_);
    for (const Conn& c : conns_)
        if (c.handle == handle && c.up) return counters_;
    return std::nullopt;
}

std::string SimDialBackend::InterfaceName(DialHandle handle) {
    std::lock_guard lock(mutex_);
    for (const Conn& c : conns_)
        if (c.handle == handle && c.up) return interface_;
    return {};
}
