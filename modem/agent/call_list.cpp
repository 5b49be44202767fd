/*
 * Merges fresh call listings into the current calls and keeps a status word that answers questions
 * about the list as a whole. Calls are matched by index; one that stays keeps its earlier start,
 * its duration and any alpha text it has, while state and number come from the listing. New and
 * lost calls have to be asked for before the merge, since afterwards the two lists agree. The
 * status word and the multiparty count are derived from the calls and rebuilt after a merge or an
 * erase.
 */
#include "modem/agent/call_list.h"

#include <algorithm>
#include <set>

namespace {

std::time_t Now() { return std::time(nullptr); }

const char* const kEmergencyNumbers[] = {"112", "911", "999"};

// Active and held calls get a bit of their own when mpty is 1: a held call gives 0x20 alone and
// 0x80 in a conference. Released and unknown states give no bit.
uint32_t StateBit(int state, int mpty) {
    switch (state) {
    case CCall::Active: return mpty == 1 ? kCallMptyActive : kCallActive;
    case CCall::Held: return mpty == 1 ? kCallMptyHeld : kCallHeld;
    case CCall::Dialing: return kCallDialing;
    case CCall::Alerting: return kCallAlerting;
    case CCall::Incoming: return kCallIncoming;
    case CCall::Waiting: return kCallWaiting;
    default: return 0;
    }
}

}  // namespace

CCall::CCall() : m_tStart(Now()) {}

CCall::CCall(const CCall& other) { CopyFrom(other); }

CCall::CCall(const CCall* other) {
    if (other != nullptr) {
        CopyFrom(*other);
    } else {
        m_tStart = Now();
    }
}

void CCall::CopyFrom(const CCall& other) {
    m_nIndex = other.m_nIndex;
    m_nDir = other.m_nDir;
    m_nState = other.m_nState;
    m_nMode = other.m_nMode;
    m_nMpty = other.m_nMpty;
    m_strNumber = other.m_strNumber;
    m_nType = other.m_nType;
    m_strAlpha = other.m_strAlpha;
    m_tStart = other.m_tStart;
    m_tConnected = other.m_tConnected;
    m_nDuration = other.m_nDuration;
    m_pDtmf = other.m_pDtmf;
}

CCall& CCall::operator=(const CCall& other) {
    if (this != &other) {
        // Worked out before CopyFrom, which overwrites m_tStart.
        const std::time_t start = std::min(m_tStart, other.m_tStart);
        CopyFrom(other);
        m_tStart = start;
    }
    return *this;
}

// State and number are left out, so a call that goes from dialing to active still counts as the
// same call.
bool CCall::Alike(const CCall* other) const {
    return other != nullptr && m_nIndex == other->m_nIndex && m_nDir == other->m_nDir &&
           m_nMode == other->m_nMode;
}

bool CCall::operator==(const CCall& other) const {
    return Alike(&other) && m_nState == other.m_nState && m_nMpty == other.m_nMpty &&
           m_strNumber == other.m_strNumber;
}

void CCall::UpdateInfo(const CCall& other) {
    // Has to come before the copies below: IsConnected reads this call's old state and number, and
    // only the change to connected sets the time.
    if (other.IsConnected() && !IsConnected()) {
        m_tConnected = Now();
    }
    m_nIndex = other.m_nIndex;
    m_nDir = other.m_nDir;
    m_nState = other.m_nState;
    m_nMode = other.m_nMode;
    m_nMpty = other.m_nMpty;
    m_nType = other.m_nType;
    m_strNumber = other.m_strNumber;
    // Alpha text already here wins over the listing's. Duration and DTMF text are not taken over
    // at all.
    if (m_strAlpha.isEmpty()) {
        m_strAlpha = other.m_strAlpha;
    }
    // With a start of 100 here and 160 in the new listing, 100 stays.
    m_tStart = std::min(m_tStart, other.m_tStart);
}

bool CCall::CompareNum(const QString& a, const QString& b) {
    // Without this check an empty number would match a lone "+", which is empty once stripped.
    if (a.isEmpty() || b.isEmpty()) {
        return a.isEmpty() && b.isEmpty();
    }
    // One leading "+" is ignored on either side: "+49123" equals "49123", but "0049123" does not.
    const QStringView va = a.startsWith(u'+') ? QStringView(a).mid(1) : QStringView(a);
    const QStringView vb = b.startsWith(u'+') ? QStringView(b).mid(1) : QStringView(b);
    return va == vb;
}

bool CCall::IsEmergency(const QString& number) {
    // Whole numbers are compared, so "112" and "+112" match and "1123" does not.
    return std::any_of(std::begin(kEmergencyNumbers), std::end(kEmergencyNumbers),
                       [&](const char* e) { return CompareNum(number, QString::fromLatin1(e)); });
}

void CCall::SetDtmf(const QString& text) {
    // Empty text is stored as no value, so CCallList::Update will not replace another call's text
    // with it.
    if (text.isEmpty()) {
        m_pDtmf.reset();
    } else {
        m_pDtmf = text;
    }
}

void CCall::SetDuration(int seconds) {
    m_nDuration = seconds;
    // The connect time is counted back from now: at time 1000, a duration of 65 gives 935.
    m_tConnected = Now() - seconds;
}

bool CCall::GetDuration(QString& out) const {
    if (!IsConnected()) {
        out = QStringLiteral("0:00:00");
        return false;
    }
    const int d = m_nDuration;
    // 3725 seconds print as "1:02:05"; the hours start again from 0 after 23.
    out = QString::asprintf("%d:%02d:%02d", (d / 3600) % 24, (d / 60) % 60, d % 60);
    return true;
}

void CCall::UpdateDuration() {
    // Adds one per call and does not look at the clock, so the count means seconds only if this
    // runs once a second.
    if (IsConnected()) {
        ++m_nDuration;
    }
}

// ---- CCallList

const CCall* CCallList::GetNext(const_iterator& pos) const {
    if (pos == m_calls.end()) {
        return nullptr;
    }
    return &*pos++;
}

const CCall* CCallList::Get(int index) const {
    for (const CCall& c : m_calls) {
        if (c.m_nIndex == index) {
            return &c;
        }
    }
    return nullptr;
}

CCall* CCallList::Get(int index) {
    // The cast gives back write access to a call of this list, which is not const here.
    return const_cast<CCall*>(static_cast<const CCallList*>(this)->Get(index));
}

const CCall* CCallList::Get(const QString& number) const {
    const CCall* best = nullptr;
    for (const CCall& c : m_calls) {
        // Among outgoing calls to the number, the latest start wins; with equal starts, the one
        // further down the list.
        if (c.IsMoCall() && CCall::CompareNum(c.m_strNumber, number) &&
            (best == nullptr || c.m_tStart >= best->m_tStart)) {
            best = &c;
        }
    }
    return best;
}

int CCallList::Status(int index) const {
    const CCall* c = Get(index);
    // -1 equals no call state, so comparing the result with a state is false for a missing call.
    return c != nullptr ? c->m_nState : -1;
}

bool CCallList::Append(const CCall& call) {
    // Only mode 0 is listed. A default CCall has mode -1 and is refused as well.
    if (call.m_nMode != 0) {
        return false;
    }
    m_calls.push_back(call);
    ++m_nCount;
    UpdateGlobalStatus(call);
    return true;
}

// Only sets bits; those whose call has moved on go when ReCalcGlobalStatus rebuilds the word from
// zero.
void CCallList::UpdateGlobalStatus(int state, int mpty) { m_nStatus |= StateBit(state, mpty); }

void CCallList::UpdateGlobalStatus(const CCall& call) {
    UpdateGlobalStatus(call.m_nState, call.m_nMpty);
    if (call.IsEmergency()) {
        m_nStatus |= kCallEmergency;
    }
}

void CCallList::ReCalcGlobalStatus() {
    m_nStatus = 0;
    m_nMpty = 0;
    for (const CCall& c : m_calls) {
        UpdateGlobalStatus(c);
        if (c.IsMpty()) {
            ++m_nMpty;
        }
    }
}

bool CCallList::Pop(CCall& out) {
    if (m_calls.empty()) {
        return false;
    }
    // Assignment keeps the earlier start, so an out that already holds an older start retains it.
    out = m_calls.front();
    m_calls.pop_front();
    --m_nCount;
    return true;
}

bool CCallList::Erase(int index) {
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [index](const CCall& c) { return c.m_nIndex == index; });
    if (it == m_calls.end()) {
        return false;
    }
    m_calls.erase(it);
    --m_nCount;
    // The bits can't simply be cleared for the erased call, as another call may still need them.
    ReCalcGlobalStatus();
    return true;
}

void CCallList::RemoveAll() {
    m_calls.clear();
    m_nCount = 0;
    m_nStatus = 0;
    m_nMpty = 0;
}

bool CCallList::Update(const CCall& call) {
    CCall* mine = Get(call.m_nIndex);
    if (mine == nullptr) {
        return Append(call);
    }
    if (mine->m_strAlpha.isEmpty()) {
        mine->m_strAlpha = call.m_strAlpha;
    }
    if (call.m_pDtmf) {
        mine->m_pDtmf = call.m_pDtmf;
    }
    // Alpha and DTMF text were taken over above because this comparison ignores them; a change in
    // those alone returns false.
    if (*mine == call) {
        return false;
    }
    mine->UpdateInfo(call);
    UpdateGlobalStatus(*mine);
    return true;
}

// Walks the indices that either list holds (missing, zero or negative ones
// included), so the merge ends whatever the listing carries.
bool CCallList::Update(const CCallList& fresh) {
    // Collecting the numbers first lets the loop erase calls without disturbing what it walks
    // over, and handles a repeated index once.
    std::set<int> indices;
    for (const CCall& c : m_calls) {
        indices.insert(c.m_nIndex);
    }
    for (const CCall& c : fresh.m_calls) {
        indices.insert(c.m_nIndex);
    }
    bool changed = false;
    for (const int index : indices) {
        CCall* mine = Get(index);
        const CCall* theirs = fresh.Get(index);
        if (mine != nullptr && theirs != nullptr) {
            if (mine->m_strAlpha.isEmpty()) {
                mine->m_strAlpha = theirs->m_strAlpha;
            }
            if (!(*mine == *theirs)) {
                mine->UpdateInfo(*theirs);
                changed = true;
            }
        } else if (theirs != nullptr) {
            // Append stands first because the other order would skip it once changed is true. A
            // call it refuses counts as no change.
            changed = Append(*theirs) || changed;
        } else {
            // Every call of this list with that index goes, duplicates too.
            while (Erase(index)) {
                changed = true;
            }
        }
    }
    // UpdateInfo leaves the status word alone and Append only adds to it, so the word and the
    // multiparty count are rebuilt once at the end.
    ReCalcGlobalStatus();
    return changed;
}

// Calls present on both sides keep this list's duration and DTMF text, which the merge does not
// take over.
CCallList& CCallList::operator=(const CCallList& other) {
    if (this != &other) {
        const CCallList copy(other);
        Update(copy);
    }
    return *this;
}

// Compared index by index from 0: call indices start at 1, so two lists
// holding calls never compare equal and every listing with calls is
// delivered.
bool CCallList::operator==(const CCallList& other) const {
    if (m_calls.empty() && other.m_calls.empty()) {
        return true;
    }
    const std::size_t total = m_calls.size() + other.m_calls.size();
    std::size_t matched = 0;
    for (int index = 0; matched < total; ++index) {
        const CCall* a = Get(index);
        const CCall* b = other.Get(index);
        if (a == nullptr || b == nullptr || !(*a == *b)) {
            return false;
        }
        matched += 2;
    }
    return true;
}

void CCallList::UpdateDuration() {
    for (CCall& c : m_calls) {
        c.UpdateDuration();
    }
}

namespace {
// The old call was connected and the call now at its index rings or dials:
// the modem has reused the index.
bool Reused(const CCall& old, const CCall& now) {
    return (old.IsActive() || old.IsHeld()) && (now.IsRinging() || now.IsOutgoing());
}
}  // namespace

bool CCallList::GetNewCalls(CCallList& out, const CCallList& fresh) const {
    // out is emptied before the lists are read, so it must be neither this list nor fresh.
    out.RemoveAll();
    for (const CCall& c : fresh.m_calls) {
        const CCall* old = Get(c.m_nIndex);
        // Alike is false for a null old, so Reused never dereferences one. If an outgoing call was
        // active at index 1 and another now dials there, index, direction and mode all match, and
        // only Reused tells them apart.
        if (!c.Alike(old) || Reused(*old, c)) {
            out.Append(c);
        }
    }
    return out.m_nCount > 0;
}

bool CCallList::GetLostCalls(CCallList& out, const CCallList& fresh) const {
    out.RemoveAll();
    for (const CCall& c : m_calls) {
        const CCall* now = fresh.Get(c.m_nIndex);
        // The mirror of GetNewCalls: a call whose index was reused is reported here as lost and
        // there as new.
        if (!c.Alike(now) || Reused(c, *now)) {
            out.Append(c);
        }
    }
    return out.m_nCount > 0;
}

const CCall* CCallList::FirstInState(int state) const {
    for (const CCall& c : m_calls) {
        if (c.m_nState == state) {
            return &c;
        }
    }
    return nullptr;
}

const CCall* CCallList::GetRingingCall() const {
    const CCall* c = GetIncomingCall();
    // An incoming call is preferred to a waiting one.
    return c != nullptr ? c : GetWaitingCall();
}

const CCall* CCallList::GetOutgoingCall() const {
    const CCall* c = FirstInState(CCall::Dialing);
    return c != nullptr ? c : FirstInState(CCall::Alerting);
}

bool CCallList::Test(int index, uint32_t bit, int state) const {
    // Index 0 stands for any call and is answered from the status word without walking the list.
    if (index == 0) {
        return (m_nStatus & bit) != 0;
    }
    return Status(index) == state;
}

bool CCallList::IsActive(int index) const {
    if (index == 0) {
        return (m_nStatus & (kCallActive | kCallMptyActive)) != 0;
    }
    return Status(index) == CCall::Active;
}

bool CCallList::IsHeld(int index) const {
    if (index == 0) {
        return (m_nStatus & (kCallHeld | kCallMptyHeld)) != 0;
    }
    return Status(index) == CCall::Held;
}

bool CCallList::IsMptyActive(int index) const {
    // A conference needs two members, so a single call flagged multiparty gives false even with
    // its bit set.
    if (m_nMpty < 2) {
        return false;
    }
    if (index == 0) {
        return (m_nStatus & kCallMptyActive) != 0;
    }
    const CCall* c = Get(index);
    return c != nullptr && c->IsActive() && c->IsMpty();
}

bool CCallList::IsMptyHeld(int index) const {
    if (m_nMpty < 2) {
        return false;
    }
    if (index == 0) {
        return (m_nStatus & kCallMptyHeld) != 0;
    }
    const CCall* c = Get(index);
    return c != nullptr && c->IsHeld() && c->IsMpty();
}

bool CCallList::IsEmCall(int index) const {
    if (index == 0) {
        return (m_nStatus & kCallEmergency) != 0;
    }
    const CCall* c = Get(index);
    return c != nullptr && c->IsEmergency();
}

bool CCallList::EmergencyOutgoing(int index) const {
    if (index == 0) {
        return IsEmCall(0) && IsOutgoing(0);
    }
    const CCall* c = Get(index);
    return c != nullptr && c->IsEmergency() && c->IsOutgoing();
}

bool CCallList::IsConnected(int index) const {
    // An emergency call still dialing or alerting counts as connected, as it does in
    // CCall::IsConnected.
    return IsActive(index) || IsHeld(index) || EmergencyOutgoing(index);
}

// Held calls are left out; an emergency call takes tones even before it is answered.
bool CCallList::IsDtmfAvailable(int index) const { return IsActive(index) || EmergencyOutgoing(index); }

bool CCallList::JoinTest() const {
    // Needs an active call and a held single call, with no held conference: status 0x30 (active,
    // held) or 0x60 (active conference, held) passes, 0x90 (active, held conference) does not.
    return IsActive(0) && (m_nStatus & kCallHeld) != 0 && (m_nStatus & kCallMptyHeld) == 0;
}
