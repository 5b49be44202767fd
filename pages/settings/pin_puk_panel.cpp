/*
 * Shows the PIN or PUK entry and keeps its two line edits in step with a PinPukCore. Text typed,
 * inserted from the keypad or cleared by Cancel reaches the core by one path, the edits'
 * textChanged signal and OnEdited. The event filter records which edit last had the focus, and the
 * keypad and Cancel act on that one. HandleOk asks the core for a decision and hands the codes to
 * the parent.
 */
#include "pages/settings/pin_puk_panel.h"

#include "app/ui/skin_dialog.h"
#include "app/ui/skin_text.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/text_filter.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace twl {

using settings::PinField;

PinPukPanel::PinPukPanel(QWidget* parent) : SubPanelBase(308, parent) {
    SetDesignSize(QSize(220, 200));
    codeEdit_ = new QLineEdit(this);
    codeEdit_->setObjectName(ControlName(1514));
    newPinEdit_ = new QLineEdit(this);
    newPinEdit_->setObjectName(ControlName(1517));
    for (QLineEdit* e : {codeEdit_, newPinEdit_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(settings::kCodeMaxLength);
        e->installEventFilter(this);
        // textChanged also fires for changes made in code, which is why HandleKey and HandleCancel
        // need only alter the edit.
        connect(e, &QLineEdit::textChanged, this, [this, e] { OnEdited(e); });
    }
    newPinEdit_->hide();
    heading_ = new TransparentStatic(this);
    heading_->setObjectName(ControlName(1516));
    heading_->SetText(SettingsText(kStrInputPINPUK));
    newPinLabel_ = new TransparentStatic(this);
    newPinLabel_->setObjectName(ControlName(1555));
    newPinLabel_->SetText(SettingsText(kStrInputNewPIN));
    newPinLabel_->hide();
    tries_ = new TransparentStatic(this);
    tries_->setObjectName(ControlName(1515));
    tries_->SetText(SettingsText(kStrRemainingTriesX));
    InitPanel();
}

PinPukPanel::~PinPukPanel() { core_.WipeCodes(); }

// Must run before the panel is laid out for a new mode, since LayOut reads PukMode from the core.
void PinPukPanel::Show(QWidget* parent, bool pin, int remaining) {
    if (parent != nullptr && parentWidget() != parent) setParent(parent);
    core_.Show(pin, remaining);
    heading_->SetText(core_.Heading());
    tries_->SetText(core_.TriesText());
    // The core has just wiped its codes, so clearing the edits need not be reported back to it.
    const QSignalBlocker b1(codeEdit_);
    const QSignalBlocker b2(newPinEdit_);
    codeEdit_->clear();
    if (core_.PukMode()) {
        newPinLabel_->SetText(core_.NewPinLabel());
        newPinEdit_->clear();
    }
    codeEdit_->setEchoMode(QLineEdit::Password);
    // Input may have been disabled during the previous attempt, so each new entry turns it on
    // again.
    EnableInput(true);
}

QString PinPukPanel::Text() const { return heading_->Text() + u'\n' + tries_->Text(); }

QLineEdit* PinPukPanel::EditOf(PinField field) const {
    switch (field) {
    case PinField::Code: return codeEdit_;
    case PinField::NewPin: return newPinEdit_;
    default: return nullptr;
    }
}

void PinPukPanel::OnEdited(QLineEdit* edit) {
    // Filtered first, so that the edit shows the same digits the core keeps.
    settings::FilterLineEdit(edit, settings::IsAsciiDigit);
    const PinField field = edit == codeEdit_ ? PinField::Code : PinField::NewPin;
    core_.SetText(field, edit->text());
    if (field == PinField::Code) {
        // Set again after each change: the digits become readable when they form an emergency
        // number and are hidden again once they no longer do.
        codeEdit_->setEchoMode(core_.CodeMasked() ? QLineEdit::Password : QLineEdit::Normal);
    }
}

bool PinPukPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // The filter is installed on the two edits only, so whatever is not newPinEdit_ is the
        // code field.
        core_.Focus(watched == newPinEdit_ ? PinField::NewPin : PinField::Code);
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            HandleOk();
            // Returning true keeps Enter and Escape from the edit and from any dialog above, which
            // might act on them as well.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            HandleCancel();
            return true;
        }
    }
    return SubPanelBase::eventFilter(watched, event);
}

void PinPukPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        HandleOk();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        HandleCancel();
        return;
    }
    if (!event->text().isEmpty() && HandleKey(event->text().at(0).unicode())) return;
    SubPanelBase::keyPressEvent(event);
}

// Returns true even when no enabled field takes the key, so the key counts as handled. A character
// that is not a digit is inserted and then removed by OnEdited.
bool PinPukPanel::HandleKey(int ch) {
    QLineEdit* edit = EditOf(core_.Remembered());
    if (edit == nullptr || !edit->isEnabled()) return true;
    if (!edit->hasFocus()) edit->setFocus();
    edit->insert(QString(QChar(ch)));
    return true;
}

void PinPukPanel::FocusField(PinField field) {
    if (QLineEdit* e = EditOf(field)) {
        e->setFocus();
        // Remembered directly as well, because the FocusIn event does not come while the panel's
        // window is inactive or hidden.
        core_.Focus(field);
    }
}

void PinPukPanel::HandleOk() {
    if (!codeEdit_->isEnabled()) return;
    settings::PinOkResult r = core_.Ok();
    if (!r.send) {
        FocusField(r.focus);
        return;
    }
    // The receiver gets a pointer to this local, so it must take what it needs before NotifyParent
    // returns; the texts are wiped right after.
    PinPukCodes codes{r.code, r.newPin};
    settings::WipeSecret(r.code);
    settings::WipeSecret(r.newPin);
    NotifyParent(kPinPukEntered, &codes);
    settings::WipeSecret(codes.code);
    settings::WipeSecret(codes.newPin);
}

void PinPukPanel::HandleCancel() {
    QLineEdit* edit = EditOf(core_.Remembered());
    if (edit == nullptr || !edit->isEnabled()) return;
    // The clear empties the core's copy too, through textChanged.
    edit->clear();
    edit->setFocus();
}

void PinPukPanel::EnableInput(bool enable) {
    core_.EnableInput(enable);
    codeEdit_->setEnabled(enable);
    newPinEdit_->setEnabled(enable);
}

void PinPukPanel::showEvent(QShowEvent* event) {
    SubPanelBase::showEvent(event);
    LayOut();
    // Only a panel that never had a focused field starts at the code field; otherwise the earlier
    // field stays remembered.
    if (core_.Remembered() == PinField::None) FocusField(PinField::Code);
}

void PinPukPanel::hideEvent(QHideEvent* event) {
    SubPanelBase::hideEvent(event);
}

void PinPukPanel::resizeEvent(QResizeEvent* event) {
    SubPanelBase::resizeEvent(event);
    LayOut();
}

// Heading, code edit, tries label (and in PUK mode the new-PIN label and
// edit between them) stacked with gap unit g: 4g above, 1g between a label
// and its edit, 2g after an edit, 4g below.
void PinPukPanel::LayOut() {
    const bool puk = core_.PukMode();
    newPinLabel_->setVisible(puk);
    newPinEdit_->setVisible(puk);
    const int labelH = 18;
    const int editH = 24;
    // Leaves a margin of 20 on each side, so a panel 220 wide gives controls of 180, but never
    // less than 60.
    const int width = std::max(60, this->width() - 40);
    int shown = 2 * labelH + editH;
    if (puk) shown += labelH + editH;
    // At height 200 a PIN entry has 60 of controls and g = 140 / 11 = 12; a PUK entry has 102 and
    // g = 98 / 14 = 7. A panel lower than its controls would give a negative gap, so 0 is used.
    const int g = std::max(0, settings::PinPukCore::GapUnit(height(), shown, puk));
    int y = 4 * g;
    heading_->setGeometry(20, y, width, labelH);
    y += labelH + g;
    codeEdit_->setGeometry(20, y, width, editH);
    y += editH + 2 * g;
    if (puk) {
        newPinLabel_->setGeometry(20, y, width, labelH);
        y += labelH + g;
        newPinEdit_->setGeometry(20, y, width, editH);
        y += editH + 2 * g;
    }
    tries_->setGeometry(20, y, width, labelH);
}

}  // namespace twl
