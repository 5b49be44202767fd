/*
 * Works through the DTMF tail of a dialled number, one pause or question at a time. Start stores
 * the tail until the call takes DTMF; Load then makes it pending and Prompt has the host show the
 * next step. The elapsed pause or a yes leads to SendNext, and the DTMF reply returns control to
 * Prompt.
 */
#include "pages/call/dtmf_sequence.h"

#include <algorithm>

namespace {

bool HasDtmfDigit(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return QStringLiteral("0123456789*#").contains(c); });
}

bool IsPause(QChar c) { return c == u'p' || c == u'P'; }
bool IsWait(QChar c) { return c == u'w' || c == u'W'; }

qsizetype SkipWaits(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && IsWait(s[i])) {
        ++i;
    }
    return i;
}

}  // namespace

void DtmfSequence::Start(int callIndex, const QString& tail) {
    if (callIndex != m_index) {
        Cancel();
        m_index = callIndex;
    }
    m_tail = tail;
    Load();
}

void DtmfSequence::Load() {
    // A call not ready for DTMF keeps its tail; OnCallListChanged tries again.
    if (m_index < 1 || !m_pending.isEmpty() || !m_host.IsDtmfAvailable(m_index)) {
        return;
    }
    if (HasDtmfDigit(m_tail)) {
        m_pending = m_tail;
        m_tail.clear();
        Prompt();
    } else {
        Clear();
    }
}

void DtmfSequence::OnCallListChanged() {
    if (m_index < 1) {
        return;
    }
    if (m_pending.isEmpty()) {
        Load();
    } else if (!m_host.IsDtmfAvailable(m_index)) {
        Cancel();
    }
}

void DtmfSequence::Prompt() {
    if (m_index < 1 || m_pending.isEmpty() || !m_host.IsDtmfAvailable(m_index)) {
        Clear();
        return;
    }
    if (IsPause(m_pending[0])) {
        m_host.ShowDtmfPause(m_pending.mid(1));
        return;
    }
    // A run of waits makes one question: "ww12" asks for "12".
    const QString rest = m_pending.mid(SkipWaits(m_pending));
    if (rest.isEmpty()) {
        Clear();
        return;
    }
    m_host.AskSendDtmf(rest);
}

void DtmfSequence::OnPauseElapsed() {
    m_host.EndDtmfPause();
    SendNext();
}

void DtmfSequence::OnConfirm(bool yes) {
    if (yes) {
        SendNext();
    } else {
        Clear();
    }
}

void DtmfSequence::SendNext() {
    if (m_index < 1 || m_pending.isEmpty()) {
        return;
    }
    // Only one pause is consumed: "p12w3" sends "12" and leaves "w3", while "pp5" gives an empty
    // chunk and leaves "p5", so Prompt shows a second pause.
    const qsizetype from = IsPause(m_pending[0]) ? 1 : SkipWaits(m_pending);
    qsizetype to = from;
    while (to < m_pending.size() && !IsPause(m_pending[to]) && !IsWait(m_pending[to])) {
        ++to;
    }
    const QString chunk = m_pending.mid(from, to - from);
    m_pending = m_pending.mid(to);
    // Reset before the send, so the reply to the last chunk prompts nothing more.
    if (m_pending.isEmpty()) {
        m_index = -1;
    } else if (!HasDtmfDigit(m_pending)) {
        Clear();
    }
    if (chunk.isEmpty()) {
        Prompt();
        return;
    }
    if (m_host.SendDtmfString(chunk) != 0) {
        Cancel();
    }
}

void DtmfSequence::Cancel() {
    // Tested before Clear empties it: pending text means a pause or question may be showing.
    if (!m_pending.isEmpty()) {
        m_host.EndDtmfPause();
        m_host.WithdrawDtmfQuestions();
    }
    Clear();
}

void DtmfSequence::Clear() {
    m_index = -1;
    m_pending.clear();
    m_tail.clear();
}
