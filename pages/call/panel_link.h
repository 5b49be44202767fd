#pragma once
// Connects a phone panel core to the program's agent: the requests go to
// CBrenvik with the link's message window as the caller, and the agent's
// replies and reports arriving there are read into PanelReply / PanelReport
// values, handed to the core and released on every path.

#include "pages/call/panel_agent.h"
#include "platform/msg_window.h"

class CBrenvik;
class CResponse;
class CRefCounted;
class PhonePanelBase;
struct PanelReply;
struct PanelReport;

namespace twl {
class MessageLoop;
}

// Reads the reply object of a panel request (by request id); null resp
// gives a reply without payload.
PanelReply ReadPanelReply(int id, int code, const CResponse* resp);
// Reads the value of a report the panel registered for.
PanelReport ReadPanelReport(int id, const CRefCounted* value);

class PanelLink : public PanelAgent {
public:
    PanelLink(twl::MessageLoop& loop, CBrenvik* agent);
    ~PanelLink() override;
    PanelLink(const PanelLink&) = delete;
    PanelLink& operator=(const PanelLink&) = delete;

    // Registers the panel's reports and starts forwarding to core.
    void Attach(PhonePanelBase* core);
    twl::HWND Hwnd() const { return m_hwnd; }
    // Timer ids of the link's window, forwarded to the handler given here.
    using TimerProc = std::function<void(std::uintptr_t id)>;
    void SetTimerProc(TimerProc proc) { m_timer = std::move(proc); }

    int State() const override;
    int Dial(uint16_t id, const QString& number, Cookie cookie) override;
    int Answer(uint16_t id, Cookie cookie) override;
    int HangUp(uint16_t id, Cookie cookie) override;
    int ChangeCallLine(uint16_t id, int codes, int indexes, Cookie cookie) override;
    int Deflect(uint16_t id, const QString& number, Cookie cookie) override;
    int SendDtmf(uint16_t id, const QString& digits, Cookie cookie) override;
    int GetExtendErr(uint16_t id, Cookie cookie) override;
    int PinValidate(uint16_t id, const QString& pin, const QString& newPin, Cookie cookie) override;
    int QueryOperator(uint16_t id, Cookie cookie) override;
    int QueryOperatorName(uint16_t id, Cookie cookie) override;
    QString UnservedModel() const override;
    int SetUssd(uint16_t id, int mode, const QString& text, Cookie cookie) override;
    int QueryImei(uint16_t id, Cookie cookie) override;
    int ChangePassword(uint16_t id, int which, const QString& oldPwd, const QString& newPwd, Cookie cookie) override;
    int UnblockPin(uint16_t id, int which, const QString& puk, const QString& newPin, Cookie cookie) override;
    int GetClir(uint16_t id, Cookie cookie) override;
    int ReadCallWaiting(uint16_t id, int classMask, Cookie cookie) override;
    int WriteCallWaiting(uint16_t id, int mode, int classMask, Cookie cookie) override;
    int ReadCallForward(uint16_t id, int reason, int classMask, Cookie cookie) override;
    int WriteCallForward(uint16_t id, const ForwardSetting& setting, Cookie cookie) override;
    int GetCallBarring(uint16_t id, int facility, int classMask, const QString& password, Cookie cookie) override;
    int SetCallBarring(uint16_t id, int facility, int mode, const QString& password, int classMask,
                       Cookie cookie) override;

private:
    twl::LRESULT Handle(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam);

    CBrenvik* m_agent;
    PhonePanelBase* m_core = nullptr;
    twl::HWND m_hwnd = nullptr;
    TimerProc m_timer;
};
