#pragma once
// The AT command client of the modem's control port, and the voice port.
//
// One Connection serves the agent: Conn_Init opens the session on the control
// port, every AT method then runs one command through the engine on the
// agent's request thread, Conn_DeInit (or Exit) closes it, possibly from
// another thread while a command is running. The voice manager owns a second
// Connection and uses only the voice-port functions.
//
// The AT methods live in one file per command family (connection_<family>.cpp);
// each takes a hold on the engine for the length of its command:
//
//     int Connection::GetSomething(...) {
//         EngineHold me = Engine();
//         ATResult result;
//         return AtCmdSomething(me.get(), ..., &result);   // 100 when closed
//     }
//
// A session closed meanwhile frees its engine and port only when the last
// hold is released, so a command in progress never runs on freed memory.

#include "modem/link/comm_module.h"
#include "modem/link/me_drv.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the session on the control port (such as "\\.\COM5"): opens the
    // port, starts the engine with the report mode, installs the report
    // callback for every report, forgets the storage and character-set
    // caches and sends "AT". On success calls the callback once with null.
    // An open session is closed first. False (and closed) on any failure.
    bool Conn_Init(const char* portName, URC_CALLBACK callback, int reportMode);
    // Closes the session; always true.
    bool Conn_DeInit();
    bool Exit();
    // Sends "AT" (3000 ms) and returns its result code; 100 when closed.
    int Query();
    // Ends a command in progress with 32514; false when no session is open.
    bool Cancel();
    // The open session's engine, or null. Valid until the session closes;
    // the agent writes its report mode through it.
    MeDrv* GetMeDrv() const;

    // The voice port: raw speech samples, no AT. The data trace stays off.
    bool OpenVoicePort(const char* portName, CommModule::DataCallback callback, void* user);
    bool CloseVoicePort();  // always true
    void WriteVoicePort(const unsigned char* bytes, int length);

    // Open attempts and the pause between them for the ports this object
    // opens (defaults 50 and 100 ms).
    void SetOpenRetry(int attempts, int delayMs);

    // Command families, one file each (connection_<family>.cpp).

    // -- SMS and phonebook storage; power, registration, radio, operators;
    //    SIM, PIN, facility locks and identity.
    //
    // Each returns 0, the failed command's code (100, 32512, 32514 or the
    // +CME/+CMS error number), or 100 when the reply lacks what is read.
    // Caller text goes out narrowed to 8-bit; text that could leave its quotes
    // or break the line is refused with 100 before anything is sent. The
    // records (SigQualityNew, OPERINFOEX) are in connection_records_network.h.

    // Message storage and service (connection_sms.cpp). The storage cache
    // m_strSmsMem saves re-selecting an unchanged storage.
    int SetCurrentSMSMemType(const QString& mem1, const QString& mem3);
    int GetCurrentSMSMemType(int slot, QString& name);  // slot 1 to 3
    int SetSMSMemTypes(const QString& storage, int& total, int& used);
    int GetSMSMemStatus(const QString& storage, std::vector<int>& status);  // {first, last, used}
    int SetMessageFormat(int mode);
    int SetSMSStatus(int n);
    int SetSCAddress(const QString& sca);
    int GetSCAddress(QString& sca);
    int SetNewMsgInd(int mode, int mt, int bm, int ds, int bfr);  // trailing -1 left out
    // Record commands: the caller reads its own result afterwards.
    int ReadMsg(int index, ATResult* result);
    int SendMsg(int tpduLength, const char* pduHex, ATResult* result);
    int WriteMsg(int tpduLength, int stat, const char* pduHex, ATResult* result);
    int DeleteMsg(int index, ATResult* result);

    // Phonebook storage (connection_phonebook.cpp); m_strPbkMem caches the
    // selection.
    int SelectPhonebookStorage(const QString& storage);
    // counts: {total, used, longest number, longest text}; mode bit 1 asks
    // for the used count, mode 3 for that alone.
    int GetTotalPhonebookNumber(const QString& storage, int* counts, unsigned mode);
    int GetPhonebookStorages(std::vector<QString>& names);
    int ReadPbkEntry(int index, ATResult* result);
    // index -1 writes the parameter text; any other index erases that location.
    int WritePbkEntry(int index, const char* params, ATResult* result);

    // Power and session settings (connection_power.cpp). modemType 0 or 1;
    // any other answers 4 after the radio query.
    int PowerOn(int fun, int modemType, int auth, const QString& user, const QString& password,
                const QString& pdpType, const QString& apn, signed char& lteContextSet);
    int PowerOff(int mode);  // mode unused
    int SetSleepMode(bool on);
    int SetFunctionality(int fun);
    int SetErrorFormat(int n);
    int SetDCEEcho(bool on);  // always echo off
    int GetIndicationControl(int& value);
    int SetIndicationControl(int n);
    // Cached in m_strCharset: selecting the current set sends nothing.
    int SetCharacterSet(const char* charset);
    // Probes "UCS2_0x81" (sets m_bUcs2_0x81 when accepted), then re-selects
    // the previous set; 100 when none was known.
    int InternalSupport0x81Charset();

    // Registration, signal, radio access and operators (connection_network.cpp).
    int SetRegistrationReport(int creg, int cgreg);
    int SetLteRegistrationReport(int n);
    int SetSignalReport(int n);
    int GetNetworkStatus(int& stat);
    int GetGPRSStatus(int& act);  // 256 when neither registered at home nor roaming
    int GetLTEStatus(int& act);   // as GetGPRSStatus
    int QuerySignalQualityNew(struct SigQualityNew& q);
    // AT+CSQ, for a modem without AT+CESQ: rssi 0-31 (99 unknown), ber 0-7 (99).
    int QuerySignalQuality(int& rssi, int& ber);
    int SetPSBearer(int n);
    int QueryRATnPS(int& p1, int& p2, int& p3, int& p4);
    int SetNetworkType(int type);  // 0 to 15; any other is refused with 100
    int GetSelectedOperator(int format, int& mode, QString& oper);
    int GetOperatorList(std::vector<struct OPERINFOEX>& list);  // appends
    int SelectOperator(int mode, const QString& oper, int act);  // mode 0 automatic, 1 manual

    // SIM, PIN, locks and identity (connection_sim.cpp).
    int QuerySIMStatus(int& status);
    int QueryPINCode(std::string& state);
    int ValidationPIN(const QString& pin, const QString& newPin);
    int QueryPIN2(std::string& state);
    int ValidatePIN2(const QString& pin2, const QString& newPin2);
    int UnblockPIN(const char* facility, const QString& puk, const QString& newPin);
    int QueryPwdCount(int& count, int kind);  // kind 1 PIN, 2 PIN2, 3 PUK, 4 PUK2
    // The same count with the standard AT+CPINR, for a modem without the
    // chipset's AT+EPINC; 100 when the reply names no such code.
    int QueryPinRetries(int& count, int kind);
    // The phonebook storage selected (AT+CPBS?): answered once the SIM's
    // phonebook can be read.
    int GetCurrentPhonebookStorage(QString& name);
    int GetSIMLock(signed char& locked);
    int SetSIMLock(signed char on, const QString& pin);
    int ChangePassword(const QString& facility, const QString& oldPassword, const QString& newPassword);
    int QueryIMSI(QString& imsi);
    int QueryIMEI(QString& imei);
    int GetOperator(QString& homeNetwork);  // the IMSI's first five digits
    int GetVersionInfo(QString& version);
    int GetModemTypeInfo(int a, int b, QString& info);

    // -- end of storage, power and SIM families.



    // -- Supplementary services, USSD and call meter; call control, audio and
    //    debug; packet data contexts and addresses; cell broadcast and ETWS.

    // Their records: CFSTRUCT (cfstruct.h), CALL (connection_records_call.h),
    // PrcoCfg (connection_records_packet.h), CBSInfo and ETWSInfo
    // (connection_records_broadcast.h); named with "struct" here so that this
    // header needs none of them.

    // Barring, forwarding and call waiting go to the network as service
    // strings through AT+ECUSD (180000 ms). A facility outside the barring
    // table, a reason or operation out of range, or a number or password that
    // cannot stand in a service string answers 100 without a command.
    // password: the one the user typed; empty takes the configured default.
    int GetCallBarring(int& classes, const char* facility, int classMask, const QString& password = QString());
    int SetCallBarring(const char* facility, signed char on, const QString& password, int classMask);
    int GetCallForward(struct CFSTRUCT& cf);
    // Sends the operation held in cf.active (0 deactivate .. 4 erase).
    int SetCallForward(const struct CFSTRUCT& cf);
    int GetCallWaiting(int& classes, int classMask);
    int SetCallWaiting(int on, int classMask);  // the network service
    int SetCallWaiting(bool present);           // AT+CCWA: presentation of waiting calls
    int GetCLIR(int& n, int& m);
    int SetCLIR(int n);
    int SetSSNotification(int n, int m);
    int USSDSessionControl(int n);
    // The network answers with +CUSD reports. A text longer than 200
    // characters once converted answers 100 without a command.
    int SendUSSD(int n, const QString& text);
    // Call meters (hexadecimal values on the link).
    int QueryCurrentCallMeter(int& ccm);
    int SetCallMeterValue(bool on);
    int SetCallMeterEvent(bool on);
    int QueryAccumulatedCallMeter(int& acm);
    int ResetAccumulatedCallMeter(const QString& pin2);
    int QueryAccumulatedCallMeterMax(int& acmMax);
    int SetAccumulatedCallMeterMax(int max, const QString& pin2);
    int QueryPricePerUnit(QString& currency, QString& pricePerUnit);
    int SetPricePerUnit(const QString& currency, const QString& pricePerUnit, const QString& pin2);

    // Calls. A dial that was cancelled is followed by a hang-up.
    int MakeMOCall(const QString& number);
    int AnswerMTCall();
    int TerminateCall();
    // Hangs up a call that rings alone: AT+CHUP, and ATH when the modem
    // refuses that.
    int RejectRingingCall();
    // Up to four AT+CHLD steps: byte k of operation and index form step k.
    int ChangeCallLine(int operation, int index);
    int DeflectCall(const QString& number, int type);
    int TransferDTMFTone(char tone);
    // Appends one CALL per +CLCC line (the list is not emptied first).
    int ListCurrentCall(std::vector<struct CALL>& calls);
    int ExtendErrReport(int& cause, QString& report);
    int SetVoiceRoute(int route);
    int ControlVoiceRecord(int n);
    int SetDebugPort(signed char on);
    int SetLoggingMode(signed char on);
    int GetMute(int& mute);
    int SetMute(int mute);
    int GetVibrate(int& mode);
    int SetVibrate(int mode);
    int GetRingerLevel(int& level);
    int SetRingerLevel(int level);
    int GetSpeakerLevel(int& level);
    int SetSpeakerLevel(int level);

    // Packet data. Texts longer than their field on the modem (PDP type 7,
    // APN 63, user name 63, password 15 characters) answer 100 without a
    // command.
    int SetModemApn(int cid, const QString& apn, const QString& pdpType);
    int SetPdpState(int state, int cid);
    int EnterDataMode(const QString& l2p, int cid, int x);
    int SetLinkDown(int n);
    int SetEgfb(int a, int b);
    int SetPacketEventReport(int mode, int bfr);
    int SetQosRequested(int cid);
    int SetQosMinimum(int cid);
    int SetPrcoCfg(int cid, const QString& user, const QString& password, int auth);
    // IPv6 addresses are given in colon form.
    int GetPDPAddr(int cid, int& replyCid, QString& ipv4, QString& ipv6);
    int GetPrcoCfg(std::vector<struct PrcoCfg>& list);  // appends one record per context
    int GetDefcidPrcoCfg(int cid, struct PrcoCfg& cfg);

    // Cell broadcast and ETWS.
    int GetCBSInfo(struct CBSInfo& info);
    int GetCBSDcsList(std::string& dcs);
    int SetCBMode(signed char mode, signed char allLanguages, const QString& dcs, const QString& mids);
    int GetETWSInfo(struct ETWSInfo& info);
    int SetETWSInfo(signed char a, signed char b, signed char c);

    // -- end of services, call, packet and broadcast families.


    uint8_t m_bUcs2_0x81 = 0;  // 1 once the modem accepted "UCS2_0x81"
    QString m_strSmsMem;       // message storage last selected
    QString m_strPbkMem;       // phonebook storage last selected
    std::string m_strCharset;  // character set last selected

protected:
    // Keeps the session's engine (and its port) alive while held.
    using EngineHold = std::shared_ptr<MeDrv>;
    EngineHold Engine() const;

private:
    struct Session;

    bool OpenATPort(const char* portName, URC_CALLBACK callback, int reportMode);
    std::unique_ptr<CommModule> NewPort() const;

    // Serialises opening and closing; recursive because opening closes an
    // open session first.
    std::recursive_mutex m_hMutex;
    // Guards the session pointer itself, never held during a command.
    mutable std::mutex m_sessionLock;
    std::shared_ptr<Session> m_session;

    mutable std::mutex m_voiceLock;
    std::shared_ptr<CommModule> m_pVoicePort;

    int m_openAttempts = 50;
    int m_openDelayMs = 100;
};
