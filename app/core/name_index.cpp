#include "app/core/name_index.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"

void NameIndex::Add(const QString& name, uint32_t value) {
    map_[name].push_back(value);
}

int NameIndex::Take(const QString& name, uint32_t& value) {
    auto it = map_.find(name);
    if (it == map_.end() || it->second.empty())
        return 0;
    value = it->second.front();
    it->second.pop_front();
    return 1;
}

int NameIndex::Count(const QString& name) const {
    auto it = map_.find(name);
    return it == map_.end() ? 0 : static_cast<int>(it->second.size());
}

QString NumberNameIndex::NumberKey(const QString& number) {
    return number.startsWith(QStringLiteral("+886")) ? QStringLiteral("0") + number.mid(4) : number;
}

namespace {

// Depth first: a folder's contacts, then its subfolders in order; the first
// contact of a key keeps it.
void AddContacts(const FolderStore& folder, QHash<QString, QString>& names) {
    folder.ForEachItemLocked<PhoneBookItem>([&](const PhoneBookItem* item) {
        QString name, number;
        item->GetNameNumber(name, number);
        const QString key = NumberNameIndex::NumberKey(number);
        if (!names.contains(key))
            names.insert(key, name);
    });
    for (FolderPos pos = folder.GetFirstSubfolderPos(); pos;) {
        if (const FolderStore* child = folder.GetNextSubfolder(pos))
            AddContacts(*child, names);
    }
}

}  // namespace

void NumberNameIndex::BuildIfStale() const {
    // The revisions are read before the walk: a change made during it leaves
    // the table stale, and the next look-up builds it again.
    const uint64_t tree = root_.Revision();
    const uint64_t contacts = PhoneBookItem::NameNumberRevision();
    if (built_ && tree == treeRevision_ && contacts == contactRevision_)
        return;
    QHash<QString, QString> names;
    names.reserve(names_.size());
    AddContacts(root_, names);
    names_ = std::move(names);
    treeRevision_ = tree;
    contactRevision_ = contacts;
    built_ = true;
}

bool NumberNameIndex::Find(const QString& number, QString& name) const {
    std::lock_guard lock(mutex_);
    BuildIfStale();
    const auto it = names_.constFind(NumberKey(number));
    if (it == names_.constEnd())
        return false;
    name = *it;
    return true;
}
