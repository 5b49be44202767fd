#pragma once
// A dial service played by the test: dials succeed or fail when the script
// says so, connections drop, and connections made "outside the program"
// appear. The dial callback runs on a thread of its own, as the real
// service's does.

#include "managers/dial_backend.h"

#include <functional>
#include <mutex>

class SimDialBackend : public DialBackend {
public:
    // --- script ---
    void SetServiceAvailable(bool available);
    // announce false: the change listener is not told, as when the port goes
    // between two of the manager's looks.
    void SetModemPresent(bool present, bool announce = true);
    void SetDialError(int error);  // the next Dial answers it (0: the dial runs)
    // Ends the running dial through the callback: connected, or failed with error.
    bool CompleteDial(int error = 0);
    // The current connection goes away without a hang-up.
    void Drop();
    DialHandle AddOutsideConnection(const QString& entry, const std::string& device);
    void SetCounters(DialCounters counters);
    // Hang-ups end only after this many IsGone answers.
    void SetHangUpLinger(int answers);
    // The interface an up connection reports ("ppp0" unless set).
    void SetInterfaceName(std::string name);

    std::vector<DialRequest> Dials() const;
    int HangUps() const;

    // --- DialBackend ---
    bool IsModemReady(const std::string& device) override;
    int Dial(const DialRequest& request, Callback callback, DialHandle& handle) override;
    int HangUp(DialHandle handle) override;
    bool IsGone(DialHandle handle) override;
    std::vector<DialConnection> EnumConnections() override;
    std::optional<DialCounters> GetConnectionStatistics(DialHandle handle) override;
    std::string InterfaceName(DialHandle handle) override;
    void SetChangeListener(std::function<void()> changed) override;

private:
    // Tells the listener that the scripted world changed.
    void Changed();

    struct Conn {
        DialHandle handle;
        QString entry;
        std::string device;
        bool up = false;
        int linger = 0;
    };
    mutable std::mutex mutex_;
    bool available_ = true;
    bool present_ = true;
    int dialError_ = 0;
    int linger_ = 0;
    int hangUps_ = 0;
    int64_t next_ = 100;
    Callback pending_;
    DialHandle pendingHandle_;
    std::vector<Conn> conns_;
    std::vector<DialRequest> dials_;
    DialCounters counters_;
    std::string interface_ = "ppp0";
    std::mutex listenerLock_;  // held while the listener runs
    std::function<void()> listener_;
};
