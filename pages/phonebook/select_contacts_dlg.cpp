/*
 * Builds a message's recipient list from the phonebook and hands it back as one string of numbers.
 * Choosing a folder in the tree fills the contact list; rows reach the recipient list from there
 * or straight from the find dialog. Nothing is written to the result until OK, which joins the
 * recipients' numbers just before the dialog closes.
 */
#include "pages/phonebook/select_contacts_dlg.h"
#include "pages/phonebook/pbk_texts.h"

#include "pages/phonebook/phonebook_widgets.h"

#include "app/core/folder_store.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_services.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace pbk {

SelectContactsDlg::SelectContactsDlg(FolderStore& store, QWidget* parent) : twl::CPbDialog(parent), store_(store) {
    setWindowTitle(PbkText(kStrSelectTitle));
    auto* lay = new QGridLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(twl::ControlName(1578));
    contacts_ = new ContactResultList(this);
    contacts_->setObjectName(twl::ControlName(1594));
    contacts_->onAddRecipients = [this] { AddSelected(); };
    recipients_ = new ContactResultList(this, ContactResultList::Mode::Recipient);
    recipients_->setObjectName(twl::ControlName(1595));
    auto button = [this](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(twl::ControlName(id));
        // Qt makes push buttons in a dialog auto-default, so without this Enter could click
        // whichever one has focus or comes first.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* search = button(PbkText(kStrSearch), 1050);
    QPushButton* add = button(PbkText(kStrAdd), 1055);
    QPushButton* del = button(PbkText(kStrDelete), 1054);
    QPushButton* ok = button(PbkText(kStrOk), 1);
    QPushButton* cancel = button(PbkText(kStrCancel), 2);
    lay->addWidget(tree_, 0, 0, 3, 1);
    lay->addWidget(contacts_, 0, 1, 3, 1);
    lay->addWidget(search, 0, 2);
    lay->addWidget(add, 1, 2);
    lay->addWidget(new QLabel(PbkText(kStrRecipients), this), 3, 0);
    lay->addWidget(recipients_, 4, 0, 1, 2);
    lay->addWidget(del, 4, 2, Qt::AlignTop);
    lay->addWidget(ok, 5, 1, Qt::AlignRight);
    lay->addWidget(cancel, 5, 2);
    QObject::connect(search, &QPushButton::clicked, this, [this] { Search(); });
    QObject::connect(add, &QPushButton::clicked, this, [this] { AddSelected(); });
    QObject::connect(del, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    QObject::connect(ok, &QPushButton::clicked, this, &SelectContactsDlg::accept);
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(contacts_, &QTreeWidget::itemDoubleClicked, this, [this] { AddSelected(); });
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // An item without a folder leaves the rows already listed in place.
        if (FolderStore* f = FolderOfItem(item))
            contacts_->Fill(FolderRows(*f));
    });
    FillFolderTree(tree_, store_);
    // Must come after the connect above: making the first folder current fires currentItemChanged,
    // which fills the contact list for the opening view.
    if (tree_->topLevelItemCount() > 0)
        tree_->setCurrentItem(tree_->topLevelItem(0));
    resize(480, 420);
}

// Shared by the Add button, a double click and the contact list's own onAddRecipients callback.
void SelectContactsDlg::AddSelected() {
    for (const ContactRow& r : contacts_->Rows(true))
        recipients_->AddRow(r);
}

void SelectContactsDlg::DeleteSelected() { recipients_->DeleteSelected(); }

void SelectContactsDlg::Search() {
    PhonebookFindDlg find(store_, false, this);
    // Found rows bypass the contact list and go straight to the recipients; a cancelled search
    // adds nothing.
    if (twl::DoModalCounted(find) == QDialog::Accepted) {
        for (const ContactRow& r : find.Chosen())
            recipients_->AddRow(r);
    }
}

void SelectContactsDlg::accept() {
    // Stored before QDialog::accept() ends the modal loop, since the caller reads ResultText()
    // afterwards. Recipients 111 and 222 give "111;222", which the contact picker splits again at
    // the semicolon. Cancel skips this, leaving result_ empty.
    result_ = JoinRecipientNumbers(recipients_->Rows(false));
    QDialog::accept();
}

}  // namespace pbk
