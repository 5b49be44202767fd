#pragma once
// AT command senders of the supplementary services, USSD and the call meter.
//
// Texts that a sender places between double quotes are checked with
// IsQuotableText; a text that could leave its quotes is refused with 100 and
// nothing is written. The service-string senders take a complete line that
// the caller built, for barring and forwarding with the builders below.

#include "modem/link/at_senders.h"
#include "modem/link/cfstruct.h"

#include <QString>

#include <string>

// Service-string operations (3GPP TS 22.030). Barring knows the first three.
enum SsOperation : int {
    kSsDeactivate = 0,
    kSsActivate = 1,
    kSsInterrogate = 2,
    kSsRegister = 3,
    kSsErase = 4,
};

// The AT+ECUSD line of a barring operation on a +CLCK facility ("AO", "OI",
// "OX", "AI", "IR", "AB", "AG", "AC", any case): prefix and service code,
// then the password (or, when it is empty and a class is given, the default
// password), then the class when classMask is above 0, then "#". False (out
// unchanged) for an unknown facility, an operation outside 0 to 2, or a
// password that cannot stand in a service string. Pure.
bool BuildBarringSsCommand(std::string& out, const char* facility, int operation, int classMask,
                           const QString& password, const QString& defaultPassword);

// The AT+ECUSD line of a forwarding operation (0 to 4) for cf's reason, with
// the number and no-reply time of class bit 1 and cf's class mask. False
// (out unchanged) for a reason or operation out of range or a number that
// cannot stand in a service string. Pure.
bool BuildForwardSsCommand(std::string& out, int operation, const CFSTRUCT& cf);

// True when a USSD text must go as UCS2: it holds a character of 0x80 or
// above, a backslash, a semicolon, a back-quote or a double quote.
bool NeedsUCS2(const QString& text);

// "AT+CLIR=<n>"
int AtCmdClir(MeDrv* me, int n, ATResult* result);
// AT+ECUSD=1,1,"*#31#": the CLIR interrogation, answered by a +CLIR line.
int AtCmdClirQuery(MeDrv* me, ATResult* result);
// "AT+CSSN=<n>,<m>"
int AtCmdCssn(MeDrv* me, int n, int m, ATResult* result);
// "AT+CUSD=<n>"
int AtCmdCusd(MeDrv* me, int n, ATResult* result);
// "AT+CUSD=<n>,"<text>",<dcs>"
int AtCmdCusdText(MeDrv* me, int n, const std::string& text, int dcs, ATResult* result);
// "AT+CCWA=<n>": presentation of call-waiting reports (180000 ms).
int AtCmdCcwa(MeDrv* me, int n, ATResult* result);

// Service strings through AT+ECUSD, lines built by the caller (180000 ms).
// The set forms pass every information line to their parser; the queries
// keep the lines of their reply prefix (+CLCK, +CCFC, +CCWA).
int AtCmdBarringSet(MeDrv* me, const std::string& line, ATResult* result);
int AtCmdBarringQuery(MeDrv* me, const std::string& line, ATResult* result);
int AtCmdForwardSet(MeDrv* me, const std::string& line, ATResult* result);
int AtCmdForwardQuery(MeDrv* me, const std::string& line, ATResult* result);
int AtCmdWaitingSet(MeDrv* me, const std::string& line, ATResult* result);
int AtCmdWaitingQuery(MeDrv* me, const std::string& line, ATResult* result);

// "AT+CAOC=<mode>": mode 0 reads the current call meter (+CAOC line).
int AtCmdCaoc(MeDrv* me, int mode, ATResult* result);
// "AT+CCWE=<n>"
int AtCmdCcwe(MeDrv* me, int n, ATResult* result);
int AtCmdCacmQuery(MeDrv* me, ATResult* result);
// AT+CACM="<password>"
int AtCmdCacmReset(MeDrv* me, const std::string& password, ATResult* result);
int AtCmdCammQuery(MeDrv* me, ATResult* result);
// AT+CAMM="<max as 6 hex digits>"[,"<password>"]; the password is left out
// when empty. A maximum outside the meter's 24 bits is refused with 100.
int AtCmdCammSet(MeDrv* me, int max, const std::string& password, ATResult* result);
int AtCmdCpucQuery(MeDrv* me, ATResult* result);
// AT+CPUC="<currency>","<ppu>"[,"<password>"]; the password is left out when
// empty.
int AtCmdCpucSet(MeDrv* me, const std::string& currency, const std::string& ppu, const std::string& password,
                 ATResult* result);
