#pragma once
// "Save to...": where a new message is stored, a memory ("PC", or "SIM"
// while the modem's message service is ready) and a folder of the message
// store that agrees with it.

#include "app/core/folder_store.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/popup_dialog.h"
#include "pages/message/folder_item.h"

class QComboBox;
class QAbstractButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace msg {

// Appends the folder under parent (a top item when parent is null) with its
// name and record's images, the folder as item data; nothing when the
// folder is missing, or when targetsOnly is set and the folder is not
// offered as a target.
QTreeWidgetItem* InsertFolderItem(QTreeWidget* tree, QTreeWidgetItem* parent, FolderStore* folder,
                                  bool targetsOnly);
// Inserts the folder's subfolders in order, each with its own subfolders
// (those without the targets-only rule), and expands each inserted one.
void InsertFolderSubtree(QTreeWidget* tree, QTreeWidgetItem* parent, FolderStore* folder, bool targetsOnly);

class SmsSaveToDlg : public twl::CSmsDialog {
    Q_OBJECT
public:
    // smsStore's first subfolder is the "SMS Message" root; memoryOption is
    // the program's memory option ("SM" makes a handset folder pick "SIM").
    SmsSaveToDlg(FolderStore* smsStore, FolderStore* handsetOutbox, FolderStore* handsetInbox, bool smsReady,
                 const QString& memoryOption, QWidget* parent = nullptr);

    FolderStore* GetFolder() const { return chosen_; }
    // "SM" for "SIM", else the memory text as it stands.
    QString GetMemory() const;

    QComboBox* Memory() const { return memory_; }
    QTreeWidget* Tree() const { return tree_; }
    QAbstractButton* OkButton() const { return ok_; }
    // Selects the folder's item (null: no selection).
    void SelectFolder(FolderStore* folder);
    // The user picks a memory: OK only when memory and folder agree, and the
    // folder is to be picked anew.
    void ChooseMemory(int index);

    void accept() override;

private:
    void OnSelectionChanged();
    bool IsHandset(const FolderStore* f) const { return f && (f == outbox_ || f == inbox_); }
    FolderStore* SelectedFolder() const;

    FolderStore* outbox_;
    FolderStore* inbox_;
    QString memoryOption_;
    FolderStore* chosen_ = nullptr;
    QString memoryText_;
    twl::ImageList icons_;
    QComboBox* memory_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QAbstractButton* ok_ = nullptr;
};

}  // namespace msg
