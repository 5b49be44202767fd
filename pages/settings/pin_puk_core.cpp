/*
 * Holds the state of a PIN or PUK entry without widgets. Show starts an entry, SetText and TypeKey
 * fill the two codes, and Ok decides from their lengths whether to send them or which field needs
 * the focus.
 */
#include "pages/settings/pin_puk_core.h"

#include "modem/agent/call_list.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/text_filter.h"

namespace twl::settings {

// wrong_ is worked out before the old mode and tries are overwritten. Show(true, 3) followed by
// Show(true, 2) marks a wrong PIN; a following Show(false, 10) does not, since the kind of code
// changed.
void PinPukCore::Show(bool pin, int remaining) {
    // Shown again for the same kind of code with fewer tries left: the code
    // just sent was wrong.
    wrong_ = shown_ && puk_ == !pin && remaining < remaining_;
    shown_ = true;
    puk_ = !pin;
    remaining_ = remaining;
    WipeCodes();
    masked_ = true;
    enabled_ = true;
}

QString PinPukCore::Heading() const {
    return puk_ ? SettingsText(kStrEnterPUK) : SettingsText(kStrEnterPIN);
}

QString PinPukCore::TriesText() const {
    const StringId id = !wrong_ ? kStrRemainingTrials : puk_ ? kStrWrongPukTries : kStrWrongPinTries;
    return TriesLeftText(id, remaining_);
}

QString PinPukCore::NewPinLabel() const { return SettingsText(kStrNewPIN); }

QString PinPukCore::SetText(PinField field, const QString& text) {
    // Digits are filtered before the cut, so "12a4" becomes "124" and dropped characters do not
    // use up the length.
    QString kept = FilterKeepCaret(text, 0, 0, IsAsciiDigit).text.left(kCodeMaxLength);
    if (field == PinField::NewPin) {
        newPin_ = kept;
        return newPin_;
    }
    code_ = kept;
    masked_ = !CCall::IsEmergency(code_);
    return code_;
}

bool PinPukCore::TypeKey(QChar ch) {
    if (!enabled_ || remembered_ == PinField::None) return false;
    const QString& now = remembered_ == PinField::NewPin ? newPin_ : code_;
    SetText(remembered_, now + ch);
    return true;
}

void PinPukCore::Cancel() {
    if (!enabled_ || remembered_ == PinField::None) return;
    SetText(remembered_, QString());
}

PinOkResult PinPukCore::Ok() const {
    PinOkResult r;
    if (!enabled_) return r;
    // Tested before the lengths, as a three-digit emergency number would fail kPinMinLength; it is
    // sent in PUK mode too, without a new PIN.
    if (CCall::IsEmergency(code_)) {
        r.send = true;
        r.code = code_;
        return r;
    }
    if (!puk_) {
        if (code_.size() < kPinMinLength) {
            r.focus = PinField::Code;
            return r;
        }
        r.send = true;
        r.code = code_;
        return r;
    }
    if (code_.size() < kPukLength) {
        r.focus = PinField::Code;
    } else if (newPin_.size() < kPinMinLength) {
        r.focus = PinField::NewPin;
    } else {
        r.send = true;
        r.code = code_;
        r.newPin = newPin_;
    }
    return r;
}

void PinPukCore::WipeCodes() {
    WipeSecret(code_);
    WipeSecret(newPin_);
    masked_ = true;
}

int PinPukCore::GapUnit(int clientHeight, int shownControlsHeight, bool pukMode) {
    // The gaps add up to 4+1+2+4 = 11 units for a PIN and 4+1+2+1+2+4 = 14 for a PUK.
    return (clientHeight - shownControlsHeight) / (pukMode ? 14 : 11);
}

}  // namespace twl::settings
