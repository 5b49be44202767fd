/*
 * Checks a request's path from caller data to posted answer on a manually run message loop:
 * SetCaller, AllocResp, Execute, then Respond, with reference counts showing who still holds the
 * response. It then checks the queue, which answers pending requests as cancelled when cleared and
 * hands popped ones over to the caller. The fixture compares the number of live counted objects
 * before and after a test, so a leaked or over-released response fails even where the test body
 * does not look for it.
 */
#include "modem/agent/request.h"

#include "agent_test_util.h"
#include "modem/link/me_drv.h"

#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using agent_test::Recorder;

// Writes 42, so an answer from Execute differs from the 0 that a cancelled, never executed request
// carries.
class IntReq : public CRequestT<int> {
public:
    int Execute(Connection*, CResponse* resp) override {
        Value(resp) = 42;
        return 0;
    }
};

class RequestFrameworkTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so recorders and the replies they keep no longer
    // count.
    void TearDown() override { EXPECT_EQ(baseline, CRefCounted::LiveCount()); }
    int64_t baseline = CRefCounted::LiveCount();
    twl::ManualLoop loop;
};

TEST_F(RequestFrameworkTest, RespondPostsCodeIdAndValue) {
    Recorder rec(loop);
    IntReq req;
    req.SetCaller(rec.hwnd(), WM_AGENT_REPLY, 7, intptr_t{-99});
    CResponse* resp = req.AllocResp();
    const int code = req.Execute(nullptr, resp);
    EXPECT_TRUE(req.Respond(code, resp));
    // One reference is the test's and one belongs to the queued message; after the Release below
    // just the message's is left.
    EXPECT_EQ(2, resp->RefCount());
    resp->Release();
    loop.RunPending();
    ASSERT_EQ(1u, rec.got().size());
    const agent_test::Posted& p = rec.got()[0];
    EXPECT_EQ(WM_AGENT_REPLY, p.msg);
    EXPECT_EQ(twl::WPARAM{7}, p.wParam);
    EXPECT_EQ(-99, p.As<CRespType<int>>()->m_nCookie);
    EXPECT_EQ(42, p.As<CRespType<int>>()->m_value);
    EXPECT_EQ(1, p.As<CResponse>()->RefCount());
}

TEST_F(RequestFrameworkTest, WParamPacksLowSixteenBitsOfCode) {
    EXPECT_EQ(twl::WPARAM{0}, MakeReplyWParam(0, 0));
    EXPECT_EQ(twl::WPARAM{0x7F000005}, MakeReplyWParam(RESULT_TIMEOUT, 5));
    // The code goes into the high word and the id into the low word, so 0x10001 loses its upper
    // bits and packs as 0x0001.
    EXPECT_EQ(twl::WPARAM{0x0001FFFF}, MakeReplyWParam(0x10001, 0xFFFF));
    EXPECT_EQ(RESULT_CANCELLED, ReplyCode(MakeReplyWParam(RESULT_CANCELLED, 3)));
    EXPECT_EQ(3u, ReplyId(MakeReplyWParam(RESULT_CANCELLED, 3)));
}

TEST_F(RequestFrameworkTest, RespondToGoneWindowReleases) {
    Recorder rec(loop);
    const twl::HWND gone = rec.hwnd();
    rec.Destroy();
    IntReq req;
    req.SetCaller(gone, WM_AGENT_REPLY, 1, 0);
    CResponse* resp = req.AllocResp();
    EXPECT_FALSE(req.Respond(0, resp));
    // The failed post must give back the reference taken for the message, leaving the test's own.
    EXPECT_EQ(1, resp->RefCount());
    resp->Release();
}

TEST_F(RequestFrameworkTest, QueuedReplyDroppedWithWindowIsReleased) {
    auto rec = std::make_unique<Recorder>(loop);
    IntReq req;
    req.SetCaller(rec->hwnd(), WM_AGENT_REPLY, 1, 0);
    CResponse* resp = req.AllocResp();
    EXPECT_TRUE(req.Respond(0, resp));
    resp->Release();
    rec.reset();  // destroys the window with the reply still queued
    EXPECT_EQ(0u, loop.PendingCount());
}

TEST_F(RequestFrameworkTest, ClearAnswersEveryRequestCancelledWithCookie) {
    Recorder rec(loop);
    {
        // The queue is destroyed before the loop runs, so the cancelled answers must not depend on
        // it.
        CRequestQue que;
        for (int i = 0; i < 3; ++i) {
            auto* req = new IntReq;
            req->SetCaller(rec.hwnd(), 2000, static_cast<uint16_t>(i + 1), 100 + i);
            que.push(req);
        }
        EXPECT_EQ(3, que.count());
        EXPECT_TRUE(que.clear());
        EXPECT_EQ(0, que.count());
        EXPECT_EQ(nullptr, que.pop());
        EXPECT_TRUE(que.clear());
    }
    loop.RunPending();
    ASSERT_EQ(3u, rec.got().size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const agent_test::Posted& p = rec.got()[static_cast<size_t>(i)];
        EXPECT_EQ(RESULT_CANCELLED, ReplyCode(p.wParam));
        EXPECT_EQ(static_cast<unsigned>(i + 1), ReplyId(p.wParam));
        EXPECT_EQ(100 + i, p.As<CRespType<int>>()->m_nCookie);
        EXPECT_EQ(0, p.As<CRespType<int>>()->m_value);
    }
}

TEST_F(RequestFrameworkTest, QueueIsFirstInFirstOut) {
    CRequestQue que;
    auto* a = new IntReq;
    auto* b = new IntReq;
    que.push(a);
    que.push(b);
    CBaseReq* first = que.pop();
    CBaseReq* second = que.pop();
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
    // Popping transfers ownership, so the test deletes both.
    delete first;
    delete second;
}

// The request thread's hand-off: a producer pushes and then sets the work
// event; the consumer pops until the queue looks empty and then waits. A
// pop that looks into the queue while a push is under way must never lose
// that request: the Set after the push makes the consumer look again.
TEST_F(RequestFrameworkTest, PopsEveryPushedRequestInOrderAcrossThreads) {
    constexpr int kRequests = 2000;
    CRequestQue que;
    // With auto-reset, several Sets before a Wait merge into one wake-up, which is why the
    // consumer below drains the queue instead of popping once per wake-up.
    twl::Event work(twl::Event::Mode::AutoReset);
    std::vector<CBaseReq*> pushed(kRequests);
    for (auto& req : pushed) {
        req = new IntReq;
    }
    std::thread producer([&] {
        for (CBaseReq* req : pushed) {
            que.push(req);
            work.Set();
        }
    });
    std::vector<CBaseReq*> popped;
    while (popped.size() < pushed.size()) {
        if (!work.Wait(10000)) {
            ADD_FAILURE() << "a pushed request was not seen; popped " << popped.size();
            break;
        }
        while (CBaseReq* req = que.pop()) {
            popped.push_back(req);
        }
    }
    producer.join();
    EXPECT_EQ(pushed, popped);
    EXPECT_EQ(0, que.count());
    // Empties the queue before the deletes, so it keeps no pointer to a freed request.
    while (que.pop() != nullptr) {
        // left by a failed run; each is deleted below
    }
    for (CBaseReq* req : pushed) {
        delete req;
    }
}

TEST_F(RequestFrameworkTest, ConcurrentReleasesDestroyOnce) {
    auto* resp = new CRespType<int>(1);
    // The new response starts with one reference; seven more make eight, one for each thread.
    // TearDown sees a missing or a repeated destruction.
    for (int i = 0; i < 7; ++i) {
        resp->AddRef();
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([resp] { resp->Release(); });
    }
    for (auto& t : threads) {
        t.join();
    }
}

}  // namespace
