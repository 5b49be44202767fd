#pragma once
// The connection list of the Connection tab without widgets: the rows of the
// three connection types in the manager's order, which row Connect acts on,
// the button states, connect and disconnect, and the automatic reconnection
// countdown. The widget shows what this holds and forwards clicks, timer
// ticks and the connection manager's notifications.

#include "managers/conn_mgr.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace twl::conn {

// What the list needs of the connection manager (CConnMgr in the program,
// a fake in tests).
class ConnListBackend {
public:
    virtual ~ConnListBackend() = default;
    virtual std::array<ConnRecord, kConnTypeCount> GetOrderList() const = 0;
    virtual std::optional<ConnRecord> GetRecord(int type) const = 0;
    virtual void SetChecked(int position, bool checked) = 0;
    virtual bool IsReady(int type) const = 0;
    virtual bool Connect(int type, const QString* param) = 0;
    virtual bool SmartConnect() = 0;
    virtual bool Disconnect(int type) = 0;
    virtual bool DisconnectAll() = 0;
    virtual bool MoveOrder(int position, int distance) = 0;
    // The dial-up connection's network interface; empty when it is not up.
    virtual QString DialupInterface() const { return {}; }
    // The network-interface manager drives the modem as an NDIS device over
    // the agent's commands.
    virtual bool IsNdisDevice() const { return false; }
};

std::unique_ptr<ConnListBackend> MakeConnMgrBackend(CConnMgr& mgr);

// No connection manager: three unavailable types that never connect.
class ConnListBackendNone final : public ConnListBackend {
public:
    std::array<ConnRecord, kConnTypeCount> GetOrderList() const override {
        std::array<ConnRecord, kConnTypeCount> out;
        for (int i = 0; i < kConnTypeCount; ++i) {
            out[i].type = i;
            out[i].order = static_cast<int16_t>(i);
        }
        return out;
    }
    std::optional<ConnRecord> GetRecord(int type) const override {
        if (type < 0 || type >= kConnTypeCount)
            return std::nullopt;
        return GetOrderList()[type];
    }
    void SetChecked(int, bool) override {}
    bool IsReady(int) const override { return false; }
    bool Connect(int, const QString*) override { return false; }
    bool SmartConnect() override { return false; }
    bool Disconnect(int) override { return false; }
    bool DisconnectAll() override { return false; }
    bool MoveOrder(int, int) override { return false; }
};

// A one-second repeating timer (a window timer in the program).
class TickTimer {
public:
    virtual ~TickTimer() = default;
    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
};

inline constexpr int kLastKindSmart = 3;
inline constexpr int kMinRetryPeriod = 30;
inline constexpr int kMaxRetryPeriod = 180;

// The connection manager's readiness level for the modem's system state.
int SysStateLevel(int sysState);

struct ConnRow {
    int type = 0;
    int state = 0;
    bool checked = false;
    QString name;    // "PPP (profile)"
    QString status;  // the state text
};

struct ConnButtons {
    bool up = false;
    bool down = false;
    bool connect = false;
    bool connectReadsDisconnect = false;
    bool ipBoxesEnabled = true;
};

// The IP versions for the next connection, kept in config.ini.
struct IpChoice {
    bool v4 = true;
    bool v6 = false;
};

class ConnListCore {
public:
    // configPath: config.ini. The backend and the timer outlive the core.
    ConnListCore(ConnListBackend& backend, TickTimer& timer, QString configPath);

    // Reads the reconnection settings and the IP versions.
    void LoadSettings();

    // Rows from the manager's order; keeps the selection when it still exists.
    void Reload();
    // Re-reads one type's row; returns its record (nullopt outside 0..2).
    std::optional<ConnRecord> RefreshType(int type);
    // The user ticked or cleared a row's check box.
    void SetRowChecked(int row, bool checked);
    void Select(int row);  // -1: no selection

    // The Connect button. deviceType: the modem type of the document,
    // written for the manager's choice of network-interface variant. A
    // connect the manager refuses leaves the page as it was (nothing to keep
    // alive) and says why (TakeRefusal).
    void OnConnect(int deviceType);
    // Up (-1) and Down (+1); true when the row moved.
    bool Move(int distance);
    // A listener notification; true when an open menu must be cancelled.
    bool OnConnNotify(unsigned wParam, long lParam);
    // One timer period passed.
    void OnTick();
    void StopReconnect();
    void SetAutoReconnect(bool on);
    void SetRetryPeriod(int seconds);
    void SetIpChoice(IpChoice choice) { ip_ = choice; }
    // A network chosen from the Wi-Fi menu: connects with the profile of
    // that SSID and keeps the connection alive like a user connect.
    void ConnectWifi(const QString& ssid);
    // Why the last connect the user asked for could not start, for a
    // message; empty when it started. Cleared by the reader.
    QString TakeRefusal() { return std::exchange(refusal_, QString()); }
    // What to say of a setting config.ini did not take (the setting shows
    // what is stored then); empty when nothing new failed. Cleared by the
    // reader.
    QString TakeWriteFailure() { return std::exchange(writeFailure_, QString()); }

    const std::array<ConnRow, kConnTypeCount>& Rows() const { return rows_; }
    int Selected() const { return selected_; }
    int TargetRow() const;
    ConnButtons Buttons() const;
    bool AutoReconnect() const { return autoReconnect_; }
    int RetryPeriod() const { return retryPeriod_; }
    IpChoice Ip() const { return ip_; }
    int Countdown() const { return countdown_; }
    // "Connection lost. Retry in N second(s)..." while counting, else empty.
    QString CountdownText() const;
    bool UserConnection() const { return userConnection_; }
    int LastKind() const { return lastKind_; }
    int OverallState();

private:
    void FillRow(ConnRow& row, const ConnRecord& record) const;
    void AfterItemChanged();
    void StartCountdown();
    void StopCountdown();
    void StoreIpChoice();
    void LoadIpChoice();
    bool WriteConfig(const QString& section, const QString& key, const QString& value);
    // The keys of one section in one write of the file.
    bool WriteConfig(const QString& section, std::vector<std::pair<QString, QString>> values);
    // A single type's connect (also the Wi-Fi menu's); true when it started.
    bool ConnectType(int type, const QString* param);

    ConnListBackend& backend_;
    TickTimer& timer_;
    QString configPath_;
    std::array<ConnRow, kConnTypeCount> rows_{};
    int selected_ = -1;
    bool autoReconnect_ = false;
    int retryPeriod_ = kMinRetryPeriod;
    int countdown_ = 0;
    bool timerRunning_ = false;
    int lastKind_ = kLastKindSmart;
    bool userConnection_ = false;
    IpChoice ip_;
    QString refusal_;
    QString writeFailure_;
    bool failureSaid_ = false;
};

}  // namespace twl::conn
