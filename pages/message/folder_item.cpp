/*
 * Keeps a folder's address as an integer in the user data of a tree item's column 0; an item never
 * given one reads back null.
 */
#include "pages/message/folder_item.h"

#include <QTreeWidgetItem>
#include <QVariant>

namespace msg {

void SetFolderOfItem(QTreeWidgetItem* item, FolderStore* folder) {
    if (item)
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
}

FolderStore* FolderOfItem(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<FolderStore*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

}  // namespace msg
