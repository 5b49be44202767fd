#pragma once
// FolderStore: a tree of named folders that own stored records (messages,
// cell broadcast pages, ETWS warnings, contacts, call records).
//
// Every folder has its own recursive mutex; each operation takes it around
// one change or one step. Lock order: a folder's destruction and a recursive
// Clear hold the parent while each child takes its own (parent before child);
// AddSubfolder takes the child's mutex, releases it, then takes the parent's;
// nothing else holds two folder mutexes at once. So moving records or folders
// between two folders in either direction cannot deadlock: a move is a
// RemoveItem under one lock, then an AddItem under the other.
//
// One class holds every record kind: a record is kept with its type and the
// deleter of that type, so the folder deletes it as what it is, and typed
// walks hand out only records of the type asked for.

#include "modem/data/cb_message.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <typeinfo>

// How a folder is shown and treated by its tree. The first 21 bytes (four
// u32 and the five flags) are what the data file keeps.
struct FolderAttr {
    uint32_t a = 0;      // kind; on message folders the direction (0 in, 1 out, 2 mixed)
    uint32_t b = 0;      // on message folders the status mask a message needs to go in
    uint32_t image = 0;
    uint32_t selectedImage = 0;
    uint8_t f0 = 0;      // subfolders allowed
    uint8_t f1 = 0;      // user folder
    uint8_t f2 = 0;      // holds records
    uint8_t f3 = 0;      // kept on the PC side
    uint8_t shown = 0;   // offered as a target
    uint8_t rest[11] = {};

    bool operator==(const FolderAttr&) const = default;

    // The attribute of a folder from its parts; flags in the order above
    // (f0, f1, f2, f3, shown).
    static constexpr FolderAttr Make(uint32_t a, uint32_t b, uint32_t image, uint32_t selectedImage,
                                     const uint8_t (&flags)[5]) {
        FolderAttr attr;
        attr.a = a;
        attr.b = b;
        attr.image = image;
        attr.selectedImage = selectedImage;
        attr.f0 = flags[0];
        attr.f1 = flags[1];
        attr.f2 = flags[2];
        attr.f3 = flags[3];
        attr.shown = flags[4];
        return attr;
    }
};

class FolderStore;

namespace folder_detail {
// What a folder needs to know of a record's type: one per type, shared.
struct Kind {
    const std::type_info* type;
    void (*destroy)(void*);
};
template <class T>
inline constexpr Kind kKindOf{&typeid(T), [](void* p) { delete static_cast<T*>(p); }};

// A record in its folder. seq numbers the folder's appends: entries are kept
// in append order, so their numbers only grow along the folder, and a walk
// finds its place again by number whatever was removed before it.
struct Entry {
    void* ptr = nullptr;
    const Kind* kind = nullptr;
    uint64_t seq = 0;
};
}  // namespace folder_detail

// A walk position over a folder's records or subfolders. Empty ("none") at
// the end of a walk. A record position names the next record by its place in
// the folder's order: it stays valid across appends and removals; when the
// record it names has been removed, the walk goes on with the first record
// after it that is still in the folder, and ends when there is none.
class FolderPos {
public:
    FolderPos() = default;
    explicit operator bool() const { return valid_; }
    void Reset() { valid_ = false; }

private:
    friend class FolderStore;
    bool valid_ = false;
    uint64_t seq_ = 0;   // the next record's append number
    size_t hint_ = 0;    // its index when the walk last moved (checked before use)
    std::list<FolderStore*>::iterator folder_{};
};

class FolderStore {
public:
    FolderStore();
    ~FolderStore();
    FolderStore(const FolderStore&) = delete;
    FolderStore& operator=(const FolderStore&) = delete;

    QString GetName() const;
    void SetName(const QString& name);
    FolderAttr GetAttr() const;
    void SetAttr(const FolderAttr& attr);

    // The folder takes ownership of the record and deletes it as a T.
    template <class T>
    void AddItem(T* record) {
        if (record)
            AddEntry(record, &folder_detail::kKindOf<T>);
    }
    // Appends the records, in order, under one lock, counted as one change:
    // for a load adding thousands. The folder takes ownership of each
    // non-null one (the pointers are left null); should an append fail, the
    // records not yet appended stay with the caller.
    template <class T>
    void AddItems(std::span<std::unique_ptr<T>> records) {
        std::lock_guard lock(mutex_);
        bool added = false;
        for (std::unique_ptr<T>& record : records) {
            if (!record)
                continue;
            items_.push_back({record.get(), &folder_detail::kKindOf<T>, nextSeq_++});
            record.release();
            added = true;
        }
        if (added)
            Touch();
    }
    // Unlinks the first entry holding the record without deleting it; the
    // caller owns it again. False when it is not in this folder.
    bool RemoveItem(const void* record);
    // Moves the record, with its type, to the end of another folder: unlinked
    // under this folder's mutex, then appended under the other's (never both
    // at once). False when it is not in this folder.
    bool MoveItem(const void* record, FolderStore& to);
    // Deletes the record and unlinks it; false (nothing done) when it is not here.
    bool DeleteItem(const void* record);
    void ClearItems();
    // Deletes every record and, with recursive set, every subfolder.
    void Clear(bool recursive);
    // The record's own type when it is in this folder, else null.
    const std::type_info* ItemType(const void* record) const;

    // Names the child, copies the attribute record into it (under the
    // child's mutex), then appends it to this folder, which owns it from then.
    void AddSubfolder(FolderStore* child, const QString& name, const FolderAttr& attr);
    // Appends the child as it is.
    void AddSubfolder(FolderStore* child);
    // Unlinks the child without deleting it; its parent becomes none and the
    // caller owns it. False when it is not a subfolder here.
    bool RemoveSubfolder(FolderStore* child);

    FolderStore* GetParent() const;
    // Counts every change of this folder's tree below it (records and
    // folders added, removed or moved, folders renamed or given other
    // attributes, here or in any subfolder): equal values mean the tree is
    // as it was but for the records' own content (RecordRevision).
    uint64_t Revision() const { return revision_.load(std::memory_order_acquire); }
    int GetItemCount() const;
    int GetSubfolderCount() const;
    // The n-th subfolder in list order, or null.
    FolderStore* GetSubfolderAt(int n) const;

    // Snapshot walks: the mutex is held only inside each call.
    FolderPos GetFirstItemPos() const;
    FolderPos GetFirstSubfolderPos() const;
    // The record at pos (any type) and pos moved on; pos is none after the last.
    void* GetNextItem(FolderPos& pos) const;
    // As GetNextItem, but null for a record of another type than T.
    template <class T>
    T* GetNextItemAs(FolderPos& pos) const {
        const std::type_info* type = nullptr;
        void* p = NextEntry(pos, type);
        return p && *type == typeid(T) ? static_cast<T*>(p) : nullptr;
    }
    FolderStore* GetNextSubfolder(FolderPos& pos) const;

    // Direct walks under the mutex held for the whole walk (a consistent
    // view). f is called with each record of type T in list order; it must not
    // add or remove records of this folder.
    template <class T, class F>
    void ForEachItemLocked(F&& f) const {
        std::lock_guard lock(mutex_);
        for (const auto& e : items_)
            if (*e.kind->type == typeid(T))
                f(static_cast<T*>(e.ptr));
    }
    template <class F>
    void ForEachSubfolderLocked(F&& f) const {
        std::lock_guard lock(mutex_);
        for (FolderStore* child : subfolders_)
            f(child);
    }

    // The folder's mutex, for a caller that needs several steps as one.
    std::recursive_mutex& Mutex() const { return mutex_; }

    // Cell broadcast pages waiting for the rest of their message (used on the
    // cell broadcast root only; never saved). Owned by the folder. Callers
    // hold Mutex() while they use it.
    std::map<uint64_t, std::unique_ptr<CbMessage>>& Pending() { return pending_; }

    // Spare text member, kept for callers that tag a folder.
    QString key;

private:
    void AddEntry(void* record, const folder_detail::Kind* kind);
    void* NextEntry(FolderPos& pos, const std::type_info*& type) const;
    // The entry holding the record, or the end.
    std::deque<folder_detail::Entry>::iterator Find(const void* record);
    void DeleteItemsLocked();
    void DeleteSubfoldersLocked();
    // Counts a change here and in every folder above.
    void Touch();

    QString name_;
    FolderAttr attr_;
    mutable std::recursive_mutex mutex_;
    // A deque, not a list: no allocation per record, and taking records from
    // the front (a move of many) or the back stays cheap.
    std::deque<folder_detail::Entry> items_;
    uint64_t nextSeq_ = 1;
    std::list<FolderStore*> subfolders_;
    // Set under the parent's mutex, read under the child's: atomic.
    std::atomic<FolderStore*> parent_{nullptr};
    std::atomic<uint64_t> revision_{0};
    std::map<uint64_t, std::unique_ptr<CbMessage>> pending_;
};

// Recursive search: the folder's records first (snapshot walk), then each
// subfolder in order, depth first; the first record of type T for which
// match returns true, or null.
template <class T, class Match>
T* FindItemRecursive(const FolderStore* folder, Match&& match) {
    if (!folder)
        return nullptr;
    for (FolderPos pos = folder->GetFirstItemPos(); pos;) {
        if (T* item = folder->GetNextItemAs<T>(pos); item && match(*item))
            return item;
    }
    for (FolderPos pos = folder->GetFirstSubfolderPos(); pos;) {
        if (T* found = FindItemRecursive<T>(folder->GetNextSubfolder(pos), match))
            return found;
    }
    return nullptr;
}
