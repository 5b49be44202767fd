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

// Which tables a walk fills: Find's (by whole number) or FindByTail's.
struct NumberTables {
    bool byTail = false;
    QHash<QString, QString> names;
    QHash<QString, QString> shortNumbers;
    QHash<QString, QString> tails;
};

void KeepFirst(QHash<QString, QString>& table, const QString& key, const QString& name) {
    if (!table.contains(key))
        table.insert(key, name);
}

// Depth first: a folder's contacts, then its subfolders in order; the first
// contact of a key keeps it.
void AddContacts(const FolderStore& folder, NumberTables& tables) {
    folder.ForEachItemLocked<PhoneBookItem>([&](const PhoneBookItem* item) {
        QString name, number;
        item->GetNameNumber(name, number);
        if (!tables.byTail)
            KeepFirst(tables.names, NumberNameIndex::NumberKey(number), name);
        else if (number.size() <= NumberNameIndex::kTailDigits)
            KeepFirst(tables.shortNumbers, number.toCaseFolded(), name);
        else
            KeepFirst(tables.tails, number.right(NumberNameIndex::kTailDigits).toCaseFolded(), name);
    });
    for (FolderPos pos = folder.GetFirstSubfolderPos(); pos;) {
        if (const FolderStore* child = folder.GetNextSubfolder(pos))
            AddContacts(*child, tables);
    }
}

}  // namespace

void NumberNameIndex::BuildIfStale(bool byTail) const {
    // The revisions are read before the walk: a change made during it leaves
    // the table stale, and the next look-up builds it again. Each kind of
    // look-up builds its own tables only: a program that only turns message
    // numbers into names never holds the tails.
    Built& built = byTail ? tailsBuilt_ : namesBuilt_;
    const uint64_t tree = root_.Revision();
    const uint64_t contacts = PhoneBookItem::NameNumberRevision();
    if (built.done && tree == built.tree && contacts == built.contacts)
        return;
    NumberTables tables;
    tables.byTail = byTail;
    if (byTail) {
        tables.shortNumbers.reserve(shortNumbers_.size());
        tables.tails.reserve(tails_.size());
    } else {
        tables.names.reserve(names_.size());
    }
    AddContacts(root_, tables);
    if (byTail) {
        shortNumbers_ = std::move(tables.shortNumbers);
        tails_ = std::move(tables.tails);
    } else {
        names_ = std::move(tables.names);
    }
    built = {true, tree, contacts};
}

uint64_t NumberNameIndex::Revision() const {
    // Both counters only grow, so their sum moves with either.
    return root_.Revision() + PhoneBookItem::NameNumberRevision();
}

bool NumberNameIndex::Find(const QString& number, QString& name) const {
    std::lock_guard lock(mutex_);
    BuildIfStale(false);
    const auto it = names_.constFind(NumberKey(number));
    if (it == names_.constEnd())
        return false;
    name = *it;
    return true;
}

bool NumberNameIndex::FindByTail(const QString& number, QString& name) const {
    const bool whole = number.size() <= kTailDigits;
    const QString key = (whole ? number : number.right(kTailDigits)).toCaseFolded();
    std::lock_guard lock(mutex_);
    BuildIfStale(true);
    const QHash<QString, QString>& table = whole ? shortNumbers_ : tails_;
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return false;
    name = *it;
    return true;
}
