/*
 * Keeps the state behind the connection list and decides when a lost connection is retried. Rows
 * are indexed by their position in the backend's order, not by type. A state notification
 * refreshes one row, and AfterItemChanged then starts or stops the countdown from the overall
 * state of the checked rows. The countdown runs on the injected one-second timer, and OnTick
 * repeats the last kind of connect when it reaches zero. Retrying depends on userConnection_,
 * which is set once the backend accepts a connect the user asked for, and on lastKind_, which
 * remembers whether that was one type or the smart connect.
 */
#include "pages/settings/conn_list_core.h"

#include "pages/settings/conn_texts.h"
#include "pages/settings/settings_texts.h"
#include "platform/ini.h"
#include "platform/trace.h"

#include <algorithm>

namespace twl::conn {

namespace {

bool IsSingleType(int kind) { return kind >= 0 && kind < kConnTypeCount; }

const char* TypeName(int type) {
    switch (type) {
    case CONN_TYPE_PPP: return "PPP";
    case CONN_TYPE_WIFI: return "Wi-Fi";
    default: return "NDIS";
    }
}

// Forwards the list's calls to the connection manager. It holds a reference, so the manager must
// outlive it.
class ConnMgrBackend final : public ConnListBackend {
public:
    explicit ConnMgrBackend(CConnMgr& mgr) : mgr_(mgr) {}
    std::array<ConnRecord, kConnTypeCount> GetOrderList() const override { return mgr_.GetOrderList(); }
    std::optional<ConnRecord> GetRecord(int type) const override { return mgr_.GetRecord(type); }
    void SetChecked(int position, bool checked) override { mgr_.SetChecked(position, checked); }
    bool IsReady(int type) const override { return mgr_.IsReady(type); }
    bool Connect(int type, const QString* param) override { return mgr_.Connect(type, param); }
    bool SmartConnect() override { return mgr_.SmartConnect(nullptr); }
    bool Disconnect(int type) override { return mgr_.Disconnect(type); }
    bool DisconnectAll() override { return mgr_.DisconnectAll(); }
    bool MoveOrder(int position, int distance) override { return mgr_.MoveOrder(position, distance); }
    QString DialupInterface() const override { return mgr_.DialupInterface(); }
    bool IsNdisDevice() const override { return mgr_.IsOlderNdis(); }

private:
    CConnMgr& mgr_;
};

}  // namespace

std::unique_ptr<ConnListBackend> MakeConnMgrBackend(CConnMgr& mgr) {
    return std::make_unique<ConnMgrBackend>(mgr);
}

// Reduces the system state to three levels: 17 and above give 3, 2 to 16 give 2, anything lower
// gives 0. Level 1 is not produced, so callers need not handle it.
int SysStateLevel(int sysState) {
    if (sysState >= 17)
        return 3;
    if (sysState >= 2)
        return 2;
    return 0;
}

ConnListCore::ConnListCore(ConnListBackend& backend, TickTimer& timer, QString configPath)
    : backend_(backend), timer_(timer), configPath_(std::move(configPath)) {
    // Until the first Reload replaces them, the rows stand in type order, so each one has a
    // distinct, valid type.
    for (int i = 0; i < kConnTypeCount; ++i)
        rows_[i].type = i;
}

void ConnListCore::LoadSettings() {
    autoReconnect_ = GetPrivateProfileInt("connection", "auto_reconnect", 0, configPath_) != 0;
    // The stored period may have been edited by hand, so it is clamped as in SetRetryPeriod.
    retryPeriod_ = std::clamp(GetPrivateProfileInt("connection", "retry_period", 30, configPath_),
                              kMinRetryPeriod, kMaxRetryPeriod);
    LoadIpChoice();
}

// A missing key reads as 1, IPv4 only. A value outside 1 to 3 leaves the current choice unchanged.
void ConnListCore::LoadIpChoice() {
    switch (GetPrivateProfileInt("hardware", "PPPIPTYPE", 1, configPath_)) {
    case 1: ip_ = {true, false}; break;
    case 2: ip_ = {false, true}; break;
    case 3: ip_ = {true, true}; break;
    default: break;
    }
}

void ConnListCore::FillRow(ConnRow& row, const ConnRecord& record) const {
    row.type = record.type;
    row.state = record.state;
    row.checked = record.checked != 0;
    row.name = QString::fromLatin1(TypeName(record.type));
    if (!record.text.isEmpty())
        row.name += QStringLiteral(" (") + record.text + QLatin1Char(')');
    // A reason given by the backend takes precedence over the general text for the state.
    row.status = record.reason.isEmpty() ? ConnStateText(record.state) : record.reason;
}

void ConnListCore::Reload() {
    const auto records = backend_.GetOrderList();
    for (int i = 0; i < kConnTypeCount; ++i)
        FillRow(rows_[i], records[i]);
}

// Updates the row at the position the record names, then re-evaluates the countdown. A record
// whose order is out of range is returned without touching any row; an invalid type gives nullopt.
std::optional<ConnRecord> ConnListCore::RefreshType(int type) {
    if (type < 0 || type >= kConnTypeCount)
        return std::nullopt;
    auto record = backend_.GetRecord(type);
    if (!record || record->order < 0 || record->order >= kConnTypeCount)
        return record;
    FillRow(rows_[record->order], *record);
    AfterItemChanged();
    return record;
}

// The row is a position in the order list, which is also what the backend expects, so no type is
// looked up.
void ConnListCore::SetRowChecked(int row, bool checked) {
    if (row < 0 || row >= kConnTypeCount)
        return;
    rows_[row].checked = checked;
    backend_.SetChecked(row, checked);
    AfterItemChanged();
}

void ConnListCore::Select(int row) { selected_ = (row >= 0 && row < kConnTypeCount) ? row : -1; }

// Picks the row the connect button acts on: the selected one, even if unchecked, else the first
// checked row that is connecting or further, else the first checked row that is ready. An active
// connection thus comes before an idle one higher in the list, so the button can end it.
int ConnListCore::TargetRow() const {
    if (selected_ >= 0)
        return selected_;
    for (int i = 0; i < kConnTypeCount; ++i)
        if (rows_[i].checked && rows_[i].state >= CONN_STATE_CONNECTING)
            return i;
    for (int i = 0; i < kConnTypeCount; ++i)
        if (rows_[i].checked && backend_.IsReady(rows_[i].type))
            return i;
    return -1;
}

ConnButtons ConnListCore::Buttons() const {
    ConnButtons b;
    b.up = selected_ > 0;
    b.down = selected_ >= 0 && selected_ < kConnTypeCount - 1;
    const int target = TargetRow();
    if (target < 0)
        return b;
    const ConnRow& row = rows_[target];
    // A row that is disconnecting still reads "disconnect", but its button is disabled until that
    // ends.
    b.connect = row.checked && backend_.IsReady(row.type) && row.state >= CONN_STATE_READY &&
                row.state != CONN_STATE_DISCONNECTING;
    b.connectReadsDisconnect = row.state >= CONN_STATE_CONNECTING;
    b.ipBoxesEnabled = !b.connectReadsDisconnect;
    return b;
}

bool ConnListCore::WriteConfig(const QString& section, const QString& key, const QString& value) {
    return WriteConfig(section, {{key, value}});
}

bool ConnListCore::WriteConfig(const QString& section, std::vector<std::pair<QString, QString>> values) {
    // The names are collected before values is moved into the section below. The list must not be
    // empty, because its first entry is read here.
    const QString keys = values.front().first + (values.size() > 1 ? QStringLiteral(" and others") : QString());
    if (twl::ReplaceProfileSections(configPath_, [](const QString&) { return false; },
                                    {twl::ProfileSection{section, std::move(values)}})) {
        failureSaid_ = false;
        return true;
    }
    TraceWrite(("[Connection] cannot write " + keys + " to config.ini\n").toStdString());
    // Said once, until a write works again: a slider dragged on a full disk
    // would otherwise ask at every step.
    if (!failureSaid_) {
        failureSaid_ = true;
        writeFailure_ = QStringLiteral("The setting could not be saved: config.ini cannot be written (the disk may "
                                       "be full). The page shows the setting that is stored.");
    }
    return false;
}

void ConnListCore::StoreIpChoice() {
    bool ok = true;
    // Both connection kinds' choices in one write: a kill between two writes
    // would leave the dial-up and the network interface asking for another.
    if (ip_.v4 == ip_.v6) {
        // Both boxes off is not a usable choice, so it is turned into both on, as if the user had
        // ticked both.
        ip_ = {true, true};
        ok = WriteConfig("hardware", {{"PPPIPTYPE", "3"}, {"NICIPTYPE", "IPV4V6"}});
    } else if (ip_.v4) {
        ok = WriteConfig("hardware", {{"PPPIPTYPE", "1"}, {"NICIPTYPE", "IP"}});
    } else {
        ok = WriteConfig("hardware", {{"PPPIPTYPE", "2"}, {"NICIPTYPE", "IPV6"}});
    }
    if (!ok)
        LoadIpChoice();  // the connection is made with what is stored
}

void ConnListCore::OnConnect(int deviceType) {
    WriteConfig("hardware", "DeviceType", QString::number(deviceType));
    const int target = TargetRow();
    if (target < 0 || !rows_[target].checked)
        return;
    // A countdown still running could otherwise start a second attempt beside the one the user
    // asks for now.
    StopCountdown();
    const ConnRow& row = rows_[target];
    const bool up = row.state >= CONN_STATE_CONNECTING;
    // With a selected row, only that type is connected or disconnected. Without one, the button
    // acts on the whole list through SmartConnect or DisconnectAll.
    if (target == selected_) {
        if (!up) {
            StoreIpChoice();
            ConnectType(row.type, nullptr);
        } else {
            backend_.Disconnect(row.type);
            // Cleared so that the drop the user asked for is not taken for a lost connection and
            // retried.
            userConnection_ = false;
        }
        return;
    }
    if (up) {
        backend_.DisconnectAll();
        userConnection_ = false;
    } else if (backend_.SmartConnect()) {
        lastKind_ = kLastKindSmart;
        userConnection_ = true;
    } else {
        refusal_ = SettingsText(kStrNoConnectionCanStart);
    }
}

// Starts one type and records it as the kind to retry. On refusal it leaves lastKind_ and
// userConnection_ alone and puts the reason in refusal_.
bool ConnListCore::ConnectType(int type, const QString* param) {
    if (!backend_.Connect(type, param)) {
        // Refused at once (the type is no longer ready): nothing was started,
        // so nothing is to be kept alive or counted down for.
        const auto record = backend_.GetRecord(type);
        const QString why = !record                    ? ConnStateText(CONN_STATE_UNAVAILABLE)
                            : record->reason.isEmpty() ? ConnStateText(record->state)
                                                       : record->reason;
        refusal_ = SettingsText(kStrConnectRefused).arg(QString::fromLatin1(TypeName(type)), why);
        return false;
    }
    lastKind_ = type;
    userConnection_ = true;
    return true;
}

void ConnListCore::ConnectWifi(const QString& ssid) {
    StopCountdown();
    ConnectType(CONN_TYPE_WIFI, &ssid);
}

bool ConnListCore::Move(int distance) {
    if (selected_ < 0 || !backend_.MoveOrder(selected_, distance))
        return false;
    // The rows are read again before the selection moves, so that selected_ keeps pointing at the
    // same connection in its new position.
    Reload();
    selected_ += distance;
    return true;
}

// Gives the highest state among the checked rows, counting anything below ready as ready. With
// automatic reconnection off it answers ready at once. It is not a pure query: it clears
// userConnection_ when nothing checked is left to reconnect.
int ConnListCore::OverallState() {
    if (!autoReconnect_)
        return CONN_STATE_READY;
    int highest = -1;
    for (const auto& row : rows_)
        if (row.checked)
            highest = std::max(highest, std::max<int>(row.state, CONN_STATE_READY));
    if (highest < 0) {
        userConnection_ = false;
        return 0;
    }
    // While nothing is active, unchecking the type last connected ends its reconnection, even if
    // other rows are still checked. The backend is asked by type because rows_ is ordered by
    // position.
    if (IsSingleType(lastKind_) && highest < CONN_STATE_CONNECTING) {
        const auto record = backend_.GetRecord(lastKind_);
        if (!record || !record->checked) {
            userConnection_ = false;
            return 0;
        }
    }
    return highest;
}

// Ready means the connection is gone, so the countdown starts if the user had connected. Failed
// and disconnecting are passing states that leave a countdown as it is; any other state stops it.
void ConnListCore::AfterItemChanged() {
    const int overall = OverallState();
    if (overall == CONN_STATE_READY) {
        if (autoReconnect_ && userConnection_)
            StartCountdown();
    } else if (overall != CONN_STATE_FAILED && overall != CONN_STATE_DISCONNECTING) {
        StopCountdown();
    }
}

// Takes the code from the low byte of wParam and the type from the type bits; if several are set,
// the last one wins. Returns whether an open Wi-Fi menu is out of date and must be cancelled.
bool ConnListCore::OnConnNotify(unsigned wParam, long lParam) {
    const int code = static_cast<int>(wParam & 0xFF);
    int type = -1;
    for (int t = 0; t <= CONN_TYPE_SELF; ++t)
        if (wParam & ConnTypeBit(t))
            type = t;
    // The signal code shares bits with the list codes but changes neither the
    // rows nor the network list.
    const bool cancelMenu = code != CONN_NOTIFY_SIGNAL &&
                            (code & (CONN_NOTIFY_STATE | CONN_NOTIFY_PROFILES | CONN_NOTIFY_NETWORKS));
    if (code != CONN_NOTIFY_SIGNAL && (code & CONN_NOTIFY_STATE) && type >= 0 && type < kConnTypeCount) {
        RefreshType(type);
        // With automatic reconnection off, a drop ends the user's connection, unless another
        // single type was the one connected. If Wi-Fi was connected last, a dial-up drop changes
        // nothing, but a Wi-Fi drop clears the flag.
        if (lParam < CONN_STATE_FAILED && userConnection_) {
            if (!(IsSingleType(lastKind_) && lastKind_ != type) && !autoReconnect_)
                userConnection_ = false;
        }
    }
    // AfterItemChanged does not act on the failed state, so the retry after a failed attempt is
    // started here.
    if ((code & CONN_NOTIFY_ATTEMPT_END) && lParam == CONN_STATE_FAILED && userConnection_ && autoReconnect_)
        StartCountdown();
    return cancelMenu;
}

void ConnListCore::StartCountdown() {
    // A running countdown is left alone, so repeated notifications do not keep pushing the retry
    // back.
    if (countdown_ != 0 || !userConnection_)
        return;
    // The extra one is used up by the immediate OnTick. With a period of 30, the count goes from
    // 31 to 30, the timer starts, and the retry comes after 30 ticks.
    countdown_ = retryPeriod_ + 1;
    OnTick();
    if (countdown_ > 0) {
        timer_.Start(1000);
        timerRunning_ = true;
    }
}

void ConnListCore::StopCountdown() {
    if (timerRunning_)
        timer_.Stop();
    timerRunning_ = false;
    countdown_ = 0;
}

void ConnListCore::OnTick() {
    if (countdown_ <= 0)
        return;
    // At zero the last kind of connect is repeated. If the backend refuses it, StartCountdown
    // begins a full new period, which works because countdown_ is zero again.
    if (--countdown_ > 0)
        return;
    const bool ok = lastKind_ == kLastKindSmart ? backend_.SmartConnect()
                                                : backend_.Connect(lastKind_, nullptr);
    if (ok)
        StopCountdown();
    else
        StartCountdown();
}

QString ConnListCore::CountdownText() const {
    if (countdown_ <= 0)
        return {};
    return SettingsText(kStrConnectionLostRetryIn1).arg(countdown_);
}

// Clearing userConnection_ as well keeps later notifications from starting a new countdown until
// the user connects again.
void ConnListCore::StopReconnect() {
    StopCountdown();
    userConnection_ = false;
}

void ConnListCore::SetAutoReconnect(bool on) {
    autoReconnect_ = on;
    // If the write fails, the setting goes back to what is stored, so the page and config.ini
    // agree. The countdown check below therefore uses the value that really applies.
    if (!WriteConfig("connection", "auto_reconnect", on ? "1" : "0"))
        autoReconnect_ = GetPrivateProfileInt("connection", "auto_reconnect", 0, configPath_) != 0;
    if (!autoReconnect_)
        StopCountdown();
}

void ConnListCore::SetRetryPeriod(int seconds) {
    // A new period does not change a countdown already running; it applies from the next one.
    retryPeriod_ = std::clamp(seconds, kMinRetryPeriod, kMaxRetryPeriod);
    if (!WriteConfig("connection", "retry_period", QString::number(retryPeriod_)))
        retryPeriod_ = std::clamp(GetPrivateProfileInt("connection", "retry_period", 30, configPath_),
                                  kMinRetryPeriod, kMaxRetryPeriod);
}

}  // namespace twl::conn
