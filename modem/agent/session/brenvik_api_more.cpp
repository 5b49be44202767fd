// The request API, continued: calls, services, network, packet data,
// message settings and cell broadcast.

#include "modem/agent/session/brenvik.h"

#include "modem/agent/session/requests.h"
#include "modem/link/connection.h"
#include "modem/link/connection_records_broadcast.h"
#include "modem/link/connection_records_network.h"
#include "modem/link/connection_records_packet.h"

namespace {

// T has to be spelled out at each use, as it cannot be deduced from T::Op. The lambda is moved
// into the request, which runs it later on the request thread, so lambdas here capture by value
// and take the Connection as an argument.
template <class T>
CBaseReq* Make(typename T::Op op) {
    return new T(std::move(op));
}


// Any non-zero value counts as on: -1 and 5 both become 1.
signed char Flag(int v) { return v != 0 ? 1 : 0; }

}  // namespace

// ---- calls

int CBrenvik::QueryCall(H h, M m, I i, C c) {
    const int r = Ask(Need::AtLeast14, Que::High, new CReqQueryCall, h, m, i, c);
    // The call list poll is reset with a period of 0 only once the listing is queued; a refused
    // query leaves the poll as it was. The result of the reset is not reported.
    if (r == 0) {
        ResetPolling(POLL_CALLLIST, 0);
    }
    return r;
}

int CBrenvik::Dial(H h, M m, I i, const QString& number, C c) {
    // One reading serves all the tests below, so the refusal, the emergency rule and the choice of
    // withNetwork cannot disagree if the state moves meanwhile.
    const int state = m_state.load();
    if (state <= SYS_ATREADY) {
        return AGENT_ERR_STATE;
    }
    const bool emergency = CCall::IsEmergency(number);
    // Between SYS_ATREADY and SYS_NETREADY emergency numbers alone may be dialled. Other numbers
    // get AGENT_ERR_NONEMERGENCY, so the caller can tell this from a modem that is not ready at
    // all, which gives AGENT_ERR_STATE.
    if (state < SYS_NETREADY && !emergency) {
        return AGENT_ERR_NONEMERGENCY;
    }
    const bool withNetwork = state >= SYS_NETREADY;
    QString stored = number;
    // Only an emergency call gets here without the network, and it loses one leading plus sign: a
    // number given as +112 would be stored as 112. The emergency test above has already seen the
    // number as typed. With the network the plus stays.
    if (!withNetwork && stored.startsWith(u'+')) {
        stored.remove(0, 1);
    }
    auto* req = new CReqMakeCall(withNetwork, stored);
    // Set before the request is queued, because the request thread may take it from then on.
    req->m_nNotify = withNetwork ? 1 : 0;
    return Queue(Que::High, req, h, m, i, c);
}

// Queued without a state rule, so the return value never is a refusal by this method itself.
int CBrenvik::Answer(H h, M m, I i, C c) {
    auto* req = new CReqAnswerCall;
    req->m_nNotify = 1;
    return Queue(Que::High, req, h, m, i, c);
}

// The request is built and marked before the rule is tested; below SYS_NETREADY it is Ask that
// deletes it, so req must not be used after that call.
int CBrenvik::ChangeCallLine(H h, M m, I i, int operation, int index, C c) {
    auto* req = new CReqHoldCall(operation, index);
    req->m_nNotify = 1;
    return Ask(Need::AtLeast17, Que::High, req, h, m, i, c);
}

int CBrenvik::HangUp(H h, M m, I i, C c) {
    // Hanging up is allowed from SYS_ATREADY on, which covers an emergency call made before the
    // network is ready. From SYS_NETREADY on both the request's argument and m_nNotify are set;
    // below it both stay off.
    const bool listAfter = m_state.load() >= SYS_NETREADY;
    auto* req = new CReqEndCall(listAfter);
    req->m_nNotify = listAfter ? 1 : 0;
    return Ask(Need::AtLeast6, Que::High, req, h, m, i, c);
}

// Like Answer, this goes to the high queue without a state rule.
int CBrenvik::Deflect(H h, M m, I i, const QString& number, C c) {
    auto* req = new CReqDeflectCall(number);
    req->m_nNotify = 1;
    return Queue(Que::High, req, h, m, i, c);
}

int CBrenvik::SendDTMF(H h, M m, I i, char tone, C c) {
    // The two overloads share one request class: this one passes a tone and an empty text, the
    // other passes tone 0 and the text.
    return Ask(Need::AtLeast6, Que::High, new CReqSendDtmf(tone, QString()), h, m, i, c);
}

int CBrenvik::SendDTMF(H h, M m, I i, const QString& tones, C c) {
    return Ask(Need::AtLeast6, Que::High, new CReqSendDtmf(0, tones), h, m, i, c);
}

int CBrenvik::GetExtendErr(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::High,
               Make<CReqExtErr>([](Connection& k, ERROREX& v) { return k.ExtendErrReport(v.cause, v.report); }), h, m,
               i, c);
}

// ---- supplementary services and call meter

int CBrenvik::SetClirScheme(H h, M m, I i, int n, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqSetClir>([n](Connection& k, int& v) {
                   const int code = k.SetCLIR(n);
                   // SetCLIR hands back nothing but a code, so the reply's value is the scheme
                   // just set. On failure v is left alone and the code tells the caller not to
                   // rely on it.
                   if (code == 0) {
                       v = n;
                   }
                   return code;
               }),
               h, m, i, c);
}

int CBrenvik::GetClirScheme(H h, M m, I i, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqGetClir>([](Connection& k, int& v) {
                   int first = 0, second = 0;
                   const int code = k.GetCLIR(first, second);
                   if (code == 0) {
                       // Both numbers travel in one int: second in the upper 16 bits, first in the
                       // lower 16. With first 1 and second 4, v is 4 * 65536 + 1 = 262145. The
                       // mask keeps a negative first from spilling into the upper half. A reader
                       // of the reply must split it the same way.
                       v = (second << 16) + (first & 0xFFFF);
                   }
                   return code;
               }),
               h, m, i, c);
}

int CBrenvik::ReadCallForward(H h, M m, I i, int reason, int classMask, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqReadCF>([reason, classMask](Connection& k, CFSTRUCT& v) {
                   // The record carries the question as well as the answer, so reason and class
                   // must be in it before the call. The class is cut to 8 bits: 257 would become
                   // 1.
                   v.reason = reason;
                   v.classMask = static_cast<uint8_t>(classMask);
                   return k.GetCallForward(v);
               }),
               h, m, i, c);
}

int CBrenvik::WriteCallForward(H h, M m, I i, const CFSTRUCT& cf, C c) {
    return Ask(Need::AtLeast17, Que::Normal, new CReqWriteCF(cf), h, m, i, c);
}

int CBrenvik::ReadCallWaiting(H h, M m, I i, int classMask, C c) {
    return Ask(Need::AtLeast17, Que::Normal,
               Make<CReqReadCW>([classMask](Connection& k, int& v) { return k.GetCallWaiting(v, classMask); }), h, m, i, c);
}

int CBrenvik::WriteCallWaiting(H h, M m, I i, signed char on, int classMask, C c) {
    // The switch is folded to 0 or 1, while the class mask goes through at its full width.
    const int f = Flag(on);
    return Ask(Need::AtLeast17, Que::Normal,
               Make<CReqWriteCW>([f, classMask](Connection& k) { return k.SetCallWaiting(f, classMask); }), h, m, i, c);
}

int CBrenvik::GetCallMeter(H h, M m, I i, C c) {
    return Ask(Need::AtLeast14, Que::Normal,
               Make<CReqGetCallMeter>([](Connection& k, int& v) { return k.QueryCurrentCallMeter(v); }), h, m, i, c);
}

int CBrenvik::GetACM(H h, M m, I i, C c) {
    return Ask(Need::AtLeast14, Que::Normal,
               Make<CReqGetACM>([](Connection& k, int& v) { return k.QueryAccumulatedCallMeter(v); }), h, m, i, c);
}

int CBrenvik::ResetACM(H h, M m, I i, const QString& pin2, C c) {
    // The PIN2 is copied into the lambda, so the caller's string need not live until the request
    // runs. SetACMMax and SetPUC do the same with their texts.
    return Ask(Need::AtLeast14, Que::Normal,
               Make<CReqResetACM>([pin2](Connection& k) { return k.ResetAccumulatedCallMeter(pin2); }), h, m, i, c);
}

int CBrenvik::GetACMMax(H h, M m, I i, C c) {
    return Ask(Need::AtLeast14, Que::Normal,
               Make<CReqGetACMMax>([](Connection& k, int& v) { return k.QueryAccumulatedCallMeterMax(v); }), h, m, i, c);
}

int CBrenvik::SetACMMax(H h, M m, I i, int value, const QString& pin2, C c) {
    return Ask(Need::AtLeast14, Que::Normal,
               Make<CReqSetACMMax>([value, pin2](Connection& k) { return k.SetAccumulatedCallMeterMax(value, pin2); }), h, m, i, c);
}

int CBrenvik::GetPUC(H h, M m, I i, C c) { return Ask(Need::AtLeast14, Que::Normal, new CReqGetPUC, h, m, i, c); }

int CBrenvik::SetPUC(H h, M m, I i, const QString& currency, const QString& price, const QString& pin2, C c) {
    return Ask(Need::AtLeast14, Que::Normal,
               Make<CReqSetPUC>([currency, price, pin2](Connection& k) { return k.SetPricePerUnit(currency, price, pin2); }), h,
               m, i, c);
}

int CBrenvik::SetECMMode(H h, M m, I i, int n, const QString& text, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqSetECMMode>([n, text](Connection& k) {
                   // An empty text turns the call into session control with n alone; any other
                   // text is sent together with n. The same n thus goes to two different commands.
                   return text.isEmpty() ? k.USSDSessionControl(n) : k.SendUSSD(n, text);
               }),
               h, m, i, c);
}

// ---- network and identity

int CBrenvik::QueryOperator(H h, M m, I i, int format, C c) {
    // Allowed from SYS_SIMOK on, earlier than the requests that need SYS_PINREADY. Both mode and
    // name are filled in by one call.
    return Ask(Need::AtLeast9, Que::High, Make<CReqGetOperator>([format](Connection& k, OPERINFO& v) {
                   return k.GetSelectedOperator(format, v.mode, v.oper);
               }),
               h, m, i, c);
}

int CBrenvik::GetOperList(H h, M m, I i, C c) {
    // The generic parameter takes its type from the request's Op, so the list's element type need
    // not be written here.
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqListOperator>([](Connection& k, auto& v) {
                   return k.GetOperatorList(v);
               }),
               h, m, i, c);
}

int CBrenvik::SelectOperator(H h, M m, I i, int mode, const QString& oper, C c) {
    // The cookie doubles as the access technology of the selection.
    const int act = static_cast<int>(c);
    // The value sent is the cookie cut to an int, and the same c still goes into the request as
    // its cookie. A caller therefore cannot use the cookie as a free tag here: changing it changes
    // the command.
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqSetOperator>([mode, oper, act](Connection& k) { return k.SelectOperator(mode, oper, act); }), h, m, i, c);
}

int CBrenvik::QuerySignalQualityNew(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqQuerySigQualityNew>([](Connection& k, SigQualityNew& v) { return k.QuerySignalQualityNew(v); }), h,
               m, i, c);
}

int CBrenvik::QueryGprsState(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqQueryGprsState>([](Connection& k, int& v) { return k.GetGPRSStatus(v); }),
               h, m, i, c);
}

int CBrenvik::QueryLteState(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqQueryLteState>([](Connection& k, int& v) { return k.GetLTEStatus(v); }), h,
               m, i, c);
}

int CBrenvik::QueryIMEI(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqGetIMEI>([](Connection& k, QString& v) { return k.QueryIMEI(v); }),
               h, m, i, c);
}

int CBrenvik::QueryIMSI(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqGetIMSI>([](Connection& k, QString& v) { return k.QueryIMSI(v); }),
               h, m, i, c);
}

int CBrenvik::GetVersionInfo(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqGetVersion>([](Connection& k, QString& v) { return k.GetVersionInfo(v); }), h, m, i, c);
}

int CBrenvik::QuerySimOwner(H h, M m, I i, C c) {
    return Ask(Need::AtLeast14, Que::Normal,
               Make<CReqGetSimOwner>([](Connection& k, QString& v) { return k.GetOperator(v); }), h, m, i, c);
}

int CBrenvik::SetNetworkType(H h, M m, I i, int type, C c) {
    return Ask(Need::AtLeast14, Que::Normal, Make<CReqSetNetWorkType>([type](Connection& k) { return k.SetNetworkType(type); }), h, m,
               i, c);
}

int CBrenvik::QueryPSStatus(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqQueryRatPs>([](Connection& k, std::vector<int>& v) {
                   // The names skip c, which is the cookie of the method.
                   int a = 0, b = 0, d = 0, e = 0;
                   const int code = k.QueryRATnPS(a, b, d, e);
                   // Stored whatever the code is, so the reply has four elements in this order
                   // even after a failure; those the query did not fill are 0. Check the code
                   // before using them.
                   v = {a, b, d, e};
                   return code;
               }),
               h, m, i, c);
}

// ---- packet data

int CBrenvik::SetModemAPN(H h, M m, I i, const QString& apn, const QString& pdpType, int cid, C c) {
    // Mind the order: the connection takes cid first, the agent's method takes it last of the
    // three.
    return Ask(Need::AtLeast17, Que::Normal,
               Make<CReqSetAPN>([apn, pdpType, cid](Connection& k) { return k.SetModemApn(cid, apn, pdpType); }), h, m, i, c);
}

int CBrenvik::SetPdpState(H h, M m, I i, int state, int cid, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqSetPDP>([state, cid](Connection& k) { return k.SetPdpState(state, cid); }),
               h, m, i, c);
}

int CBrenvik::SetLinkDown(H h, M m, I i, int n, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqSetLinkDown>([n](Connection& k) { return k.SetLinkDown(n); }), h, m, i, c);
}

int CBrenvik::EnterDataMode(H h, M m, I i, const QString& l2p, int cid, int x, C c) {
    return Ask(Need::AtLeast17, Que::Normal,
               Make<CReqEnterDataMode>([l2p, cid, x](Connection& k) { return k.EnterDataMode(l2p, cid, x); }), h, m, i, c);
}

int CBrenvik::GetPDPAddr(H h, M m, I i, int cid, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqGetPDPAddr>([cid](Connection& k, PdpAddr& v) {
                   // A negative cid ends with code 3 without a command to the modem. The test sits
                   // inside the request, so the caller still gets 0 for queueing and learns of the
                   // 3 from the reply. A cid of 0 passes.
                   return cid < 0 ? 3 : k.GetPDPAddr(cid, v.cid, v.ipv4, v.ipv6);
               }),
               h, m, i, c);
}

int CBrenvik::GetPrcoCfg(H h, M m, I i, C c) {
    return Ask(Need::AtLeast17, Que::Normal,
               Make<CReqGetPrcoCfg>([](Connection& k, std::vector<PrcoCfg>& v) { return k.GetPrcoCfg(v); }),
               h, m, i, c);
}

int CBrenvik::GetDefcidPrcoCfg(H h, M m, I i, int cid, C c) {
    return Ask(Need::AtLeast17, Que::Normal, Make<CReqGetDefcidPrcoCfg>([cid](Connection& k, PrcoCfg& v) {
                   // Same rule as for the address: a negative cid is answered with 3 in the reply,
                   // not in the return value, and v stays as the request made it.
                   return cid < 0 ? 3 : k.GetDefcidPrcoCfg(cid, v);
               }),
               h, m, i, c);
}

// ---- message settings and cell broadcast

int CBrenvik::SetSMSMem3(H h, M m, I i, const QString& storage, C c) {
    // Storage goes in as the second argument; the first is left empty, as this method has no other
    // storage to name.
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqSetSmsMem3>([storage](Connection& k) { return k.SetCurrentSMSMemType(QString(), storage); }), h, m, i, c);
}

int CBrenvik::GetSMSMem3(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqGetSmsMem3>([](Connection& k, QString& v) { return k.GetCurrentSMSMemType(3, v); }), h, m, i, c);
}

int CBrenvik::ConfigSMS(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqConfigSms>([](Connection& k) {
                   // Two commands in one request, so no other request can run between them. The
                   // format is set only when the first command gave 0; otherwise its code becomes
                   // the reply's. A failure of the second leaves the first in force.
                   const int code = k.SetNewMsgInd(2, 1, 2, 1, 1);
                   return code != 0 ? code : k.SetMessageFormat(0);
               }),
               h, m, i, c);
}

int CBrenvik::GetSMSNumber(H h, M m, I i, const QString& storage, C c) {
    // The lambda keeps its own copy of the storage name and fills v with whatever counts the modem
    // reports for it.
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqCountSms>([storage](Connection& k, std::vector<int>& v) {
                   return k.GetSMSMemStatus(storage, v);
               }),
               h, m, i, c);
}

int CBrenvik::GetSMSC(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqGetSmsc>([](Connection& k, QString& v) { return k.GetSCAddress(v); }), h, m, i, c);
}

int CBrenvik::SetSMSC(H h, M m, I i, const QString& sca, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqSetSmsc>([sca](Connection& k) { return k.SetSCAddress(sca); }), h, m, i, c);
}

int CBrenvik::GetCBSInfo(H h, M m, I i, signed char etws, const QString& etwsChannel, C c) {
    return Ask(Need::AtLeast6, Que::Normal, new CReqGetCbsInfo(Flag(etws), etwsChannel), h, m, i, c);
}

int CBrenvik::SetCBMode(H h, M m, I i, signed char on, const QString& dcs, const QString& mids,
                        signed char allLanguages, C c) {
    // The sense is turned round: on = 1 gives mode 0 and on = 0 gives mode 1. Flag must not be
    // used here, as it would swap enabling and disabling. The language switch below keeps its
    // sense.
    const signed char mode = on != 0 ? 0 : 1;
    const signed char all = Flag(allLanguages);
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqSetCbMode>([mode, all, dcs, mids](Connection& k) { return k.SetCBMode(mode, all, dcs, mids); }), h, m, i, c);
}

int CBrenvik::GetETWSInfo(H h, M m, I i, C c) {
    return Ask(Need::AtLeast6, Que::Normal,
               Make<CReqGetEtwsInfo>([](Connection& k, ETWSInfo& v) { return k.GetETWSInfo(v); }), h, m, i, c);
}

// The third value is named d because c is the cookie in this file; in the class declaration it is
// called c. All three are passed on as given, without being folded to 0 or 1.
int CBrenvik::SetETWSInfo(H h, M m, I i, signed char a, signed char b, signed char d, C c) {
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqSetEtwsInfo>([a, b, d](Connection& k) { return k.SetETWSInfo(a, b, d); }), h, m,
               i, c);
}

int CBrenvik::GetPBKNumber(H h, M m, I i, const QString& storage, C c) {
    // The storage name goes to a request class of its own instead of a lambda. SYS_ATREADY is
    // enough, the same rule as for reading a phonebook item.
    return Ask(Need::AtLeast6, Que::Normal, new CReqCountPbk(storage), h, m, i, c);
}
