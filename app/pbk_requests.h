#pragma once
// Phonebook traffic with the modem as callbacks: the phonebook page (its
// download, contact jobs and editor) and the call history page ask through
// PbkRequests, so their logic runs the same against the agent and against a
// test's scripted modem.
//
// A request returns 0 when it went out (its callback runs later, on the
// user-interface thread, exactly once) or the refusal code (the callback
// never runs). Contacts handed to a request stay the caller's and must stay
// alive until the callback.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CBrenvik;
class PhoneBookItem;

namespace twl {
class MessageLoop;
}

// The refusal used when the phonebook is not ready.
constexpr int kPbkRefusedNotReady = 1031;

class PbkRequests {
public:
    // code: the agent's result (0 success); ok: the operation's success flag.
    using ItemDone = std::function<void(int code, bool ok)>;
    // values: {total, maximum number length, maximum name length, used}.
    using CountDone = std::function<void(int code, const std::vector<int>& values)>;

    // An item's callback is kept until the agent has finished with the item,
    // also when the requests object goes first: a caller that owns its item
    // through the callback's captures never has it freed under the agent.
    // The callback may therefore be destroyed on the agent's thread: its
    // captures must not own objects bound to the loop's thread (widgets).
    virtual ~PbkRequests() = default;
    virtual int Count(const QString& storage, CountDone done) = 0;
    virtual int Read(PhoneBookItem* item, const QString& storage, int index, ItemDone done) = 0;
    virtual int Write(PhoneBookItem* item, const QString& storage, ItemDone done) = 0;
    virtual int Erase(PhoneBookItem* item, ItemDone done) = 0;
    // The agent works on copies of item and content and leaves item alone:
    // the caller applies content to item when the reply says it was stored.
    virtual int Replace(PhoneBookItem* item, const PhoneBookItem& content, ItemDone done) = 0;
    // Requests whose callback has not run yet.
    virtual int InFlight() const = 0;
};

// PbkRequests over the modem agent: the replies come back to a hidden
// message window of the loop and are handed to the callbacks there.
class AgentPbkRequests final : public PbkRequests {
public:
    AgentPbkRequests(twl::MessageLoop& loop, CBrenvik& agent);
    ~AgentPbkRequests() override;
    AgentPbkRequests(const AgentPbkRequests&) = delete;
    AgentPbkRequests& operator=(const AgentPbkRequests&) = delete;

    int Count(const QString& storage, CountDone done) override;
    int Read(PhoneBookItem* item, const QString& storage, int index, ItemDone done) override;
    int Write(PhoneBookItem* item, const QString& storage, ItemDone done) override;
    int Erase(PhoneBookItem* item, ItemDone done) override;
    int Replace(PhoneBookItem* item, const PhoneBookItem& content, ItemDone done) override;
    int InFlight() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
