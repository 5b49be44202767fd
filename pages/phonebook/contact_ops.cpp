/*
 * Works out transfers, searches and counts on folders and lists of contact pointers, with no
 * widget involved. A transfer onto the SIM goes through PrepareForHandset, which makes copies that
 * each hold a location taken from the sync state. Between PC folders contacts are either copied or
 * relinked as the same nodes, which leave the source before they join the target. A choice that
 * must outlive a wait is held as ids and turned back into pointers by one walk of the folder.
 * Searches return plain text rows, so their results do not depend on the contacts staying alive.
 */
#include "pages/phonebook/contact_ops.h"
#include "pages/phonebook/pbk_texts.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"

#include <QStringList>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

const QString kSm = QStringLiteral("SM");
const QString kPc = QStringLiteral("PC");

QString NumberOf(const PhoneBookItem& item) {
    QString name, number;
    item.GetNameNumber(name, number);
    return number;
}

// Text must already be upper case when caseSensitive is false, since only the contact's side is
// converted here; FindContacts does this once for the whole tree.
void FindIn(const FolderStore& folder, const QString& text, bool byName, bool byNumber, bool caseSensitive,
            std::vector<ContactRow>& out) {
    for (FolderPos pos = folder.GetFirstItemPos(); pos;) {
        PhoneBookItem* item = folder.GetNextItemAs<PhoneBookItem>(pos);
        if (!item)
            continue;
        QString name, number;
        {
            std::lock_guard lock(folder.Mutex());
            item->GetNameNumber(name, number);
        }
        const QString n = caseSensitive ? name : name.toUpper();
        const QString d = caseSensitive ? number : number.toUpper();
        if ((byName && n.contains(text)) || (byNumber && d.contains(text)))
            out.push_back({name, number});
    }
    for (FolderPos pos = folder.GetFirstSubfolderPos(); pos;) {
        if (FolderStore* sub = folder.GetNextSubfolder(pos))
            FindIn(*sub, text, byName, byNumber, caseSensitive, out);
    }
}

}  // namespace

// Compares the pointers alone, so a folder below h counts as another folder.
int ClassifyTransfer(const FolderStore* a, const FolderStore* b, const FolderStore* h) {
    const bool fromH = a == h;
    const bool toH = b == h;
    if (fromH && toH)
        return 0;
    if (fromH)
        return 1;
    if (toH)
        return 2;
    return 3;
}

QString ShortenQuestion(const QString& full, const QString& cut) {
    return pbk::PbkText(pbk::kStrShortenName)
        .arg(full, cut);
}

// Takes a location before the name is fitted, so a skipped contact has to give its location back.
// With three contacts, two free locations and No for the first, that location is returned, the
// other two contacts are placed and notPlaced stays 0.
PreparedContacts PrepareForHandset(const std::vector<PhoneBookItem*>& contacts, bool move, PbkSyncState& sync,
                                   int maxNameLength, bool modemTakes0x81,
                                   const std::function<ShortenAnswer(const QString&, const QString&)>& ask) {
    PreparedContacts out;
    int toAll = 0;  // 1 yes to all, -1 no to all
    size_t i = 0;
    for (; i < contacts.size(); ++i) {
        PhoneBookItem* c = contacts[i];
        if (!c)
            continue;
        const int location = sync.TakeLocation(kSm);
        // 0 means that no location is free. The loop stops with i still on this contact, so the
        // count below includes it.
        if (location == 0)
            break;
        const PbkNameFit fit = FitPbkName(c->GetName(), kSm, maxNameLength, modemTakes0x81);
        if (fit.cut) {
            bool keep = toAll > 0;
            if (toAll == 0) {
                // With no ask callback a cut name is accepted. The "to All" answers store toAll
                // and fall through, so they decide the current contact too; closing the question
                // counts as Yes for this one name.
                switch (ask ? ask(c->GetName(), fit.name) : ShortenAnswer::Yes) {
                    case ShortenAnswer::YesToAll: toAll = 1; [[fallthrough]];
                    case ShortenAnswer::Yes:
                    case ShortenAnswer::Closed: keep = true; break;
                    case ShortenAnswer::NoToAll: toAll = -1; [[fallthrough]];
                    case ShortenAnswer::No: keep = false; break;
                }
            }
            if (!keep) {
                sync.ReturnLocation(kSm, location);
                continue;
            }
        }
        auto* item = new PhoneBookItem(*c);
        // Pushed only when the copy is sure to be listed, so originals[k] is the source of
        // items[k]; a skipped contact is in neither.
        if (move)
            out.originals.push_back(c);
        item->SetIndex(location);
        item->SetStorage(kSm);
        item->SetName(fit.name);
        item->SetNameCoding(static_cast<uint8_t>(fit.coding));
        out.items.push_back(item);
    }
    // Counts from where the locations ran out, without the contacts skipped by No. With five
    // accepted contacts and three locations, i stops at 3 and notPlaced becomes 2.
    for (; i < contacts.size(); ++i) {
        if (contacts[i])
            ++out.notPlaced;
    }
    return out;
}

std::vector<PhoneBookItem*> CopyToPcFolder(const std::vector<PhoneBookItem*>& contacts, FolderStore& dst) {
    std::vector<PhoneBookItem*> out;
    for (PhoneBookItem* c : contacts) {
        if (!c)
            continue;
        auto* copy = new PhoneBookItem(*c);
        copy->SetStorage(kPc);
        dst.AddItem(copy);
        out.push_back(copy);
    }
    return out;
}

std::vector<uint64_t> ContactIds(const std::vector<PhoneBookItem*>& contacts) {
    std::vector<uint64_t> out;
    for (const PhoneBookItem* c : contacts) {
        if (c)
            out.push_back(c->Id());
    }
    return out;
}

// The map starts with a null for each id, the walk fills in the contacts found, and the last loop
// restores the order asked for. Ids 7, 3, 7 with both in the folder give the contacts 7 and 3.
std::vector<PhoneBookItem*> ContactsWithIds(const FolderStore& folder, const std::vector<uint64_t>& ids) {
    std::unordered_map<uint64_t, PhoneBookItem*> found;
    for (uint64_t id : ids)
        found.emplace(id, nullptr);
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* c) {
        if (auto it = found.find(c->Id()); it != found.end())
            it->second = c;
    });
    std::vector<PhoneBookItem*> out;
    for (uint64_t id : ids) {
        if (PhoneBookItem*& c = found[id]) {
            out.push_back(c);
            c = nullptr;  // once, however often the id was given
        }
    }
    return out;
}

std::vector<PhoneBookItem*> TakeContacts(FolderStore& folder, const ContactSet& which) {
    std::vector<PhoneBookItem*> taken;
    std::lock_guard lock(folder.Mutex());
    std::vector<void*> all;
    bool onlyContacts = true;
    for (FolderPos pos = folder.GetFirstItemPos(); pos;) {
        FolderPos at = pos;
        void* p = folder.GetNextItem(pos);
        // Reads the same record again through a copy of the position. If the typed read does not
        // give the same pointer, onlyContacts turns false and stays so.
        onlyContacts = onlyContacts && folder.GetNextItemAs<PhoneBookItem>(at) == p;
        all.push_back(p);
    }
    // The folder unlinks by a walk from its first record: taking every
    // record from the front, in order, and putting the kept ones back at
    // the end keeps each step short and the order as it was.
    for (void* p : all) {
        auto* c = static_cast<PhoneBookItem*>(p);
        const bool take = which.count(c) != 0;
        // Records are cycled only when all are contacts; otherwise the kept ones stay linked and
        // just the wanted ones are removed. With A, B, C and B wanted, A goes to the end, B is
        // taken and C goes behind A, which leaves A, C.
        if (onlyContacts) {
            folder.RemoveItem(p);
            if (take)
                taken.push_back(c);
            else
                folder.AddItem(c);
        } else if (take && folder.RemoveItem(p)) {
            taken.push_back(c);
        }
    }
    return taken;
}

std::vector<PhoneBookItem*> MoveBetweenFolders(const std::vector<PhoneBookItem*>& contacts, FolderStore& src,
                                               FolderStore& dst) {
    const ContactSet wanted(contacts.begin(), contacts.end());
    const std::vector<PhoneBookItem*> taken = TakeContacts(src, wanted);
    const ContactSet found(taken.begin(), taken.end());
    // In the order given; one folder's lock at a time.
    std::vector<PhoneBookItem*> out;
    ContactSet added;
    std::lock_guard lock(dst.Mutex());
    for (PhoneBookItem* c : contacts) {
        // Tests against what was really taken, so a contact no longer in src is not appended, and
        // added keeps a pointer given twice from being linked twice.
        if (c && found.count(c) && added.insert(c).second) {
            dst.AddItem(c);
            out.push_back(c);
        }
    }
    return out;
}

bool IsUserFolder(const FolderStore& folder) { return folder.GetAttr().f1 != 0; }

void SetUserFolder(FolderAttr& attr) { attr.f1 = 1; }

// The walk starts at the folder itself, so a folder is in itself. A null folder or a null ancestor
// gives false.
bool IsInFolder(const FolderStore* folder, const FolderStore* ancestor) {
    for (const FolderStore* f = folder; f; f = f->GetParent()) {
        if (f == ancestor)
            return true;
    }
    return false;
}

int CountContactsDeep(const FolderStore& folder) {
    int n = 0;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem*) { ++n; });
    for (FolderPos pos = folder.GetFirstSubfolderPos(); pos;) {
        if (FolderStore* sub = folder.GetNextSubfolder(pos))
            n += CountContactsDeep(*sub);
    }
    return n;
}

// One missing part empties the whole text: 1980, 5, 9 gives 1980/05/09, while 1980, 5, 0 gives
// nothing.
QString BirthdayText(const PhoneBookItem& item) {
    const Advanced_PBItem_Struct& d = item.GetDetails();
    if (!d.birthYear || !d.birthMonth || !d.birthDay)
        return QString();
    return QString::asprintf("%04d/%02d/%02d", d.birthYear, d.birthMonth, d.birthDay);
}

std::vector<ContactRow> FindContacts(const FolderStore& root, const QString& text, bool byName, bool byNumber,
                                     bool caseSensitive) {
    std::vector<ContactRow> out;
    // Every string contains the empty string, so without this test an empty search would list the
    // whole tree.
    if (text.isEmpty() || (!byName && !byNumber))
        return out;
    FindIn(root, caseSensitive ? text : text.toUpper(), byName, byNumber, caseSensitive, out);
    return out;
}

std::vector<ContactRow> FolderRows(const FolderStore& folder) {
    std::vector<ContactRow> out;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* item) { out.push_back({item->GetName(), NumberOf(*item)}); });
    return out;
}

// Numbers 12, empty and 34 give 12;34. Repeated numbers are kept.
QString JoinRecipientNumbers(const std::vector<ContactRow>& rows) {
    QStringList numbers;
    for (const ContactRow& r : rows) {
        if (!r.number.isEmpty())
            numbers << r.number;
    }
    return numbers.join(QLatin1Char(';'));
}
