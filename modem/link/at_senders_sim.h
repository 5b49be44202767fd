#pragma once
// Senders of the SIM state, PIN, facility lock and password commands.
//
// Codes and passwords go out in double quotes; a text that could leave its
// quotes is refused with 100. The engine's command trace and the serial trace
// show these lines only with their secrets masked (secret_mask.h).
// An optional text counts as given when it is neither null nor empty.

#include "modem/link/at_senders.h"

constexpr int kAtPasswordTimeoutMs = 180000;  // AT+CPWD

// "AT+CPIN=\"<pin>\"", or "AT+CPIN=\"<pin>\",\"<newPin>\"" when a new PIN is
// given (a PUK with the PIN to set).
int AtCmdCpin(MeDrv* me, const char* pin, const char* newPin, ATResult* result);
// "AT+CPIN?".
int AtCmdCpinQuery(MeDrv* me, ATResult* result);
// "AT+EPINC?": the remaining PIN, PIN2, PUK and PUK2 attempts.
int AtCmdEpincQuery(MeDrv* me, ATResult* result);
// "AT+CPINR=\"<code>\"": the remaining attempts of a code ("SIM PIN",
// "SIM PUK", ...), as the standard asks them.
int AtCmdCpinr(MeDrv* me, const char* code, ATResult* result);
// "AT+EPIN2?".
int AtCmdEpin2Query(MeDrv* me, ATResult* result);
// "AT+EPIN2=\"<pin2>\"", or with ",\"<newPin2>\"" when a new PIN2 is given.
int AtCmdEpin2(MeDrv* me, const char* pin2, const char* newPin2, ATResult* result);
// Unblock: "AT+EPIN1=\"<puk>\",\"<newPin>\"" for facility "SC", else
// "AT+EPIN2=\"<puk>\",\"<newPin>\"". A null facility is refused.
int AtCmdUnblock(MeDrv* me, const char* puk, const char* newPin, const char* facility, ATResult* result);
// "AT+CPWD=\"<facility>\",\"<old>\",\"<new>\"".
int AtCmdCpwd(MeDrv* me, const char* facility, const char* oldPassword, const char* newPassword,
              ATResult* result);
// "AT+CLCK=\"<facility>\",<mode>", then ",\"<password>\"" when a password is
// given, then ",<class>" when also the class is 0 or more. Mode 2 (query)
// expects "+CLCK" lines; every form binds ParseClckReply.
int AtCmdClck(MeDrv* me, const char* facility, int mode, const char* password, int cls, ATResult* result);
// "AT+ESIMS?".
int AtCmdEsimsQuery(MeDrv* me, ATResult* result);
