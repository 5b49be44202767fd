#pragma once
// AT command senders of the cell broadcast and ETWS settings. The AT+CSCB
// set lines come from BuildCscbLines; their sender only binds the time-out.

#include "modem/link/at_senders.h"

#include <string>
#include <vector>

// The AT+CSCB lines that set the accepted message identifiers (mids) and
// coding schemes (dcs), in sending order; the caller returns the code of the
// last. m is the +CSCB mode (0 accept the listed, 1 refuse them). With
// allLanguages, a line without and a line with the "every scheme" flag; else
// the setting line, preceded when m is 0 by a withdrawal of the modem's
// current schemes (cur). Empty when a text cannot stand between quotes. Pure.
std::vector<std::string> BuildCscbLines(int m, bool allLanguages, const std::string& dcs, const std::string& mids,
                                        const std::string& cur);

int AtCmdCscbSet(MeDrv* me, const std::string& line, ATResult* result);
int AtCmdCscbQuery(MeDrv* me, ATResult* result);  // "AT+CSCB?"
int AtCmdEtwsQuery(MeDrv* me, ATResult* result);  // "AT+ETWS?"
int AtCmdEtws(MeDrv* me, int n, ATResult* result);  // "AT+ETWS=<n>"
