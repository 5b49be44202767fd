#pragma once
// The modem's three call lists ("MC", "RC", "LD") for the call history's
// tests: requests queue and are answered when the test delivers, so a test
// can hold a request in flight, fail one, or answer inside a question. A
// write puts its entry at location 1 and moves the others up; an erase
// closes the gap, as modems that take the host's writes do.

#include "app/pbk_requests.h"
#include "modem/data/phonebook_item.h"

#include <deque>
#include <functional>
#include <map>

namespace call_test {

class ScriptedCallLists final : public PbkRequests {
public:
    struct Storage {
        int total = 0;  // the list's locations
        std::map<int, PhoneBookItem> entries;
    };

    int Count(const QString& storage, CountDone done) override;
    int Read(PhoneBookItem* item, const QString& storage, int index, ItemDone done) override;
    int Write(PhoneBookItem* item, const QString& storage, ItemDone done) override;
    int Erase(PhoneBookItem* item, ItemDone done) override;
    // The history never replaces a record.
    int Replace(PhoneBookItem*, const PhoneBookItem&, ItemDone) override { return kPbkRefusedNotReady; }
    int InFlight() const override { return static_cast<int>(queue_.size()); }

    // Answers the oldest request; false when none is waiting.
    bool DeliverOne();
    // Answers until nothing is waiting (replies may queue new requests).
    int DeliverAll();

    // An entry of a list.
    void Put(const QString& storage, int index, const QString& name, const QString& number);

    std::map<QString, Storage> storages;
    int refuseCode = 0;       // non-zero: every request is refused with it
    int failWriteNumber = 0;  // the n-th write (from 1) fails
    int writes = 0, reads = 0, erases = 0;

private:
    std::deque<std::function<void()>> queue_;
};

}  // namespace call_test
