/*
 * Shows the message folders as a tree, with the broadcast store as the last top item, and turns
 * menu and key commands into folder operations. Fill has to run first, since it sets the folder
 * table and broadcast store the commands read. Every item carries a pointer to its folder, and
 * ItemOf finds the way back from folder to item. Commands meet in RunCommand and work on the
 * current item, so a caller selects before it runs one. Finished label edits come back through
 * itemChanged, and the owner hears of renames and deletions through the renamed and beforeDestroy
 * callbacks.
 */
#include "pages/message/sms_tree.h"

#include "app/core/data_file.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_menu.h"
#include "app/ui/skin_text.h"
#include "app/ui/ui_services.h"
#include "pages/message/folder_item.h"
#include "pages/message/sms_texts.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <mutex>

namespace msg {
namespace {

// Label editing goes through the folder label edit.
class LabelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new twl::FolderLabelEdit(parent);
        // Losing the focus makes the base delegate commit the text and close the editor; the new
        // label then reaches OnItemChanged.
        connect(edit, &twl::FolderLabelEdit::Commit, edit, [edit] { edit->clearFocus(); });
        return edit;
    }
};

}  // namespace

SmsFolderTree::SmsFolderTree(QWidget* parent) : twl::SkinTreeCtrl(parent) {
    setObjectName(twl::ControlName(1557));
    setHeaderHidden(true);
    // Clicks and keys must not open a label editor by themselves: editing starts in StartRename,
    // which checks the folder first.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new LabelDelegate(this));
    setIconSize(QSize(18, 18));
    setIndentation(14);
    twl::CreateSmallIconList(images_);
    // This signal also fires when code changes an item, not just after a user's edit, hence the
    // signal blockers around such changes.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
}

void SmsFolderTree::Fill(FolderStore& smsStore, FolderStore& cbStore) {
    // Each icon and flag set below would otherwise run OnItemChanged and be taken for a rename.
    QSignalBlocker block(this);
    clear();
    folders_ = FindFolders(smsStore);
    cbStore_ = &cbStore;
    InsertStore(invisibleRootItem(), smsStore);
    AddItem(invisibleRootItem(), &cbStore);
    expandAll();
}

QTreeWidgetItem* SmsFolderTree::AddItem(QTreeWidgetItem* parent, FolderStore* folder) {
    QString name;
    FolderAttr attr;
    {
        // The lock covers just the copying of name and attributes; the item is built from the
        // copies after it is released.
        std::lock_guard lock(folder->Mutex());
        name = folder->GetName();
        attr = folder->GetAttr();
    }
    auto* item = new QTreeWidgetItem(parent, {name});
    SetFolderOfItem(item, folder);
    QIcon icon;
    const QImage normal = images_.Image(static_cast<int>(attr.image));
    const QImage selected = images_.Image(static_cast<int>(attr.selectedImage));
    if (!normal.isNull())
        icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    if (!selected.isNull())
        icon.addPixmap(QPixmap::fromImage(selected), QIcon::Selected);
    item->setIcon(0, icon);
    // Qt refuses to open an editor on an item without this flag, so it decides along with
    // IsUserFolder whether a rename can start.
    if (attr.f1)
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void SmsFolderTree::InsertStore(QTreeWidgetItem* parent, FolderStore& root) {
    // GetNextSubfolder moves the position on, which is why the loop has no step of its own and may
    // skip a null child.
    for (FolderPos pos = root.GetFirstSubfolderPos(); pos;) {
        FolderStore* child = root.GetNextSubfolder(pos);
        if (!child)
            continue;
        QTreeWidgetItem* item = AddItem(parent, child);
        InsertStore(item, *child);
    }
    if (parent != invisibleRootItem())
        parent->setExpanded(true);
}

QTreeWidgetItem* SmsFolderTree::ItemOf(const FolderStore* folder) const {
    if (!folder)
        return nullptr;
    // Top items first, then depth first below each.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> search = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
        // Folders are matched by address, so equal names don't matter, and the pointer searched
        // for is never dereferenced.
        if (FolderOfItem(item) == folder)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* found = search(item->child(i)))
                return found;
        return nullptr;
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = search(topLevelItem(i)))
            return found;
    return nullptr;
}

// A folder without an item gives false and leaves the current item as it was.
bool SmsFolderTree::SelectFolder(const FolderStore* folder) {
    QTreeWidgetItem* item = ItemOf(folder);
    if (!item)
        return false;
    setCurrentItem(item);
    return true;
}

FolderStore* SmsFolderTree::CurrentFolder() const {
    return FolderOfItem(currentItem());
}

FolderMenuState SmsFolderTree::MenuState() const {
    FolderStore* folder = CurrentFolder();
    if (folder == cbStore_)
        return {};
    return FolderMenuFor(folders_, folder);
}

void SmsFolderTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());  // viewport coordinates
    if (!item)
        return;
    // MenuState reads the current item, so the clicked one has to become current before it is
    // asked.
    setCurrentItem(item);
    const FolderMenuState state = MenuState();
    if (state.kind == FolderMenuState::kNone)
        return;
    QMenu menu(this);
    // The menu's event loop lets reports in, and a new message makes the
    // inbox the current folder: each command acts on the folder the menu
    // was opened for.
    FolderStore* chosen = FolderOfItem(item);
    const auto command = [this, chosen](int id) {
        return [this, chosen, id] {
            // The item is looked up again because it may have been rebuilt or removed while the
            // menu was open; if the folder has no item any more, the command does nothing.
            if (QTreeWidgetItem* again = ItemOf(chosen)) {
                setCurrentItem(again);
                RunCommand(id);
            }
        };
    };
    if (state.kind == FolderMenuState::kTrashMenu) {
        // Cleaning shares the delete command: DeleteFolder reports kCleaned for it, and
        // DeleteCurrent then empties the item but keeps it.
        menu.addAction(QStringLiteral("Clean Trash Can"), this, command(kCmdDeleteFolder))->setEnabled(state.clean);
    } else {
        menu.addAction(CommandTip(kCmdNewFolder), this, command(kCmdNewFolder))->setEnabled(state.newFolder);
        menu.addAction(CommandTip(kCmdRenameFolder), this, command(kCmdRenameFolder))->setEnabled(state.rename);
        menu.addAction(CommandTip(kCmdDeleteFolder), this, command(kCmdDeleteFolder))->setEnabled(state.remove);
    }
    twl::ConvertToSkinMenu(&menu);
    menu.exec(event->globalPos());
}

void SmsFolderTree::keyPressEvent(QKeyEvent* event) {
    // During a label edit the key goes on to the base class, so it can't delete the folder being
    // renamed.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        RunCommand(kCmdDeleteFolder);
        return;
    }
    twl::SkinTreeCtrl::keyPressEvent(event);
}

void SmsFolderTree::RunCommand(int id) {
    switch (id) {
    case kCmdNewFolder:
        // The state is worked out anew here, since it may have changed after a menu was opened.
        // Deletion makes its own checks in DeleteCurrent.
        if (MenuState().newFolder)
            NewFolder();
        break;
    case kCmdRenameFolder:
        if (MenuState().rename)
            StartRename(currentItem());
        break;
    case kCmdDeleteFolder:
        DeleteCurrent();
        break;
    default:
        break;
    }
}

void SmsFolderTree::NewFolder() {
    QTreeWidgetItem* parentItem = currentItem();
    FolderStore* parent = FolderOfItem(parentItem);
    // The null second argument stands for a folder that doesn't exist yet, so the depth is tested
    // before anything is created.
    if (parent && !FitsUnder(parent, nullptr)) {
        twl::AppMessageBox(this, QStringLiteral("No folder can be made here: folders nest at most %1 levels deep.")
                                     .arg(kMaxFolderDepth),
                           QString(), twl::kMbOk);
        return;
    }
    FolderStore* folder = NewUserFolder(parent);
    if (!folder)
        return;
    QTreeWidgetItem* item = nullptr;
    {
        // The blocker ends with this scope: inserting the item must not look like a rename, but
        // the selection change after it has to be signalled.
        QSignalBlocker block(this);
        item = AddItem(parentItem, folder);
        parentItem->setExpanded(true);
    }
    setCurrentItem(item);
    StartRename(item);
}

void SmsFolderTree::StartRename(QTreeWidgetItem* item) {
    if (!item || !IsUserFolder(FolderOfItem(item)))
        return;
    setFocus();
    editItem(item);
}

void SmsFolderTree::OnItemChanged(QTreeWidgetItem* item) {
    FolderStore* folder = FolderOfItem(item);
    if (!folder || !IsUserFolder(folder))
        return;
    // The user's text is already in the item at this point. On refusal the stored name is put
    // back, with signals blocked so that this doesn't call the method again.
    if (!RenameFolder(folder, item->text(0))) {
        // An empty label keeps the old name.
        QSignalBlocker block(this);
        std::lock_guard lock(folder->Mutex());
        item->setText(0, folder->GetName());
        return;
    }
    if (renamed)
        renamed(folder);
}

void SmsFolderTree::DeleteCurrent() {
    QTreeWidgetItem* item = currentItem();
    FolderStore* folder = FolderOfItem(item);
    if (!folder || folder == cbStore_)
        return;
    FolderDeleteHooks hooks;
    hooks.ask = [this](const QString& text, unsigned type) {
        return twl::AppMessageBox(this, text, QString(), type);
    };
    hooks.beforeDestroy = [this](FolderStore* f) {
        if (beforeDestroy)
            beforeDestroy(f);
    };
    // The result decides what becomes of the item; the store itself has already been changed when
    // the switch is entered.
    switch (DeleteFolder(folders_, folder, hooks)) {
    case FolderDeleteResult::kMovedToTrash: {
        QTreeWidgetItem* trashItem = ItemOf(folders_[kTrashFolder]);
        // Deleting an item deletes its child items too, so the moved folder gets a new item under
        // the trash and InsertStore rebuilds its subfolders from the store.
        delete item;
        if (trashItem) {
            QTreeWidgetItem* moved = AddItem(trashItem, folder);
            InsertStore(moved, *folder);
            trashItem->setExpanded(true);
            setCurrentItem(moved);
        }
        break;
    }
    case FolderDeleteResult::kDestroyed:
        delete item;
        break;
    case FolderDeleteResult::kCleaned:
        // takeChildren detaches the child items without freeing them, so they are deleted here.
        qDeleteAll(item->takeChildren());
        break;
    case FolderDeleteResult::kNothing:
        break;
    }
}

}  // namespace msg
