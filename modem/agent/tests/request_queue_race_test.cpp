// The request queue between the window's thread, the request thread and a
// clear (unplug, exit): every request leaves the queue exactly once.

#include "modem/agent/request.h"

#include "modem/link/me_drv.h"

#include "platform/event.h"
#include "platform/msg_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts its own end, so a request freed twice or never shows.
class CountedReq : public CRequestT<int> {
public:
    CountedReq(std::vector<std::atomic<int>>& ends, int index) : m_ends(ends), m_index(index) {}
    ~CountedReq() override { m_ends[static_cast<size_t>(m_index)].fetch_add(1); }
    int Execute(Connection*, CResponse*) override { return 0; }
    int Index() const { return m_index; }

private:
    std::vector<std::atomic<int>>& m_ends;
    int m_index;
};

// One thread pushes and sets the work event; the request thread pops
// whenever it is woken; a third clears the queue now and then, as an unplug
// does. Each request is either popped or answered as cancelled, once; the
// popped ones come in the order pushed; nothing is left behind.
TEST(RequestQueueRace, PushPopAndClearTogetherEndEveryRequestOnce) {
    constexpr int kRequests = 4000;
    twl::ManualLoop loop;  // the posting layer's loop, for the cancelled answers
    std::vector<std::atomic<int>> ends(kRequests);
    CRequestQue que;
    twl::Event work(twl::Event::Mode::AutoReset);
    std::atomic<bool> pushing{true};

    std::thread producer([&] {
        for (int i = 0; i < kRequests; ++i) {
            que.push(new CountedReq(ends, i));
            work.Set();
        }
        pushing.store(false);
        work.Set();
    });
    std::thread clearer([&] {
        while (pushing.load()) {
            que.clear();
            std::this_thread::yield();
        }
    });
    int popped = 0;
    int outOfOrder = 0;
    int last = -1;
    bool stalled = false;
    for (;;) {
        const bool more = pushing.load();
        while (CBaseReq* req = que.pop()) {
            const int index = static_cast<CountedReq*>(req)->Index();
            outOfOrder += index <= last;
            last = index;
            ++popped;
            delete req;
        }
        if (!more)
            break;
        if (!work.Wait(10000)) {
            stalled = true;
            break;
        }
    }
    producer.join();
    clearer.join();
    que.clear();
    EXPECT_FALSE(stalled);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(que.count(), 0);
    EXPECT_EQ(que.pop(), nullptr);
    int endedTwice = 0;
    int neverEnded = 0;
    for (const auto& end : ends) {
        endedTwice += end.load() > 1;
        neverEnded += end.load() == 0;
    }
    EXPECT_EQ(endedTwice, 0);
    EXPECT_EQ(neverEnded, 0);
    EXPECT_GT(popped, 0);
}

}  // namespace
