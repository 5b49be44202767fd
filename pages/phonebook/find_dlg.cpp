// The contact find dialog.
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

// One dialog serves two uses. The modal one hands the selected rows over in chosen_ when OK is
// pressed; the modeless one stays open for further searches and reports its closing through
// onClosed.
PhonebookFindDlg::PhonebookFindDlg(FolderStore& store, bool modeless, QWidget* parent)
    : twl::CPbDialog(parent), store_(store), modeless_(modeless) {
    setWindowTitle(PbkText(kStrFind));
    auto* lay = new QGridLayout(this);
    auto* title = new QLabel(PbkText(kStrFind), this);
    title->setObjectName(twl::ControlName(1573));
    QFont tf = title->font();
    tf.setPointSize(12);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: rgb(223,223,223)"));
    text_ = new QComboBox(this);
    text_->setEditable(true);
    text_->setObjectName(twl::ControlName(1054));
    byName_ = new QCheckBox(PbkText(kStrColName), this);
    byName_->setObjectName(twl::ControlName(1051));
    byName_->setChecked(true);
    byNumber_ = new QCheckBox(PbkText(kStrPhoneNumber), this);
    byNumber_->setObjectName(twl::ControlName(1052));
    case_ = new QCheckBox(PbkText(kStrCaseSensitive), this);
    case_->setObjectName(twl::ControlName(1053));
    search_ = Button(PbkText(kStrSearch), 1004, this);
    // In a QDialog, Enter presses the default button unless another auto-default button has the
    // focus, so typing a text and pressing Enter searches.
    search_->setDefault(true);
    results_ = new ContactResultList(this);
    results_->setObjectName(twl::ControlName(1579));
    ok_ = Button(PbkText(kStrOk), 1, this);
    cancel_ = Button(PbkText(kStrCancel), 1587, this);
    lay->addWidget(title, 0, 0, 1, 3);
    lay->addWidget(text_, 1, 0, 1, 2);
    lay->addWidget(search_, 1, 2);
    lay->addWidget(byName_, 2, 0);
    lay->addWidget(byNumber_, 2, 1);
    lay->addWidget(case_, 2, 2);
    lay->addWidget(results_, 3, 0, 1, 3);
    lay->addWidget(ok_, 4, 1);
    lay->addWidget(cancel_, 4, 2);
    ok_->setVisible(!modeless);
    QObject::connect(search_, &QPushButton::clicked, this, &PhonebookFindDlg::Search);
    QObject::connect(ok_, &QPushButton::clicked, this, &PhonebookFindDlg::accept);
    QObject::connect(cancel_, &QPushButton::clicked, this, &PhonebookFindDlg::reject);
    resize(360, 340);
}

// The list stays the caller's and must outlive its use here; with null the dialog falls back on
// its own list, so history_ always points to one after this call. The save callback may be empty.
void PhonebookFindDlg::SetHistory(StringHistoryList* history, std::function<void()> save) {
    history_ = history ? history : &ownHistory_;
    saveHistory_ = std::move(save);
    ShowHistory();
}

// Refilling also changes the edit text: clearing empties it, and the first item added to an empty
// combo box becomes current. A caller that needs the typed text has to keep it and set it again,
// as Search does.
void PhonebookFindDlg::ShowHistory() {
    text_->clear();
    for (const QString& entry : history_->Items())
        text_->addItem(entry);
}

void PhonebookFindDlg::Search() {
    const QString text = text_->currentText();
    if (text.isEmpty())
        return;
    // The disabled Cancel button doubles as the sign that a search is running, which reject()
    // tests. Each way out below this point must therefore enable the buttons again, or the dialog
    // could no longer be closed by reject().
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    search_->setEnabled(false);
    results_->clear();
    // The search history: newest first, one entry per text, at most 11.
    if (std::find(history_->Items().begin(), history_->Items().end(), text) != history_->Items().end())
        history_->AddUnique(text);
    else
        history_->AddFront(text);
    ShowHistory();
    text_->setCurrentText(text);
    // Saved before the search starts, so the text is kept even when nothing is found.
    if (saveHistory_)
        saveHistory_();
    QElapsedTimer t;
    t.start();
    twl::TraceWrite("tick = 0\r\n");
    const std::vector<ContactRow> rows =
        FindContacts(store_, text, byName_->isChecked(), byNumber_->isChecked(), case_->isChecked());
    // The elapsed time is in milliseconds.
    twl::TraceWrite("tick = " + std::to_string(t.elapsed()) + "\r\n");
    results_->Fill(rows);
    // The message comes up while the buttons are still disabled; they are enabled only after it
    // returns.
    if (rows.empty())
        Message(this, PbkText(kStrNotFound).arg(text));
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    search_->setEnabled(true);
}

// In the modeless dialog this never closes anything. In the modal one, chosen_ is filled before
// QDialog::accept() so that the caller finds it once the dialog has ended; with nothing selected
// it is simply empty.
void PhonebookFindDlg::accept() {
    if (modeless_)
        return Search();  // Enter searches
    // The selected rows from the last one back.
    chosen_ = results_->Rows(true);
    // Rows A, B, C are handed over as C, B, A.
    std::reverse(chosen_.begin(), chosen_.end());
    QDialog::accept();
}

// Escape arrives here as well as the Cancel button, so testing the button's state holds off both
// during a search.
void PhonebookFindDlg::reject() {
    if (!cancel_->isEnabled())
        return;
    QDialog::reject();
    // Called after the base class has hidden the dialog, and only for the modeless use; a modal
    // caller learns of the end from the dialog's result.
    if (modeless_ && onClosed)
        onClosed();
}

}  // namespace pbk
