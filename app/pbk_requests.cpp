/*
 * Turns the modem agent's window-message replies into callbacks. Each request gets a fresh cookie,
 * under which its callback waits in a map; the agent sends the cookie back with the reply, and
 * OnReply uses it to find, remove and run the callback. The map has no lock, so requests must be
 * made on the thread that runs the loop.
 */
#include "app/pbk_requests.h"

#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <map>
#include <variant>

namespace {

// Request ids of the phonebook's agent traffic.
enum : uint16_t { kIdErase = 1, kIdRead = 27, kIdCount = 28, kIdWrite = 29, kIdReplace = 30 };

}  // namespace

struct AgentPbkRequests::Impl {
    CBrenvik& agent;
    twl::HWND hwnd = nullptr;
    intptr_t nextCookie = 1;
    // An item's callback is shared with the agent's request: what it holds
    // (the item, in the callers that own theirs through it) stays alive until
    // the agent has finished with the request, even when this object went first.
    std::map<intptr_t, std::variant<CountDone, std::shared_ptr<ItemDone>>> waiting;

    explicit Impl(CBrenvik& a) : agent(a) {}

    // The reply id decides how the value is read: kIdCount carries a vector of ints, the other ids
    // a signed char where nonzero means success. A reply whose cookie is not waiting is only
    // released.
    twl::LRESULT OnReply(twl::WPARAM wParam, twl::LPARAM lParam) {
        auto* resp = reinterpret_cast<CResponse*>(lParam);
        const int code = ReplyCode(wParam);
        if (resp) {
            auto it = waiting.find(resp->m_nCookie);
            if (it != waiting.end()) {
                // Taken out of the map before it runs, so the callback may send new requests, and
                // InFlight no longer counts this one.
                auto done = std::move(it->second);
                waiting.erase(it);
                if (ReplyId(wParam) == kIdCount) {
                    // Copied out first, because the response must not be touched after Release.
                    const std::vector<int> values = CRequestT<std::vector<int>>::Value(resp);
                    resp->Release();
                    if (auto* f = std::get_if<CountDone>(&done); f && *f)
                        (*f)(code, values);
                } else {
                    const bool ok = CRequestT<signed char>::Value(resp) != 0;
                    resp->Release();
                    if (auto* f = std::get_if<std::shared_ptr<ItemDone>>(&done); f && *f && **f)
                        (**f)(code, ok);
                }
                return 0;
            }
        }
        ReleaseLParam(lParam);
        return 0;
    }

    // send(cookie, done) sends the request; an item's callback goes along
    // with it as the request's keep.
    template <class F, class Done>
    int Ask(F send, Done done) {
        const intptr_t cookie = nextCookie++;
        // Passed as an lvalue, so an item's shared_ptr is copied into the request and the map
        // entry below becomes its second owner.
        const int code = send(cookie, done);
        // A refused request leaves no entry, so its callback never runs; its cookie is simply
        // skipped. This order needs the reply to be handled by the loop after Ask returns, not
        // inside send.
        if (code == 0)
            waiting.emplace(cookie, std::move(done));
        return code;
    }
};

AgentPbkRequests::AgentPbkRequests(twl::MessageLoop& loop, CBrenvik& agent) : m(std::make_unique<Impl>(agent)) {
    // The window procedure holds this bare pointer, which stays good because the Impl never moves
    // and the destructor removes the window before m is freed.
    Impl* impl = m.get();
    m->hwnd = twl::CreateMessageWindow(loop, [impl](twl::HWND h, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
        if (msg == WM_AGENT_REPLY)
            return impl->OnReply(w, l);
        return twl::DefWindowProc(h, msg, w, l);
    });
}

// Callbacks still waiting are dropped without being run; those of items live on in the agent's
// requests until it lets go of them.
AgentPbkRequests::~AgentPbkRequests() { twl::DestroyWindow(m->hwnd); }

int AgentPbkRequests::Count(const QString& storage, CountDone done) {
    // No item is involved, so the agent gets no share of this callback.
    return m->Ask(
        [&](intptr_t c, const CountDone&) {
            return m->agent.GetPBKNumber(m->hwnd, WM_AGENT_REPLY, kIdCount, storage, c);
        },
        std::move(done));
}

int AgentPbkRequests::Read(PhoneBookItem* item, const QString& storage, int index, ItemDone done) {
    return m->Ask(
        [&](intptr_t c, std::shared_ptr<ItemDone> keep) {
            return m->agent.ReadPBK(m->hwnd, WM_AGENT_REPLY, kIdRead, item, storage, index, c, std::move(keep));
        },
        std::make_shared<ItemDone>(std::move(done)));
}

int AgentPbkRequests::Write(PhoneBookItem* item, const QString& storage, ItemDone done) {
    return m->Ask(
        [&](intptr_t c, std::shared_ptr<ItemDone> keep) {
            return m->agent.WritePBK(m->hwnd, WM_AGENT_REPLY, kIdWrite, item, storage, c, std::move(keep));
        },
        std::make_shared<ItemDone>(std::move(done)));
}

int AgentPbkRequests::Erase(PhoneBookItem* item, ItemDone done) {
    return m->Ask(
        [&](intptr_t c, std::shared_ptr<ItemDone> keep) {
            return m->agent.ErasePBK(m->hwnd, WM_AGENT_REPLY, kIdErase, item, c, std::move(keep));
        },
        std::make_shared<ItemDone>(std::move(done)));
}

int AgentPbkRequests::Replace(PhoneBookItem* item, const PhoneBookItem& content, ItemDone done) {
    return m->Ask(
        [&](intptr_t c, std::shared_ptr<ItemDone> keep) {
            return m->agent.ReplacePBK(m->hwnd, WM_AGENT_REPLY, kIdReplace, item, content, c, std::move(keep));
        },
        std::make_shared<ItemDone>(std::move(done)));
}

int AgentPbkRequests::InFlight() const { return static_cast<int>(m->waiting.size()); }
