/*
 * Stands in for the connection manager with records indexed by connection type, while the list
 * shown to the user is arranged by each record's order field. Positions passed in are matched
 * against order, and types index the array directly, so the two must not be mixed. Connects and
 * disconnects only log a line and return a result; a test changes a record's state itself to play
 * the outcome.
 */
#pragma once
// A connection manager for the connection list's tests: three records that a
// test sets directly, every call recorded.

#include "pages/settings/conn_list_core.h"

#include <string>
#include <vector>

namespace twl::conn {

class FakeBackend : public ConnListBackend {
public:
    FakeBackend() {
        for (int t = 0; t < kConnTypeCount; ++t) {
            records[t].type = t;
            records[t].order = static_cast<int16_t>(t);
            records[t].state = CONN_STATE_READY;
            records[t].checked = 1;
        }
    }
    std::array<ConnRecord, kConnTypeCount> GetOrderList() const override {
        std::array<ConnRecord, kConnTypeCount> out;
        // Places each record by its order, so a test that sets order by hand must keep the values
        // distinct and within 0 to 2; a duplicate would overwrite one slot and leave another
        // unfilled.
        for (const auto& r : records)
            out[r.order] = r;
        return out;
    }
    std::optional<ConnRecord> GetRecord(int type) const override {
        if (type < 0 || type >= kConnTypeCount)
            return std::nullopt;
        return records[type];
    }
    void SetChecked(int position, bool checked) override {
        for (auto& r : records)
            if (r.order == position)
                r.checked = checked;
        calls.push_back("checked " + std::to_string(position) + (checked ? " on" : " off"));
    }
    // Unlike GetRecord, this indexes without a range check, so the type must be valid.
    bool IsReady(int type) const override { return records[type].state >= CONN_STATE_READY; }
    bool Connect(int type, const QString*) override {
        calls.push_back("connect " + std::to_string(type));
        return connectResult;
    }
    bool SmartConnect() override {
        calls.push_back("smart");
        return connectResult;
    }
    bool Disconnect(int type) override {
        calls.push_back("disconnect " + std::to_string(type));
        return true;
    }
    bool DisconnectAll() override {
        calls.push_back("disconnect all");
        return true;
    }
    bool MoveOrder(int position, int distance) override {
        const int to = position + distance;
        if (position < 0 || position > 2 || to < 0 || to > 2)
            return false;
        for (auto& r : records) {
            // The else matters: moving position 0 by 1 turns order 0 into 1, and a second plain
            // test would turn that same record back to 0.
            if (r.order == position)
                r.order = static_cast<int16_t>(to);
            else if (r.order == to)
                r.order = static_cast<int16_t>(position);
        }
        return true;
    }

    QString DialupInterface() const override { return dialupInterface; }
    bool IsNdisDevice() const override { return ndisDevice; }

    std::array<ConnRecord, kConnTypeCount> records;
    QString dialupInterface;
    bool ndisDevice = true;
    std::vector<std::string> calls;
    bool connectResult = true;
};

}  // namespace twl::conn
