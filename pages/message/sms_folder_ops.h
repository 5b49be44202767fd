#pragma once
// What the message folder tree does to the folders, without the tree: the
// context menu each folder offers, new user folders, renaming, moving a
// folder, and deleting one (into the "Trash Can", for good, or cleaning the
// "Trash Can"), each destruction asked for first.

#include "pages/message/sms_folders.h"

#include <QString>

#include <functional>

namespace msg {

// The folder menu of one folder: none, "Folder" (New Folder, Rename,
// Delete) or "TrashFolder" (Clean Trash Can), with the items' states.
struct FolderMenuState {
    enum Kind { kNone, kFolderMenu, kTrashMenu };
    Kind kind = kNone;
    bool newFolder = false;
    bool rename = false;
    bool remove = false;
    bool clean = false;
    bool operator==(const FolderMenuState&) const = default;
};
FolderMenuState FolderMenuFor(const Folders& folders, const FolderStore* folder);

// A user folder is one the user made (Rename and Delete are offered).
bool IsUserFolder(const FolderStore* folder);

// True when the folder (with its subfolders; null for a new empty one)
// may go under the parent without nesting deeper than the data file keeps.
bool FitsUnder(const FolderStore* parent, const FolderStore* folder);
// Makes "New Folder" under the parent: the parent's record with the
// user-folder flag and images 8. Null without a parent, or when the new
// folder would nest deeper than the data file keeps.
FolderStore* NewUserFolder(FolderStore* parent);
// A non-empty name becomes the folder's name; an empty one keeps the old
// name (false).
bool RenameFolder(FolderStore* folder, const QString& name);
// Moves the folder with its contents under the destination. Refused (false)
// when the destination is the folder, its parent already, or lies inside it,
// or when the move would nest deeper than the data file keeps.
bool MoveFolder(FolderStore* folder, FolderStore* destination);
// True when the record is in the folder or one of its subfolders.
bool HoldsRecord(const FolderStore* folder, const void* record);

// The folder at or below the root that holds the record, or null.
FolderStore* FindFolderOf(FolderStore& root, const void* record);

// The message box of the tree: text and type in, answer out.
using AskFn = std::function<int(const QString& text, unsigned type)>;

enum class FolderDeleteResult { kNothing, kMovedToTrash, kDestroyed, kCleaned };

struct FolderDeleteHooks {
    AskFn ask;
    // Called before the folder's records (and subfolders) are destroyed:
    // for a user folder the folder itself, for Clean Trash Can the "Trash
    // Can" (whose records go, not the folder). Rows and clipboard entries of
    // them go here.
    std::function<void(FolderStore* folder)> beforeDestroy;
};

// Deletes a user folder or cleans the "Trash Can". A user folder inside the
// "Trash Can" is destroyed after "Are you sure to delete?". Elsewhere the
// user is asked to move it into the "Trash Can" (Yes/No/Cancel); No destroys
// it for good only after "Are you sure to delete?" is answered Yes as well.
// Built-in folders other than the "Trash Can" are left alone.
FolderDeleteResult DeleteFolder(const Folders& folders, FolderStore* folder, const FolderDeleteHooks& hooks);

}  // namespace msg
