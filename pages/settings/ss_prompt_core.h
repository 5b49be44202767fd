#pragma once
// The widget-free sides of the supplementary-service and call-cost prompts:
// the forwarding number, barring password and change password dialogs, the
// generic prompt that runs one operation without input, and the
// advice-of-charge dialog. Each sends its request, follows the answer and
// says what the dialog shows, which buttons work and when it closes.

#include "pages/settings/settings_agent.h"

#include <QString>

#include <utility>

class CResponse;

namespace twl::settings {

// What every prompt shows and allows.
class PromptState {
public:
    const QString& Status() const { return status_; }
    bool OkEnabled() const { return okEnabled_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    // The delay after which the prompt closes by itself; 0 when none is due.
    // Cleared by the reader, who starts the timer.
    int TakeCloseDelay() { return std::exchange(closeDelay_, 0); }
    // A message box the last action asks for; cleared by the reader.
    QString TakeMessage() { return std::exchange(message_, QString()); }
    // The prompt's operation has ended: its outcome stays shown until the
    // user closes the prompt with OK or Cancel.
    bool Done() const { return done_; }

protected:
    // Ends the operation with what happened.
    void Finish(const QString& outcome) {
        status_ = outcome;
        done_ = true;
        okEnabled_ = true;
        cancelEnabled_ = true;
    }

    QString status_;
    QString message_;
    bool okEnabled_ = true;
    bool cancelEnabled_ = true;
    bool done_ = false;
    int closeDelay_ = 0;
};

// Activates call forwarding to a number (request id 0).
class ForwardNumberCore : public PromptState {
public:
    ForwardNumberCore(SettingsAgent& agent, int reason) : agent_(agent), reason_(reason) {}
    bool TimeShown() const { return reason_ == 2; }
    // timeIndex: the selected entry of the no-reply time list, -1 for none.
    void Ok(const QString& number, int timeIndex);
    void OnReply(int code);
    static int NoReplySeconds(int timeIndex);
    // The last OK refused the number: the focus goes to its field. Cleared
    // by the reader.
    bool TakeNumberRefused() { return std::exchange(numberRefused_, false); }

private:
    SettingsAgent& agent_;
    int reason_;
    bool numberRefused_ = false;
};

// Activates (mode 1), deactivates (0) or queries (2) a barring facility.
class BarringPasswordCore : public PromptState {
public:
    BarringPasswordCore(SettingsAgent& agent, int facility, int mode);
    // Query mode starts at once without a password.
    void Start();
    QString SetPassword(const QString& text);
    void Ok();
    void OnReply(unsigned id, int code, const CResponse* resp);
    int Mode() const { return mode_; }
    // The texts the facility's activation and deactivation show.
    static QString FacilityText(int facility, bool activated);

private:
    SettingsAgent& agent_;
    int facility_;
    int mode_;
    QString password_;
};

// Changes the barring password (request id 4, facility "AB").
class ChangePasswordCore : public PromptState {
public:
    explicit ChangePasswordCore(SettingsAgent& agent) : agent_(agent) { okEnabled_ = false; }
    // field 0 old, 1 new, 2 confirmation; returns the kept digits.
    QString SetText(int field, const QString& text);
    const QString& Text(int field) const { return texts_[field]; }
    void Ok();
    void OnReply(int code);

private:
    void Wipe();
    SettingsAgent& agent_;
    QString texts_[3];
};

// Operations of the generic prompt.
enum PromptOp : int {
    kOpForwardOff = 0,
    kOpForwardQuery = 2,
    kOpWaitingOn = 3,
    kOpWaitingOff = 4,
    kOpWaitingQuery = 5,
    kOpLastCallCost = 6,
    kOpTotalCost = 7,
    kOpMaxCost = 8,
    kOpPricePerUnit = 9,
};

class GenericPromptCore : public PromptState {
public:
    GenericPromptCore(SettingsAgent& agent, int argument, int operation)
        : agent_(agent), argument_(argument), op_(operation) {}
    void Start();
    void OnReply(unsigned id, int code, const CResponse* resp);
    int Operation() const { return op_; }

private:
    SettingsAgent& agent_;
    int argument_;
    int op_;
};

// A call meter value in the modem's thousandths, shown with its fraction to
// two places.
QString FormatMeterValue(int value);
// The price of a price-per-unit reply without leading and trailing zeros.
QString NormalizePrice(const QString& price);

// Resets the total cost (7), sets the maximum cost (8) or the price per unit
// (9) with the PIN2.
class AdviceOfChargeCore : public PromptState {
public:
    AdviceOfChargeCore(SettingsAgent& agent, int value);
    void Start();
    int Value() const { return value_; }
    QString Caption() const;
    bool Shown() const { return shown_; }
    bool EditsEnabled() const { return editsEnabled_; }
    int UnitMaxLength() const { return value_ == 8 ? 7 : 3; }
    // field 0 PIN2, 1 unit, 2 price; returns the kept text.
    QString SetText(int field, const QString& text);
    const QString& Text(int field) const { return texts_[field]; }
    void Ok();
    void OnTriesReply(int code, int tries);
    void OnReply(unsigned id, int code);
    // Set when the PIN2 is blocked: the General page should open the PIN2
    // change (which turns into the PUK2 form). Cleared by the reader.
    bool TakeHandOver() { return std::exchange(handOver_, false); }

private:
    void UpdateOk();
    SettingsAgent& agent_;
    int value_;
    bool shown_ = false;
    bool editsEnabled_ = false;
    bool handOver_ = false;
    QString texts_[3];
};

}  // namespace twl::settings
