#pragma once
// The message folder tree (control 1557): the folders of the message store
// as the first top item's tree and the cell broadcast folder as the second,
// each item showing its folder's images; the folder context menu with New
// Folder, Rename and Delete (Clean Trash Can on the "Trash Can"), renaming
// by editing the label, and deleting a user folder into the "Trash Can".

#include "pages/message/sms_folder_ops.h"

#include "app/label_edit_guard.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin_controls.h"

#include <functional>

class QTreeWidgetItem;

namespace msg {

// The tree's commands (its context menu and the Delete key).
enum TreeCommand : int {
    kCmdNewFolder = 32777,
    kCmdRenameFolder = 32778,
    kCmdDeleteFolder = 32779,
};

class SmsFolderTree : public twl::SkinTreeCtrl {
    Q_OBJECT
public:
    explicit SmsFolderTree(QWidget* parent = nullptr);

    // Shows the message store's folders and the cell broadcast folder; the
    // built-in folders are found in the message store by position.
    void Fill(FolderStore& smsStore, FolderStore& cbStore);
    // Inserts every subfolder of the root, with their subfolders, under the
    // parent item and expands it.
    void InsertStore(QTreeWidgetItem* parent, FolderStore& root);

    QTreeWidgetItem* ItemOf(const FolderStore* folder) const;
    // Selects the folder's item (which shows it); false when it is not here.
    bool SelectFolder(const FolderStore* folder);
    FolderStore* CurrentFolder() const;
    const Folders& BuiltIn() const { return folders_; }
    FolderStore* BroadcastFolder() const { return cbStore_; }
    const twl::ImageList& Images() const { return images_; }

    // A folder's label is being edited.
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    // The menu the current folder offers.
    FolderMenuState MenuState() const;
    // The three commands on the current folder.
    void RunCommand(int id);

    // Rows and clipboard entries of the records about to go (the folder and
    // what lies below it; for Clean Trash Can the "Trash Can"'s contents).
    std::function<void(FolderStore* folder)> beforeDestroy;
    // A folder got a new name.
    std::function<void(FolderStore* folder)> renamed;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, FolderStore* folder);
    void NewFolder();
    void StartRename(QTreeWidgetItem* item);
    void DeleteCurrent();
    void OnItemChanged(QTreeWidgetItem* item);

    Folders folders_;
    FolderStore* cbStore_ = nullptr;
    twl::ImageList images_;
    // A folder name being typed is kept at the exit.
    LabelEditExitGuard exitGuard_{*this};
};

}  // namespace msg
