/*
 * Works out what may be done with a message folder and does it: menu state, creating, renaming,
 * moving, deleting, and finding the folder that holds a record. Rights come from the attributes,
 * f0 for new subfolders and f1 for renaming and removing, while the trash folder is recognized by
 * its pointer. Creating and moving share the depth test in FitsUnder. DeleteFolder asks first,
 * then either moves the folder into the trash through MoveFolder or destroys it.
 */
#include "pages/message/sms_folder_ops.h"

#include "app/core/data_file.h"
#include "app/core/record_funcs.h"
#include "app/ui/ui_services.h"
#include "pages/message/sms_texts.h"

#include <algorithm>
#include <mutex>

namespace msg {
namespace {

constexpr int kNewFolderName = 34558;
constexpr int kMoveFolderQuestion = 34560;
constexpr int kTrashName = 34572;
constexpr uint32_t kUserFolderImage = 8;

const QString kSureToDelete = QStringLiteral("Are you sure to delete?");

// Climbs from the folder towards the root, so a folder counts as within itself; a null argument
// gives false.
bool IsWithinFolder(const FolderStore* folder, const FolderStore* ancestor) {
    for (const FolderStore* f = folder; f && ancestor; f = f->GetParent())
        if (f == ancestor)
            return true;
    return false;
}

// Levels below the store's root (the root is level 0).
int LevelOf(const FolderStore* folder) {
    int level = 0;
    for (const FolderStore* f = folder->GetParent(); f; f = f->GetParent())
        ++level;
    return level;
}

// Levels of subfolders below the folder (0 without subfolders).
int HeightOf(const FolderStore* folder) {
    int height = 0;
    // Each child counts one level plus its own height, and the tallest branch wins: an empty child
    // beside a child with one subfolder gives 2.
    folder->ForEachSubfolderLocked([&height](FolderStore* f) { height = std::max(height, HeightOf(f) + 1); });
    return height;
}

int CountRecordsDeep(const FolderStore* folder) {
    int n = folder->GetItemCount();
    folder->ForEachSubfolderLocked([&n](FolderStore* f) { n += CountRecordsDeep(f); });
    return n;
}

void Destroy(FolderStore* folder) {
    FolderStore* parent = folder->GetParent();
    // Deleted only once the parent has let go of it; a folder still listed would leave the parent
    // with a dangling pointer.
    if (parent && parent->RemoveSubfolder(folder))
        delete folder;
}

}  // namespace

bool IsUserFolder(const FolderStore* folder) {
    if (!folder)
        return false;
    std::lock_guard lock(folder->Mutex());
    return folder->GetAttr().f1 != 0;
}

FolderMenuState FolderMenuFor(const Folders& folders, const FolderStore* folder) {
    FolderMenuState menu;
    if (!folder)
        return menu;
    if (folder == folders[kTrashFolder]) {
        menu.kind = FolderMenuState::kTrashMenu;
        // Subfolders alone give nothing to clean.
        menu.clean = folder->GetItemCount() > 0;
        return menu;
    }
    FolderAttr attr;
    {
        std::lock_guard lock(folder->Mutex());
        attr = folder->GetAttr();
    }
    if (!attr.f0 && !attr.f1)
        return menu;
    menu.kind = FolderMenuState::kFolderMenu;
    menu.newFolder = attr.f0 != 0;
    menu.rename = menu.remove = attr.f1 != 0;
    return menu;
}

// The deepest level after the insertion must stay within the limit: under a parent at level 2, a
// folder of height 1 reaches 2 + 1 + 1 = 4. A null folder stands for a new, empty one, and a null
// parent never fits.
bool FitsUnder(const FolderStore* parent, const FolderStore* folder) {
    // The data file's loader takes folders down to kMaxFolderDepth levels.
    return parent && LevelOf(parent) + 1 + (folder ? HeightOf(folder) : 0) <= kMaxFolderDepth;
}

FolderStore* NewUserFolder(FolderStore* parent) {
    if (!FitsUnder(parent, nullptr))
        return nullptr;
    FolderStore* folder = NewSmsFolder();
    if (!folder)
        return nullptr;
    FolderAttr attr;
    {
        std::lock_guard lock(parent->Mutex());
        attr = parent->GetAttr();
    }
    // The other attributes are the parent's, f0 included, so subfolders are allowed where the
    // parent allows them. Setting f1 makes IsUserFolder true, which DeleteFolder requires.
    attr.f1 = 1;
    attr.image = attr.selectedImage = kUserFolderImage;
    parent->AddSubfolder(folder, TextOf(kNewFolderName), attr);
    return folder;
}

bool RenameFolder(FolderStore* folder, const QString& name) {
    if (!folder || name.isEmpty())
        return false;
    std::lock_guard lock(folder->Mutex());
    folder->SetName(name);
    return true;
}

bool MoveFolder(FolderStore* folder, FolderStore* destination) {
    if (!folder || !destination || folder == destination)
        return false;
    FolderStore* parent = folder->GetParent();
    // These refusals come before the folder is unlinked, since afterwards no parent would hold it.
    // A folder put inside its own subtree would form a ring cut off from the root.
    if (!parent || parent == destination || IsWithinFolder(destination, folder) || !FitsUnder(destination, folder))
        return false;
    if (!parent->RemoveSubfolder(folder))
        return false;
    destination->AddSubfolder(folder);
    return true;
}

bool HoldsRecord(const FolderStore* folder, const void* record) {
    if (!folder || !record)
        return false;
    if (folder->ItemType(record))
        return true;
    bool found = false;
    // The callback cannot end the walk, so after a hit the short circuit spares the remaining
    // subtrees.
    folder->ForEachSubfolderLocked([&](FolderStore* f) { found = found || HoldsRecord(f, record); });
    return found;
}

FolderStore* FindFolderOf(FolderStore& root, const void* record) {
    if (!record)
        return nullptr;
    if (root.ItemType(record))
        return &root;
    for (FolderPos pos = root.GetFirstSubfolderPos(); pos;) {
        if (FolderStore* child = root.GetNextSubfolder(pos))
            if (FolderStore* found = FindFolderOf(*child, record))
                return found;
    }
    return nullptr;
}

FolderDeleteResult DeleteFolder(const Folders& folders, FolderStore* folder, const FolderDeleteHooks& hooks) {
    FolderStore* trash = folders[kTrashFolder];
    if (!folder || !trash)
        return FolderDeleteResult::kNothing;
    const unsigned yesNo = twl::kMbYesNo | twl::kMbIconQuestion;
    if (folder == trash) {
        if (hooks.ask(kSureToDelete, yesNo) != twl::kIdYes)
            return FolderDeleteResult::kNothing;
        // The hook runs while the contents still exist, so the caller can let go of its pointers
        // to them. Moving a folder to the trash calls no hook, as the folder lives on.
        if (hooks.beforeDestroy)
            hooks.beforeDestroy(trash);
        trash->Clear(true);
        return FolderDeleteResult::kCleaned;
    }
    if (!IsUserFolder(folder))
        return FolderDeleteResult::kNothing;
    // A folder already inside the trash cannot be moved there again, so one question decides
    // between destroying it and doing nothing.
    const bool forGood = IsWithinFolder(folder, trash);
    if (forGood) {
        if (hooks.ask(kSureToDelete, yesNo) != twl::kIdYes)
            return FolderDeleteResult::kNothing;
    } else {
        const QString question = TextOf(kMoveFolderQuestion) + QLatin1Char('"') + TextOf(kTrashName) +
                                 QLatin1Char('"') + QStringLiteral(" ?");
        const int answer = hooks.ask(question, twl::kMbYesNoCancel | twl::kMbIconQuestion);
        // The move can be refused, for instance when the folder's own subfolders would reach too
        // deep below the trash; the folder then stays where it was.
        if (answer == twl::kIdYes)
            return MoveFolder(folder, trash) ? FolderDeleteResult::kMovedToTrash : FolderDeleteResult::kNothing;
        if (answer != twl::kIdNo)
            return FolderDeleteResult::kNothing;
        // No means "not into the Trash Can": the folder and its messages
        // would be gone for good, so that is asked on its own.
        if (hooks.ask(kSureToDelete, yesNo) != twl::kIdYes)
            return FolderDeleteResult::kNothing;
    }
    if (hooks.beforeDestroy)
        hooks.beforeDestroy(folder);
    Destroy(folder);
    return FolderDeleteResult::kDestroyed;
}

}  // namespace msg
