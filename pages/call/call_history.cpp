/*
 * Turns finished calls into history records, keeps each folder newest first, and finds and formats
 * records for display. A record's index carries its state: from 1 it is a location on the modem,
 * below 1 the record exists on the PC only. Both insert functions work alike: under the folder's
 * mutex they collect the records, settle the indexes, then rebuild the folder through PutAtHead.
 * The searches and the limits rely on that folder order, so code that adds records another way
 * must keep it.
 */
#include "pages/call/call_history.h"

#include "app/core/folder_store.h"
#include "modem/agent/call_list.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/history_texts.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace {

// A number X of an older record, in the other "+" form of N.
QString AlternativeForm(const QString& n, const QString& x, const QString& previous) {
    // With N "+12", a stored "12" becomes "+12"; with N "12", a stored "+12" becomes "12".
    const bool nPlus = n.startsWith(u'+');
    const bool xPlus = x.startsWith(u'+');
    if (nPlus && !xPlus) {
        return u'+' + x;
    }
    if (!nPlus && xPlus) {
        return x.mid(1);
    }
    // Both agree on the plus, so the direct comparison in SameNumber decides. A form left from an
    // earlier record cannot match a non-empty N, as it would have ended the search there.
    return previous;
}

}  // namespace

QString HistoryNumber(const PhoneBookItem& record) {
    QString name;
    QString number;
    record.GetNameNumber(name, number);
    return number;
}

bool SameHistoryTime(const SmsTimeStamp& a, const SmsTimeStamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

QString HistoryStorage(int kind) {
    switch (kind) {
    case kHistoryMissed: return QStringLiteral("MC");
    case kHistoryReceived: return QStringLiteral("RC");
    case kHistoryDialled: return QStringLiteral("LD");
    default: return {};
    }
}

int HistoryKindOf(const QString& storage) {
    // Inverts HistoryStorage by trying each kind, so the names are spelled in one place only.
    for (int kind = kHistoryMissed; kind <= kHistoryDialled; ++kind) {
        if (storage == HistoryStorage(kind)) {
            return kind;
        }
    }
    return -1;
}

QString StorageForCall(const CCall& call) {
    // Asked first, so that an outgoing call counts as dialled even if it was never answered or has
    // been released.
    if (call.IsMoCall()) {
        return HistoryStorage(kHistoryDialled);
    }
    if (call.IsRinging() || call.IsHangUp()) {
        return HistoryStorage(kHistoryMissed);
    }
    return HistoryStorage(kHistoryReceived);
}

std::unique_ptr<PhoneBookItem> MakeHistoryRecord(const CCall& call, std::time_t now) {
    if (call.m_strNumber.isEmpty()) {
        return nullptr;
    }
    auto record = std::make_unique<PhoneBookItem>();
    // The called number alone: many modems store only digits, "*" and "#"
    // in their lists, and the tones sent after the call was set up are not
    // part of the number.
    record->SetNameNumber(QString(), call.m_strNumber, 1);
    // Provisional: the insert functions give the folder's copy its real index.
    record->SetIndex(0);
    // By the local clock, as a modem stamps the calls it files itself.
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_yday = 0;
    local.tm_isdst = 0;
    record->SetTime(local);
    record->SetStorage(StorageForCall(call));
    return record;
}

bool IsOnModem(const PhoneBookItem& record) { return record.GetIndex() >= 1; }

PhoneBookItem* FindHistoryRecord(const FolderStore& folder, int index) {
    PhoneBookItem* found = nullptr;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        // The walk cannot be stopped from the callback, so the null test makes the first match
        // win.
        if (found == nullptr && p->GetIndex() == index) {
            found = p;
        }
    });
    return found;
}

namespace {

bool SameNumber(const QString& n, const QString& x, QString& alternative) {
    alternative = AlternativeForm(n, x, alternative);
    return n.compare(x, Qt::CaseInsensitive) == 0 || n.compare(alternative, Qt::CaseInsensitive) == 0;
}

// The folder appends only: the records are taken out and put back behind the
// new one, those for which drop says so freed.
template <class Drop>
void PutAtHead(FolderStore& folder, const std::vector<PhoneBookItem*>& items, const PhoneBookItem& record,
               int index, Drop&& drop) {
    // Both callers hold the folder's mutex, since the folder is incomplete until the last record
    // is back. RemoveItem only detaches: the pointers in items stay valid and are owned here until
    // they are deleted or added again.
    for (PhoneBookItem* item : items) {
        folder.RemoveItem(item);
    }
    auto copy = std::make_unique<PhoneBookItem>(record);
    copy->SetIndex(index);
    folder.AddItem(copy.release());
    for (PhoneBookItem* item : items) {
        // Asked once for each record, in folder order; the rule of InsertLocalHistoryRecord counts
        // its calls and depends on this.
        if (drop(*item)) {
            delete item;
        } else {
            folder.AddItem(item);
        }
    }
}

}  // namespace

const PhoneBookItem* FindOlderHistoryRecord(const FolderStore& folder, const QString& number) {
    QString alternative;
    const PhoneBookItem* older = nullptr;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* item) {
        if (older == nullptr && IsOnModem(*item) && SameNumber(number, HistoryNumber(*item), alternative)) {
            older = item;
        }
    });
    return older;
}

void InsertHistoryRecord(FolderStore& folder, const PhoneBookItem& record, int limit, OlderRecord how) {
    std::lock_guard lock(folder.Mutex());
    std::vector<PhoneBookItem*> items;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) { items.push_back(p); });

    const PhoneBookItem* older =
        how == OlderRecord::Dropped ? FindOlderHistoryRecord(folder, HistoryNumber(record)) : nullptr;
    // Only records ahead of the older one move, since its removal closes the gap. With A, B, C at
    // 1, 2, 3 and a new call of B, A goes to 2, B is deleted, C stays at 3 and the new record
    // takes 1. With no older record all move, to 2, 3 and 4, and a limit of 3 then drops C.
    for (PhoneBookItem* item : items) {
        if (item == older) {
            break;
        }
        if (IsOnModem(*item)) {
            item->SetIndex(item->GetIndex() + 1);
        }
    }
    if (older != nullptr) {
        // Taken out of the list before it is freed, or PutAtHead would use a dangling pointer.
        std::erase(items, older);
        folder.DeleteItem(const_cast<PhoneBookItem*>(older));
    }
    // The modem has no location past the limit: what moved there fell off.
    PutAtHead(folder, items, record, 1, [&](const PhoneBookItem& item) { return limit > 0 && item.GetIndex() > limit; });
}

int InsertLocalHistoryRecord(FolderStore& folder, const PhoneBookItem& record, int limit) {
    std::lock_guard lock(folder.Mutex());
    std::vector<PhoneBookItem*> items;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) { items.push_back(p); });

    // Each call is one record: an older call of the same number stays.
    int lowest = 1;
    int kept = 1;  // the new one
    for (const PhoneBookItem* item : items) {
        if (!IsOnModem(*item)) {
            lowest = std::min(lowest, item->GetIndex());
        }
    }
    // One below the lowest index in use, so it is unique. Without PC-side records lowest stays 1
    // and the copy gets 0; with records at 0 and -1 it gets -2.
    const int index = lowest - 1;
    // Newest first: the PC-side records past the limit are the last ones.
    PutAtHead(folder, items, record, index, [&](const PhoneBookItem& item) {
        if (IsOnModem(item)) {
            return false;
        }
        // With a limit of 3 the new record counts as 1, the next two PC-side records as 2 and 3,
        // and the one after them makes 4 and is dropped. Records on the modem returned earlier and
        // are not counted.
        return limit > 0 && ++kept > limit;
    });
    return index;
}

std::vector<PhoneBookItem*> HistoryRecordsOf(const FolderStore& folder, const std::vector<uint64_t>& ids) {
    // A set makes each lookup cheap, and an id given twice still yields its record once.
    const std::unordered_set<uint64_t> wanted(ids.begin(), ids.end());
    std::vector<PhoneBookItem*> out;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        if (wanted.count(p->Id()) != 0) {
            out.push_back(p);
        }
    });
    return out;
}

std::vector<PhoneBookItem*> VisibleHistoryRecords(const FolderStore& folder, int limit) {
    std::vector<PhoneBookItem*> all;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) { all.push_back(p); });
    if (static_cast<int>(all.size()) <= limit) {
        return all;
    }
    // PC-side records have indexes below 1 and so pass a limit of 0 or more; the result can hold
    // more records than the limit.
    std::erase_if(all, [limit](const PhoneBookItem* p) { return p->GetIndex() > limit; });
    return all;
}

bool FirstRecordNumber(const FolderStore& folder, QString& number) {
    FolderPos pos = folder.GetFirstItemPos();
    const PhoneBookItem* first = pos ? folder.GetNextItemAs<PhoneBookItem>(pos) : nullptr;
    if (first == nullptr) {
        // The caller's number is left untouched when there is no first record.
        return false;
    }
    number = HistoryNumber(*first);
    return true;
}

QString FormatHistoryTime(const struct tm& local) {
    // An all-zero time is rejected by its day of 0. The day is checked against 31 only, whatever
    // the month.
    if (local.tm_year < 0 || local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_mday > 31 ||
        local.tm_hour < 0 || local.tm_hour > 23 || local.tm_min < 0 || local.tm_min > 59 || local.tm_sec < 0 ||
        local.tm_sec > 59) {
        return {};
    }
    // Years count from 1900 and months from 0: year 100 and month 0 print as 2000/01.
    return QString::asprintf("%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour, local.tm_min, local.tm_sec);
}

QString ResolveHistoryName(const QString& number, const ContactLookup& lookup) {
    QString name;
    // The whole number goes first, so a contact saved with its pause and tones wins over the bare
    // number.
    if (lookup && lookup(number, name) && !name.isEmpty()) {
        return name;
    }
    // Starts at 1 so that the part before the pause is never empty. For "12p34" the second lookup
    // is "12"; only the first pause or wait character is tried.
    for (qsizetype i = 1; i < number.size(); ++i) {
        if (QStringLiteral("pPwW").contains(number[i])) {
            if (lookup && lookup(number.left(i), name) && !name.isEmpty()) {
                return name;
            }
            break;
        }
    }
    return HistoryText(kStrUnknownName);
}

QString HistoryStatusText(int kind, int count) {
    static constexpr twl::StringId kLabels[] = {kStrMissedCount, kStrReceivedCount, kStrDialledCount};
    // Checked before the kind indexes kLabels, whose order must follow HistoryKind.
    if (kind < kHistoryMissed || kind > kHistoryDialled) {
        return HistoryText(kStrReady);
    }
    return QStringLiteral("%1 %2").arg(count).arg(HistoryText(kLabels[kind]));
}
