#pragma once
// The request classes. Requests whose execution decides something have a
// class of their own; those that run one Connection method and copy its
// out-values derive from CReqSimple (or CReqPlain without a value), which
// holds the copied arguments in its operation, and exist under their own
// names below.

#include "modem/agent/agent_types.h"
#include "modem/agent/call_list.h"
#include "modem/agent/request.h"
#include "modem/link/cfstruct.h"
#include "modem/link/connection_records_broadcast.h"
#include "modem/link/connection_records_call.h"
#include "modem/link/connection_records_network.h"
#include "modem/link/connection_records_packet.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class Connection;
class PhoneBookItem;
class SMSMessage;

// One Connection method; args are copied into op when the request is made.
template <class R>
class CReqSimple : public CRequestT<R> {
public:
    using Op = std::function<int(Connection& conn, R& value)>;
    explicit CReqSimple(Op op) : m_op(std::move(op)) {}
    int Execute(Connection* conn, CResponse* resp) override { return m_op(*conn, CRequestT<R>::Value(resp)); }

private:
    Op m_op;
};

// The same without a value: the reply is a plain CResponse.
class CReqPlain : public CBaseReq {
public:
    using Op = std::function<int(Connection& conn)>;
    explicit CReqPlain(Op op) : m_op(std::move(op)) {}
    int Execute(Connection* conn, CResponse*) override { return m_op(*conn); }

private:
    Op m_op;
};

// The requests that run one Connection method.
class CReqQueryEind final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqQueryModemInfo final : public CReqSimple<QString> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetDbgPort final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqSetVoiceRoute final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqControlVoiceRecord final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqSetLogMode final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetSimLock final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetFacLock final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetFacLock final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqExtErr final : public CReqSimple<ERROREX> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetClir final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetClir final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqReadCF final : public CReqSimple<CFSTRUCT> {
public:
    using CReqSimple::CReqSimple;
};
class CReqReadCW final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqWriteCW final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetCallMeter final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetACM final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqResetACM final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetACMMax final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetACMMax final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqSetPUC final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqSetECMMode final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetOperator final : public CReqSimple<OPERINFO> {
public:
    using CReqSimple::CReqSimple;
};
class CReqListOperator final : public CReqSimple<std::vector<OPERINFOEX>> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetOperator final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqQuerySigQualityNew final : public CReqSimple<SigQualityNew> {
public:
    using CReqSimple::CReqSimple;
};
class CReqQueryGprsState final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqQueryLteState final : public CReqSimple<int> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetIMEI final : public CReqSimple<QString> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetIMSI final : public CReqSimple<QString> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetVersion final : public CReqSimple<QString> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetSimOwner final : public CReqSimple<QString> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetNetWorkType final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqQueryRatPs final : public CReqSimple<std::vector<int>> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetAPN final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqSetPDP final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqSetLinkDown final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqEnterDataMode final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetPDPAddr final : public CReqSimple<PdpAddr> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetPrcoCfg final : public CReqSimple<std::vector<PrcoCfg>> {
public:
    using CReqSimple::CReqSimple;
};
class CReqGetDefcidPrcoCfg final : public CReqSimple<PrcoCfg> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetSmsMem3 final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetSmsMem3 final : public CReqSimple<QString> {
public:
    using CReqSimple::CReqSimple;
};
class CReqConfigSms final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqCountSms final : public CReqSimple<std::vector<int>> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetSmsc final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetSmsc final : public CReqSimple<QString> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetCbMode final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};
class CReqGetEtwsInfo final : public CReqSimple<ETWSInfo> {
public:
    using CReqSimple::CReqSimple;
};
class CReqSetEtwsInfo final : public CReqPlain {
public:
    using CReqPlain::CReqPlain;
};

// Holds a caller's window, message, id and cookie for a later answer; it is
// never executed.
class CReqCarrier final : public CBaseReq {
public:
    int Execute(Connection*, CResponse*) override { return 0; }
};

// Sleeps of the call requests end early when the agent aborts its work.
bool RequestSleep(int ms);  // false when woken by an abort
void WakeRequestSleeps();

struct PowerOnArgs {
    int modemType = 2;
    int auth = -1;
    QString user, password, pdpType, apn;
};

class CReqPowerOn final : public CRequestDT<_N_Struct<1>, signed char> {
public:
    CReqPowerOn(signed char on, PowerOnArgs args) : m_args(std::move(args)) { m_in.m_n[0] = on; }
    int Execute(Connection* conn, CResponse* resp) override;

private:
    PowerOnArgs m_args;
};

class CReqPowerOff final : public CRequestD<_N_Struct<1>> {
public:
    explicit CReqPowerOff(int mode) { m_in.m_n[0] = mode; }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqInitBasic final : public CRequestD<_N_Struct<0>> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};
class CReqInitAdv final : public CRequestD<_N_Struct<0>> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};
class CReqInitNet final : public CRequestD<_N_Struct<0>> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};

// The indications query answers {flags, registration stat}. The flags are
// the chipset's indication value (1 messages ready, 2 phonebook ready); on a
// modem without the chipset's indications, the same two from the standard
// storage queries, with kIndSimBusy when the SIM was still busy for one of
// them (ask again later).
constexpr int kIndSmsReady = 1;
constexpr int kIndPbkReady = 2;
constexpr int kIndSimBusy = 0x100;

class CReqQueryInd final : public CRequestT<DualWord> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqQuerySim final : public CRequestT<int> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqQueryPin final : public CRequestDT<_N_Struct<1>, DualWord> {
public:
    explicit CReqQueryPin(int type) { m_in.m_n[0] = type; }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqPinValidate final : public CRequestDT<_S_Struct<2>, DualWord> {
public:
    CReqPinValidate(const QString& pin, const QString& newPin) { m_in.m_s = {pin, newPin}; }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqQueryPin2 final : public CRequestT<DualWord> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqPin2Validate final : public CRequestDT<_S_Struct<2>, DualWord> {
public:
    CReqPin2Validate(const QString& pin2, const QString& newPin2) { m_in.m_s = {pin2, newPin2}; }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqSetSimLock final : public CRequestDT<_NS_Struct<1, 1>, DualWord> {
public:
    CReqSetSimLock(signed char on, const QString& pin) {
        m_in.m_n[0] = on;
        m_in.m_s[0] = pin;
    }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqChangePwd final : public CRequestDT<_NS_Struct<1, 2>, DualWord> {
public:
    CReqChangePwd(int facility, const QString& oldPwd, const QString& newPwd) {
        m_in.m_n[0] = facility;
        m_in.m_s = {oldPwd, newPwd};
    }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqUnblockPIN final : public CRequestDT<_NS_Struct<1, 2>, DualWord> {
public:
    CReqUnblockPIN(int which, const QString& puk, const QString& newPin) {
        m_in.m_n[0] = which;
        m_in.m_s = {puk, newPin};
    }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqQueryCall final : public CRequestT<CCallList> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqMakeCall final : public CRequestDT<_NS_Struct<1, 1>, CCallList> {
public:
    CReqMakeCall(bool withNetwork, const QString& number) {
        m_in.m_n[0] = withNetwork ? 1 : 0;
        m_in.m_s[0] = number;
    }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqAnswerCall final : public CRequestT<CCallList> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqHoldCall final : public CRequestDT<_N_Struct<2>, CCallList> {
public:
    CReqHoldCall(int operation, int index) { m_in.m_n = {operation, index}; }
    int Execute(Connection* conn, CResponse* resp) override;

private:
    int RejectAlone(Connection* conn, CResponse* resp, int refused);
};

class CReqEndCall final : public CRequestDT<_N_Struct<1>, CCallList> {
public:
    explicit CReqEndCall(bool listAfter) { m_in.m_n[0] = listAfter ? 1 : 0; }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqDeflectCall final : public CRequestDT<_S_Struct<1>, CCallList> {
public:
    explicit CReqDeflectCall(const QString& number) { m_in.m_s[0] = number; }
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqSendDtmf final : public CRequestDT<_NS_Struct<1, 1>, CCallList> {
public:
    CReqSendDtmf(char tone, const QString& tones) {
        m_in.m_n[0] = tone;
        m_in.m_s[0] = tones;
    }
    int Execute(Connection* conn, CResponse* resp) override;
};

// Copies only the reason, active flag, class mask, the no-reply time and
// the number of class 1; applies them to every class.
class CReqWriteCF final : public CRequestD<_NS_Struct<4, 1>> {
public:
    explicit CReqWriteCF(const CFSTRUCT& cf);
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqGetCbsInfo final : public CRequestDT<_NS_Struct<1, 1>, CBSInfo> {
public:
    CReqGetCbsInfo(signed char etws, const QString& channel) {
        m_in.m_n[0] = etws;
        m_in.m_s[0] = channel;
    }
    int Execute(Connection* conn, CResponse* resp) override;
    // Adds the ETWS channel to the modem's list when it is missing.
    static int SetETWSChannel(Connection& conn, const CBSInfo& info);
};

class CReqGetPUC final : public CRequestT<std::vector<QString>> {
public:
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqCountPbk final : public CRequestDT<_S_Struct<1>, std::vector<int>> {
public:
    explicit CReqCountPbk(const QString& storage) { m_in.m_s[0] = storage; }
    int Execute(Connection* conn, CResponse* resp) override;
};

// The message and phonebook item requests run the item's own operation on
// the request thread: the error starts at 0, the value is the operation's
// success flag and the result is the error the item set. The items are the
// caller's, who keeps them alive and unchanged until the reply; only
// CReqReplacePbk works on copies of its own (the stored contact and the new
// content, both taken when it is made) and leaves the caller's contact as it
// is: the caller applies the new content when the reply says it was stored.
class CReqReadPbk final : public CRequestDT<_NSP_Struct<1, 1, 1>, signed char> {
public:
    CReqReadPbk(PhoneBookItem* item, const QString& storage, int index);
    int Execute(Connection* conn, CResponse* resp) override;
};

// A write to a call list ("MC", "RC", "LD") runs out before a power-off:
// the call history files a record the modem stored, and never writes it
// again, only once the write's answer says so.
class CReqWritePbk final : public CRequestDT<_SP_Struct<1, 1>, signed char> {
public:
    CReqWritePbk(PhoneBookItem* item, const QString& storage);
    int Execute(Connection* conn, CResponse* resp) override;
    bool RunsOutBeforePowerOff() const override;
};

class CReqErasePbk final : public CRequestDT<_P_Struct<1>, signed char> {
public:
    explicit CReqErasePbk(PhoneBookItem* item);
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqReplacePbk final : public CRequestDT<_P_Struct<1>, signed char> {
public:
    CReqReplacePbk(PhoneBookItem* item, const PhoneBookItem& content);
    ~CReqReplacePbk() override;  // frees the copies of a request that never ran
    int Execute(Connection* conn, CResponse* resp) override;

private:
    std::unique_ptr<PhoneBookItem> m_old;      // freed once executed
    std::unique_ptr<PhoneBookItem> m_content;  // freed once executed
};

class CReqSendSms final : public CRequestDT<_P_Struct<1>, signed char> {
public:
    explicit CReqSendSms(SMSMessage* msg);
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqReadSms final : public CRequestDT<_NSP_Struct<1, 1, 1>, signed char> {
public:
    CReqReadSms(SMSMessage* msg, const QString& storage, int index);
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqWriteSms final : public CRequestDT<_SP_Struct<1, 1>, signed char> {
public:
    CReqWriteSms(SMSMessage* msg, const QString& storage);
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqEraseSms final : public CRequestDT<_P_Struct<1>, signed char> {
public:
    explicit CReqEraseSms(SMSMessage* msg);
    int Execute(Connection* conn, CResponse* resp) override;
};

class CReqReplaceSms final : public CRequestDT<_P_Struct<1>, signed char> {
public:
    explicit CReqReplaceSms(SMSMessage* msg);
    int Execute(Connection* conn, CResponse* resp) override;
};
