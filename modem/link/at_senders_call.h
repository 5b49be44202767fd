#pragma once
// AT command senders of call control, the audio settings, the voice path and
// the debug outputs. Numbers and tones are checked with IsDialText; anything
// else is refused with 100 and nothing is written.

#include "modem/link/at_senders.h"

#include <cstdint>
#include <string>

// "ATD<number>;": a voice call. The number may carry the CLIR/CUG modifiers.
int AtCmdDial(MeDrv* me, const std::string& number, ATResult* result);
int AtCmdAnswer(MeDrv* me, ATResult* result);  // "ATA"
int AtCmdHangUp(MeDrv* me, ATResult* result);  // "ATH"
int AtCmdChup(MeDrv* me, ATResult* result);    // "AT+CHUP": the voice call hang-up of 27.007

// The AT+CHLD line (ending in CR LF) for up to four call-hold steps: byte k
// of operations and byte k of indexes (lowest first) form step k; step 0 is
// always written, later steps only while their operation byte is not 0; an
// index byte of 0 means "no call index". Pure.
std::string BuildChldLine(uint32_t operations, uint32_t indexes);
int AtCmdChld(MeDrv* me, uint32_t operations, uint32_t indexes, ATResult* result);

int AtCmdClcc(MeDrv* me, ATResult* result);  // one +CLCC line per call
// "AT+VTS=<tone>": one DTMF character.
int AtCmdVts(MeDrv* me, char tone, ATResult* result);
// AT+CTFR="<number>"[,<type>]: the type is written when it is 0 or more.
int AtCmdCtfr(MeDrv* me, const std::string& number, int type, ATResult* result);
int AtCmdCeer(MeDrv* me, ATResult* result);  // "AT+CEER"

// The handset-style audio settings, each read with "AT+<name>?" (one integer
// in the reply) and written with "AT+<name>=<value>".
enum class AudioSetting { Mute, Vibrate, RingerLevel, SpeakerLevel };
const char* AudioSettingPrefix(AudioSetting setting);  // "+CMUT", "+CVIB", "+CRSL", "+CLVL"
int AtCmdAudioQuery(MeDrv* me, AudioSetting setting, ATResult* result);
int AtCmdAudioSet(MeDrv* me, AudioSetting setting, int value, ATResult* result);

int AtCmdEvroute(MeDrv* me, int route, ATResult* result);  // "AT@EVROUTE=<route>"
int AtCmdEvrecord(MeDrv* me, int n, ATResult* result);     // "AT@EVRECORD=<n>"
// "AT+ESWM=<a>", or "AT+ESWM=<a>,<b>" when b is 0 or more.
int AtCmdEswm(MeDrv* me, int a, int b, ATResult* result);
