/*
 * Drives the prompts as small state machines: user input becomes an agent request with a fixed id,
 * the buttons are disabled while it is pending, and the reply sets the outcome text. A nonzero
 * return from the agent call counts as a failure at once; zero leaves the prompt waiting for its
 * reply handler. The owner passes replies in and then reads the status, buttons, message and close
 * delay. Advice of charge needs an extra step, since it asks for the remaining PIN2 tries before
 * it accepts input.
 */
#include "pages/settings/ss_prompt_core.h"

#include "app/core/ss_texts.h"
#include "app/core/validators.h"
#include "modem/agent/agent_types.h"
#include "modem/link/cfstruct.h"
#include "pages/settings/reply_value.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/text_filter.h"

#include <cstdlib>
#include <vector>

namespace twl::settings {

namespace {

QString FailedText() { return LoadString(kStrFailed); }
QString SucceededText() { return LoadString(kStrSettingSucceeded); }
QString WaitText() { return SettingsText(kStrPleaseWait); }
constexpr int kAllClasses = 255;
// AdviceOfChargeCore::OnReply tells these two codes apart: 16 asks for the tries again, while 18
// can lead to the hand-over.
constexpr int kResultWrongPin2 = 16;
constexpr int kResultPuk2Required = 18;

// Filters before cutting, so stray characters do not use up the limit: "12a345" with max 4 gives
// "1234", not "123".
QString Digits(const QString& text, int max) { return FilterKeepCaret(text, 0, 0, IsAsciiDigit).text.left(max); }

}  // namespace

// ---- forwarding number

int ForwardNumberCore::NoReplySeconds(int timeIndex) {
    // The list runs in steps of five seconds. Index 1 has no case of its own and takes the default
    // of 10, as does an index outside 0 to 5.
    switch (timeIndex) {
    case 0: return 5;
    case 2: return 15;
    case 3: return 20;
    case 4: return 25;
    case 5: return 30;
    default: return 10;
    }
}

// Checks the number, its length and then the time. A refusal leaves the buttons enabled and sends
// nothing, so the user can correct the entry.
void ForwardNumberCore::Ok(const QString& number, int timeIndex) {
    if (number.isEmpty() || !IsValidDialNumber(number)) {
        // Says which field holds the number, and the dialog puts the focus there.
        message_ = LoadString(kStrInvalidNumberIn).arg(LoadString(kStrToNewNumber));
        numberRefused_ = true;
        return;
    }
    if (!IsValidNumberLength(number, 1)) {
        message_ = SettingsText(kStrTheMaximumLengthOfContact);
        numberRefused_ = true;
        return;
    }
    // Has to come before NoReplySeconds, which would turn the missing selection -1 into 10
    // seconds.
    if (reason_ == 2 && timeIndex < 0) {
        message_ = SettingsText(kStrPleaseSelectNoReplyTime);
        return;
    }
    CFSTRUCT cf;
    cf.reason = reason_;
    cf.active = 3;  // registration
    cf.SetNumber(number, kAllClasses);
    if (reason_ == 2) cf.SetTime(NoReplySeconds(timeIndex), kAllClasses);
    // Both buttons go off before the request is sent, so a second OK cannot repeat it; Finish
    // turns them on again.
    okEnabled_ = false;
    cancelEnabled_ = false;
    if (agent_.WriteCallForward(0, cf) != 0) Finish(FailedText());
}

void ForwardNumberCore::OnReply(int code) { Finish(code == 0 ? SucceededText() : FailedText()); }

// ---- barring password

BarringPasswordCore::BarringPasswordCore(SettingsAgent& agent, int facility, int mode)
    : agent_(agent), facility_(facility), mode_(mode) {
    okEnabled_ = false;
}

// Modes 0 and 1 do nothing here, as they wait for a password and the user's OK.
void BarringPasswordCore::Start() {
    if (mode_ == 2) {
        cancelEnabled_ = false;
        Ok();
    }
}

QString BarringPasswordCore::SetPassword(const QString& text) {
    WipeSecret(password_);
    password_ = Digits(text, 4);
    // A disabled Cancel also marks a pending request, during which typing must not enable OK
    // again.
    if (cancelEnabled_) okEnabled_ = password_.size() >= 4;
    return password_;
}

void BarringPasswordCore::Ok() {
    // Finish enables OK so that the user can close the prompt; this check keeps that press from
    // sending the request again.
    if (done_) return;
    okEnabled_ = false;
    cancelEnabled_ = false;
    status_ = WaitText();
    int r = 0;
    if (mode_ == 2) {
        r = agent_.GetCallBarring(2, facility_, 0);
    } else {
        // The request id carries the direction to OnReply: mode 1 sends id 0 and mode 0 sends id
        // 1, so id 0 later selects the activated text.
        r = agent_.SetCallBarring(mode_ == 1 ? 0 : 1, facility_, mode_ == 1, password_, 11);
    }
    if (r != 0) {
        Finish(FailedText());
        return;
    }
    WipeSecret(password_);
}

QString BarringPasswordCore::FacilityText(int facility, bool activated) {
    static const StringId kNames[] = {
        kStrBarringAllOutgoingCalls,
        kStrBarringOutgoingInternationalCalls,
        kStrBarringOutgoingInternationalCallsExcept,
        kStrBarringAllIncomingCalls,
        kStrBarringAllIncomingCallsWhen,
    };
    // Facilities 2 to 6 map to entries 0 to 4 of the table; a number outside that range gives an
    // empty text.
    if (facility < 2 || facility > 6) return QString();
    QString text = SettingsText(kNames[facility - 2]);
    if (facility == 6 && !activated) return text + SettingsText(kStrDeactivated);
    return text + (activated ? SettingsText(kStrActivated) : SettingsText(kStrDeactivated2));
}

void BarringPasswordCore::OnReply(unsigned id, int code, const CResponse* resp) {
    if (id == 2) {
        QString text = FailedText();
        const int* mask = ReplyValue<int>(resp);
        // A reply that reports success but carries no mask still ends with the failed text.
        if (code == 0 && mask != nullptr) {
            text.clear();
            FormatCallBarringStatus(text, facility_, *mask);
        }
        Finish(text);
        return;
    }
    Finish(code != 0 ? FailedText() : FacilityText(facility_, id == 0));
}

// ---- change password

QString ChangePasswordCore::SetText(int field, const QString& text) {
    // An unknown field is handed back as it came, and nothing is stored.
    if (field < 0 || field > 2) return text;
    WipeSecret(texts_[field]);
    texts_[field] = Digits(text, 4);
    if (cancelEnabled_) {
        okEnabled_ = texts_[0].size() >= 4 && texts_[1].size() >= 4 && texts_[2].size() >= 4;
    }
    return texts_[field];
}

void ChangePasswordCore::Ok() {
    // On a mismatch the old password stays, and OK remains off until both new entries have four
    // digits again.
    if (texts_[1] != texts_[2]) {
        WipeSecret(texts_[1]);
        WipeSecret(texts_[2]);
        status_ = SettingsText(kStrPasswordsDoNotMatch);
        okEnabled_ = false;
        return;
    }
    okEnabled_ = false;
    cancelEnabled_ = false;
    if (agent_.ChangePassword(4, 7, texts_[0], texts_[1]) != 0) Finish(FailedText());
    // Clears all three entries whether or not the agent accepted the request.
    Wipe();
}

void ChangePasswordCore::OnReply(int code) { Finish(code == 0 ? SucceededText() : FailedText()); }

void ChangePasswordCore::Wipe() {
    for (QString& t : texts_) WipeSecret(t);
}

// ---- generic prompt

QString FormatMeterValue(int value) {
    // Hundredths rounded half away from zero, in integers so nothing is lost
    // to binary fractions.
    const long long v = value;
    // Division truncates toward zero, so the offset of 5 follows the sign: 1235 becomes 1240 / 10
    // = 124, shown as 1.24, and -1235 gives -1.24. The wider type keeps the addition from
    // overflowing near the limits of int.
    const long long hundredths = (v >= 0 ? v + 5 : v - 5) / 10;
    const long long whole = std::llabs(hundredths) / 100;
    const long long frac = std::llabs(hundredths) % 100;
    // The sign comes from the rounded value, so -3 shows as 0.00 without a minus. The fraction is
    // padded to two digits: 1050 gives 1.05.
    return QStringLiteral("%1%2.%3")
        .arg(hundredths < 0 ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(frac, 2, 10, QChar(u'0'));
}

QString NormalizePrice(const QString& price) {
    QString p = price;
    while (p.startsWith(u'0')) p.remove(0, 1);
    // Trailing zeros may go only after a decimal point, or "100" would shrink to "1". With one,
    // "00.50" becomes ".5" and then "0.5", "12.00" becomes "12", and "0.00" is reduced to "." and
    // returned as "0".
    if (!p.contains(u'.')) return p;
    while (p.endsWith(u'0')) p.chop(1);
    if (p.isEmpty() || p == QStringLiteral(".")) return QStringLiteral("0");
    if (p.size() >= 2 && p.startsWith(u'.')) p.prepend(u'0');
    if (p.endsWith(u'.')) p.chop(1);
    return p;
}

void GenericPromptCore::Start() {
    status_ = WaitText();
    okEnabled_ = false;
    cancelEnabled_ = false;
    int r = 0;
    // Request ids 13 to 21 differ from the operation numbers, and OnReply switches on the ids. An
    // operation without a case, such as 1, ends in the failed text below.
    switch (op_) {
    case kOpForwardOff: {
        CFSTRUCT cf;
        cf.reason = argument_;
        cf.active = 4;  // erasure
        r = agent_.WriteCallForward(13, cf);
        break;
    }
    case kOpForwardQuery: r = agent_.ReadCallForward(14, argument_, 0); break;
    case kOpWaitingOn: r = agent_.WriteCallWaiting(15, true, 0); break;
    case kOpWaitingOff: r = agent_.WriteCallWaiting(16, false, 0); break;
    case kOpWaitingQuery: r = agent_.ReadCallWaiting(21, 0); break;
    case kOpLastCallCost: r = agent_.GetCallMeter(17); break;
    case kOpTotalCost: r = agent_.GetACM(18); break;
    case kOpMaxCost: r = agent_.GetACMMax(19); break;
    case kOpPricePerUnit: r = agent_.GetPUC(20); break;
    default: r = AGENT_ERR_STATE; break;
    }
    if (r != 0) {
        okEnabled_ = true;
        status_ = FailedText();
    }
}

void GenericPromptCore::OnReply(unsigned id, int code, const CResponse* resp) {
    // Failure is the starting text, so a successful reply without the expected value still reports
    // it.
    QString text = FailedText();
    if (code == 0) {
        switch (id) {
        case 13: {
            static const StringId kOff[] = {
                kStrCallForwardingUnconditionalDeactivated, kStrCallForwardingWhenBusyDeactivated,
                kStrCallForwardingWhenNotReply, kStrCallForwardingWhenNotReachable};
            if (argument_ >= 0 && argument_ <= 3) text = SettingsText(kOff[argument_]);
            break;
        }
        case 14:
            if (const CFSTRUCT* cf = ReplyValue<CFSTRUCT>(resp)) {
                text.clear();
                FormatCallForwardingStatus(text, *cf);
            }
            break;
        case 15: text = SettingsText(kStrCallWaitingActivated); break;
        case 16: text = SettingsText(kStrCallWaitingDeactivated); break;
        case 17:
        case 18:
        case 19:
            if (const int* v = ReplyValue<int>(resp)) text = FormatMeterValue(*v);
            break;
        case 20:
            // The size check protects both element accesses. A reply of "EUR" and "0.50" is shown
            // as "EUR,  0.5".
            if (const auto* v = ReplyValue<std::vector<QString>>(resp); v != nullptr && v->size() >= 2) {
                text = QStringLiteral("%1,  %2").arg((*v)[0], NormalizePrice((*v)[1]));
            }
            break;
        case 21:
            if (const int* v = ReplyValue<int>(resp)) {
                text.clear();
                FormatCallWaitingStatus(text, *v);
            }
            break;
        default: return;
        }
    }
    // Applies to call waiting on and off whatever the result code, so a failure closes by itself
    // too.
    if (id == 15 || id == 16) closeDelay_ = 3000;
    okEnabled_ = true;
    status_ = text;
}

// ---- advice of charge

AdviceOfChargeCore::AdviceOfChargeCore(SettingsAgent& agent, int value) : agent_(agent), value_(value) {
    // Both buttons stay off until the tries query is answered or could not be sent.
    okEnabled_ = false;
    cancelEnabled_ = false;
}

QString AdviceOfChargeCore::Caption() const {
    switch (value_) {
    case 7: return SettingsText(kStrResetTotalCost);
    case 8: return SettingsText(kStrSetMaxCost);
    default: return SettingsText(kStrSetPricePerUnit);
    }
}

// Also runs again after a wrong PIN2, so the number of tries shown is fresh.
void AdviceOfChargeCore::Start() {
    if (agent_.QueryPIN(35, 12) != 0) {
        status_ = FailedText();
        cancelEnabled_ = true;
    }
}

void AdviceOfChargeCore::OnTriesReply(int code, int tries) {
    cancelEnabled_ = true;
    if (code != 0) {
        status_ = FailedText();
        return;
    }
    if (tries <= 0) {
        // Zero means that no close is due, so the hand-over uses -1 to request one.
        closeDelay_ = -1;
        handOver_ = true;
        return;
    }
    shown_ = true;
    status_ = TriesLeftText(kStrRemainingTrials, tries);
    editsEnabled_ = true;
    // Unit and price are cleared along with the PIN2, so after a wrong PIN2 all the fields start
    // empty.
    for (QString& t : texts_) WipeSecret(t);
    okEnabled_ = false;
}

QString AdviceOfChargeCore::SetText(int field, const QString& text) {
    switch (field) {
    case 0:
        WipeSecret(texts_[0]);
        texts_[0] = Digits(text, 8);
        break;
    case 1:
        // The same field holds up to three letters for the price per unit (9) and up to seven
        // digits for the maximum cost.
        texts_[1] = FilterKeepCaret(text, 0, 0, value_ == 9 ? CharFilter(IsAsciiLetter) : CharFilter(IsAsciiDigit))
                        .text.left(UnitMaxLength());
        break;
    case 2: texts_[2] = FilterKeepCaret(text, 0, 0, IsPriceChar).text.left(19); break;
    default: return text;
    }
    UpdateOk();
    return texts_[field];
}

void AdviceOfChargeCore::UpdateOk() {
    if (!cancelEnabled_) return;
    // Value 7 needs only the PIN2. For value 9 a single letter in the unit is enough to enable the
    // button, and Ok then insists on three.
    bool ok = texts_[0].size() >= 4;
    if (value_ == 8) ok = ok && !texts_[1].isEmpty();
    if (value_ == 9) ok = ok && !texts_[1].isEmpty() && !texts_[2].isEmpty();
    okEnabled_ = ok;
}

void AdviceOfChargeCore::Ok() {
    const QString& unit = texts_[1];
    const QString& price = texts_[2];
    if (value_ == 8 && unit.isEmpty()) {
        message_ = SettingsText(kStrInvalidMaximumCost);
        return;
    }
    if (value_ == 9) {
        const int point = price.indexOf(u'.');
        // At most nine characters may stand before the point: "123456789.5" passes, "1234567890"
        // is refused.
        const bool ok = unit.size() >= 3 && !price.isEmpty() && (point < 0 ? price.size() <= 9 : point <= 9);
        if (!ok) {
            message_ = SettingsText(kStrInvalidUnitOrPrice);
            return;
        }
    }
    okEnabled_ = false;
    cancelEnabled_ = false;
    int r = 0;
    if (value_ == 7) {
        r = agent_.ResetACM(7, texts_[0]);
    } else if (value_ == 8) {
        // The unit is limited to seven digits, so the conversion fits an int.
        r = agent_.SetACMMax(8, unit.toInt(), texts_[0]);
    } else {
        r = agent_.SetPUC(9, unit, price, texts_[0]);
    }
    // Unlike Finish, this leaves the operation open: the PIN2 is kept and the user can press OK
    // again.
    if (r != 0) {
        okEnabled_ = true;
        cancelEnabled_ = true;
        status_ = FailedText();
        return;
    }
    WipeSecret(texts_[0]);
}

void AdviceOfChargeCore::OnReply(unsigned id, int code) {
    if (code == 0) {
        Finish(SucceededText());
    } else if (code == kResultWrongPin2) {
        // Buttons stay off until the new count arrives; OnTriesReply then clears the fields, or
        // hands over when no tries are left.
        Start();
    } else if (code == kResultPuk2Required && id == 7) {
        // Only the reset, id 7, hands over on this code; for ids 8 and 9 it ends with the failed
        // text.
        cancelEnabled_ = true;
        closeDelay_ = -1;
        handOver_ = true;
    } else {
        Finish(FailedText());
    }
}

}  // namespace twl::settings
