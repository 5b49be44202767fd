#pragma once
// Contacts and folder walks that the phonebook's tests share.

#include "pages/phonebook/pbk_rules.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"

#include <QString>

#include <vector>

namespace pbktest {

inline PhoneBookItem* NewContact(const QString& name, const QString& number,
                                 const QString& storage = QStringLiteral("PC"), int index = 0) {
    auto* c = new PhoneBookItem;
    c->SetNameNumber(name, number, kPbkNameUcs2);
    c->SetStorage(storage);
    c->SetIndex(index);
    return c;
}

// The folder's own contacts, in order.
inline std::vector<PhoneBookItem*> Items(const FolderStore& f) {
    std::vector<PhoneBookItem*> out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* i) { out.push_back(i); });
    return out;
}

inline std::vector<QString> Names(const FolderStore& f) {
    std::vector<QString> out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* i) { out.push_back(i->GetName()); });
    return out;
}

// The free locations of a storage, left as they were.
inline std::vector<int> FreeList(PbkSyncState& s, const QString& storage) {
    std::vector<int> out;
    for (int loc; (loc = s.TakeLocation(storage)) != 0;)
        out.push_back(loc);
    for (int loc : out)
        s.ReturnLocation(storage, loc);
    return out;
}

}  // namespace pbktest
