/*
 * Answers phonebook requests from maps held in memory. A request is either refused at once with
 * refuseCode, in which case done is not called, or put on queue_ as a closure and answered when
 * DeliverOne runs it. Apart from refuseCode, the test's settings and the lists are read at
 * delivery, so a change made while a request waits affects its answer. Put and PushFront change
 * the lists directly, past the queue.
 */
#include "pages/call/tests/scripted_call_lists.h"

#include <algorithm>

namespace call_test {

namespace {

// Moves the entries from location `from` on by delta.
void Shift(std::map<int, PhoneBookItem>& entries, int from, int delta) {
    // The location is both the map's key and the item's own index, so the map is rebuilt with the
    // two in step. The target location has to be free: after location 3 is erased, Shift(entries,
    // 4, -1) moves 4 to 3, but emplace would drop the moved entry if 3 were still held.
    std::map<int, PhoneBookItem> moved;
    for (auto& [index, e] : entries) {
        const int at = index >= from ? index + delta : index;
        e.SetIndex(at);
        moved.emplace(at, std::move(e));
    }
    entries = std::move(moved);
}

}  // namespace

int ScriptedCallLists::Count(const QString& storage, CountDone done) {
    if (refuseCode != 0) {
        return refuseCode;
    }
    queue_.push_back([this, storage, done] {
        // Fails() counts failAt down, so it is called once per delivered request, before anything
        // else is counted or changed.
        if (Fails()) {
            return done(failCode, {});
        }
        const auto it = storages.find(storage);
        if (it == storages.end()) {
            return done(4, {});
        }
        done(0, {it->second.total, 40, 14, static_cast<int>(it->second.entries.size())});
    });
    return 0;
}

// The item pointer is kept until delivery and filled only on success, so the caller's object has
// to live until then.
int ScriptedCallLists::Read(PhoneBookItem* item, const QString& storage, int index, ItemDone done) {
    if (refuseCode != 0) {
        return refuseCode;
    }
    queue_.push_back([this, item, storage, index, done] {
        if (Fails()) {
            return done(failCode, false);
        }
        ++reads;
        if (const int error = readError ? readError(storage, index) : 0; error != 0) {
            return done(error, false);
        }
        const auto list = storages.find(storage);
        if (list == storages.end()) {
            return done(4, false);
        }
        const auto& entries = list->second.entries;
        const auto it = entries.find(index);
        // An empty location is not an error: it is answered with code 0 and false.
        if (it == entries.end()) {
            return done(0, false);
        }
        *item = it->second;
        done(0, true);
    });
    return 0;
}

int ScriptedCallLists::Write(PhoneBookItem* item, const QString& storage, ItemDone done) {
    if (refuseCode != 0) {
        return refuseCode;
    }
    queue_.push_back([this, item, storage, done] {
        if (Fails()) {
            return done(failCode, false);
        }
        // The increment comes first so that refused writes are numbered too.
        if (++writes == failWriteNumber || storages.count(storage) == 0 || writeMode == Writes::Refused) {
            return done(100, false);
        }
        PhoneBookItem copy = *item;
        copy.SetStorage(storage);
        copy.SetIndex(1);
        auto& entries = storages[storage].entries;
        // With A, B, C at 1 to 3, writing B first leaves A, C at 1 and 2; the shift below then
        // makes room and gives B, A, C.
        if (dropsOlder) {
            const std::string number = copy.GetNumber().digits;
            const auto older = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
                return e.second.GetNumber().digits == number;
            });
            if (older != entries.end()) {
                const int at = older->first;
                entries.erase(older);
                Shift(entries, at + 1, -1);
            }
        }
        Shift(entries, 1, 1);
        entries[1] = copy;
        const int capacity = storages[storage].total;
        // A full list loses its last entry here; a total of 0 means no limit.
        std::erase_if(entries, [capacity](const auto& e) { return capacity > 0 && e.first > capacity; });
        done(writeMode == Writes::Stored ? 0 : 100, writeMode == Writes::Stored);
    });
    return 0;
}

int ScriptedCallLists::Erase(PhoneBookItem* item, ItemDone done) {
    if (refuseCode != 0) {
        return refuseCode;
    }
    queue_.push_back([this, item, done] {
        if (Fails()) {
            return done(failCode, false);
        }
        ++erases;
        const auto list = storages.find(item->GetStorage());
        if (list == storages.end()) {
            return done(4, false);
        }
        auto& entries = list->second.entries;
        entries.erase(item->GetIndex());
        if (closesGap) {
            Shift(entries, item->GetIndex() + 1, -1);
        }
        done(0, true);
    });
    return 0;
}

bool ScriptedCallLists::DeliverOne() {
    if (queue_.empty()) {
        return false;
    }
    // Taken off the queue before it runs, since done may queue further requests or deliver again.
    auto f = std::move(queue_.front());
    queue_.pop_front();
    f();
    return true;
}

int ScriptedCallLists::DeliverAll() {
    int n = 0;
    while (DeliverOne()) {
        ++n;
    }
    return n;
}

void ScriptedCallLists::Put(const QString& storage, int index, const QString& name, const QString& number) {
    PhoneBookItem item;
    item.SetNameNumber(name, number, kPbkNameUcs2);
    item.SetIndex(index);
    item.SetStorage(storage);
    storages[storage].entries[index] = item;
}

void ScriptedCallLists::PushFront(const QString& storage, const QString& number) {
    auto& entries = storages[storage].entries;
    Shift(entries, 1, 1);
    Put(storage, 1, QString(), number);
}

// Ascending by location, as in "5550003:1"; an unknown list gives the same empty result as one
// without entries.
std::vector<std::string> ScriptedCallLists::Entries(const QString& storage) const {
    std::vector<std::string> out;
    const auto list = storages.find(storage);
    if (list == storages.end()) {
        return out;
    }
    for (const auto& [index, e] : list->second.entries) {
        QString name, number;
        e.GetNameNumber(name, number);
        out.push_back(number.toStdString() + ":" + std::to_string(index));
    }
    return out;
}

}  // namespace call_test
