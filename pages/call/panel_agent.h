#pragma once
// The agent requests the phone panel sends, without the window and message
// the agent answers to (the panel's window glue supplies those). Each returns
// the agent's result: 0 queued, 1024 state too low, 1030 network not ready.
// Replies come back to PhonePanelBase::OnReply / OnSsReply with the cookie.

#include <QString>

#include <cstdint>

struct ForwardSetting {
    int reason = 0;
    int mode = 0;
    int serviceClass = 0;
    QString number;
    int seconds = 0;
};

class PanelAgent {
public:
    using Cookie = intptr_t;
    virtual ~PanelAgent() = default;
    virtual int State() const = 0;
    // The model of a modem the agent does not serve; empty otherwise.
    virtual QString UnservedModel() const = 0;

    // Call control (reply message WM_AGENT_REPLY).
    virtual int Dial(uint16_t id, const QString& number, Cookie cookie) = 0;
    virtual int Answer(uint16_t id, Cookie cookie) = 0;
    virtual int HangUp(uint16_t id, Cookie cookie) = 0;
    // AT+CHLD codes and call indexes packed one byte per command, first
    // command lowest; an index byte of 0 means no index.
    virtual int ChangeCallLine(uint16_t id, int codes, int indexes, Cookie cookie) = 0;
    virtual int Deflect(uint16_t id, const QString& number, Cookie cookie) = 0;
    virtual int SendDtmf(uint16_t id, const QString& digits, Cookie cookie) = 0;
    virtual int GetExtendErr(uint16_t id, Cookie cookie) = 0;
    virtual int PinValidate(uint16_t id, const QString& pin, const QString& newPin, Cookie cookie) = 0;
    virtual int QueryOperator(uint16_t id, Cookie cookie) = 0;
    // The operator in the modem's long alphanumeric form (AT+COPS=3,0).
    virtual int QueryOperatorName(uint16_t id, Cookie cookie) = 0;
    // AT+CUSD: mode 1 with the text sends it, mode 2 ends the session.
    virtual int SetUssd(uint16_t id, int mode, const QString& text, Cookie cookie) = 0;

    // Supplementary services (reply message WM_AGENT_REPLY_SS).
    virtual int QueryImei(uint16_t id, Cookie cookie) = 0;
    virtual int ChangePassword(uint16_t id, int which, const QString& oldPwd, const QString& newPwd,
                               Cookie cookie) = 0;
    virtual int UnblockPin(uint16_t id, int which, const QString& puk, const QString& newPin, Cookie cookie) = 0;
    virtual int GetClir(uint16_t id, Cookie cookie) = 0;
    virtual int ReadCallWaiting(uint16_t id, int classMask, Cookie cookie) = 0;
    virtual int WriteCallWaiting(uint16_t id, int mode, int classMask, Cookie cookie) = 0;
    virtual int ReadCallForward(uint16_t id, int reason, int classMask, Cookie cookie) = 0;
    virtual int WriteCallForward(uint16_t id, const ForwardSetting& setting, Cookie cookie) = 0;
    // password: as the user typed it; empty for none.
    virtual int GetCallBarring(uint16_t id, int facility, int classMask, const QString& password, Cookie cookie) = 0;
    virtual int SetCallBarring(uint16_t id, int facility, int mode, const QString& password, int classMask,
                               Cookie cookie) = 0;
};
