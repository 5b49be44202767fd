#include "pages/phonebook/tests/fake_pbk_modem.h"

#include "modem/link/me_drv.h"

namespace {

bool IsCallList(const QString& storage) {
    return storage == u"MC" || storage == u"RC" || storage == u"LD";
}

// Moves the entries from location `from` on by delta.
void Shift(std::map<int, PhoneBookItem>& entries, int from, int delta) {
    std::map<int, PhoneBookItem> moved;
    for (auto& [index, e] : entries) {
        const int at = index >= from ? index + delta : index;
        e.SetIndex(at);
        moved.emplace(at, std::move(e));
    }
    entries = std::move(moved);
}

}  // namespace

void FakePbkModem::Answer(const ItemDone& done) {
    if (++changes == unansweredChange)
        return done(RESULT_TIMEOUT, false);
    done(0, true);
}

int FakePbkModem::Count(const QString& storage, CountDone done) {
    if (refuseCode)
        return refuseCode;
    queue.push_back([this, storage, done] {
        auto it = storages.find(storage);
        if (countCode)
            return done(countCode, {});
        if (it == storages.end())
            return done(4, {});
        done(0, {it->second.total, it->second.numberLength, it->second.nameLength, static_cast<int>(it->second.entries.size())});
    });
    return 0;
}

int FakePbkModem::Read(PhoneBookItem* item, const QString& storage, int index, ItemDone done) {
    if (refuseCode)
        return refuseCode;
    queue.push_back([this, item, storage, index, done] {
        ++reads;
        Storage& s = storages[storage];
        auto it = s.entries.find(index);
        if (it == s.entries.end())
            return done(0, false);
        *item = it->second;
        done(0, true);
    });
    return 0;
}

int FakePbkModem::Write(PhoneBookItem* item, const QString& storage, ItemDone done) {
    if (refuseCode)
        return refuseCode;
    queue.push_back([this, item, storage, done] {
        ++writes;
        if (writes == failWriteNumber)
            return done(100, false);
        PhoneBookItem copy = *item;
        copy.SetStorage(storage);
        if (callLists && IsCallList(storage)) {
            Shift(storages[storage].entries, 1, 1);
            copy.SetIndex(1);
        }
        storages[storage].entries[copy.GetIndex()] = copy;
        Answer(done);
    });
    return 0;
}

int FakePbkModem::Erase(PhoneBookItem* item, ItemDone done) {
    if (refuseCode)
        return refuseCode;
    queue.push_back([this, item, done] {
        ++erases;
        auto& entries = storages[item->GetStorage()].entries;
        entries.erase(item->GetIndex());
        if (callLists && IsCallList(item->GetStorage()))
            Shift(entries, item->GetIndex() + 1, -1);
        Answer(done);
    });
    return 0;
}

int FakePbkModem::Replace(PhoneBookItem* item, const PhoneBookItem& content, ItemDone done) {
    if (refuseCode)
        return refuseCode;
    // As the agent: the stored contact is read when the request is made and
    // never written; the caller applies the new content.
    const QString oldStorage = item->GetStorage();
    const int oldIndex = item->GetIndex();
    queue.push_back([this, oldStorage, oldIndex, content, done] {
        if (failReplace)
            return done(100, false);
        storages[oldStorage].entries.erase(oldIndex);
        storages[content.GetStorage()].entries[content.GetIndex()] = content;
        Answer(done);
    });
    return 0;
}

bool FakePbkModem::DeliverOne() {
    if (queue.empty())
        return false;
    auto f = std::move(queue.front());
    queue.pop_front();
    f();
    return true;
}

bool FakePbkModem::DeliverNewest() {
    if (queue.empty())
        return false;
    auto f = std::move(queue.back());
    queue.pop_back();
    f();
    return true;
}

int FakePbkModem::DeliverAll() {
    int n = 0;
    while (DeliverOne())
        ++n;
    return n;
}

void FakePbkModem::Put(const QString& storage, int index, const QString& name, const QString& number) {
    PhoneBookItem item;
    item.SetNameNumber(name, number, kPbkNameUcs2);
    item.SetIndex(index);
    item.SetStorage(storage);
    storages[storage].entries[index] = item;
}
