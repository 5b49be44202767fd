#pragma once
// The DTMF digits that follow a dialled number ("p" pauses 3 s, "w" waits for
// the user's yes), sent chunk by chunk once the call allows DTMF.

#include <QString>

class DtmfHost {
public:
    virtual ~DtmfHost() = default;
    virtual bool IsDtmfAvailable(int callIndex) const = 0;
    // Shows "Sending DTMF: <digits>..." and starts the 3 s pause timer.
    virtual void ShowDtmfPause(const QString& digits) = 0;
    // Kills the pause timer and hides its progress popup.
    virtual void EndDtmfPause() = 0;
    // Asks "Send DTMF: <digits>?"; the answer comes back to OnConfirm.
    virtual void AskSendDtmf(const QString& digits) = 0;
    virtual void WithdrawDtmfQuestions() = 0;
    // Sends a chunk; the agent's result (0 queued).
    virtual int SendDtmfString(const QString& digits) = 0;
};

class DtmfSequence {
public:
    explicit DtmfSequence(DtmfHost& host) : m_host(host) {}

    // A dial succeeded: the call (index) and the DTMF tail split off its number.
    void Start(int callIndex, const QString& tail);
    // The call list changed.
    void OnCallListChanged();
    // A DTMF reply arrived: prompt the next step.
    void OnDtmfReply() { Prompt(); }
    // The pause timer fired.
    void OnPauseElapsed();
    // The user answered the question.
    void OnConfirm(bool yes);
    void Cancel();

    // The step on screen is a pause (its popup's cancel ends the sequence).
    bool PauseShown() const { return m_pending.startsWith(u'p', Qt::CaseInsensitive) && m_index >= 1; }
    int CallIndex() const { return m_index; }
    const QString& Pending() const { return m_pending; }

private:
    void Load();
    void Prompt();
    void SendNext();
    void Clear();

    DtmfHost& m_host;
    int m_index = -1;
    QString m_tail;
    QString m_pending;
};
