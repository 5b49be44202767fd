// The phonebook page's changes to contacts and folders: rows refreshed,
// contacts inserted, updated, copied and deleted, messages to a folder, and
// new and deleted folders.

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

// Writes the contact's storage, name and number into the three columns, then makes this row the
// only selected one before the caption is refreshed. A row outside the list yields no item and
// nothing happens; c itself is read unchecked, so it must not be null.
void PhonebookPage::RefreshRow(int row, PhoneBookItem* c) {
    if (QTreeWidgetItem* it = list_->topLevelItem(row)) {
        it->setText(0, StorageText(c->GetStorage()));
        it->setText(1, c->GetName());
        it->setText(2, page_parts::NumberOf(*c));
        twl::ListSelectOnly(list_, row);
        RefreshCaption();
    }
}

bool PhonebookPage::InsertContact(std::unique_ptr<PhoneBookItem> contact, FolderStore* folder) {
    return contacts_->Insert(std::move(contact), folder);
}

// The contact to replace is found through the address stored in the list row. For a row that no
// longer exists ContactOf gives null, and that null goes on to Update as the old contact.
bool PhonebookPage::UpdateContact(int row, std::unique_ptr<PhoneBookItem> contact) {
    return contacts_->Update(row, page_parts::ContactOf(list_->topLevelItem(row)), std::move(contact));
}

void PhonebookPage::StartJobWindow(const QString& title) {
    if (!jobDlg_) {
        jobDlg_ = new ProgressDlg(PbkText(kStrPhonebook), this);
        // The job is looked up when Cancel is pressed, not when the window is built, so one window
        // can serve several jobs in turn.
        jobDlg_->onCancel = [this] { contacts_->Job().Cancel(); };
    }
    jobDlg_->SetText(title);
    // Pressing Cancel disables the button inside ProgressDlg, so a window reused for the next job
    // has to enable it again.
    jobDlg_->CancelButton()->setEnabled(true);
    // The wish to be seen is recorded even when the page is hidden and show() is skipped below.
    jobDlg_->wantVisible = true;
    if (isVisible())
        jobDlg_->show();
}

void PhonebookPage::CloseJobWindow() {
    if (jobDlg_) {
        jobDlg_->hide();
        // deleteLater keeps the object alive until control is back in the event loop, so closing
        // from within the dialog's own Cancel handler does not destroy it under that handler. The
        // null pointer makes the next StartJobWindow build a new one.
        jobDlg_->deleteLater();
        jobDlg_ = nullptr;
    }
}

bool PhonebookPage::CopyContacts(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts) {
    return contacts_->Copy(src, dst, std::move(contacts));
}

bool PhonebookPage::MoveContacts(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts,
                                 bool fromClipboard) {
    return contacts_->Move(src, dst, std::move(contacts), fromClipboard);
}

// Returns true when the folder is shown again and, if ids were given, at least one of their
// contacts could be selected. With 5 ids and 3 rows found, gone is 2, the message reports 2 and
// the result is true; with none found it reports 5 and returns false.
bool PhonebookPage::ChooseAgain(FolderStore* folder, const std::vector<uint64_t>& ids) {
    // A folder the tree no longer holds is gone.
    QTreeWidgetItem* item = folder ? ItemOfFolder(tree_, folder) : nullptr;
    if (!item)
        return false;
    if (tree_->currentItem() != item)
        tree_->setCurrentItem(item);
    if (ids.empty())
        return true;
    // List rows are matched by contact address, so the ids are first turned into the addresses the
    // folder holds now. Addresses remembered from before could belong to contacts that have since
    // been replaced.
    std::vector<quintptr> contacts;
    for (const PhoneBookItem* c : ContactsWithIds(*folder, ids))
        contacts.push_back(reinterpret_cast<quintptr>(c));
    const int left = list_->SelectRowsOf(contacts);
    const int gone = static_cast<int>(ids.size()) - left;
    if (gone > 0)
        Show(PbkText(kStrContactsWent).arg(gone));
    return left > 0;
}

void PhonebookPage::DeleteSelected() {
    std::vector<PhoneBookItem*> sel = SelectedContacts();
    FolderStore* folder = SelectedFolder();
    if (sel.empty() || !folder)
        return;
    // The choice is held by the contacts' ids across the question, whose
    // event loop lets replies in (a download refills the handset folder):
    // afterwards only the chosen contacts still in the shown folder go.
    const std::vector<uint64_t> ids = ContactIds(sel);
    // Called only after a question has been answered. The folder addresses are compared first, so
    // the folder's contacts are read only while it is still the selected one; otherwise the result
    // is empty and nothing is deleted or moved.
    auto stillChosen = [&]() -> std::vector<PhoneBookItem*> {
        return SelectedFolder() == folder ? ContactsWithIds(*folder, ids) : std::vector<PhoneBookItem*>{};
    };
    if (IsInFolder(folder, core_->Trash())) {
        if (Ask(PbkText(kStrSureDelete), twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes)
            return;
        contacts_->DeleteForGood(folder, stillChosen());
        return;
    }
    if (Ask(PbkText(kStrDeleteContacts), twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes)
        return;
    // Outside the Trash Can a delete is a move into it. The list is taken once, after the answer,
    // so the check for empty and the move work on the same contacts.
    const std::vector<PhoneBookItem*> chosen = stillChosen();
    if (!chosen.empty())
        MoveContacts(folder, core_->Trash(), chosen, false);
}

bool PhonebookPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (watched == list_)
            DeleteSelected();
        else if (watched == tree_)
            DeleteFolder();
        // Returning true consumes the Delete key for the list and the tree, even when nothing was
        // chosen or the user said no. Other keys and other widgets go on to the base class.
        return watched == list_ || watched == tree_;
    }
    return twl::SkinDialog::eventFilter(watched, event);
}

bool PhonebookPage::SendMessageToFolder() {
    FolderStore* f = SelectedFolder();
    if (!f)
        return false;
    // A count of exactly 20 still passes; 21 is refused before any number is collected.
    if (CountContactsDeep(*f) > 20) {
        Show(PbkText(kStrMaxCount));
        return false;
    }
    // Every number is followed by a semicolon, the last one too: 123 and 456 become "123;456;".
    QString numbers;
    for (const ContactRow& r : FolderRows(*f)) {
        if (!r.number.isEmpty())  // a contact without a number is no recipient
            numbers += r.number + QLatin1Char(';');
    }
    auto* sms = dynamic_cast<SmsPageApi*>(twl::GetPageByDialogId(twl::kDlgMessagePage));
    if (!sms || !sms->SendMessageTo(numbers))
        return false;
    // The message page is brought up only after it has accepted the numbers, so a refusal leaves
    // the user on the phonebook.
    twl::SendPageCommand(kCmdMessagePage);
    return true;
}

void PhonebookPage::NewFolder() {
    FolderStore* parent = SelectedFolder();
    FolderStore* folder = NewContactFolder();
    if (!parent || !folder)
        return;
    // The new folder starts from a copy of its parent's attributes and is then marked as a user
    // folder. DeleteFolder ignores folders without that mark, the Trash Can aside.
    FolderAttr attr = parent->GetAttr();
    SetUserFolder(attr);
    attr.image = attr.selectedImage = 8;
    parent->AddSubfolder(folder, PbkText(kStrNewFolder), attr);
    FillTree();
    if (QTreeWidgetItem* item = ItemOfFolder(tree_, folder)) {
        tree_->setCurrentItem(item);
        // Tree items are not editable by default, so the flag has to be set before editItem can
        // open the name for typing.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        tree_->editItem(item);
    }
}

// Empties the Trash Can if that is selected, destroys a user folder that already lies in it, and
// for a user folder elsewhere lets the user choose: Yes moves it to the trash, No destroys it,
// Cancel leaves it. Other folders are left alone. The early returns skip the refill at the end.
void PhonebookPage::DeleteFolder() {
    FolderStore* folder = SelectedFolder();
    FolderStore* trash = core_->Trash();
    if (!folder || !trash)
        return;
    // The folder to select afterwards: the Trash Can after cleaning it, the
    // moved folder in its new place, else the parent of a destroyed folder.
    FolderStore* select = trash;
    // Takes every contact in the folder and its subfolders off the clipboard. It must run before
    // they are freed, because the clipboard is told by address. The contacts are gathered first
    // and dropped after the locked walk has ended.
    auto dropClipboard = [this](FolderStore* f) {
        std::vector<PhoneBookItem*> inside;
        std::function<void(FolderStore*)> walk = [&](FolderStore* x) {
            x->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* c) { inside.push_back(c); });
            x->ForEachSubfolderLocked([&](FolderStore* s) { walk(s); });
        };
        walk(f);
        for (PhoneBookItem* c : inside)
            core_->DropFromClipboard(c);
    };
    if (folder == trash) {
        if (Ask(PbkText(kStrSureDelete), twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes)
            return;
        dropClipboard(trash);
        trash->Clear(true);
        ContactsEdited();
    } else if (IsUserFolder(*folder)) {
        if (IsInFolder(folder, trash)) {
            if (Ask(PbkText(kStrSureDelete), twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes)
                return;
            dropClipboard(folder);
            // RemoveSubfolder only detaches the folder, so it must be deleted here. The parent is
            // fetched beforehand, as the folder cannot be asked once it is gone.
            if (FolderStore* parent = folder->GetParent(); parent && parent->RemoveSubfolder(folder)) {
                select = parent;
                delete folder;
            }
        } else {
            const int answer = Ask(PbkText(kStrMoveToTrash),
                                   twl::kMbYesNoCancel | twl::kMbIconQuestion);
            FolderStore* parent = folder->GetParent();
            // A moved folder keeps its contacts alive, so the clipboard is left as it is, unlike
            // in the branches that destroy.
            if (answer == twl::kIdYes && parent && parent->RemoveSubfolder(folder)) {
                trash->AddSubfolder(folder);
                select = folder;
            } else if (answer == twl::kIdNo && parent) {
                dropClipboard(folder);
                select = parent;
                if (parent->RemoveSubfolder(folder))
                    delete folder;
            } else {
                return;
            }
        }
    } else {
        return;
    }
    FillTree();
    // The item is looked up after the refill, by folder address. If the tree does not show that
    // folder, the lookup gives null and no item is current.
    tree_->setCurrentItem(ItemOfFolder(tree_, select));
    RefreshCaption();
    ContactsChanged();
}

}  // namespace pbk
