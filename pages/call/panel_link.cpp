/*
 * Turns the panel's requests into agent calls that name a message window as the place to answer,
 * and turns the messages arriving there back into plain values for the core. A request carries one
 * of two reply messages, and that choice decides whether its answer reaches OnReply or OnSsReply.
 * Handle takes the message, the two Read functions copy the typed payload out, and the object is
 * released once the core returns. Nothing is forwarded before Attach. Without an agent the
 * requests that return a result answer 1024 and the state reads SYS_NODEV.
 */
#include "pages/call/panel_link.h"

#include "app/core/private_messages.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/link/cfstruct.h"
#include "pages/call/phone_panel_base.h"

namespace {

constexpr twl::UINT kReply = WM_AGENT_REPLY;
constexpr twl::UINT kReplySs = WM_AGENT_REPLY_SS;
constexpr twl::UINT kReport = WM_AGENT_URC;

// The reports the panel follows, in the order it registers them.
constexpr int kPanelReports[] = {URC_SYSSTATE, URC_CCCM, URC_CCWV, URC_CSSI, URC_CSSU,
                                 URC_CUSD,     URC_CALLLIST, URC_NOCARRIER, URC_CMEERROR};

// Every class of the +CCFC class mask.
constexpr unsigned char kAllClasses = 255;

// Gives the payload if the reply object is a CRespType of T, otherwise null. The pointer leads
// into the object, so it ends with the release in Handle; callers copy the value instead of
// keeping the pointer.
template <class T>
const T* ReplyValue(const CResponse* resp) {
    const auto* typed = dynamic_cast<const CRespType<T>*>(resp);
    return typed ? &typed->m_value : nullptr;
}

// The same for reports. A null value casts to null, so a report that carries no object passes
// through every test and keeps only its id.
template <class T>
const T* UrcPayload(const CRefCounted* value) {
    const auto* typed = dynamic_cast<const CUrcType<T>*>(value);
    return typed ? &typed->m_value : nullptr;
}

}  // namespace

PanelReply ReadPanelReply(int id, int code, const CResponse* resp) {
    PanelReply r;
    r.id = id;
    r.code = code;
    // The cookie travels inside the object, so a reply without one can be matched by its id and
    // code only.
    if (resp == nullptr) {
        return r;
    }
    r.cookie = resp->m_nCookie;
    if (const auto* calls = ReplyValue<CCallList>(resp)) {
        r.calls = *calls;
    } else if (const auto* err = ReplyValue<ERROREX>(resp)) {
        r.error = *err;
    } else if (const auto* pair = ReplyValue<DualWord>(resp)) {
        r.pair = *pair;
    } else if (const auto* oper = ReplyValue<OPERINFO>(resp)) {
        r.text = oper->oper;
    } else if (const auto* text = ReplyValue<QString>(resp)) {
        r.text = *text;
    } else if (const auto* value = ReplyValue<int>(resp)) {
        r.value = *value;
    } else if (const auto* cf = ReplyValue<CFSTRUCT>(resp)) {
        // Copied into a shared object of its own, because the core may keep the reply after Handle
        // has released the original.
        r.forward = std::make_shared<CFSTRUCT>(*cf);
    }
    return r;
}

PanelReport ReadPanelReport(int id, const CRefCounted* value) {
    PanelReport r;
    r.id = id;
    if (const auto* state = UrcPayload<DualWord>(value)) {
        r.state = *state;
    } else if (const auto* calls = UrcPayload<CCallList>(value)) {
        r.calls = *calls;
    } else if (const auto* ussd = UrcPayload<CUssdCode>(value)) {
        r.ussd = *ussd;
    } else if (const auto* ssn = UrcPayload<CSsnCode>(value)) {
        r.ssn = *ssn;
    } else if (const auto* flag = UrcPayload<int32_t>(value)) {
        r.value = *flag;
    }
    return r;
}

PanelLink::PanelLink(twl::MessageLoop& loop, CBrenvik* agent) : m_agent(agent) {
    m_hwnd = twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
        return Handle(msg, w, l);
    });
}

// Deregistration comes before the window goes, so the agent has no registration left that names a
// destroyed window.
PanelLink::~PanelLink() {
    if (m_agent != nullptr) {
        for (int id : kPanelReports) {
            m_agent->DeregisterURC(id, m_hwnd);
        }
    }
    twl::DestroyWindow(m_hwnd);
}

// The core is set before the first registration, so a report that follows at once already has a
// receiver. Until then Handle releases what arrives without forwarding it.
void PanelLink::Attach(PhonePanelBase* core) {
    m_core = core;
    if (m_agent != nullptr) {
        for (int id : kPanelReports) {
            m_agent->RegisterURC(id, m_hwnd, kReport);
        }
    }
}

twl::LRESULT PanelLink::Handle(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam) {
    // A timer message holds no object: it must return before lParam is read as one.
    if (msg == twl::WM_TIMER) {
        if (m_timer) {
            m_timer(wParam);
        }
        return 0;
    }
    // Only the three agent messages carry a counted object in lParam. Anything else goes to the
    // default handler, since casting and releasing its lParam would corrupt memory.
    if (msg != kReply && msg != kReplySs && msg != kReport) {
        return twl::DefWindowProc(m_hwnd, msg, wParam, lParam);
    }
    auto* object = reinterpret_cast<CRefCounted*>(lParam);
    if (m_core != nullptr) {
        if (msg == kReport) {
            m_core->OnReport(ReadPanelReport(static_cast<int>(wParam), object));
        } else {
            // The request id sits in the low 16 bits and the result code above them: wParam
            // 0x00030012 gives id 18 and code 3.
            const int id = static_cast<int>(wParam & 0xFFFF);
            const int code = static_cast<int>(wParam >> 16);
            // An object that is not a CResponse casts to null here and is read as a reply without
            // payload, but it is still released below.
            const PanelReply reply = ReadPanelReply(id, code, dynamic_cast<CResponse*>(object));
            if (msg == kReply) {
                m_core->OnReply(reply);
            } else {
                m_core->OnSsReply(reply);
            }
        }
    }
    // This message owns one reference. It is given back last, after the core has worked on its
    // copies, and also when no core is attached.
    if (object != nullptr) {
        object->Release();
    }
    return 0;
}

int PanelLink::State() const { return m_agent ? m_agent->State() : SYS_NODEV; }

// 1024 is the agent's own result for a state that is too low, so a missing agent looks to the core
// like a modem that is not usable. Nothing was queued then and no reply will follow.
int PanelLink::Dial(uint16_t id, const QString& number, Cookie c) {
    return m_agent ? m_agent->Dial(m_hwnd, kReply, id, number, c) : 1024;
}
int PanelLink::Answer(uint16_t id, Cookie c) { return m_agent ? m_agent->Answer(m_hwnd, kReply, id, c) : 1024; }
int PanelLink::HangUp(uint16_t id, Cookie c) { return m_agent ? m_agent->HangUp(m_hwnd, kReply, id, c) : 1024; }
int PanelLink::ChangeCallLine(uint16_t id, int codes, int indexes, Cookie c) {
    return m_agent ? m_agent->ChangeCallLine(m_hwnd, kReply, id, codes, indexes, c) : 1024;
}
int PanelLink::Deflect(uint16_t id, const QString& number, Cookie c) {
    return m_agent ? m_agent->Deflect(m_hwnd, kReply, id, number, c) : 1024;
}
int PanelLink::SendDtmf(uint16_t id, const QString& digits, Cookie c) {
    return m_agent ? m_agent->SendDTMF(m_hwnd, kReply, id, digits, c) : 1024;
}
int PanelLink::GetExtendErr(uint16_t id, Cookie c) {
    return m_agent ? m_agent->GetExtendErr(m_hwnd, kReply, id, c) : 1024;
}
int PanelLink::PinValidate(uint16_t id, const QString& pin, const QString& newPin, Cookie c) {
    return m_agent ? m_agent->PinValidate(m_hwnd, kReply, id, pin, newPin, c) : 1024;
}
// Differs from QueryOperatorName only in the format argument: in terms of AT+COPS, 2 asks for the
// numeric code and 0 for the long name.
int PanelLink::QueryOperator(uint16_t id, Cookie c) {
    return m_agent ? m_agent->QueryOperator(m_hwnd, kReply, id, 2, c) : 1024;
}
QString PanelLink::UnservedModel() const { return m_agent ? m_agent->UnservedModel() : QString(); }
int PanelLink::QueryOperatorName(uint16_t id, Cookie c) {
    return m_agent ? m_agent->QueryOperator(m_hwnd, kReply, id, 0, c) : 1024;
}
int PanelLink::SetUssd(uint16_t id, int mode, const QString& text, Cookie c) {
    return m_agent ? m_agent->SetECMMode(m_hwnd, kReply, id, mode, text, c) : 1024;
}
// From here on the requests pass kReplySs. With kReply their answers would arrive at OnReply
// instead of OnSsReply.
int PanelLink::QueryImei(uint16_t id, Cookie c) { return m_agent ? m_agent->QueryIMEI(m_hwnd, kReplySs, id, c) : 1024; }
int PanelLink::ChangePassword(uint16_t id, int which, const QString& oldPwd, const QString& newPwd, Cookie c) {
    return m_agent ? m_agent->ChangePassword(m_hwnd, kReplySs, id, which, oldPwd, newPwd, c) : 1024;
}
int PanelLink::UnblockPin(uint16_t id, int which, const QString& puk, const QString& newPin, Cookie c) {
    return m_agent ? m_agent->UnblockPIN(m_hwnd, kReplySs, id, which, puk, newPin, c) : 1024;
}
int PanelLink::GetClir(uint16_t id, Cookie c) { return m_agent ? m_agent->GetClirScheme(m_hwnd, kReplySs, id, c) : 1024; }
int PanelLink::ReadCallWaiting(uint16_t id, int classMask, Cookie c) {
    return m_agent ? m_agent->ReadCallWaiting(m_hwnd, kReplySs, id, classMask, c) : 1024;
}
int PanelLink::WriteCallWaiting(uint16_t id, int mode, int classMask, Cookie c) {
    return m_agent ? m_agent->WriteCallWaiting(m_hwnd, kReplySs, id, static_cast<signed char>(mode), classMask, c)
                   : 1024;
}
int PanelLink::ReadCallForward(uint16_t id, int reason, int classMask, Cookie c) {
    return m_agent ? m_agent->ReadCallForward(m_hwnd, kReplySs, id, reason, classMask, c) : 1024;
}
int PanelLink::WriteCallForward(uint16_t id, const ForwardSetting& s, Cookie c) {
    if (m_agent == nullptr) {
        return 1024;
    }
    CFSTRUCT cf;
    cf.reason = s.reason;
    cf.active = static_cast<uint8_t>(s.mode);
    cf.classMask = static_cast<uint8_t>(s.serviceClass);
    // In +CCFC, mode 1 enables and mode 3 registers a forwarding, so these two take a number and a
    // time. For other modes both stay as CFSTRUCT sets them up.
    if (s.mode == 1 || s.mode == 3) {
        // Number and time are entered for all class bits (255); which classes the request is meant
        // for is set apart from that, in classMask.
        cf.SetNumber(s.number, kAllClasses);
        cf.SetTime(s.seconds, kAllClasses);
    }
    return m_agent->WriteCallForward(m_hwnd, kReplySs, id, cf, c);
}
int PanelLink::GetCallBarring(uint16_t id, int facility, int classMask, const QString& password, Cookie c) {
    return m_agent ? m_agent->GetCallBarring(m_hwnd, kReplySs, id, facility, classMask, password, c) : 1024;
}
int PanelLink::SetCallBarring(uint16_t id, int facility, int mode, const QString& password, int classMask, Cookie c) {
    return m_agent ? m_agent->SetCallBarring(m_hwnd, kReplySs, id, facility, static_cast<signed char>(mode), password,
                                             classMask, c)
                   : 1024;
}
