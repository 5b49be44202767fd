/*
 * The manager under test calls the overrides, which store its reports under one mutex; a test
 * reads them back through Reason() and States() or straight from the public fields. Direct field
 * access takes no lock, so it belongs where no other thread is reporting.
 */
#pragma once
// A connection manager stand-in for the network-interface managers' tests:
// it hands out the dial-up profiles the test sets and records every state
// and signal level reported to it.

#include "managers/conn_mgr_base.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace fake {

class NdisOwner : public ConnMgrOwner {
public:
    void UpdateState(int type, int state, const QString* text) override {
        std::lock_guard guard(mutex_);
        // Other types add no state, yet their thread is still noted below; a null text is stored
        // as an empty string.
        if (type == CONN_TYPE_NDIS)
            states.emplace_back(state, text ? *text : QString());
        threads.push_back(std::this_thread::get_id());
    }
    void SetReason(int type, const QString& why) override {
        std::lock_guard guard(mutex_);
        // Only the latest reason is kept, so an empty one clears it.
        if (type == CONN_TYPE_NDIS)
            reason = why;
        threads.push_back(std::this_thread::get_id());
    }
    QString Reason() const {
        std::lock_guard guard(mutex_);
        return reason;
    }
    void NotifySignal(int type, int level) override {
        std::lock_guard guard(mutex_);
        if (type == CONN_TYPE_NDIS)
            levels.push_back(level);
    }
    void PostConnNotify(int, int, twl::LPARAM) override {}
    int GetManagerState(int) override { return 0; }
    void GetProfiles(std::vector<DialProfile>& out, QString& defaultName) override {
        std::lock_guard guard(mutex_);
        // Copied out, so a test's later change to the profiles shows only at the next call.
        out = profiles;
        defaultName = defaultProfile;
    }
    bool IsMbim() const override { return mbim; }

    std::vector<int> States() const {
        std::lock_guard guard(mutex_);
        std::vector<int> out;
        for (const auto& s : states)
            out.push_back(s.first);
        return out;
    }

    std::vector<DialProfile> profiles{{"Home", "internet", "*99#", "alice", "s3cret"}};
    QString defaultProfile = "Home";
    bool mbim = true;
    std::vector<std::pair<int, QString>> states;
    std::vector<int> levels;
    QString reason;
    std::vector<std::thread::id> threads;  // of every report

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
};

}  // namespace fake
