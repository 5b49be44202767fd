#pragma once
// The folder a tree item of the message pages stands for, kept as the item's
// data in one way for the folder tree and the "Save to..." tree.

#include "app/core/folder_store.h"

class QTreeWidgetItem;

namespace msg {

// Makes the item stand for the folder.
void SetFolderOfItem(QTreeWidgetItem* item, FolderStore* folder);
// The folder the item stands for; null for no item or an item without one.
FolderStore* FolderOfItem(const QTreeWidgetItem* item);

}  // namespace msg
