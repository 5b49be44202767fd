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
    int GetCallBarring(int& classes, const char* facility, int classMask);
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
