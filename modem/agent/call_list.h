/*
 * Describes single voice calls and the list of current ones. A CCall answers from its own fields;
 * a CCallList looks up a call by index or, for index 0, reads a status word gathered from its
 * calls. Only the list's methods update that word, so after a call is changed through the
 * non-const Get it stays as it was until ReCalcGlobalStatus runs. Neither class locks, so a list
 * shared between threads needs a lock around it.
 */
#pragma once
// Voice calls as the modem lists them (+CLCC), with the program's own timing,
// and the list of current calls with a status word for the call pages.

#include <QString>

#include <cstdint>
#include <ctime>
#include <list>
#include <optional>

struct CALL;

// Bits of CCallList's status word.
enum CallStatusBit : uint32_t {
    kCallDialing = 0x01,
    kCallAlerting = 0x02,
    kCallIncoming = 0x04,
    kCallWaiting = 0x08,
    kCallActive = 0x10,
    kCallHeld = 0x20,
    // Kept apart from the plain bits so that JoinTest can tell a held conference from a held
    // single call.
    kCallMptyActive = 0x40,
    kCallMptyHeld = 0x80,
    kCallEmergency = 0x200,
};

// One call: the modem's values plus times kept by the program. A default one stands for no listed
// call, with index -1, state Released and mode -1.
class CCall {
public:
    // 0 to 5 are the state numbers of +CLCC; Released has no counterpart there.
    enum State : int16_t { Active = 0, Held = 1, Dialing = 2, Alerting = 3, Incoming = 4, Waiting = 5, Released = 6 };

    CCall();
    // One +CLCC line; a type-145 number gains its leading "+".
    explicit CCall(const CALL& call);
    CCall(const CCall& other);
    // A null pointer gives a default call that starts now.
    explicit CCall(const CCall* other);
    virtual ~CCall() = default;

    CCall& operator=(const CALL& call);
    // Copies everything but the start, which becomes the earlier of the two.
    CCall& operator=(const CCall& other);
    // Equal: alike, and the same state, multiparty flag and number.
    bool operator==(const CCall& other) const;
    // Not null, and the same index, direction and mode.
    bool Alike(const CCall* other) const;

    // Takes over a newer listing of this call and notes the time when it becomes connected.
    void UpdateInfo(const CCall& other);

    static bool IsEmergency(const QString& number);
    bool IsEmergency() const { return IsEmergency(m_strNumber); }
    static bool CompareNum(const QString& a, const QString& b);

    bool IsOutgoing() const { return m_nState == Dialing || m_nState == Alerting; }
    bool IsIncoming() const { return m_nState == Incoming; }
    bool IsWaiting() const { return m_nState == Waiting; }
    bool IsRinging() const { return IsIncoming() || IsWaiting(); }
    bool IsHangUp() const { return m_nState == Released; }
    bool IsActive() const { return m_nState == Active; }
    bool IsHeld() const { return m_nState == Held; }
    bool IsMpty() const { return m_nMpty != 0; }
    bool IsMoCall() const { return m_nDir == 0; }
    bool IsMtCall() const { return m_nDir == 1; }
    // An outgoing emergency call counts as connected before it is answered, so UpdateDuration
    // already counts for it.
    bool IsConnected() const { return IsActive() || IsHeld() || (IsOutgoing() && IsEmergency()); }

    QString GetAlpha() const { return m_strAlpha.isEmpty() ? m_strNumber : m_strAlpha; }
    void SetDtmf(const QString& text);
    void SetDuration(int seconds);
    bool GetDuration(QString& out) const;
    void UpdateDuration();

    int16_t m_nIndex = -1;
    int16_t m_nDir = 2;
    int16_t m_nState = Released;
    int16_t m_nMode = -1;
    int16_t m_nMpty = 0;
    QString m_strNumber;
    int16_t m_nType = -1;
    QString m_strAlpha;
    std::time_t m_tStart = 0;
    // Set when UpdateInfo sees the call become connected, or counted back from now by SetDuration.
    std::time_t m_tConnected = 0;
    int32_t m_nDuration = 0;
    // No value means no text; SetDtmf never stores an empty string.
    std::optional<QString> m_pDtmf;

private:
    void AssignCall(const CALL& call);
    void CopyFrom(const CCall& other);
};

// The current calls in the order they were added. Copy construction duplicates a list exactly,
// while assignment merges, so the two are not interchangeable.
class CCallList {
public:
    using const_iterator = std::list<CCall>::const_iterator;

    CCallList() = default;
    CCallList(const CCallList& other) = default;
    virtual ~CCallList() = default;
    // Merges a full copy of other into this list, so calls that stay keep
    // their earlier start times.
    CCallList& operator=(const CCallList& other);
    bool operator==(const CCallList& other) const;

    const_iterator GetFirstPos() const { return m_calls.begin(); }
    // Returns the call at pos and steps on, or null at the end. Start from GetFirstPos, and don't
    // erase the call pos stands on in between.
    const CCall* GetNext(const_iterator& pos) const;
    const CCall* Get(int index) const;
    CCall* Get(int index);
    const CCall* Get(const QString& number) const;
    int Status(int index) const;
    int Count() const { return m_nCount; }
    uint32_t StatusWord() const { return m_nStatus; }
    int MptyCount() const { return m_nMpty; }

    bool Append(const CCall& call);
    void UpdateGlobalStatus(int state, int mpty);
    void UpdateGlobalStatus(const CCall& call);
    void ReCalcGlobalStatus();
    bool Pop(CCall& out);
    bool Erase(int index);
    void RemoveAll();
    bool Update(const CCall& call);
    bool Update(const CCallList& fresh);
    void UpdateDuration();

    bool GetNewCalls(CCallList& out, const CCallList& fresh) const;
    bool GetLostCalls(CCallList& out, const CCallList& fresh) const;
    const CCall* GetIncomingCall() const { return FirstInState(CCall::Incoming); }
    const CCall* GetWaitingCall() const { return FirstInState(CCall::Waiting); }
    const CCall* GetRingingCall() const;
    const CCall* GetOutgoingCall() const;

    // In these tests index 0 asks whether any call is in the state; another index asks about that
    // call, and a missing one gives false.
    bool IsDialing(int index) const { return Test(index, kCallDialing, CCall::Dialing); }
    bool IsAlerting(int index) const { return Test(index, kCallAlerting, CCall::Alerting); }
    bool IsOutgoing(int index) const { return IsDialing(index) || IsAlerting(index); }
    bool IsIncoming(int index) const { return Test(index, kCallIncoming, CCall::Incoming); }
    bool IsWaiting(int index) const { return Test(index, kCallWaiting, CCall::Waiting); }
    bool IsActive(int index) const;
    bool IsHeld(int index) const;
    bool IsMptyActive(int index) const;
    bool IsMptyHeld(int index) const;
    bool IsMpty(int index) const { return IsMptyActive(index) || IsMptyHeld(index); }
    bool IsEmCall(int index) const;
    bool IsConnected(int index) const;
    bool IsDtmfAvailable(int index) const;
    // The index is ignored: this reads the status word for the whole list.
    bool IsRinging(int /*index*/ = 0) const { return (m_nStatus & (kCallIncoming | kCallWaiting)) != 0; }
    bool JoinTest() const;
    // Also true for an empty list; false only when active and held calls exist together.
    bool IsSingle() const { return !(IsActive(0) && IsHeld(0)); }
    bool IsIdle() const { return m_nStatus == 0; }

private:
    const CCall* FirstInState(int state) const;
    bool Test(int index, uint32_t bit, int state) const;
    bool EmergencyOutgoing(int index) const;

    std::list<CCall> m_calls;
    // Equals m_calls.size(); each method that adds or removes calls has to keep it so.
    int32_t m_nCount = 0;
    uint32_t m_nStatus = 0;
    // Calls flagged multiparty as of the last ReCalcGlobalStatus; Append alone does not count
    // them.
    int32_t m_nMpty = 0;
};
