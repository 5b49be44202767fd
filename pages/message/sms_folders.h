#pragma once
// The message folders: the built-in tree under the document's message store,
// its names and records, the cell broadcast folder's record, and the rules
// the list applies when messages move between folders.

#include "app/core/folder_store.h"

#include <QString>

namespace msg {

// Positions of the built-in folders in their build order; the display name
// of folder k is string 34562 + k.
enum BuiltIn : int {
    kSmsRoot = 0,
    kHandsetGroup = 1,
    kHandsetInbox = 2,
    kHandsetOutbox = 3,
    kPcGroup = 4,
    kPcInbox = 5,
    kPcOutbox = 6,
    kSentFolder = 7,
    kDraftFolder = 8,
    kPersonalFolder = 9,
    kTrashFolder = 10,
    kBuiltInCount = 11,
};

constexpr int kFolderNameBase = 34562;
constexpr int kBroadcastFolderName = 34573;
// The most messages the PC folders hold together.
constexpr int kPcFolderLimit = 3000;

// The attribute record of built-in folder k (0..10).
FolderAttr BuiltInAttr(int k);
FolderAttr BroadcastAttr();

// The display name of built-in folder k from the string table.
QString BuiltInName(int k);

// Builds the eleven built-in folders when the store has no subfolder,
// otherwise brings their names and records up to date; then names the cell
// broadcast store and sets its record.
void BuildMessageFolders(FolderStore& smsStore, FolderStore& cbStore);
// Walks the existing built-in folders (stopping where one is missing) and
// sets their names again; folders 2, 3, 5, 6 and 8 get the mask 0x6F and
// folder 2 the save-target flag. User folders are not visited.
void RefreshMessageFolders(FolderStore& smsStore);

// The built-in folders found by position; any entry may be null.
struct Folders {
    FolderStore* at[kBuiltInCount] = {};
    FolderStore* operator[](int k) const { return k >= 0 && k < kBuiltInCount ? at[k] : nullptr; }
    // The built-in position of a folder, or -1.
    int IndexOf(const FolderStore* folder) const;
    bool IsHandset(const FolderStore* f) const { return f && (f == at[kHandsetInbox] || f == at[kHandsetOutbox]); }
    // The folder is the given built-in one or lies below it.
    bool IsWithin(const FolderStore* folder, int k) const;
    // Messages held by every folder below "PC Folder".
    int PcMessageCount() const;
};
Folders FindFolders(const FolderStore& smsStore);

// How a move or copy between two folders is carried out: 0 handset to
// handset, 1 handset to PC, 2 PC to handset, 3 PC to PC.
int TransferKind(const Folders& folders, const FolderStore* from, const FolderStore* to);

// The origin code a message moved into the "Trash Can" from the folder
// keeps (0 handset inbox .. 6 personal folder, 7 anything else), and the
// folder a code restores to (null for 0, 1 and 7: the handset codes go back
// through the modem, 7 has no origin).
int OriginCode(const Folders& folders, const FolderStore* from);
FolderStore* RestoreTarget(const Folders& folders, int code);

// The folder's direction (0 in, 1 out, 2 mixed) under its mutex.
int FolderDirection(const FolderStore* folder);

}  // namespace msg
