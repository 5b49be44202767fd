// Call control, the audio settings, the voice path and the debug outputs.

#include "modem/link/at_senders_call.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"
#include "modem/link/connection_records_call.h"

namespace {

// The debug-output switches of AT+ESWM: first value the output, second on/off.
constexpr int kEswmDebugPort = 1;
constexpr int kEswmLogging = 2;

// Keeps 16 bits, so a value above 32767 does not survive.
int16_t Short(int value) { return static_cast<int16_t>(value); }

// Reads one reply line by position. Token 0 is the prefix, which ListCurrentCall has already
// checked, so the values start at 1. The address type in token 7 is kept at full width, unlike the
// small numbers before it.
CALL CallFromLine(const ATResult& r, int line) {
    CALL call;
    call.index = Short(r.get_integer(line, 1));
    call.direction = Short(r.get_integer(line, 2));
    call.state = Short(r.get_integer(line, 3));
    call.mode = Short(r.get_integer(line, 4));
    call.mpty = Short(r.get_integer(line, 5));
    r.get_string(call.number, line, 6);
    call.type = r.get_integer(line, 7);
    r.get_string(call.alpha, line, 8);
    return call;
}

// The callers pass Engine().get(): the hold is a temporary that lives until
// the call returns.
int QueryAudio(MeDrv* me, AudioSetting setting, int& value) {
    ATResult r;
    const int code = AtCmdAudioQuery(me, setting, &r);
    if (code != RESULT_OK)
        return code;
    // The reply must carry the prefix of the setting asked for. value is written only after that,
    // so on any failure the caller's variable keeps what it held.
    if (!r.check_key(AudioSettingPrefix(setting)))
        return RESULT_ERROR;
    value = r.get_integer(0, 1);
    return RESULT_OK;
}

}  // namespace

int Connection::MakeMOCall(const QString& number) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdDial(me.get(), NarrowCString(number), &r);
    // The dial command has returned by now, so the hang-up runs as a second command with its own
    // hold and result. Its code is dropped: the caller still gets RESULT_CANCELLED, even if the
    // hang-up failed.
    if (code == RESULT_CANCELLED)
        TerminateCall();  // no half-set-up call may stay behind
    return code;
}

int Connection::AnswerMTCall() {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdAnswer(me.get(), &r);
}

int Connection::TerminateCall() {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdHangUp(me.get(), &r);
}

int Connection::RejectRingingCall() {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdChup(me.get(), &r);
    // Only a refusal leads to the second command. After a time-out or a cancel the caller gets
    // that code at once, instead of waiting for another command. When the fallback runs, its code
    // replaces the refusal.
    if (code == RESULT_OK || code == RESULT_TIMEOUT || code == RESULT_CANCELLED)
        return code;
    ATResult h;
    return AtCmdHangUp(me.get(), &h);
}

int Connection::ChangeCallLine(int operation, int index) {
    EngineHold me = Engine();
    ATResult r;
    // The casts keep all 32 bits, so a top byte of 0x80 or more is plain data and not a sign when
    // the values are taken apart byte by byte.
    return AtCmdChld(me.get(), static_cast<uint32_t>(operation), static_cast<uint32_t>(index), &r);
}

int Connection::DeflectCall(const QString& number, int type) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCtfr(me.get(), NarrowCString(number), type, &r);
}

int Connection::TransferDTMFTone(char tone) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdVts(me.get(), tone, &r);
}

int Connection::ListCurrentCall(std::vector<CALL>& calls) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdClcc(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    // Every line must be a +CLCC line, and the empty test comes first so that an empty line is
    // never read. Lines are converted as they are checked: if the third of three is wrong, the
    // caller gets RESULT_ERROR with two calls already appended. A reply with no lines at all is
    // RESULT_OK and adds nothing, which means no calls.
    for (int i = 0; i < static_cast<int>(r.lines.size()); ++i) {
        std::string prefix;
        if (r.lines[static_cast<size_t>(i)].empty() || !r.get_string(prefix, i, 0) || prefix != "+CLCC")
            return RESULT_ERROR;
        calls.push_back(CallFromLine(r, i));
    }
    return RESULT_OK;
}

int Connection::ExtendErrReport(int& cause, QString& report) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCeer(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    if (!r.check_key("+CEER"))
        return RESULT_ERROR;
    cause = r.get_integer(0, 1);
    // The text is optional. Clearing it keeps the report of an earlier failure from being shown
    // with the new cause.
    if (!r.get_string(report, 0, 2))
        report.clear();
    return RESULT_OK;
}

int Connection::SetVoiceRoute(int route) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdEvroute(me.get(), route, &r);
}

int Connection::ControlVoiceRecord(int n) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdEvrecord(me.get(), n, &r);
}

int Connection::SetDebugPort(signed char on) {
    EngineHold me = Engine();
    ATResult r;
    // Not inverted, unlike the logging switch below: any non-zero argument sends 1 and turns the
    // output on.
    return AtCmdEswm(me.get(), kEswmDebugPort, on ? 1 : 0, &r);
}

int Connection::SetLoggingMode(signed char on) {
    EngineHold me = Engine();
    ATResult r;
    // The modem's switch is inverted: 0 turns logging on.
    return AtCmdEswm(me.get(), kEswmLogging, on ? 0 : 1, &r);
}

// mute is meaningful only when 0 is returned; the same holds for the three other audio getters,
// which share QueryAudio.
int Connection::GetMute(int& mute) { return QueryAudio(Engine().get(), AudioSetting::Mute, mute); }

int Connection::SetMute(int mute) {
    EngineHold me = Engine();
    ATResult r;
    // The number is handed on as given, neither reduced to 0 or 1 nor checked for range here. The
    // other audio setters do the same, so a caller must pass a value the modem knows.
    return AtCmdAudioSet(me.get(), AudioSetting::Mute, mute, &r);
}

int Connection::GetVibrate(int& mode) { return QueryAudio(Engine().get(), AudioSetting::Vibrate, mode); }

int Connection::SetVibrate(int mode) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdAudioSet(me.get(), AudioSetting::Vibrate, mode, &r);
}

int Connection::GetRingerLevel(int& level) { return QueryAudio(Engine().get(), AudioSetting::RingerLevel, level); }

int Connection::SetRingerLevel(int level) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdAudioSet(me.get(), AudioSetting::RingerLevel, level, &r);
}

int Connection::GetSpeakerLevel(int& level) {
    // The temporary hold keeps the engine alive until QueryAudio has returned, even if another
    // thread closes the session meanwhile. Storing only the bare pointer first would lose that
    // protection.
    return QueryAudio(Engine().get(), AudioSetting::SpeakerLevel, level);
}

int Connection::SetSpeakerLevel(int level) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdAudioSet(me.get(), AudioSetting::SpeakerLevel, level, &r);
}
