#pragma once
// SelectContactsDlg: picks message recipients from the phonebook. The
// message editor runs it modally and reads ResultText() after OK: the
// numbers of the chosen rows, separated by ";".

#include "pages/phonebook/contact_ops.h"

#include "app/ui/popup_dialog.h"

#include <QString>

class FolderStore;
class QTreeWidget;

namespace pbk {

class ContactResultList;

class SelectContactsDlg : public twl::CPbDialog {
public:
    // store: the document's phonebook store.
    SelectContactsDlg(FolderStore& store, QWidget* parent = nullptr);

    QString ResultText() const { return result_; }

    // For tests and the find dialog: the lists' rows.
    ContactResultList* ContactList() const { return contacts_; }
    ContactResultList* RecipientList() const { return recipients_; }
    QTreeWidget* StorageTree() const { return tree_; }
    void AddSelected();
    void DeleteSelected();
    void Search();
    void accept() override;

private:
    FolderStore& store_;
    QTreeWidget* tree_ = nullptr;
    ContactResultList* contacts_ = nullptr;
    ContactResultList* recipients_ = nullptr;
    QString result_;
};

}  // namespace pbk
