#pragma once
// A scripted phonebook modem for the phonebook cores: it keeps storages of
// contacts, queues every request and answers them when the test delivers,
// so tests can hold a request in flight, cancel, or fail one.

#include "pages/phonebook/pbk_requests.h"

#include "modem/data/phonebook_item.h"

#include <deque>
#include <functional>
#include <map>

class FakePbkModem final : public PbkRequests {
public:
    struct Storage {
        int total = 0;
        int nameLength = 14;
        int numberLength = 40;
        std::map<int, PhoneBookItem> entries;
    };

    int Count(const QString& storage, CountDone done) override;
    int Read(PhoneBookItem* item, const QString& storage, int index, ItemDone done) override;
    int Write(PhoneBookItem* item, const QString& storage, ItemDone done) override;
    int Erase(PhoneBookItem* item, ItemDone done) override;
    int Replace(PhoneBookItem* item, const PhoneBookItem& content, ItemDone done) override;
    int InFlight() const override { return static_cast<int>(queue.size()); }

    // Answers the oldest request; false when none is waiting.
    bool DeliverOne();
    // Answers the newest request (it overtakes the others); false when none is waiting.
    bool DeliverNewest();
    // Answers until nothing is waiting (replies may queue new requests).
    int DeliverAll();

    // A contact stored at a location.
    void Put(const QString& storage, int index, const QString& name, const QString& number);

    std::map<QString, Storage> storages;
    int refuseCode = 0;       // non-zero: every request is refused with it
    int countCode = 0;        // non-zero: every count is answered with it (an error, a time-out)
    int failWriteNumber = 0;  // the n-th write (from 1) fails
    bool failReplace = false; // every replace fails
    // The n-th change (write, erase or replace, from 1) is done but never
    // answered: its reply is a time-out.
    int unansweredChange = 0;
    // "MC", "RC" and "LD" behave as a modem's call lists: a write puts the
    // entry at location 1 and moves the others up, an erase closes the gap.
    bool callLists = false;
    int writes = 0, reads = 0, erases = 0, changes = 0;

private:
    // The reply of a change that was done: OK, or a time-out for the
    // unanswered one.
    void Answer(const ItemDone& done);
    std::deque<std::function<void()>> queue;
};
