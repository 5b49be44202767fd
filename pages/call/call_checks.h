#pragma once
// The call-state checks that buttons, menus and typed codes consult before
// they send a call-control request. Each returns 0 when allowed, 1024 when not
// allowed now, 1025 when busy or when there is nothing to do, 1028 when there
// are too many calls.

#include <QString>

class CCallList;

class CallChecks {
public:
    // busy: call-control requests queued and not yet answered.
    CallChecks(const CCallList& calls, int busy, int ussdState) : m_calls(calls), m_busy(busy), m_ussd(ussdState) {}

    int CanDial() const;
    int CanHangUp() const;
    int CanSwap() const;
    int CanHoldOrResume() const;
    int CanDeflect() const;
    int CanTransfer() const;
    int CanReleaseCall(int index) const;
    int CanReleaseHeld() const;
    int CanReleaseActive() const;
    int CanJoin() const;
    int CanExtract(int index) const;
    int CanReject() const;
    int CanAnswer() const;
    int CanReplace() const;
    int CanAnswerUssd() const;

    // Whether a DTMF key may be sent now: one of "1234567890*#" while some
    // call allows DTMF.
    bool DtmfKeyAllowed(QChar key) const;
    bool DtmfAvailable() const;

private:
    bool Outgoing() const;
    int ReleaseActiveRule() const;

    const CCallList& m_calls;
    int m_busy;
    int m_ussd;
};
