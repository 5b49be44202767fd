#include "pages/call/keypad_page.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin_dialog.h"

#include <QKeyEvent>

namespace {

const QString kKeys = QStringLiteral("123456789*0#p+w");
const QString kTypedKeys = QStringLiteral("0123456789PW*#+pw");
constexpr int kFaceWidth = 65;
constexpr int kFaceHeight = 36;
constexpr int kColumns = 3;
constexpr int kGap = 8;

}  // namespace

KeypadPage::KeypadPage(QWidget* parent) : QWidget(parent) {
    for (int n = 0; n < kKeyCount; ++n) {
        auto* button = new twl::BitmapButton(this);
        button->setObjectName(twl::ControlName(kFirstButton + n));
        button->setFixedSize(kFaceWidth, kFaceHeight);
        button->setFocusPolicy(Qt::NoFocus);
        const QChar key = KeyOf(n);
        connect(button, &QAbstractButton::clicked, this, [this, key] { emit KeyTyped(key); });
        buttons_[static_cast<size_t>(n)] = button;
    }
    setFocusPolicy(Qt::StrongFocus);
}

QChar KeypadPage::KeyOf(int n) { return n >= 0 && n < kKeyCount ? kKeys[n] : QChar(); }

bool KeypadPage::PassesOn(QChar ch) { return ch == QLatin1Char('\b') || (!ch.isNull() && kTypedKeys.contains(ch)); }

void KeypadPage::EnableKeys(bool enable) {
    for (twl::BitmapButton* button : buttons_) {
        button->setEnabled(enable);
    }
}

void KeypadPage::showEvent(QShowEvent* event) {
    // The faces, the skin's slowest bitmap (it draws text), are rendered
    // when the page is first shown: the window's first paint shows the other
    // page of the sheet.
    if (!facesSet_) {
        facesSet_ = true;
        // One row per key, one column per state (normal, lit, disabled,
        // pressed).
        const QImage faces = twl::LoadBitmapObject(twl::ImageId{474});
        for (int n = 0; n < kKeyCount; ++n) {
            auto face = [&](int state) {
                return twl::SharedPart(faces, QRect(state * kFaceWidth, n * kFaceHeight, kFaceWidth, kFaceHeight));
            };
            buttons_[static_cast<size_t>(n)]->SetBitmapObjects(face(0), face(1), face(2), face(3));
        }
    }
    QWidget::showEvent(event);
}

void KeypadPage::keyPressEvent(QKeyEvent* event) {
    const QChar ch = event->key() == Qt::Key_Backspace ? QChar(QLatin1Char('\b'))
                     : event->text().size() == 1   ? event->text()[0]
                                                    : QChar();
    // A key with a command modifier is a command, not a character typed.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!command && PassesOn(ch)) {
        emit KeyTyped(ch);
        return;
    }
    QWidget::keyPressEvent(event);
}

void KeypadPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Five rows of three keys, centred.
    const int rows = (kKeyCount + kColumns - 1) / kColumns;
    const int w = kColumns * kFaceWidth + (kColumns - 1) * kGap;
    const int h = rows * kFaceHeight + (rows - 1) * kGap;
    const int left = std::max(0, (width() - w) / 2);
    const int top = std::max(0, (height() - h) / 2);
    for (int n = 0; n < kKeyCount; ++n) {
        buttons_[static_cast<size_t>(n)]->move(left + (n % kColumns) * (kFaceWidth + kGap),
                                               top + (n / kColumns) * (kFaceHeight + kGap));
    }
}
