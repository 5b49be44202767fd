/*
 * Turns call control, audio, voice path and debug requests into single AT command lines and runs
 * them with the default time-out. Caller text is checked before it is formatted, so a refused
 * number or tone never reaches the modem. Commands that need just the final result go through
 * RunFinal, and those with a reply go to AtCmdRun with a prefix and a parser. The audio senders
 * share one table, which supplies both the command name and the reply prefix for a setting.
 */
#include "modem/link/at_senders_call.h"

#include "modem/link/at_args.h"
#include "modem/link/at_senders_services.h"

namespace {

// One step per byte of a uint32_t. A larger count would make ByteAt shift by 32 bits or more,
// which is undefined.
constexpr int kChldSteps = 4;

struct AudioCommand {
    AudioSetting setting;
    const char* name;    // without "AT+"
    const char* prefix;  // of the query's reply
};

// A new AudioSetting needs a row here, or FindAudio returns null and its query and set are
// refused.
constexpr AudioCommand kAudioCommands[] = {
    {AudioSetting::Mute, "CMUT", "+CMUT"},
    {AudioSetting::Vibrate, "CVIB", "+CVIB"},
    {AudioSetting::RingerLevel, "CRSL", "+CRSL"},
    {AudioSetting::SpeakerLevel, "CLVL", "+CLVL"},
};

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed.
const AudioCommand* FindAudio(AudioSetting setting) {
    for (const AudioCommand& c : kAudioCommands)
        if (c.setting == setting)
            return &c;
    return nullptr;
}

LineProc Final() { return LineProc{AtLineProc, nullptr}; }

int RunFinal(MeDrv* me, const std::string& line, ATResult* result) {
    return AtCmdRun(me, line.c_str(), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

unsigned ByteAt(uint32_t value, int k) { return (value >> (8 * k)) & 0xFFu; }

}  // namespace

int AtCmdDial(MeDrv* me, const std::string& number, ATResult* result) {
    // The wider DialString set is asked for here, while tones and transfer numbers below use the
    // default set of IsDialText.
    if (!IsDialText(number, DialCharset::DialString))
        return RESULT_ERROR;
    return RunFinal(me, at_line::Format("ATD%s;\r", number.c_str()), result);
}

int AtCmdAnswer(MeDrv* me, ATResult* result) { return RunFinal(me, "ATA\r", result); }

int AtCmdHangUp(MeDrv* me, ATResult* result) { return RunFinal(me, "ATH\r", result); }

int AtCmdChup(MeDrv* me, ATResult* result) { return RunFinal(me, "AT+CHUP\r", result); }

// Operations 0x0302 with indexes 0x0001 give step 0 as operation 2 on call 1 and step 1 as
// operation 3 without a call, so the line is AT+CHLD=21;+CHLD=3 and CR LF.
std::string BuildChldLine(uint32_t operations, uint32_t indexes) {
    std::string line = "AT";
    for (int k = 0; k < kChldSteps; ++k) {
        const unsigned n = ByteAt(operations, k);
        const unsigned x = ByteAt(indexes, k);
        if (k > 0) {
            // The first zero operation ends the list, so operation bytes above it are ignored even
            // when they are set. Step 0 skips this test and is written even as +CHLD=0.
            if (n == 0)
                break;
            line += ';';
        }
        line += x != 0 ? at_line::Format("+CHLD=%u%u", n, x) : at_line::Format("+CHLD=%u", n);
    }
    // The modem expects this command, alone of all, to end in CR LF.
    return line + "\r\n";
}

int AtCmdChld(MeDrv* me, uint32_t operations, uint32_t indexes, ATResult* result) {
    return RunFinal(me, BuildChldLine(operations, indexes), result);
}

int AtCmdClcc(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT+CLCC\r", "+CLCC", kAtDefaultTimeoutMs, LineProc{AtLineProc, ParseClccReply}, result);
}

int AtCmdVts(MeDrv* me, char tone, ATResult* result) {
    // IsDialText takes text, so the single character is wrapped in a string of length one.
    if (!IsDialText(std::string(1, tone)))
        return RESULT_ERROR;
    return RunFinal(me, at_line::Format("AT+VTS=%c\r", tone), result);
}

int AtCmdCtfr(MeDrv* me, const std::string& number, int type, ATResult* result) {
    if (!IsDialText(number))
        return RESULT_ERROR;
    // Any negative type drops the field together with its comma.
    const std::string line = type >= 0 ? at_line::Format("AT+CTFR=\"%s\",%d\r", number.c_str(), type)
                                       : at_line::Format("AT+CTFR=\"%s\"\r", number.c_str());
    return RunFinal(me, line, result);
}

int AtCmdCeer(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT+CEER\r", "+CEER", kAtDefaultTimeoutMs, LineProc{AtLineProc, ParseCeerReply}, result);
}

const char* AudioSettingPrefix(AudioSetting setting) {
    const AudioCommand* c = FindAudio(setting);
    // An unknown setting yields an empty string and not null, so the result can be used as text
    // without a check.
    return c ? c->prefix : "";
}

int AtCmdAudioQuery(MeDrv* me, AudioSetting setting, ATResult* result) {
    const AudioCommand* c = FindAudio(setting);
    if (!c)
        return RESULT_ERROR;
    // The formatted string is a temporary that lives until AtCmdRun returns, so its pointer is
    // valid for the length of the call and no longer.
    return AtCmdRun(me, at_line::Format("AT+%s?\r", c->name).c_str(), c->prefix, kAtDefaultTimeoutMs,
                    LineProc{AtLineProc, ParseIntReply}, result);
}

int AtCmdAudioSet(MeDrv* me, AudioSetting setting, int value, ATResult* result) {
    const AudioCommand* c = FindAudio(setting);
    if (!c)
        return RESULT_ERROR;
    return RunFinal(me, at_line::Format("AT+%s=%d\r", c->name, value), result);
}

int AtCmdEvroute(MeDrv* me, int route, ATResult* result) {
    return RunFinal(me, at_line::Format("AT@EVROUTE=%d\r", route), result);
}

int AtCmdEvrecord(MeDrv* me, int n, ATResult* result) {
    return RunFinal(me, at_line::Format("AT@EVRECORD=%d\r", n), result);
}

int AtCmdEswm(MeDrv* me, int a, int b, ATResult* result) {
    return RunFinal(me, b >= 0 ? at_line::Format("AT+ESWM=%d,%d\r", a, b) : at_line::Format("AT+ESWM=%d\r", a), result);
}
