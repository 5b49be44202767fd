#pragma once
// The contact list's rules that need no widget: where a transfer goes,
// preparing contacts for the handset (SIM locations and name fitting),
// copies and moves between PC folders, find, and the recipients text of the
// Select contacts dialog.

#include "pages/phonebook/pbk_rules.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class FolderStore;
struct FolderAttr;
class PhoneBookItem;

// Class of a transfer from folder a to folder b, by the handset folder h:
// 0 h to h, 1 h to another folder, 2 another folder to h, 3 between others.
int ClassifyTransfer(const FolderStore* a, const FolderStore* b, const FolderStore* h);

// The answer to the question about a shortened name.
enum class ShortenAnswer { Yes, YesToAll, No, NoToAll, Closed };

struct PreparedContacts {
    std::vector<PhoneBookItem*> items;      // new copies, ready for the SIM (the caller owns them)
    std::vector<PhoneBookItem*> originals;  // move: the contact of each copy, unchanged
    int notPlaced = 0;                      // contacts left over when the SIM ran out of locations
};

// Prepares contacts for the SIM: each gets the first free "SM" location and
// its name fitted to maxNameLength; a name that had to be cut is asked about
// with ask(full name, cut name) unless an earlier "to All" answer holds.
// No skips the contact and returns its location. The contacts themselves
// never change: each prepared contact is a new copy, and with move the
// contact it stands for is listed beside it. Null entries are skipped.
PreparedContacts PrepareForHandset(const std::vector<PhoneBookItem*>& contacts, bool move, PbkSyncState& sync,
                                   int maxNameLength, bool modemTakes0x81,
                                   const std::function<ShortenAnswer(const QString&, const QString&)>& ask);

// The shortening question for a name.
QString ShortenQuestion(const QString& full, const QString& cut);

// Copies of the contacts with storage "PC" appended to the folder; the copies.
std::vector<PhoneBookItem*> CopyToPcFolder(const std::vector<PhoneBookItem*>& contacts, FolderStore& dst);

using ContactSet = std::unordered_set<const PhoneBookItem*>;

// The ids (PhoneBookItem::Id) of contacts, null entries left out: what holds
// a choice across a wait.
std::vector<uint64_t> ContactIds(const std::vector<PhoneBookItem*>& contacts);
// The folder's contacts of these ids, in the ids' order, each once; ids no
// longer in the folder are left out. One walk of the folder.
std::vector<PhoneBookItem*> ContactsWithIds(const FolderStore& folder, const std::vector<uint64_t>& ids);

// Takes these contacts out of the folder, in one pass over it (linear in
// its size, whatever the count taken); the taken ones in folder order, now
// the caller's.
std::vector<PhoneBookItem*> TakeContacts(FolderStore& folder, const ContactSet& which);

// Moves contact nodes between two folders off the handset, in one pass over
// the source; the moved ones, in the order given.
std::vector<PhoneBookItem*> MoveBetweenFolders(const std::vector<PhoneBookItem*>& contacts, FolderStore& src,
                                               FolderStore& dst);

// Whether the user made the folder (only such folders can be renamed or
// deleted); SetUserFolder marks a new folder's attributes so.
bool IsUserFolder(const FolderStore& folder);
void SetUserFolder(FolderAttr& attr);

// Whether the folder is the Trash Can or lies below it.
bool IsInFolder(const FolderStore* folder, const FolderStore* ancestor);

// The number of contacts of a folder and all its subfolders.
int CountContactsDeep(const FolderStore& folder);

// The birthday text "%04d/%02d/%02d", empty unless year, month and day are set.
QString BirthdayText(const PhoneBookItem& item);

struct ContactRow {
    QString name;
    QString number;
    bool operator==(const ContactRow&) const = default;
};

// Every contact of the store whose name (byName) or number (byNumber)
// contains text; upper-case copies are compared unless caseSensitive. Each
// folder's contacts first, then its subfolders, depth first.
std::vector<ContactRow> FindContacts(const FolderStore& root, const QString& text, bool byName, bool byNumber,
                                     bool caseSensitive);

// The rows of a folder's own contacts.
std::vector<ContactRow> FolderRows(const FolderStore& folder);

// The numbers of the rows that have one, in order, joined by ";".
QString JoinRecipientNumbers(const std::vector<ContactRow>& rows);
