#pragma once
// Widget-free contents of the call views: the lines of the ongoing-calls
// view, the ended-calls view grouped by cause, and the call list page's row
// order, icons and command rules.

#include "modem/agent/call_list.h"

#include <QString>

#include <array>
#include <map>
#include <vector>

class CallChecks;

// "%d:%02d:%02d" of a number of seconds.
QString FormatCallDuration(int seconds);

// --- ongoing calls view ---

struct OngoingLines {
    QString waiting;
    QString activeName, activeDuration;
    QString heldName, heldDuration;
    int activeIcon = -1;  // image index; -1 for no line
    int heldIcon = -1;
    bool Empty() const { return activeIcon < 0 && heldIcon < 0 && waiting.isEmpty(); }
};

// The lines for the current calls; a multiparty call shows as "Conference
// call" with its longest member duration. Nothing when no call is active,
// held or an emergency call.
OngoingLines FillOngoingLines(const CCallList& calls);

// --- ended calls view ---

// The heading of an end cause; "Call(s) lost:" for a cause not listed.
QString CauseHeading(int cause);

class EndedCalls {
public:
    // Appends the call(s) to the cause's group; false when nothing was added.
    bool AddCall(const CCall& call, int cause, int cost);
    bool AddCalls(const CCallList& calls, int cause, int cost);
    // Drops the shown (lowest) cause; false when none is left.
    bool Next();
    bool Empty() const { return m_groups.empty(); }

    int ShownCause() const { return m_groups.empty() ? 0 : m_groups.begin()->first; }
    QString Heading() const { return CauseHeading(ShownCause()); }
    // The call lines of the shown cause.
    QString Text() const;
    // "AOC cost: %d" for a cost of 1 or more, else empty.
    QString CostText() const;
    int Cost() const { return m_cost; }

private:
    std::map<int, std::vector<CCall>> m_groups;
    int m_cost = 0;
};

// --- call list page ---

// The calls' indexes in row order: ringing and outgoing calls (most recent
// first), then active calls, then held calls.
std::vector<int> CallRowOrder(const CCallList& calls);
// The row icon of a call (image list index).
int CallRowIcon(const CCallList& calls, const CCall& call);

// The twelve call-control commands, in id order.
enum CallCommand : int {
    kCmdSwap = 34584,
    kCmdHoldOrResume = 34585,
    kCmdAnswer = 34586,
    kCmdJoin = 34587,
    kCmdExtract = 34588,
    kCmdReplace = 34589,
    kCmdReject = 34590,
    kCmdDeflect = 34591,
    kCmdTransfer = 34592,
    kCmdReleaseSelected = 34593,
    kCmdReleaseActive = 34594,
    kCmdReleaseHeld = 34595,
};
inline constexpr int kFirstCallCommand = kCmdSwap;
inline constexpr int kCallCommandCount = kCmdReleaseHeld - kCmdSwap + 1;

// Which commands are enabled now. selected: the indexes of the selected rows
// (the last one is the selected call).
std::array<bool, kCallCommandCount> CallCommandStates(const CallChecks& checks, const std::vector<int>& selected);

// The commands that get a bar button with room for room buttons: a disabled
// command is dropped while more commands remain than fit.
std::vector<int> CallBarCommands(const std::array<bool, kCallCommandCount>& enabled, int room);
