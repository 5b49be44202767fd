/*
 * Changes and walks a folder under that folder's own recursive mutex, and counts its changes
 * through Touch, which raises the revision here and in the folders above. Records are kept as
 * untyped entries: the kind supplies the deleter, and the sequence number lets a walk find its
 * place again after removals. The helpers ending in Locked expect the caller to hold the mutex
 * already.
 */
#include "app/core/folder_store.h"

#include <algorithm>

using folder_detail::Entry;

FolderStore::FolderStore() = default;

FolderStore::~FolderStore() {
    std::lock_guard lock(mutex_);
    // The destructor does not take this folder out of its parent's list, so a folder still linked
    // there must go through RemoveSubfolder before anyone else deletes it.
    parent_ = nullptr;
    DeleteItemsLocked();
    DeleteSubfoldersLocked();
    pending_.clear();
}

QString FolderStore::GetName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void FolderStore::SetName(const QString& name) {
    std::lock_guard lock(mutex_);
    if (name_ == name)
        return;  // the start-up names the default folders again every time
    name_ = name;
    Touch();
}

FolderAttr FolderStore::GetAttr() const {
    std::lock_guard lock(mutex_);
    return attr_;
}

void FolderStore::SetAttr(const FolderAttr& attr) {
    std::lock_guard lock(mutex_);
    if (attr_ == attr)
        return;
    attr_ = attr;
    Touch();
}

void FolderStore::Touch() {
    // Reads the parents through the atomic pointer without taking their mutexes, since locking
    // upwards would break the parent-before-child order. A change two levels below the root raises
    // three counters.
    for (FolderStore* f = this; f; f = f->parent_.load())
        f->revision_.fetch_add(1, std::memory_order_acq_rel);
}

void FolderStore::AddEntry(void* record, const folder_detail::Kind* kind) {
    std::lock_guard lock(mutex_);
    // Numbers are not reused, even after a clear, so items_ stays sorted by seq, which the binary
    // search in NextEntry relies on.
    items_.push_back({record, kind, nextSeq_++});
    Touch();
}

// The caller holds mutex_. This is a linear search that stops at the first match.
std::deque<Entry>::iterator FolderStore::Find(const void* record) {
    return std::find_if(items_.begin(), items_.end(), [&](const Entry& e) { return e.ptr == record; });
}

bool FolderStore::RemoveItem(const void* record) {
    std::lock_guard lock(mutex_);
    auto it = Find(record);
    if (it == items_.end())
        return false;
    items_.erase(it);
    Touch();
    return true;
}

bool FolderStore::MoveItem(const void* record, FolderStore& to) {
    Entry moved;
    {
        std::lock_guard lock(mutex_);
        auto it = Find(record);
        if (it == items_.end())
            return false;
        moved = *it;
        items_.erase(it);
        Touch();
    }
    // The first lock is released by now, so for a moment the record is in neither folder. AddEntry
    // gives it a new number; a move to the same folder therefore puts it at the end.
    to.AddEntry(moved.ptr, moved.kind);
    return true;
}

bool FolderStore::DeleteItem(const void* record) {
    std::lock_guard lock(mutex_);
    auto it = Find(record);
    if (it == items_.end())
        return false;
    // Copied because erase destroys the entry, while its deleter is still needed after the
    // unlinking.
    Entry e = *it;
    items_.erase(it);
    Touch();
    e.kind->destroy(e.ptr);
    return true;
}

const std::type_info* FolderStore::ItemType(const void* record) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : items_)
        if (e.ptr == record)
            return e.kind->type;
    return nullptr;
}

void FolderStore::DeleteItemsLocked() {
    // Each record leaves the folder before it is destroyed, so its destructor
    // never sees itself there. Taken one at a time: a new deque to swap into
    // allocates, and this runs in destructors, where a failed allocation
    // would end the program.
    while (!items_.empty()) {
        const Entry e = items_.front();
        items_.pop_front();
        e.kind->destroy(e.ptr);
    }
}

void FolderStore::DeleteSubfoldersLocked() {
    std::list<FolderStore*> doomed;
    // The list is emptied first, so no child is still listed here while it is being deleted.
    doomed.swap(subfolders_);
    for (FolderStore* child : doomed)
        delete child;  // takes the child's own mutex while this one is held
}

void FolderStore::ClearItems() {
    std::lock_guard lock(mutex_);
    DeleteItemsLocked();
    Touch();
}

void FolderStore::Clear(bool recursive) {
    std::lock_guard lock(mutex_);
    DeleteItemsLocked();
    if (recursive)
        DeleteSubfoldersLocked();
    Touch();
}

void FolderStore::AddSubfolder(FolderStore* child, const QString& name, const FolderAttr& attr) {
    if (!child)
        return;
    {
        std::lock_guard lock(child->mutex_);
        // Written directly, not through SetName, so the child's own revision stays as it was; the
        // append below counts the change on the parent.
        child->name_ = name;
        child->attr_ = attr;
    }
    AddSubfolder(child);
}

void FolderStore::AddSubfolder(FolderStore* child) {
    // The child must not be an ancestor, or Touch would loop forever, nor still be listed in
    // another folder, which would then own it too.
    if (!child || child == this)
        return;
    std::lock_guard lock(mutex_);
    child->parent_ = this;
    subfolders_.push_back(child);
    Touch();
}

bool FolderStore::RemoveSubfolder(FolderStore* child) {
    std::lock_guard lock(mutex_);
    auto it = std::find(subfolders_.begin(), subfolders_.end(), child);
    if (it == subfolders_.end())
        return false;
    subfolders_.erase(it);
    child->parent_ = nullptr;
    Touch();
    return true;
}

FolderStore* FolderStore::GetParent() const {
    return parent_.load();
}

int FolderStore::GetItemCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

int FolderStore::GetSubfolderCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(subfolders_.size());
}

FolderStore* FolderStore::GetSubfolderAt(int n) const {
    std::lock_guard lock(mutex_);
    if (n < 0 || n >= static_cast<int>(subfolders_.size()))
        return nullptr;
    return *std::next(subfolders_.begin(), n);
}

FolderPos FolderStore::GetFirstItemPos() const {
    std::lock_guard lock(mutex_);
    FolderPos pos;
    if (!items_.empty()) {
        pos.valid_ = true;
        pos.seq_ = items_.front().seq;
        pos.hint_ = 0;
    }
    return pos;
}

FolderPos FolderStore::GetFirstSubfolderPos() const {
    std::lock_guard lock(mutex_);
    FolderPos pos;
    if (!subfolders_.empty()) {
        pos.valid_ = true;
        pos.folder_ = const_cast<std::list<FolderStore*>&>(subfolders_).begin();
    }
    return pos;
}

void* FolderStore::NextEntry(FolderPos& pos, const std::type_info*& type) const {
    std::lock_guard lock(mutex_);
    if (!pos.valid_)
        return nullptr;
    // Where the position was made, unless something before it was removed
    // since; else the first entry at or after its place.
    size_t at = pos.hint_;
    // With numbers 5, 6, 7 and the position at 7 (hint 2), removing 5 leaves two entries; the
    // search then finds 7 at index 1.
    if (at >= items_.size() || items_[at].seq != pos.seq_) {
        auto it = std::lower_bound(items_.begin(), items_.end(), pos.seq_,
                                   [](const Entry& e, uint64_t seq) { return e.seq < seq; });
        at = static_cast<size_t>(it - items_.begin());
    }
    if (at >= items_.size()) {
        pos.valid_ = false;  // it and everything after it went
        return nullptr;
    }
    const Entry& e = items_[at];
    // The position moves on before the record is returned, so the caller may remove that record
    // and go on. After the last record the walk is over, even if more are appended later.
    if (at + 1 < items_.size()) {
        pos.seq_ = items_[at + 1].seq;
        pos.hint_ = at + 1;
    } else {
        pos.valid_ = false;
    }
    type = e.kind->type;
    return e.ptr;
}

void* FolderStore::GetNextItem(FolderPos& pos) const {
    const std::type_info* type = nullptr;
    return NextEntry(pos, type);
}

FolderStore* FolderStore::GetNextSubfolder(FolderPos& pos) const {
    std::lock_guard lock(mutex_);
    if (!pos.valid_)
        return nullptr;
    // Unlike a record position, this is a list iterator: the child it names must stay linked until
    // this call.
    FolderStore* child = *pos.folder_;
    if (++pos.folder_ == subfolders_.end())
        pos.valid_ = false;
    return child;
}
