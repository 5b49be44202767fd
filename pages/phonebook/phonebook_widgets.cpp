/*
 * Provides the pieces the phonebook's dialogs share: buttons with a findable name, the OK and
 * Cancel row, a message box, and the folder tree. The tree is built by walking the store from its
 * top folders downwards, and each item carries the address of its folder. The lookups in both
 * directions rest on that address alone. Items do not own their folders, so after a folder is
 * deleted the tree has to be filled again before its items are used.
 */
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

QPushButton* Button(const QString& text, int id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(twl::ControlName(id));
    // Push buttons in a QDialog are auto-default, so without this Enter in a text field could
    // press one of them.
    b->setAutoDefault(false);
    return b;
}

// OK (1) and Cancel (2) at the bottom right, calling accept and reject.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    QPushButton* ok = Button(PbkText(kStrOk), 1, dialog);
    QPushButton* cancel = Button(PbkText(kStrCancel), 2, dialog);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // accept and reject are virtual, so a dialog that overrides them gets its own version called
    // from these buttons.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void Message(QWidget* owner, const QString& text, unsigned type) {
    twl::AppMessageBox(owner, text, QString(), type);
}

namespace {

void AddFolder(QTreeWidgetItem* parent, QTreeWidget* tree, FolderStore* folder) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, folder->GetName());
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
    // The subfolders are copied out first, so the recursion runs after the locked walk is over.
    std::vector<FolderStore*> subs;
    folder->ForEachSubfolderLocked([&](FolderStore* s) { subs.push_back(s); });
    for (FolderStore* s : subs)
        AddFolder(item, tree, s);
    // Expanding works only for an item that already belongs to a tree, which the constructors
    // above have seen to.
    item->setExpanded(true);
}

}  // namespace

void FillFolderTree(QTreeWidget* tree, FolderStore& root, const std::function<bool(int)>& filter) {
    tree->clear();
    tree->setHeaderHidden(true);
    std::vector<FolderStore*> tops;
    root.ForEachSubfolderLocked([&](FolderStore* s) { tops.push_back(s); });
    // The filter receives the position among all top folders, and skipped ones still count:
    // accepting 0 and 2 out of three shows the first and the third. Subfolders are not filtered.
    for (size_t i = 0; i < tops.size(); ++i) {
        if (!filter || filter(static_cast<int>(i)))
            AddFolder(nullptr, tree, tops[i]);
    }
}

FolderStore* FolderOfItem(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<FolderStore*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Walks the whole tree and compares addresses only, so the folder itself is not read and may
// already be gone. Null means that the tree does not show it.
QTreeWidgetItem* ItemOfFolder(QTreeWidget* tree, const FolderStore* folder) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (FolderOfItem(*it) == folder)
            return *it;
    }
    return nullptr;
}

}  // namespace pbk
