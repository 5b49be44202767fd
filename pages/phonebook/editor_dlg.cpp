// The contact editor.
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/dialog_parts.h"
#include "pages/phonebook/pbk_texts.h"

#include "pages/phonebook/contact_caption.h"
#include "pages/phonebook/contact_csv.h"
#include "pages/phonebook/pbk_rules.h"

#include "app/core/folder_store.h"
#include "app/core/validators.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"

#include <QCheckBox>
#include <algorithm>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/trace.h"

namespace pbk {

// Builds the fields and storage buttons, then settles which storage is selected and which ones may
// be chosen. A null contact means a new one.
PhonebookEditorDlg::PhonebookEditorDlg(const ContactFields& f, int row, const PhoneBookItem* contact,
                                       EditorContext ctx, QWidget* parent)
    : twl::CPbDialog(parent), ctx_(std::move(ctx)), row_(row), contact_(contact) {
    setWindowTitle(PbkText(kStrEditorTitle));
    caption_ = new ContactCaption(this);
    caption_->SetPageMode(false);
    caption_->setGeometry(10, 10, 330, ContactCaption::kRows * (ContactCaption::kRowHeight + ContactCaption::kRowGap));
    // These arrays, edits_ and the caption's positions share one index: 0 name, 1 mobile, 2 home,
    // 3 company, 4 email, 5 office, 6 fax, 7 birthday. SelectStorage and Fields rely on this
    // order.
    const int ids[8] = {1043, 1585, 1044, 1045, 1047, 1048, 1046, 1049};
    const int limits[8] = {30, 41, 41, 20, 30, 41, 41, 0};
    const QString values[8] = {f.name, f.mobile, f.home, f.company, f.email, f.office, f.fax, f.birthday};
    const QList<QPoint> at = caption_->ValuePositions();
    for (int i = 0; i < 8; ++i) {
        edits_[i] = new QLineEdit(values[i], this);
        edits_[i]->setObjectName(twl::ControlName(ids[i]));
        // A limit of 0, as for the birthday, leaves Qt's own maximum in place.
        if (limits[i])
            edits_[i]->setMaxLength(limits[i]);
        edits_[i]->setFrame(false);
        edits_[i]->setGeometry(QRect(at[i] + QPoint(10, 10), QSize(330 - ContactCaption::kLabelWidth - 8, 22)));
        // textEdited comes from the user's typing and not from setText, so text set by code does
        // not count as a change.
        QObject::connect(edits_[i], &QLineEdit::textEdited, this, [this] { modified = true; });
        edits_[i]->installEventFilter(this);
    }
    const twl::StringId names[3] = {kStrSim, kStrDataCard, kStrPcStorage};
    const int rids[3] = {1582, 1583, 1584};
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new QRadioButton(PbkText(names[i]), this);
        radios_[i]->setObjectName(twl::ControlName(rids[i]));
        radios_[i]->setGeometry(10 + i * 100, 245, 95, 22);
        // clicked is not emitted by setChecked, so the selection made in the constructor leaves
        // modified alone. Going back to the contact's own storage does not clear modified, because
        // other fields may have changed.
        QObject::connect(radios_[i], &QRadioButton::clicked, this, [this, i] {
            SelectStorage(i);
            if (!contact_ || Storage() != contact_->GetStorage())
                modified = true;
        });
    }
    ok_ = Button(PbkText(kStrOk), 1, this);
    cancel_ = Button(PbkText(kStrCancel), 2, this);
    ok_->setGeometry(170, 275, 80, 26);
    cancel_->setGeometry(260, 275, 80, 26);
    QObject::connect(ok_, &QPushButton::clicked, this, &PhonebookEditorDlg::accept);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { Finish(); });
    resize(350, 310);

    // Storage choice.
    QString storage = ctx_.ready ? ctx_.defaultStorage : QStringLiteral("PC");
    const bool pcContact = contact_ && contact_->GetStorage() == QLatin1String("PC");
    if (contact_) {
        storage = contact_->GetStorage();
    } else if ((storage == QLatin1String("SM") && ctx_.simCapacity < 1) ||
               (storage == QLatin1String("ME") && ctx_.modemCapacity <= 0)) {
        // A new contact falls back to the PC when its default storage has no capacity: default SM
        // with simCapacity 0 opens on PC.
        storage = QStringLiteral("PC");
    }
    // A handset contact can change between SM and ME but not go to the PC, and a PC contact stays
    // on the PC. Only a new contact may have all three open.
    radios_[0]->setEnabled(ctx_.simCapacity >= 1 && ctx_.ready && !pcContact);
    radios_[1]->setEnabled(ctx_.modemCapacity >= 1 && ctx_.ready && !pcContact);
    radios_[2]->setEnabled(!contact_ || pcContact);
    const int which = storage == QLatin1String("SM") ? 0 : storage == QLatin1String("ME") ? 1 : 2;
    SelectStorage(which);
    // Only an existing handset contact gets here, since a new one starts on the PC when ctx_.ready
    // is false. It can be looked at but not changed.
    if (which < 2 && !ctx_.ready) {
        edits_[0]->setEnabled(false);
        edits_[1]->setEnabled(false);
        ok_->setEnabled(false);
    }
}

QString PhonebookEditorDlg::Storage() const {
    return radios_[0]->isChecked() ? QStringLiteral("SM") : radios_[1]->isChecked() ? QStringLiteral("ME") : QStringLiteral("PC");
}

// Index 6 (fax) comes before index 5 (office): the initialiser follows the member order of
// ContactFields, not the order of the fields in the window.
ContactFields PhonebookEditorDlg::Fields() const {
    return {edits_[0]->text(), edits_[1]->text(), edits_[2]->text(), edits_[3]->text(),
            edits_[4]->text(), edits_[6]->text(), edits_[5]->text(), edits_[7]->text()};
}

// Up and Down move to the previous or next enabled field, wrapping around.
bool PhonebookEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            int at = 0;
            while (at < 8 && edits_[at] != watched)
                ++at;
            if (at < 8) {
                // Seven steps forward modulo 8 are one step back: 3 gives 2 and 0 gives 7. The
                // loop tries the other seven fields; if none is enabled, the key is swallowed and
                // the focus stays.
                const int step = key == Qt::Key_Down ? 1 : 7;
                for (int n = 1, i = (at + step) % 8; n < 8; ++n, i = (i + step) % 8) {
                    if (edits_[i]->isEnabled()) {
                        edits_[i]->setFocus();
                        return true;
                    }
                }
                return true;
            }
        }
    }
    return twl::CPbDialog::eventFilter(watched, event);
}

// Fields from index 2 on can be edited for PC storage only. Their text is kept while they are
// disabled, so it is there again after switching back.
void PhonebookEditorDlg::SelectStorage(int which) {
    radios_[which]->setChecked(true);
    for (int i = 2; i < 8; ++i)
        edits_[i]->setEnabled(which == 2);
}

void PhonebookEditorDlg::Fail(const QString& text) {
    Message(this, text);
    Refused();
}

// Undoes the button lock set in accept, so the user can correct the fields and press OK again.
void PhonebookEditorDlg::Refused() {
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    if (onRefused)
        onRefused();
}

// Starts the chain accept, CheckName, Save. A refusal in any of them ends in Refused with the
// editor open; success ends in Finish.
void PhonebookEditorDlg::accept() {
    const ContactFields f = Fields();
    if (f.name.isEmpty() && f.mobile.isEmpty())
        return Fail(PbkText(kStrEmptyContact));
    // An unchanged existing contact closes without a write. A new one goes on even when
    // unmodified, since its fields may have come filled in.
    if (!modified && contact_)
        return Finish();
    if (!HasNoForbiddenNameChars(f.name))
        return Fail(PbkText(kStrForbiddenName));
    // Both buttons disabled is the sign of a running check, which Checking and closeEvent read.
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    CheckName();
}

void PhonebookEditorDlg::CheckName() {
    const QString storage = Storage();
    // The limits may arrive after the editor was closed, hence the closed_ test first. The fields
    // are read when the answer comes.
    auto check = [this](int L, int numberLength) {
        if (closed_)
            return;
        QString msg = NameLengthMessage(Fields().name, L, ctx_.modemTakes0x81);
        if (msg.isEmpty())
            msg = NumberLengthMessage(Fields().mobile, numberLength);
        if (!msg.isEmpty())
            return Fail(msg);
        Save();
    };
    if (!IsModemStorage(storage) || !ctx_.askLimits)
        return check(IsModemStorage(storage) ? kDefaultPbkNameLength : kPcPbkNameLength, 0);
    ctx_.askLimits(storage, [check](int L, int numberLength) {
        // A name length of 0 or less is no usable limit, so the default takes its place.
        check(L > 0 ? L : kDefaultPbkNameLength, numberLength);
    });
}

void PhonebookEditorDlg::Save() {
    const ContactFields f = Fields();
    const QString storage = Storage();
    const QString error = CheckContactFields(f, storage);
    if (!error.isEmpty())
        return Fail(error);
    std::unique_ptr<PhoneBookItem> item = BuildContact(f, storage, contact_, ctx_.modemTakes0x81);
    FolderStore* folder = nullptr;
    // The folder is asked for only when no listed row is being edited; otherwise it stays null.
    // Cancelling the choice keeps the editor open with its text.
    if (!(row_ >= 0 && contact_) && storage == QLatin1String("PC")) {
        SaveToFolderDlg dlg(*ctx_.store, storage, this);
        if (twl::DoModalCounted(dlg) != QDialog::Accepted || !dlg.Chosen())
            return Refused();
        folder = dlg.Chosen();
    }
    // Row -2 stands for a new contact. The item is moved into the callback, so after a refusal the
    // next try builds another from the fields.
    if (onSaved && !onSaved(contact_ ? row_ : -2, std::move(item), folder))
        return Refused();
    Finish();
}

// The buttons' own state: the exit disables the whole window.
bool PhonebookEditorDlg::AsksToSave() const { return modified && ok_->isEnabledTo(this); }

// Cancel tells a running check from a handset contact opened while not ready, where OK alone is
// disabled.
bool PhonebookEditorDlg::Checking() const {
    return !closed_ && !ok_->isEnabledTo(this) && !cancel_->isEnabledTo(this);
}

void PhonebookEditorDlg::Discard() {
    modified = false;
    Finish();
}

// closed_ is set before the callback, so a repeated call returns at once and onClosed runs only
// once. The dialog is hidden here, not deleted.
void PhonebookEditorDlg::Finish() {
    if (closed_)
        return;
    closed_ = true;
    hide();
    if (onClosed)
        onClosed();
}

// QDialog calls this for Escape; the null event leads through the same question as closing the
// window.
void PhonebookEditorDlg::reject() { closeEvent(nullptr); }

void PhonebookEditorDlg::closeEvent(QCloseEvent* event) {
    if (event)
        event->ignore();
    if (!ok_->isEnabled() && !cancel_->isEnabled())
        return;  // a check is running
    // With OK disabled nothing could be saved, so the question is skipped.
    if (ok_->isEnabled() && modified) {
        asking_ = true;
        const int answer = twl::AppMessageBox(this, PbkText(kStrSaveContact), QString(),
                                              twl::kMbYesNoCancel | twl::kMbIconQuestion);
        asking_ = false;
        // A download closed the editor while it asked (the contact it was
        // for may be gone; the page kept what was typed): nothing is left
        // to answer for.
        if (closed_)
            return;
        // Yes leaves the closing to accept, so a refused save keeps the editor open. Any answer
        // but Yes and No, such as Cancel, returns to editing.
        if (answer == twl::kIdYes)
            return accept();
        if (answer != twl::kIdNo)
            return;
    }
    Finish();
}

}  // namespace pbk
