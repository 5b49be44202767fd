#pragma once
// The keypad page (dialog 306, second page of the Main page's sheet):
// fifteen buttons that type "123456789*0#p+w" into the phone panel. Keys
// typed on the keyboard while the page has the focus pass on too.

#include <QWidget>

#include <array>

namespace twl {
class BitmapButton;
}

class KeypadPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstButton = 1540;
    static constexpr int kKeyCount = 15;

    explicit KeypadPage(QWidget* parent = nullptr);

    // The character of button 1540 + n.
    static QChar KeyOf(int n);
    // Whether a keyboard character is passed on ("0123456789PW*#+pw" and
    // backspace).
    static bool PassesOn(QChar ch);

    void EnableKeys(bool enable);
    twl::BitmapButton* Button(int n) const { return buttons_[static_cast<size_t>(n)]; }

signals:
    // A key to type into the phone panel (backspace as '\b').
    void KeyTyped(QChar ch);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::array<twl::BitmapButton*, kKeyCount> buttons_{};
    bool facesSet_ = false;
};
