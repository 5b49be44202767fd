/*
 * Builds the dialog that picks a folder and a memory for a message, and keeps the two in step. The
 * constructor fills the tree from the folder store, each item carrying its folder, then connects
 * the signals. From then on a folder pick goes through OnSelectionChanged, which sets OK and may
 * move the memory; a memory pick goes through ChooseMemory, which clears the folder. accept()
 * freezes both choices for GetFolder() and GetMemory(). Names, attributes and child pointers are
 * read under the folder's own mutex, held only for the read.
 */
#include "pages/message/save_to_dialog.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/ui_services.h"
#include "pages/message/folder_item.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeWidget>

namespace msg {
namespace {

// The icon list is shared by every tree of the message side.
const twl::ImageList& Icons() {
    static twl::ImageList list;
    // Filled on the first call, and tried again on later ones for as long as IsCreated() stays
    // false.
    if (!list.IsCreated())
        twl::CreateSmallIconList(list);
    return list;
}

}  // namespace

QTreeWidgetItem* InsertFolderItem(QTreeWidget* tree, QTreeWidgetItem* parent, FolderStore* folder,
                                  bool targetsOnly) {
    if (!tree || !folder)
        return nullptr;
    QString name;
    FolderAttr attr;
    {
        // Copied out under the lock, so the widget work below runs without holding it.
        std::lock_guard lock(folder->Mutex());
        name = folder->GetName();
        attr = folder->GetAttr();
    }
    if (targetsOnly && !attr.shown)
        return nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, name);
    const QImage icon = Icons().Image(static_cast<int>(attr.image));
    if (!icon.isNull())
        item->setIcon(0, QIcon(QPixmap::fromImage(icon)));
    SetFolderOfItem(item, folder);
    return item;
}

void InsertFolderSubtree(QTreeWidget* tree, QTreeWidgetItem* parent, FolderStore* folder, bool targetsOnly) {
    if (!folder)
        return;
    // The lock is dropped between rounds, since the recursion takes other folders' locks. The
    // count is therefore read afresh for each n, and a folder that shrinks meanwhile ends the loop
    // instead of being indexed past its end.
    for (int n = 0;; ++n) {
        FolderStore* child = nullptr;
        {
            std::lock_guard lock(folder->Mutex());
            if (n >= folder->GetSubfolderCount())
                break;
            child = folder->GetSubfolderAt(n);
        }
        if (QTreeWidgetItem* item = InsertFolderItem(tree, parent, child, targetsOnly)) {
            // With targetsOnly set, the filter covers the first level only. A child with shown 0
            // is left out with its whole subtree, while below an accepted child even folders with
            // shown 0 appear; picking one of those leaves OK disabled.
            InsertFolderSubtree(tree, item, child, false);
            item->setExpanded(true);
        }
    }
}

namespace {

bool OfferedAsTarget(FolderStore* f) {
    std::lock_guard lock(f->Mutex());
    return f->GetAttr().shown != 0;
}

}  // namespace

SmsSaveToDlg::SmsSaveToDlg(FolderStore* smsStore, FolderStore* handsetOutbox, FolderStore* handsetInbox,
                           bool smsReady, const QString& memoryOption, QWidget* parent)
    : CSmsDialog(parent), outbox_(handsetOutbox), inbox_(handsetInbox), memoryOption_(memoryOption) {
    setObjectName(QStringLiteral("dlg_161"));
    setWindowTitle(QStringLiteral("Save to..."));
    auto* grid = new QGridLayout(this);
    auto* memLabel = new QLabel(QStringLiteral("Select memory "), this);
    memLabel->setObjectName(QStringLiteral("ctl_1559"));
    memory_ = new QComboBox(this);
    memory_->setObjectName(QStringLiteral("ctl_1036"));
    memory_->addItem(QStringLiteral("PC"));
    auto* folderLabel = new QLabel(QStringLiteral("Select folder"), this);
    folderLabel->setObjectName(QStringLiteral("ctl_1567"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("ctl_1557"));
    tree_->setHeaderHidden(true);
    grid->addWidget(memLabel, 0, 0);
    grid->addWidget(memory_, 0, 1);
    grid->addWidget(folderLabel, 1, 0, 1, 2);
    grid->addWidget(tree_, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new twl::SkinButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("ctl_1"));
    auto* cancel = new twl::SkinButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ctl_2"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    resize(300, 340);

    // The root, then the handset branch while SMS is ready, then the PC branch.
    FolderStore* root = nullptr;
    // A null or empty store leaves root null; InsertFolderItem then returns null and the tree
    // stays empty.
    if (smsStore) {
        std::lock_guard lock(smsStore->Mutex());
        root = smsStore->GetSubfolderCount() > 0 ? smsStore->GetSubfolderAt(0) : nullptr;
    }
    if (QTreeWidgetItem* top = InsertFolderItem(tree_, nullptr, root, false)) {
        // n is the group's position under the root: 0 for the handset branch, 1 for the PC branch.
        // The group itself is inserted unfiltered, so it heads its branch even when it is no
        // target; a missing group adds nothing.
        auto addBranch = [&](int n) {
            FolderStore* group = nullptr;
            {
                std::lock_guard lock(root->Mutex());
                group = n < root->GetSubfolderCount() ? root->GetSubfolderAt(n) : nullptr;
            }
            QTreeWidgetItem* item = InsertFolderItem(tree_, top, group, false);
            if (!item)
                return;
            InsertFolderSubtree(tree_, item, group, true);
            item->setExpanded(true);
        };
        if (smsReady) {
            addBranch(0);
            memory_->addItem(QStringLiteral("SIM"));
        }
        addBranch(1);
        top->setExpanded(true);
    }
    memory_->setCurrentIndex(0);
    ok_->setEnabled(false);

    // Connected before the preselection below, so that SelectFolder() runs OnSelectionChanged and
    // enables OK.
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &SmsSaveToDlg::OnSelectionChanged);
    // Only the user's choice counts, not a change the dialog makes itself.
    connect(memory_, &QComboBox::activated, this, &SmsSaveToDlg::ChooseMemory);
    connect(ok_, &QAbstractButton::clicked, this, &SmsSaveToDlg::accept);
    connect(cancel, &QAbstractButton::clicked, this, &SmsSaveToDlg::reject);

    // With one folder to choose from, it is chosen already.
    FolderStore* only = nullptr;
    int targets = 0;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        FolderStore* f = FolderOfItem(*it);
        if (f && OfferedAsTarget(f)) {
            only = f;
            ++targets;
        }
    }
    if (targets == 1)
        SelectFolder(only);
}

FolderStore* SmsSaveToDlg::SelectedFolder() const {
    const QList<QTreeWidgetItem*> items = tree_->selectedItems();
    return items.isEmpty() ? nullptr : FolderOfItem(items.first());
}

void SmsSaveToDlg::SelectFolder(FolderStore* folder) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if (FolderOfItem(*it) == folder) {
            tree_->setCurrentItem(*it);
            return;
        }
    }
    tree_->clearSelection();
}

void SmsSaveToDlg::OnSelectionChanged() {
    ok_->setEnabled(false);
    FolderStore* f = SelectedFolder();
    if (!f || !OfferedAsTarget(f))
        return;
    ok_->setEnabled(true);
    if (!IsHandset(f)) {
        // setCurrentIndex does not emit activated, so ChooseMemory does not run and clear the
        // folder just picked.
        memory_->setCurrentIndex(0);
    } else if (memory_->currentIndex() == 0 && memoryOption_ == QLatin1String("SM")) {
        // "SIM" is not in the list when smsReady was false, and findText then gives -1.
        const int sim = memory_->findText(QStringLiteral("SIM"));
        if (sim >= 0)
            memory_->setCurrentIndex(sim);
    }
}

// Clearing the selection runs OnSelectionChanged, so OK stays disabled until a folder is picked
// again. That pick has the last word: after "SIM", a PC folder sets the memory back to "PC".
void SmsSaveToDlg::ChooseMemory(int index) {
    memory_->setCurrentIndex(index);
    FolderStore* f = SelectedFolder();
    ok_->setEnabled(false);
    if (f && OfferedAsTarget(f)) {
        const bool pc = memory_->currentText() == QLatin1String("PC");
        ok_->setEnabled(IsHandset(f) ? !pc : pc);
    }
    // The folder is picked anew for the new memory.
    tree_->clearSelection();
}

QString SmsSaveToDlg::GetMemory() const {
    // Before accept() this follows the combo box; afterwards it is the text saved there.
    const QString text = memoryText_.isEmpty() ? memory_->currentText() : memoryText_;
    return text.compare(QLatin1String("SIM"), Qt::CaseInsensitive) == 0 ? QStringLiteral("SM") : text;
}

void SmsSaveToDlg::accept() {
    // Set only here, so GetFolder() stays null when the dialog is cancelled. Both choices are
    // stored before the base accept() ends the dialog.
    chosen_ = SelectedFolder();
    if (!chosen_) {
        twl::AppMessageBox(this, QStringLiteral("Please choose one folder to save!"), QString(), twl::kMbOk);
        return;
    }
    memoryText_ = memory_->currentText();
    CSmsDialog::accept();
}

}  // namespace msg
