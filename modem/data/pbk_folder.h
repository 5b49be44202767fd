#pragma once
// What the contact file code needs of a folder of the document's stored trees.
// The folder store implements it; the contact file code never sees more.
//
// Every folder has its own lock. A walk holds a folder's lock while it reads
// that folder's lists, and takes a subfolder's lock while its parent's is
// held (parent before child). The lock may be taken again by its holder.

#include <memory>
#include <vector>

class PhoneBookItem;

class PbkFolder {
public:
    virtual ~PbkFolder() = default;

    // Waits for the folder's lock without a time-out.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // With the lock held: the folder's contacts and its subfolders, in order.
    // The pointers stay the folder's.
    virtual std::vector<const PhoneBookItem*> Contacts() const = 0;
    virtual std::vector<PbkFolder*> Subfolders() const = 0;

    // With the lock held: appends the contact at the end of the folder's
    // items (the item count grows by one); the folder owns it from now on.
    virtual void Append(std::unique_ptr<PhoneBookItem> item) = 0;
};

// Holds a folder's lock for its lifetime.
class PbkFolderLock {
public:
    explicit PbkFolderLock(PbkFolder& folder) : m_folder(folder) { m_folder.Lock(); }
    ~PbkFolderLock() { m_folder.Unlock(); }
    PbkFolderLock(const PbkFolderLock&) = delete;
    PbkFolderLock& operator=(const PbkFolderLock&) = delete;

private:
    PbkFolder& m_folder;
};
