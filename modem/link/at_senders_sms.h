#pragma once
// Senders of the message service, message storage and phonebook commands.
// (AT+CMGR, the message read, is declared in at_senders.h.)

#include "modem/link/at_senders.h"

#include <string_view>

constexpr int kAtDeleteTimeoutMs = 180000;  // AT+CMGD

// "AT+CMGF=<n>": message format (0 PDU).
int AtCmdCmgf(MeDrv* me, int n, ATResult* result);
// "AT+CSCA=\"<sca>\"": the service centre address; only dial characters.
int AtCmdCsca(MeDrv* me, const char* sca, ATResult* result);
// "AT+CSCA?".
int AtCmdCscaQuery(MeDrv* me, ATResult* result);
// "AT+CNMI=" with the five values up to the last one that is not -1; the
// first is always written.
int AtCmdCnmi(MeDrv* me, int mode, int mt, int bm, int ds, int bfr, ATResult* result);
// "AT+CPMS=\"<mem>\",\"<mem>\"", with ",\"<mem3>\"" when mem3 is given.
int AtCmdCpms(MeDrv* me, const char* mem, const char* mem3, ATResult* result);
// "AT+CPMS?".
int AtCmdCpmsQuery(MeDrv* me, ATResult* result);
// "AT+ESMSS=<n>".
int AtCmdEsmss(MeDrv* me, int n, ATResult* result);
// "AT+EQSI=\"<storage>\"": first index, last index and used count.
int AtCmdEqsi(MeDrv* me, const char* storage, ATResult* result);
// "AT+CMGD=<index>", or "AT+CMGD=<index>,<flag>" when flag is not -1.
int AtCmdCmgd(MeDrv* me, int index, int flag, ATResult* result);
// "AT+CMGS=<length>", then after the prompt the PDU (hexadecimal) and Ctrl-Z.
int AtCmdCmgs(MeDrv* me, int tpduLength, const char* pduHex, ATResult* result);
// "AT+CMGW=<length>,<stat>", then after the prompt the PDU and Ctrl-Z.
int AtCmdCmgw(MeDrv* me, int tpduLength, int stat, const char* pduHex, ATResult* result);

// "AT+CPBS=?", "AT+CPBS=\"<storage>\"", "AT+CPBS?".
int AtCmdCpbsList(MeDrv* me, ATResult* result);
int AtCmdCpbs(MeDrv* me, const char* storage, ATResult* result);
int AtCmdCpbsQuery(MeDrv* me, ATResult* result);
// "AT+CPBR=?" (index range and lengths) and "AT+CPBR=<index>".
int AtCmdCpbrRange(MeDrv* me, ATResult* result);
int AtCmdCpbr(MeDrv* me, int index, ATResult* result);
// "AT+CPBW=<index>" (erase) when index is not -1; else "AT+CPBW=<params>",
// refused with 100 unless IsCpbwParams accepts the text.
int AtCmdCpbw(MeDrv* me, int index, const char* params, ATResult* result);

// The parameter text of a phonebook write: an optional index, then
// comma-separated fields, each a number or a quoted text that may stand in
// quotes; the first field is the quoted number (dial characters, or empty).
// So the text can neither end the command nor start another one.
bool IsCpbwParams(std::string_view params);
