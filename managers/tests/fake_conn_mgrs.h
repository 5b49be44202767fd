/*
 * Lets a test drive manager code with no device behind it. FakeMgr overrides the calls shared by
 * the Wi-Fi, NDIS and dial-up bases, and the three classes built on it add the calls particular to
 * each. Requests go into a log vector owned by the test, so fakes given the same vector show the
 * order of calls across managers. States travel the other way, from Report through m_pOwner to
 * UpdateState, so Init has to hand over the owner first.
 */
#pragma once
// Fake connection managers for the connection manager's tests: each records
// what it was asked and reports the states the test gives it.

#include "managers/conn_mgr_base.h"
#include "managers/dialup_conn_mgr.h"

#include <memory>
#include <string>
#include <vector>

namespace fake {

template <class Base>
class FakeMgr : public Base {
public:
    explicit FakeMgr(int type, std::vector<std::string>* log) : type_(type), log_(log) {}

    // Calls CConnMgrBase::Init by name, so an Init of Base itself does not run. The owner is
    // passed on and the call logged even when initResult is false.
    bool Init(ConnMgrOwner* owner) override {
        CConnMgrBase::Init(owner);
        Log("init");
        return initResult;
    }
    void DeInit() override { Log("deinit"); }
    bool Connect(const QString*) override {
        Log("connect");
        return connectResult;
    }
    bool Disconnect() override {
        Log("disconnect");
        return true;
    }
    void PostState(twl::HWND window, twl::UINT message) override {
        this->PostOwnState(window, message, type_);
    }

    // Sets the state and reports it, as a manager does on its own thread.
    void Report(int state, const QString& text = QString()) {
        // Stored before the owner is told, so an owner that looks at the state during UpdateState
        // finds the new one.
        this->m_ConnStat = state;
        this->m_pOwner->UpdateState(type_, state, &text);
    }
    void SetStateQuietly(int state) { this->m_ConnStat = state; }
    ConnMgrOwner* Owner() const { return this->m_pOwner; }

    bool initResult = true;
    bool connectResult = true;

protected:
    void Log(const std::string& what) {
        // For type 2, Log("connect") appends "2:connect"; a null log drops the entry.
        if (log_) log_->push_back(std::to_string(type_) + ":" + what);
    }
    int type_;
    std::vector<std::string>* log_;
};

class FakeWiFi : public FakeMgr<WiFiConnMgr> {
public:
    using FakeMgr::FakeMgr;
    void EnumInterfaces() override { Log("enum"); }
};

class FakeNdis : public FakeMgr<NdisConnMgr> {
public:
    using FakeMgr::FakeMgr;
    void ScanIntf() override { Log("scan"); }
    void ScanConnectionState() override {}
    void SetSysState(int readiness) override { Log("sys" + std::to_string(readiness)); }
    void RefreshProfile() override { Log("refresh"); }
    NdisCarryOver CarryOver() const override { return carry; }
    void TakeOver(const NdisCarryOver& values) override {
        carry = values;
        // Takes on the state without calling UpdateState, unlike Report.
        m_ConnStat = values.state;
        Log("takeover");
    }
    NdisCarryOver carry;
};

class FakeDialup : public FakeMgr<DialupConnMgr> {
public:
    using FakeMgr::FakeMgr;
    void SetSysState(int readiness) override { Log("sys" + std::to_string(readiness)); }
    // Counted instead of logged, so these calls don't disturb comparisons of the log.
    void NdisStateChanged() override { ++ndisStateChanges; }
    void GetProfiles(std::vector<DialProfile>& out, QString& def) override {
        out = profiles;
        def = defaultName;
    }
    bool AddProfile(const DialProfile& p, QString*) override {
        profiles.push_back(p);
        return true;
    }
    bool ModifyProfile(const QString&, const DialProfile&, QString*) override { return false; }
    // Answers success but leaves profiles as it was.
    bool DeleteProfile(const QString&) override { return true; }
    bool SetDefaultProfile(const QString& name) override {
        defaultName = name;
        return true;
    }
    TrafficStatistics GetStatistics() override { return {}; }
    void ClearStore(bool statistics) override { Log(statistics ? "clear-stats" : "clear-sessions"); }
    bool Save(QString* = nullptr) override {
        Log("save");
        return true;
    }
    std::vector<DialProfile> profiles;
    QString defaultName;
    int ndisStateChanges = 0;
};

}  // namespace fake
