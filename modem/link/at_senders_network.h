#pragma once
// Senders of the registration, signal, radio access and operator commands.

#include "modem/link/at_senders.h"

constexpr int kAtOperatorSelectTimeoutMs = 300000; // AT+COPS= with an operator text

// "AT+CREG=<n>", "AT+CGREG=<n>", "AT+CEREG=<n>": registration reports.
int AtCmdCreg(MeDrv* me, int n, ATResult* result);
int AtCmdCgreg(MeDrv* me, int n, ATResult* result);
int AtCmdCereg(MeDrv* me, int n, ATResult* result);
// "AT+CREG?", "AT+CGREG?", "AT+CEREG?".
int AtCmdCregQuery(MeDrv* me, ATResult* result);
int AtCmdCgregQuery(MeDrv* me, ATResult* result);
int AtCmdCeregQuery(MeDrv* me, ATResult* result);
// "AT+ECSQ=<n>": signal reports.
int AtCmdEcsq(MeDrv* me, int n, ATResult* result);
// "AT+CESQ": extended signal quality.
int AtCmdCesq(MeDrv* me, ATResult* result);
// "AT+CSQ": signal strength and bit error rate.
int AtCmdCsq(MeDrv* me, ATResult* result);
// "AT+COPS=": <mode>,<format>,"<oper>",<act> when act is not -1; else
// <mode>,<format>,"<oper>" when the operator text is not empty; else <mode>
// when format is -1; else <mode>,<format>. A passed operator text (even an
// empty one) gets the 300000 ms time-out, null gets 180000 ms.
int AtCmdCops(MeDrv* me, int mode, int format, const char* oper, int act, ATResult* result);
// "AT+COPS?" and "AT+COPS=?" (the network scan).
int AtCmdCopsQuery(MeDrv* me, ATResult* result);
int AtCmdCopsList(MeDrv* me, ATResult* result);
// "AT+ERAT?".
int AtCmdEratQuery(MeDrv* me, ATResult* result);
// "AT+ERAT=<rat>,<pref>" for network type 0 to 15; any other type is refused
// with 100 (no form exists for it).
int AtCmdErat(MeDrv* me, int type, ATResult* result);
// "AT+PSBEARER=<n>": packet bearer reports.
int AtCmdPsbearer(MeDrv* me, int n, ATResult* result);
