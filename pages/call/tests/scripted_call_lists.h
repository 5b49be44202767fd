#pragma once
// The modem's three call lists ("MC", "RC", "LD") for the call history's
// tests: requests queue and are answered when the test delivers, so a test
// can hold a request in flight, fail one, or answer inside a question. A
// write puts its entry at location 1 and moves the others up, keeping an
// older entry of the same number or dropping it (dropsOlder); a modem that
// keeps its lists itself refuses the write, filing the call on its own or
// not (writeMode); an erase
// closes the gap, as modems that take the host's writes do, or leaves it
// (closesGap false). A list not in storages is one the modem does not keep:
// every request on it fails.

#include "app/pbk_requests.h"
#include "modem/data/phonebook_item.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
    // A call the modem stores itself: at location 1, the others move up.
    void PushFront(const QString& storage, const QString& number);
    // The entries of a list as "number:index".
    std::vector<std::string> Entries(const QString& storage) const;

    std::map<QString, Storage> storages;
    int refuseCode = 0;       // non-zero: every request is refused with it
    int failWriteNumber = 0;  // the n-th write (from 1) fails
    bool closesGap = true;
    bool dropsOlder = false;
    enum class Writes { Stored, RefusedButFiled, Refused } writeMode = Writes::Stored;
    // The failAt-th request answered from now on (from 1) gets failCode
    // (a time-out, a cancel) and does nothing.
    int failAt = 0;
    int failCode = 0;
    int writes = 0, reads = 0, erases = 0;
    // The error a read is answered with (0: none), asked at each read.
    std::function<int(const QString& storage, int index)> readError;

private:
    // Whether the request now answered is the one to fail.
    bool Fails() { return failAt > 0 && --failAt == 0; }

    std::deque<std::function<void()>> queue_;
};

}  // namespace call_test
