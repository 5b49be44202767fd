/*
 * Turns the modem's calls into texts, icon numbers, row order and command flags. Apart from
 * EndedCalls these are functions that read the list afresh and keep no call data. EndedCalls
 * copies finished calls into groups by cause; its accessors read the lowest group and Next moves
 * on to the following one. The command flags are positional: CallBarCommands turns the order used
 * in CallCommandStates back into command ids.
 */
#include "pages/call/call_views.h"

#include "app/ui/string_table.h"
#include "pages/call/call_checks.h"
#include "pages/call/call_texts.h"

#include <algorithm>

namespace {

// A duration above zero counts too, so a call no longer in a connected state still gets its
// duration line.
bool HadConnected(const CCall& c) { return c.IsConnected() || c.m_nDuration > 0; }

QString ShownName(const CCall& c) {
    if (c.m_strAlpha.isEmpty() && c.m_strNumber.isEmpty()) {
        return twl::LoadString(call_text::kUnknownNumber);
    }
    return c.GetAlpha();
}

}  // namespace

// Hours are not padded and do not wrap at a day: 3725 seconds give 1:02:05 and 90000 give
// 25:00:00.
QString FormatCallDuration(int seconds) {
    return QString::asprintf("%d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

OngoingLines FillOngoingLines(const CCallList& calls) {
    OngoingLines out;
    if (!calls.IsActive(0) && !calls.IsHeld(0) && !calls.IsEmCall(0)) {
        return out;
    }
    // Starting below zero lets a call with duration 0 still write its text, 0:00:00.
    int activeLongest = -1;
    int heldLongest = -1;
    const bool mpty = calls.MptyCount() >= 2;
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        if (c->IsWaiting()) {
            out.waiting = c->GetAlpha();
        } else if (c->IsActive() || (c->IsEmergency() && c->IsOutgoing())) {
            const bool conference = mpty && c->IsMpty();
            // Only a longer duration replaces the text, so conference members at 40 and 65 seconds
            // show 0:01:05 whatever their order.
            if (c->m_nDuration > activeLongest) {
                activeLongest = c->m_nDuration;
                out.activeDuration = FormatCallDuration(c->m_nDuration);
            }
            out.activeName = conference ? twl::LoadString(call_text::kConferenceLine) : c->GetAlpha();
            out.activeIcon = c->IsEmergency() ? 7 : conference ? 4 : 3;
        } else if (c->IsHeld()) {
            const bool conference = mpty && c->IsMpty();
            if (c->m_nDuration > heldLongest) {
                heldLongest = c->m_nDuration;
                out.heldDuration = FormatCallDuration(c->m_nDuration);
            }
            out.heldName = conference ? twl::LoadString(call_text::kConferenceLine) : c->GetAlpha();
            out.heldIcon = conference ? 6 : 5;
        }
    }
    return out;
}

QString CauseHeading(int cause) {
    static const std::map<int, twl::StringId> kHeadings = {
        {0, call_text::kCallsEnded},
        {16, call_text::kCallsEnded},
        {31, call_text::kCallsEnded},
        {1, call_text::kUnassignedNumber},
        {8, call_text::kOperatorDeterminedBarring},
        {17, call_text::kUserBusy},
        {18, call_text::kNoUserResponding},
        {19, call_text::kNoAnswer},
        {21, call_text::kCallRejected},
        {22, call_text::kNumberChanged},
        {28, call_text::kInvalidNumberFormat},
        {29, call_text::kFacilityRejected},
        {38, call_text::kNetworkError},
        {50, call_text::kRequestedFacilityNotSubscribed},
        {55, call_text::kBarredWithinCug},
        {68, call_text::kACMMaxHasReached},
        {69, call_text::kRequestedFacilityNotImplemented},
        {87, call_text::kUserNotMemberOfCUG},
        {512, call_text::kCallsReleased},
        {513, call_text::kCallsTransferred},
        {514, call_text::kCallDeflectedHeading},
        {515, call_text::kCallsReleased},
        {516, call_text::kUnsuccessful},
    };
    const auto it = kHeadings.find(cause);
    return twl::LoadString(it == kHeadings.end() ? call_text::kCallsLost : it->second);
}

bool EndedCalls::AddCall(const CCall& call, int cause, int cost) {
    // Stores a copy, so the group does not depend on the list the call came from. The cost is
    // shared by all groups: the newest replaces it, nothing is added up.
    m_groups[cause].push_back(call);
    m_cost = cost;
    return true;
}

bool EndedCalls::AddCalls(const CCallList& calls, int cause, int cost) {
    if (calls.Count() == 0) {
        return false;
    }
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        m_groups[cause].push_back(*c);
    }
    m_cost = cost;
    return true;
}

bool EndedCalls::Next() {
    // The map is sorted by cause, so begin() is the shown group. With causes 16 and 17, the first
    // Next drops 16 and returns true, the second returns false. Erasing begin() of an empty map
    // would be undefined.
    if (!m_groups.empty()) {
        m_groups.erase(m_groups.begin());
    }
    return !m_groups.empty();
}

QString EndedCalls::Text() const {
    if (m_groups.empty()) {
        return {};
    }
    QString text;
    bool first = true;
    for (const CCall& c : m_groups.begin()->second) {
        // Each line already ends in a line break, so this extra one leaves a blank line between
        // calls.
        if (!first) {
            text += QStringLiteral("\r\n");
        }
        first = false;
        text += ShownName(c) + QStringLiteral("\r\n");
        if (HadConnected(c)) {
            // A call cut in its first second still counts one.
            text += FormatCallDuration(std::max(1, static_cast<int>(c.m_nDuration))) + QStringLiteral("\r\n");
        }
    }
    return text;
}

QString EndedCalls::CostText() const {
    return m_cost >= 1 ? twl::LoadString(call_text::kAocCost).arg(m_cost) : QString();
}

// Held rows are appended and not counted in front, which marks where the next active row goes.
// Held 1, active 2, outgoing 3 grow the rows as 1, then 2 1, then 3 2 1. A call in none of these
// states gets no row.
std::vector<int> CallRowOrder(const CCallList& calls) {
    std::vector<int> rows;
    size_t front = 0;  // rows of ringing, outgoing and active calls
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        if (c->IsRinging() || c->IsOutgoing()) {
            rows.insert(rows.begin(), c->m_nIndex);
            ++front;
        } else if (c->IsActive()) {
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(front), c->m_nIndex);
            ++front;
        } else if (c->IsHeld()) {
            rows.push_back(c->m_nIndex);
        }
    }
    return rows;
}

// The order of the tests matters: an outgoing emergency call gets 7, not 2. What is left at the
// end counts as held.
int CallRowIcon(const CCallList& calls, const CCall& call) {
    const bool mpty = call.IsMpty() && calls.MptyCount() >= 2;
    if (call.IsEmergency()) {
        return 7;
    }
    if (call.IsIncoming()) {
        return 0;
    }
    if (call.IsWaiting()) {
        return 1;
    }
    if (call.IsOutgoing()) {
        return 2;
    }
    if (call.IsActive()) {
        return mpty ? 4 : 3;
    }
    return mpty ? 6 : 5;
}

// A check result of 0 means allowed. The entries must stay in id order, since a position plus
// kFirstCallCommand is the command id.
std::array<bool, kCallCommandCount> CallCommandStates(const CallChecks& c, const std::vector<int>& selected) {
    const int index = selected.empty() ? -1 : selected.back();
    // all_of is true for an empty selection, so emptiness is tested first; one call that may not
    // be released disables the command.
    const bool releaseSelected =
        !selected.empty() &&
        std::all_of(selected.begin(), selected.end(), [&](int i) { return c.CanReleaseCall(i) == 0; });
    return {
        c.CanSwap() == 0,                        // 34584 swap
        c.CanHoldOrResume() == 0,                // 34585 hold / activate
        c.CanAnswer() == 0,                      // 34586 answer
        c.CanJoin() == 0,                        // 34587 join
        index > 0 && c.CanExtract(index) == 0,   // 34588 extract
        c.CanReplace() == 0,                     // 34589 replace
        c.CanReject() == 0,                      // 34590 reject
        c.CanDeflect() == 0,                     // 34591 deflect
        c.CanTransfer() == 0,                    // 34592 transfer
        releaseSelected,                         // 34593 release selected
        c.CanReleaseActive() == 0,               // 34594 release active
        c.CanReleaseHeld() == 0,                 // 34595 release held
    };
}

// remaining includes the current command. With room 10 and positions 0, 1 and 5 disabled, 0 + 12
// and 0 + 11 exceed 10, so the first two go; at 5, 3 + 7 fits and it stays. Enabled commands are
// never dropped, so the result can be longer than room.
std::vector<int> CallBarCommands(const std::array<bool, kCallCommandCount>& enabled, int room) {
    std::vector<int> out;
    int remaining = kCallCommandCount;
    int kept = 0;
    for (int i = 0; i < kCallCommandCount; ++i, --remaining) {
        // A disabled command gives way while the rest would not fit.
        if (!enabled[static_cast<size_t>(i)] && kept + remaining > room) {
            continue;
        }
        out.push_back(kFirstCallCommand + i);
        ++kept;
    }
    return out;
}
