#pragma once
// The widget-free side of the network selection page: the network type
// table, the access technology texts, the operator list and the request
// chain that follows the system state.

#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class CResponse;

namespace twl::settings {

struct NetworkTypeRow {
    StringId text;
    int value;       // sent with SetNetworkType
    int mode;        // shown for this (mode, preference) report; -1 never
    int preference;  // -1 any
};
inline constexpr NetworkTypeRow kNetworkTypes[] = {
    {kStrNet2gOnly, 0, 0, -1},
    {kStrNet3gOnly, 1, 1, -1},
    {kStrNet2g3gAuto, 2, 2, 0},
    {kStrNet2g3gPrefer3g, 3, 2, 2},
    {kStrNet4gOnly, 5, 3, 0},
    {kStrNet2g4gAuto, 6, -1, -1},
    {kStrNet3g4gAuto, 9, 5, 0},
    {kStrNet2g3g4gAuto, 12, 6, 0},
};
inline constexpr int kNetworkTypeCount = 8;

// The table row the modem's (mode, preference) stands for; -1 for none.
int NetworkTypeIndexFor(int mode, int preference);
// "2G", "3G", "4G" or empty for an access technology.
QString AccessTechText(int act);
// The operator list's "Type" of a network: its access technology, with its
// state when it is the network in use or a forbidden one (the same operator
// is listed once per access technology, under one name).
QString OperatorTypeText(int act, int stat);

struct OperatorRow {
    QString name;  // shown name
    QString type;  // access technology text, with the network's state
    int act = -1;
    QString numeric;
};

// Request ids of the page.
enum : unsigned {
    kReqOperator = 38,
    kReqPsStatus = 39,
    kReqSetNetType = 40,
    kReqOperList = 41,
    kReqAutoSelect = 42,
    kReqManualSelect = 43,
    kReqGprsState = 45,
    kReqOperatorMode = 46,
};

class NetworkCore {
public:
    explicit NetworkCore(SettingsAgent& agent) : agent_(agent) {}

    void OnSysState(int state);
    void OnRegistration(int act);
    void OnReply(unsigned id, int code, const CResponse* resp);

    // User actions; each returns true when a request was queued (the widget
    // then runs the wait dialog or disables the controls until the reply).
    bool ChooseNetworkType(int index);
    bool AutoSelect();
    void ManualSelect();
    bool Refresh();
    bool Register(int row);
    void SelectRow(int row) { selectedRow_ = row; }

    // What the controls show.
    bool TypeListEnabled() const { return !busy_ && state_ >= 6; }
    bool RadiosEnabled() const { return !busy_ && state_ >= 9; }
    bool ListEnabled() const { return RadiosEnabled() && manual_; }
    bool RegisterEnabled() const { return ListEnabled() && selectedRow_ >= 0; }
    bool Manual() const { return manual_; }
    int TypeIndex() const { return typeIndex_; }
    QString CurrentOperatorText() const;
    const std::vector<OperatorRow>& Operators() const { return rows_; }
    // The reply closes the wait dialog; cleared by the reader.
    bool TakeCloseWait() { return std::exchange(closeWait_, false); }
    // Why a setting, search or registration the user asked for was refused
    // (at once or by the modem), for a message box; empty when there is
    // none. Cleared by the reader.
    QString TakeRefusal() { return std::exchange(refusal_, QString()); }
    // The wait for the operator search or the automatic registration ran
    // past its limit: the wait closes, and what goes on is said (a search
    // given up on by TakeRefusal, a registration going on by TakeNotice). A
    // search's reply that comes later still fills the list; an automatic
    // registration's later end is said, with the operator it registered on.
    void OnWaitTimeLimit();
    // What the page tells besides refusals (the time limit, a late end), for
    // a message box; empty when nothing. Cleared by the reader.
    QString TakeNotice() { return std::exchange(notice_, QString()); }
    // How long the page waits for the search (longer than the modem's own
    // limit for the scan).
    static constexpr int kWaitLimitMs = 200000;

private:
    void TakeOperator(const QString& oper);

    SettingsAgent& agent_;
    int state_ = 1;
    QString operName_;
    int act_ = -1;
    int typeIndex_ = -1;      // the shown selection
    int confirmedIndex_ = -1; // the last the modem confirmed
    bool manual_ = false;
    bool manualBeforeAuto_ = false;  // the mode before an automatic registration was asked for
    bool busy_ = false;
    int selectedRow_ = -1;
    bool closeWait_ = false;
    unsigned waitingFor_ = 0;  // the search or registration the wait is for, until its reply
    bool lateAuto_ = false;    // an automatic registration ran past the wait: its end is said
    bool tellOperator_ = false;  // the next operator reply tells where the late registration ended
    QString notice_;
    std::vector<OperatorRow> rows_;
    QString registering_;  // the operator a manual registration asked for
    QString refusal_;
};

}  // namespace twl::settings
