#pragma once
// The widget-free side of the PIN and PUK entry panel: what its labels say,
// what the two code fields hold, which field takes the typed keys, whether
// the code field masks its digits, and what OK hands to the phone panel.

#include <QString>

namespace twl::settings {

inline constexpr int kCodeMaxLength = 8;
inline constexpr int kPinMinLength = 4;
inline constexpr int kPukLength = 8;

enum class PinField { None, Code, NewPin };

// What OK decides: send the codes, or put the focus on a field that is short.
struct PinOkResult {
    bool send = false;
    PinField focus = PinField::None;
    QString code;
    QString newPin;  // empty in PIN mode and for an emergency number
};

class PinPukCore {
public:
    // Prepares a PIN (pin = true) or PUK entry with the remaining tries. Shown
    // again for the same code with fewer tries, the tries text says the last
    // code was wrong.
    void Show(bool pin, int remaining);

    bool PukMode() const { return puk_; }
    QString Heading() const;
    QString TriesText() const;
    QString NewPinLabel() const;
    const QString& Code() const { return code_; }
    const QString& NewPin() const { return newPin_; }
    // The code field shows its digits only while they form an emergency number.
    bool CodeMasked() const { return masked_; }
    bool InputEnabled() const { return enabled_; }
    PinField Remembered() const { return remembered_; }

    // A field's text changed: non-digits are dropped and the text is cut to
    // kCodeMaxLength; returns the kept text.
    QString SetText(PinField field, const QString& text);
    // The field takes the focus (remembered for the keypad and Cancel).
    void Focus(PinField field) { remembered_ = field; }
    // A key of the phone panel's keypad typed into the remembered field;
    // false when no enabled field takes it.
    bool TypeKey(QChar ch);
    // Cancel empties the remembered field (when input is enabled).
    void Cancel();
    void EnableInput(bool enable) { enabled_ = enable; }
    PinOkResult Ok() const;
    // Forgets both codes (overwritten, then emptied) once they are handed on.
    void WipeCodes();

    // The vertical gap unit of the panel's layout.
    static int GapUnit(int clientHeight, int shownControlsHeight, bool pukMode);

private:
    bool puk_ = false;
    bool shown_ = false;
    bool wrong_ = false;
    bool enabled_ = true;
    bool masked_ = true;
    int remaining_ = 0;
    QString code_;
    QString newPin_;
    PinField remembered_ = PinField::None;
};

}  // namespace twl::settings
