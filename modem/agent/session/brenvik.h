#pragma once
// The modem agent: the one way from the user interface to the modem's
// control port.
//
// It owns a hidden message window (all bookkeeping runs on the loop's thread
// through posted messages), one request thread that executes requests one at
// a time against the Connection and times the keep-alive itself, two request
// queues, three polls and the 23 report units. Request methods never block:
// they check the state, queue and return 0, 1024 or 1030.
//
// Threads: the loop's (main) thread calls every public method and runs the
// window's handlers; the request thread runs requests and polls and only
// posts to windows; the report callback runs on the serial read thread, or
// on the request thread while it waits for a command's reply (it then reads
// the port itself).
// Locks: each queue has its own, the agent's lock guards the port settings
// and the session count (the poll flags are atomic), the units share one;
// none is taken while another is held, and none is held while a request
// runs. The run lock alone is held over a cancel of the connection (which
// takes the engine's lock, never the other way round).

#include "modem/agent/agent_types.h"
#include "modem/agent/request.h"
#include "modem/agent/session/requests.h"
#include "modem/agent/urc_units.h"
#include "platform/event.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ATResult;
class Connection;
class SMSMessage;
class PhoneBookItem;
struct CFSTRUCT;

// The one Connection of the control port, for the program's agent.
Connection& TheConnection();

class CBrenvik {
public:
    // conn serves every request; it outlives the agent.
    CBrenvik(twl::MessageLoop& loop, Connection& conn);
    ~CBrenvik();
    CBrenvik(const CBrenvik&) = delete;
    CBrenvik& operator=(const CBrenvik&) = delete;

    // --- session ---
    bool Create();
    twl::HWND GetSafeHwnd() const { return m_hWnd.load(); }
    bool Initialize(const QString& port, int unused, const QString& user, const QString& password,
                    const QString& pdpType, const QString& apn, int auth);
    void StopDevice();
    int State() const { return m_state.load(); }
    int ModemType() const { return m_nModemType.load(); }

    bool RegisterURC(int id, twl::HWND hwnd, twl::UINT msg);
    void DeregisterURC(int id, twl::HWND hwnd);
    void DeregisterURC();

    int HighRequest(CBaseReq* req);
    int NormalRequest(CBaseReq* req);
    bool Start();
    int PollingRequest(int kind);
    int ResetPolling(int kind, int periodMs);
    int StopPolling(int kind);
    void AbortAll();
    void Reset();
    int TestConnection();
    bool HasPort() const;
    bool StopAsked();  // request thread: has the stop been asked for
    // Reads the signal with AT+CESQ into the signal unit (request thread),
    // for a modem that has sent no chipset signal report this session.
    void PollSignal();
    // Lists the current calls; the response (one reference) or null when the
    // listing failed.
    CRespType<CCallList>* QueryCall(int& code);

    void SetSysState(int state, int second);
    void SetIndicator(int flags, int stat);
    void ResetUrc(int id);

    // --- close and suspend ---
    using ExitCallback = std::function<void()>;
    int Close(twl::HWND hwnd, twl::UINT msg, uint16_t id, const ExitCallback& callback, intptr_t cookie);
    int Suspend(twl::HWND hwnd, twl::UINT msg, uint16_t id, const ExitCallback& callback, intptr_t cookie);
    // Whether Close or Suspend is running its callback, which hands the calls
    // still listed to the pages: what a page asks for now still goes out
    // before the power-off queued right after, and only now, so a page
    // writes at once what it would otherwise leave for a later reply.
    bool SavingCalls() const { return m_bSavingCalls.load(); }

    // --- request API: window, message, id, arguments, cookie ---
    using H = twl::HWND;
    using M = twl::UINT;
    using I = uint16_t;
    using C = intptr_t;
    int QueryTCM(H, M, I, C);
    int GetModemTypeInfo(H, M, I, int a, int b, C);
    int PowerOn(H, M, I, signed char on, C);
    int SwitchDbgPort(H, M, I, signed char on, C);
    int SetVoiceRoute(H, M, I, int route, C);
    int ControlVoiceRecord(H, M, I, int on, C);
    int SwitchSDLogging(H, M, I, signed char on, C);
    int PowerOff(H, M, I, C);
    int InitTarget0(H, M, I, C);
    int InitTarget1(H, M, I, C);
    int InitTarget2(H, M, I, C);
    int QuerySIM(H, M, I, C);
    int QueryPIN(H, M, I, int type, C);
    int QueryInd(H, M, I, C);
    int QueryCall(H, M, I, C);
    int PinValidate(H, M, I, const QString& pin, const QString& newPin, C);
    int Dial(H, M, I, const QString& number, C);
    int Answer(H, M, I, C);
    int ChangeCallLine(H, M, I, int operation, int index, C);
    int HangUp(H, M, I, C);
    int Deflect(H, M, I, const QString& number, C);
    int SendDTMF(H, M, I, char tone, C);
    int SendDTMF(H, M, I, const QString& tones, C);
    int GetExtendErr(H, M, I, C);
    int SetClirScheme(H, M, I, int n, C);
    int GetClirScheme(H, M, I, C);
    int ChangePassword(H, M, I, int facility, const QString& oldPwd, const QString& newPwd, C);
    int UnblockPIN(H, M, I, int which, const QString& puk, const QString& newPin, C);
    int GetSIMLock(H, M, I, C);
    int SetSIMLock(H, M, I, signed char on, const QString& pin, C);
    int GetCallBarring(H, M, I, int facility, int classMask, C);
    // The query with the password the user typed (empty: the configured one).
    int GetCallBarring(H, M, I, int facility, int classMask, const QString& password, C);
    int SetCallBarring(H, M, I, int facility, signed char on, const QString& password, int classMask, C);
    int QueryPIN2(H, M, I, C);
    int PIN2Validate(H, M, I, const QString& pin2, const QString& newPin2, C);
    int ReadCallForward(H, M, I, int reason, int classMask, C);
    int WriteCallForward(H, M, I, const CFSTRUCT& cf, C);
    int ReadCallWaiting(H, M, I, int classMask, C);
    int WriteCallWaiting(H, M, I, signed char on, int classMask, C);
    int GetCallMeter(H, M, I, C);
    int GetACM(H, M, I, C);
    int ResetACM(H, M, I, const QString& pin2, C);
    int GetACMMax(H, M, I, C);
    int SetACMMax(H, M, I, int value, const QString& pin2, C);
    int GetPUC(H, M, I, C);
    int SetPUC(H, M, I, const QString& currency, const QString& price, const QString& pin2, C);
    int QueryOperator(H, M, I, int format, C);
    int GetOperList(H, M, I, C);
    int SelectOperator(H, M, I, int mode, const QString& oper, C);
    int QuerySignalQualityNew(H, M, I, C);
    int QueryGprsState(H, M, I, C);
    int QueryLteState(H, M, I, C);
    int QueryIMEI(H, M, I, C);
    int QueryIMSI(H, M, I, C);
    int GetVersionInfo(H, M, I, C);
    int QuerySimOwner(H, M, I, C);
    int SetModemAPN(H, M, I, const QString& apn, const QString& pdpType, int cid, C);
    int SetPdpState(H, M, I, int state, int cid, C);
    int SetLinkDown(H, M, I, int n, C);
    int EnterDataMode(H, M, I, const QString& l2p, int cid, int x, C);
    int QueryPSStatus(H, M, I, C);
    int GetPDPAddr(H, M, I, int cid, C);
    int GetPrcoCfg(H, M, I, C);
    int GetDefcidPrcoCfg(H, M, I, int cid, C);
    int SetNetworkType(H, M, I, int type, C);
    int SetECMMode(H, M, I, int n, const QString& text, C);
    // The message stays the caller's; keep (optional) is held by the request
    // until it is deleted, so a message it owns outlives the agent's use of
    // it whatever its caller does meanwhile.
    int SendSMS(H, M, I, SMSMessage* msg, C, std::shared_ptr<void> keep = {});
    int ReadSMS(H, M, I, SMSMessage* msg, const QString& storage, int index, C, std::shared_ptr<void> keep = {});
    int WriteSMS(H, M, I, SMSMessage* msg, const QString& storage, C, std::shared_ptr<void> keep = {});
    int EraseSMS(H, M, I, SMSMessage* msg, C, std::shared_ptr<void> keep = {});
    int ReplaceSMS(H, M, I, SMSMessage* msg, C, std::shared_ptr<void> keep = {});
    int SetSMSMem3(H, M, I, const QString& storage, C);
    int GetSMSMem3(H, M, I, C);
    int ConfigSMS(H, M, I, C);
    int GetSMSNumber(H, M, I, const QString& storage, C);
    int SetSMSC(H, M, I, const QString& sca, C);
    // The modem's service centre address (AT+CSCA?); the reply holds its text.
    int GetSMSC(H, M, I, C);
    int GetCBSInfo(H, M, I, signed char etws, const QString& etwsChannel, C);
    int SetCBMode(H, M, I, signed char on, const QString& dcs, const QString& mids, signed char allLanguages, C);
    int GetETWSInfo(H, M, I, C);
    int SetETWSInfo(H, M, I, signed char a, signed char b, signed char c, C);
    // The item stays the caller's; keep (optional) is held by the request
    // until it is deleted, so what it owns outlives the agent's use of item.
    int ReadPBK(H, M, I, PhoneBookItem* item, const QString& storage, int index, C, std::shared_ptr<void> keep = {});
    int WritePBK(H, M, I, PhoneBookItem* item, const QString& storage, C, std::shared_ptr<void> keep = {});
    int ErasePBK(H, M, I, PhoneBookItem* item, C, std::shared_ptr<void> keep = {});
    int ReplacePBK(H, M, I, PhoneBookItem* item, const PhoneBookItem& content, C, std::shared_ptr<void> keep = {});
    int GetPBKNumber(H, M, I, const QString& storage, C);

    // The report callback handed to the connection.
    static void UrcCallback(ATResult* report);

    // Consecutive time-outs before the agent drops to SYS_DISC.
    static constexpr int kTimeoutLimit = 5;

private:
    friend class CBrenvikTestAccess;  // tests set the state without a modem

    enum class Need { None, Exactly6, AtLeast6, Above6, AtLeast9, AtLeast14, Above14, AtLeast17, Exactly10, Exactly11 };
    enum class Que { High, Normal };
    bool Allowed(Need need) const;
    int Queue(Que q, CBaseReq* req, H hwnd, M msg, I id, C cookie);
    // Queues req when need is met; else deletes it and answers 1024.
    int Ask(Need need, Que q, CBaseReq* req, H hwnd, M msg, I id, C cookie);
    // The power-off request as Close and Suspend queue it.
    void QueuePowerOff(H hwnd, M msg, I id, C cookie);
    // Reset for Close and Suspend: a request that runs out before a
    // power-off (CBaseReq::RunsOutBeforePowerOff) is not cancelled but ends
    // by itself, within its commands' own time-outs, ahead of the power-off.
    void ResetForPowerOff();
    void ResetWork(bool spare);
    // Clears the queues and the polls; cancels the command in progress
    // unless spare and the request running is one that runs out.
    void AbortWork(bool spare);
    // Runs the callback of Close or Suspend with SavingCalls true.
    void SaveCalls(const ExitCallback& callback);

    struct Job {
        CBaseReq* req = nullptr;
        int kind = -1;  // a poll kind when req is null
    };
    Job PopRequest();
    // Clears the poll of kind; true when it was pending.
    bool TakePoll(int kind);
    void ThreadMain();
    int Execute(CBaseReq* req);
    int Polling(int kind);
    bool InitConnection();
    void CountResult(int code, uint64_t session);
    // The modem answered: the keep-alive waits a whole period from now, and
    // the window hears of it only while it waits for a first answer.
    void PostActivity();
    // The keep-alive, timed by the request thread in the loop's clock: it
    // runs when nothing else is queued at its time (a connect attempt at
    // SYS_DISC, an AT test from SYS_CONN on). Arm and disarm from any thread.
    void ArmKeepAlive();
    void DisarmKeepAlive();
    // What the keep-alive is in this state: a poll kind, or -1 for none.
    int KeepAliveKind() const;
    // Marks the poll kind (if any) as pending, as a poll request does.
    void LatchKeepAlive(int kind);
    // A keep-alive that has come due becomes a pending poll, and is disarmed.
    void LatchDueKeepAlive();
    void JoinFinishedThread();

    // Sessions: StopDevice, Close and Suspend end one. Work that began in a
    // session that has ended (a port opening, a run of time-outs, the agent's
    // own start-up requests) must not move the state any more.
    uint64_t Session() const;
    void EndSession();
    // The cookie of the agent's own requests: the session they belong to.
    C OwnCookie() const { return static_cast<C>(Session()); }
    // From the request thread: state for the window to apply in session.
    void PostThreadState(int state, uint64_t session);
    void OnThreadState(twl::WPARAM w, twl::LPARAM l);
    void OnSimChanged(bool inserted, twl::LPARAM session);

    twl::LRESULT WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l);
    void OnPolling(twl::WPARAM w, twl::LPARAM l);
    void OnTimer(int id);
    void OnUrcResp(twl::WPARAM w, twl::LPARAM l);
    void OnSysState(int state, int before);
    void OnRequest(twl::WPARAM w, twl::LPARAM l);
    void OnRequestFailed(unsigned id);
    void OnCloseReply(int code, CResponse* resp);
    void OnClose();

    twl::MessageLoop& m_loop;
    Connection& m_conn;
    std::atomic<twl::HWND> m_hWnd{nullptr};
    std::atomic<int> m_state{SYS_NODEV};
    std::vector<std::unique_ptr<CUrcUnit>> m_units;
    CRequestQue m_high;
    CRequestQue m_normal;

    // The pending polls, one flag per kind: set by whoever asks for one,
    // taken (cleared) by the request thread without a lock.
    std::array<std::atomic<int>, POLL_KINDS> m_nPoll{};

    // Guarded by m_lock.
    mutable std::mutex m_lock;
    QString m_strPort;
    InitPDNInfo m_pdn;
    int m_nAuth = -1;
    uint64_t m_nSession = 0;  // counts ended sessions (see Session)

    // When the keep-alive is next due, in the loop's clock; kNotArmed when
    // it is not armed.
    static constexpr int64_t kNotArmed = INT64_MAX;
    std::atomic<int64_t> m_nKeepAliveDue{kNotArmed};

    std::atomic<int> m_nModemType{2};
    // A chipset signal report (+ECSQ) arrived in this session: the
    // keep-alive poll no longer reads the signal itself.
    std::atomic<bool> m_bChipsetSignal{false};
    // The modem refused AT+CESQ in this session: the keep-alive asks AT+CSQ.
    std::atomic<bool> m_bNoCesq{false};
    int m_nTimeouts = 0;      // request thread only
    uint64_t m_nOpening = 0;  // request thread only: the session of the port being opened
    // Loop's thread only: Close or Suspend powered the modem off, so the
    // agent's SYS_CMUX is not an AT test waiting for an answer; cleared when
    // a port opens again.
    bool m_bPoweredOff = false;
    // Loop's thread only: indications queries asked again since the SIM
    // became ready, while a modem without the chipset's indications said
    // its SIM was busy.
    int m_nReadyAsks = 0;
    // Close or Suspend is running its callback (see SavingCalls).
    std::atomic<bool> m_bSavingCalls{false};

    // The request thread runs a request that runs out before a power-off.
    // Set and cleared by the request thread, read by Close and Suspend, both
    // under m_runLock, which they hold over their cancel: a request marked
    // after that cancel starts after it, and so is not cancelled.
    std::mutex m_runLock;
    bool m_bRunsOut = false;

    // The request thread and its events; created and released on the
    // loop's thread (m_threadLock keeps Start safe from the request thread).
    std::mutex m_threadLock;
    std::unique_ptr<twl::Event> m_work;
    std::unique_ptr<twl::Event> m_stop;
    std::unique_ptr<twl::Event> m_done;
    std::thread m_thread;
    bool m_bEnding = false;  // the destructor has taken the thread (under m_threadLock)

    // Callers of Close waiting for the power-off (loop's thread only).
    std::vector<std::unique_ptr<CReqCarrier>> m_carriers;
};
