// The phonebook page at the exit: the editor's unsaved contact is asked
// about, saved or kept in the PC Folder as typed.

#include "pages/phonebook/phonebook_page.h"

#include "app/tarnwell_app.h"

#include "pages/phonebook/contact_caption.h"
#include "pages/phonebook/contact_ops.h"
#include "pages/phonebook/phonebook_page_parts.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/pbk_texts.h"

#include "app/core/app_options.h"
#include "app/core/folder_store.h"
#include "app/core/private_messages.h"
#include "app/core/record_funcs.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "app/ui/yes_no_all_dlg.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/connection.h"
#include "platform/trace.h"

#include <QBrush>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QPushButton>
#include <QTreeWidget>

#include <mutex>

namespace pbk {

void PhonebookPage::KeepForEditor(const PhoneBookItem& contact, int row, PhoneBookItem* target) {
    if (twl::UnattendedExit() || exiting_ || exitDone_) {
        // An editor opened now would go with the program.
        KeepOnPc(contact);
        twl::TraceWrite("\n[Tarnwell] a contact the modem did not confirm is kept in the PC Folder\n");
        Show(PbkText(kStrKeptOnPc));
    } else if (!editor_) {
        // Not stored yet: closing the editor asks first.
        OpenEditor(page_parts::FieldsOf(contact), row, target);
        editor_->modified = true;
    }
}

ExitGuardApi::Answer PhonebookPage::ConfirmExit(std::function<void(bool goOn)> done) {
    if (exitDone_)
        return Answer::kWait;
    // The editor's own close button asks already: its answer decides, and
    // this exit does not happen.
    if (editor_ && editor_->Asking())
        return Answer::kStay;
    if (editor_ && editor_->Checking()) {
        // OK was pressed before the exit: its save is under way.
        exitDone_ = std::move(done);
        return Answer::kWait;
    }
    // As the editor's own close: no question while OK cannot save.
    if (!editor_ || !editor_->AsksToSave())
        return Answer::kGoOn;
    if (!isVisible())
        twl::SendPageCommand(kCmdPhonebookPage);
    editor_->show();
    editor_->raise();
    editor_->activateWindow();
    PhonebookEditorDlg* const asked = editor_;
    const int answer = twl::AppMessageBox(editor_, PbkText(kStrSaveContact), QString(),
                                          twl::kMbYesNoCancel | twl::kMbIconQuestion);
    // A download closed the editor meanwhile: what was typed is in a new
    // editor, which the user sees before anything else happens.
    if (editor_ != asked || editor_->Closed())
        return Answer::kStay;
    if (answer == twl::kIdNo) {
        editor_->Discard();
        return Answer::kGoOn;
    }
    if (answer != twl::kIdYes)
        return Answer::kStay;
    editor_->accept();
    switch (ExitSaveState()) {
        case ExitSave::kDone: return Answer::kGoOn;
        case ExitSave::kRefused: return Answer::kStay;
        case ExitSave::kRunning: break;
    }
    exitDone_ = std::move(done);
    return Answer::kWait;
}

PhonebookPage::ExitSave PhonebookPage::ExitSaveState() const {
    if (editor_)
        return editor_->Checking() ? ExitSave::kRunning : ExitSave::kRefused;
    return contacts_->CanStartJob() ? ExitSave::kDone : ExitSave::kRunning;
}

void PhonebookPage::ExitSaveStep() {
    if (!exitDone_)
        return;
    const ExitSave state = ExitSaveState();
    if (state == ExitSave::kRunning)
        return;
    const std::function<void(bool)> done = std::move(exitDone_);
    exitDone_ = nullptr;
    done(state == ExitSave::kDone);
}

void PhonebookPage::KeepTypedAtExit() {
    exiting_ = true;
    exitDone_ = nullptr;
    if (!editor_ || !(editor_->modified || editor_->Checking()))
        return;
    // Kept as typed, unchecked: nobody is there to correct it. Fields that
    // were all emptied again hold nothing to keep.
    const ContactFields fields = editor_->Fields();
    const std::unique_ptr<PhoneBookItem> typed = BuildContact(fields, page_parts::kPc, editor_->Contact(), page_parts::ModemTakes0x81());
    editor_->Discard();
    bool empty = true;
    for (const QString* field : {&fields.name, &fields.mobile, &fields.home, &fields.company, &fields.email,
                                 &fields.fax, &fields.office, &fields.birthday})
        empty = empty && field->isEmpty();
    if (empty)
        return;
    KeepOnPc(*typed);
    Show(PbkText(kStrKeptOnPc));
}

void PhonebookPage::KeepOnPc(const PhoneBookItem& contact) {
    // Where the data file keeps it, whatever storage it was typed for.
    auto* kept = new PhoneBookItem(contact);
    kept->SetStorage(page_parts::kPc);
    core_->PcFolder()->AddItem(kept);
    if (SelectedFolder() == core_->PcFolder())
        AddRow(kept);
}

}  // namespace pbk
