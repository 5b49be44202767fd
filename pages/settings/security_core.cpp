#include "pages/settings/security_core.h"

#include "modem/agent/agent_types.h"
#include "pages/settings/outcome_texts.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/text_filter.h"

#include <optional>

namespace twl::settings {

namespace {

constexpr int kResultPukRequired = 12;
constexpr int kResultWrongPassword = 16;
constexpr int kResultPuk2Required = 18;
constexpr int kTypePin = 10, kTypePuk = 11, kTypePin2 = 12, kTypePuk2 = 13;

struct ModeRow {
    StringId first;
    std::optional<StringId> second;
    int firstMin;
    int triesOf;
};
constexpr ModeRow kModes[] = {
    {kStrEnterPIN, std::nullopt, 4, kTypePin},        {kStrEnterPIN, kStrNewPIN, 4, kTypePin},
    {kStrEnterPIN2, kStrNewPIN2, 4, kTypePin2}, {kStrEnterPUK, kStrNewPIN, 8, kTypePuk},
    {kStrEnterPUK2, kStrNewPIN2, 8, kTypePuk2},
};

QString TriesText(int tries) { return TriesLeftText(kStrRemainingTrials, tries); }

// What the last line says after a wrong code: which code was wrong, and the
// tries left of the code now asked for; without a count, that it was wrong.
QString WrongCodeText(unsigned id, int tries) {
    if (tries == kAttemptsUnknown) return SettingsText(kStrPasswordWrong);
    switch (id) {
    case kReqSecChangePin2: return SettingsText(kStrWrongPin2Tries).arg(tries);
    case kReqSecUnblockPin: return LoadString(kStrWrongPukTries).arg(tries);
    case kReqSecUnblockPin2: return SettingsText(kStrWrongPuk2Tries).arg(tries);
    default: return LoadString(kStrWrongPinTries).arg(tries);
    }
}

// What a refusal for another reason than a wrong code says: which setting
// was left as it was, and why.
QString NotChangedText(int mode, int code) {
    static const StringId kTexts[] = {kStrSimLockNotChanged, kStrPinNotChanged, kStrPin2NotChanged,
                                      kStrPinNotUnblocked, kStrPin2NotUnblocked};
    return SettingsText(kTexts[mode]).arg(RefusalReason(code));
}

// The mode a wrong code leads to, from the request and the code now asked for.
int ModeAfterWrongCode(unsigned id, int type, int mode) {
    switch (id) {
    case kReqSecLock: return type == kTypePin ? kSecLock : type == kTypePuk ? kSecUnblockPin : mode;
    case kReqSecChangePin: return type == kTypePin ? kSecChangePin : type == kTypePuk ? kSecUnblockPin : mode;
    case kReqSecChangePin2: return type == kTypePin2 ? kSecChangePin2 : type == kTypePuk2 ? kSecUnblockPin2 : mode;
    case kReqSecUnblockPin: return kSecUnblockPin;
    case kReqSecUnblockPin2: return kSecUnblockPin2;
    default: return mode;
    }
}

}  // namespace

void SecurityCore::Open(bool simLock, int mode) {
    simLock_ = simLock;
    done_ = false;
    followUpPending_ = false;
    wrongRequest_ = 0;
    okEnabled_ = false;
    cancelEnabled_ = false;
    editsEnabled_ = false;
    SetupMode(mode);
}

void SecurityCore::SetupMode(int mode) {
    mode_ = (mode >= kSecLock && mode <= kSecUnblockPin2) ? mode : kSecLock;
    WipeTexts();
    status_.clear();
    const ModeRow& row = kModes[mode_];
    labels_ = {SettingsText(row.first), row.second ? SettingsText(*row.second) : QString(),
               mode_ == kSecLock ? QString() : SettingsText(kStrPleaseConfirm)};
    if (agent_.QueryPIN(kReqSecTries, row.triesOf) != 0) {
        status_ = SettingsText(kStrFailedToChangePassword);
        cancelEnabled_ = true;
    }
}

int SecurityCore::MinLength(int i) const { return i == 0 ? kModes[mode_].firstMin : 4; }

QString SecurityCore::SetText(int field, const QString& text) {
    if (field < 0 || field > 2) return text;
    QString kept = FilterKeepCaret(text, 0, 0, IsAsciiDigit).text.left(8);
    WipeSecret(texts_[field]);
    texts_[field] = kept;
    UpdateOk();
    return kept;
}

void SecurityCore::UpdateOk() {
    if (!cancelEnabled_) return;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        if (FieldShown(i) && texts_[i].size() < MinLength(i)) ok = false;
    }
    okEnabled_ = ok;
}

void SecurityCore::Ok() {
    if (mode_ != kSecLock && texts_[1] != texts_[2]) {
        status_ = SettingsText(kStrPasswordsDoNotMatch);
        WipeSecret(texts_[1]);
        WipeSecret(texts_[2]);
        okEnabled_ = false;
        return;
    }
    wrongRequest_ = 0;
    okEnabled_ = false;
    cancelEnabled_ = false;
    int r = 0;
    switch (mode_) {
    case kSecLock: r = agent_.SetSIMLock(kReqSecLock, !simLock_, texts_[0]); break;
    case kSecChangePin: r = agent_.ChangePassword(kReqSecChangePin, 0, texts_[0], texts_[1]); break;
    case kSecChangePin2: r = agent_.ChangePassword(kReqSecChangePin2, 1, texts_[0], texts_[1]); break;
    case kSecUnblockPin: r = agent_.PinValidate(kReqSecUnblockPin, texts_[0], texts_[1]); break;
    default: r = agent_.PIN2Validate(kReqSecUnblockPin2, texts_[0], texts_[1]); break;
    }
    if (r != 0) {
        // Not sent (the modem is not ready for it): said, and the codes stay
        // for another try.
        status_ = NotChangedText(mode_, r);
        okEnabled_ = true;
        cancelEnabled_ = true;
        return;
    }
    // The request holds its own copies; the dialog keeps no code once sent.
    WipeTexts();
}

bool SecurityCore::Close() {
    if (!cancelEnabled_) return false;
    WipeTexts();
    return true;
}

void SecurityCore::OnTriesReply(int code, const DualWord& state) {
    if (code != 0) {
        cancelEnabled_ = true;
        editsEnabled_ = true;
        return;
    }
    const int tries = state.second;
    if (tries == 0 && mode_ == kSecChangePin2) {
        SetupMode(kSecUnblockPin2);
        return;
    }
    if (tries == 0 && mode_ == kSecUnblockPin2) {
        Finish(SettingsText(kStrFailedToChangePassword));
        return;
    }
    // After a wrong code the line keeps saying so, however the answers and
    // the one-second interval fall.
    const QString text = wrongRequest_ != 0 ? WrongCodeText(wrongRequest_, tries) : TriesText(tries);
    if (followUpPending_) {
        followUp_ = text;
    } else {
        status_ = text;
    }
    editsEnabled_ = true;
    focusRequest_ = true;
    cancelEnabled_ = true;
}

void SecurityCore::OnReply(unsigned id, int code, const DualWord& state) {
    if (code == 0) {
        if (id == kReqSecLock) simLock_ = !simLock_;
        Finish(LoadString(kStrSettingSucceeded));
    } else if (code == kResultPukRequired) {
        cancelEnabled_ = true;
        closeDelay_ = -1;  // at once
    } else if (code == kResultWrongPassword || code == kResultPuk2Required) {
        SetupMode(ModeAfterWrongCode(id, state.first, mode_));
        if (status_.isEmpty()) {
            // "Password wrong!" for a second, then which code was wrong with
            // the tries left, which stays.
            status_ = SettingsText(kStrPasswordWrong);
            wrongRequest_ = id;
            followUp_ = WrongCodeText(id, state.second);
            followUpPending_ = true;
            followUpDelay_ = 1000;
        }
        okEnabled_ = false;
        cancelEnabled_ = true;
    } else if (state.second == 0) {
        Finish(SettingsText(kStrFailedToChangePassword));
    } else {
        Finish(NotChangedText(mode_, code));  // refused for another reason: said, never left waiting
    }
}

void SecurityCore::OnFollowUpTimer() {
    if (!followUpPending_) return;
    followUpPending_ = false;
    status_ = followUp_;
}

bool SecurityCore::TakeFocusRequest() { return std::exchange(focusRequest_, false); }
int SecurityCore::TakeCloseDelay() { return std::exchange(closeDelay_, 0); }
int SecurityCore::TakeFollowUpDelay() { return std::exchange(followUpDelay_, 0); }

void SecurityCore::Finish(const QString& outcome) {
    status_ = outcome;
    followUpPending_ = false;
    done_ = true;
    editsEnabled_ = false;
    okEnabled_ = true;
    cancelEnabled_ = true;
}

void SecurityCore::WipeTexts() {
    for (QString& t : texts_) WipeSecret(t);
}

}  // namespace twl::settings
