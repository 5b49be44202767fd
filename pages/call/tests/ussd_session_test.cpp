/*
 * Feeds events to a UssdSession on top of a fake host and checks the returned result, the requests
 * sent and the states announced. The session asks the host for its state at each event, so a test
 * can start anywhere by writing host.state and can read the outcome from the same field. The
 * payload type matters as much as the event: an empty one plays the plain result of a request, a
 * CUssdCode a network report, and an UssdErrorReply the answer to the query for the cause.
 */
#include "pages/call/ussd_session.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the requests and the announced states; each request is queued
// unless the test makes the agent refuse it.
class FakeHost : public UssdHost {
public:
    int SendUssdRequest(int mode, const QString& text) override {
        // Logged as mode:text, also when the request is refused. A text goes out as "1:*100#",
        // while a cancel has no text and reads "2:".
        sent.push_back(std::to_string(mode) + ":" + text.toStdString());
        return refuseSend;
    }
    int RequestUssdError() override {
        ++errorRequests;
        return refuseError;
    }
    bool SetUssdState(int s, const UssdStateData& data) override {
        // Recorded before the comparison, so announcing the state already held is logged too,
        // although the call then returns false.
        announced.push_back({s, data});
        const bool changed = s != state;
        state = s;
        return changed;
    }
    int UssdState() const override { return state; }

    int state = kUssdIdle;
    // Zero means the request was queued; a test sets another value to have it refused with that
    // code.
    int refuseSend = 0;
    int refuseError = 0;
    int errorRequests = 0;
    std::vector<std::string> sent;
    std::vector<std::pair<int, UssdStateData>> announced;
};

// The session decides on first and passes text on to the host; it does not read second, so that
// value has no bearing on these tests.
CUssdCode Cusd(int m, const char* text) {
    CUssdCode c;
    c.first = static_cast<int16_t>(m);
    c.second = 15;
    c.text = QString::fromLatin1(text);
    return c;
}

UssdErrorReply ErrorReply(int cause) {
    UssdErrorReply r;
    r.error.cause = cause;
    return r;
}

class UssdSessionTest : public ::testing::Test {
protected:
    // Must stay above session, which is constructed with a reference to it.
    FakeHost host;
    UssdSession session{host};
};

TEST_F(UssdSessionTest, BalanceQueryAnsweredByTheNetwork) {
    twl::TraceCapture trace;
    EXPECT_EQ(session.Send(QStringLiteral("*100#")), 0);
    EXPECT_EQ(host.sent, std::vector<std::string>{"1:*100#"});
    ASSERT_EQ(host.state, kUssdWaitNetwork);
    EXPECT_EQ(std::get<QString>(host.announced.back().second), QStringLiteral("*100#"));
    // The request's OK, then the network's final text.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, {}), 0);
    // An OK brings neither status nor text, so the wait goes on until a report arrives.
    EXPECT_EQ(host.state, kUssdWaitNetwork);
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, Cusd(0, "Balance 5.00")), 0);
    EXPECT_EQ(host.state, kUssdIdle);
    EXPECT_EQ(std::get<QString>(host.announced.back().second), QStringLiteral("Balance 5.00"));
    // OnEvent traces the state it found before the step and the state it left after it, so these
    // two lines bracket the handling of one event.
    EXPECT_NE(trace.text().find("\r\n[USSD] state: 1, event: 1\r\n"), std::string::npos);
    EXPECT_NE(trace.text().find("\r\n[USSD] new state: 0\r\n"), std::string::npos);
}

TEST_F(UssdSessionTest, LateOkAfterTheNetworkAsksLeavesTheDialogueOpen) {
    session.Send(QStringLiteral("*123#"));
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, Cusd(1, "1 Balance 2 Bundles")), 0);
    ASSERT_EQ(host.state, kUssdWaitUser);
    // The request's own OK arrives after the report: ignored.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, {}), kResultNothingToDo);
    EXPECT_EQ(host.state, kUssdWaitUser);
    EXPECT_EQ(session.Answer(QStringLiteral("1")), 0);
    // An answer uses mode 1 just as the opening request did; mode 2 is kept for cancelling.
    EXPECT_EQ(host.sent.back(), "1:1");
    EXPECT_EQ(host.state, kUssdWaitNetwork);
}

TEST_F(UssdSessionTest, CancelWaitsForItsOwnReplyNotForAReport) {
    session.Send(QStringLiteral("*123#"));
    session.OnEvent(kUssdNetwork, 0, Cusd(1, "menu"));
    EXPECT_EQ(session.Cancel(), 0);
    EXPECT_EQ(host.sent.back(), "2:");
    ASSERT_EQ(host.state, kUssdCancelling);
    // A +CUSD report arriving meanwhile is not the cancel's reply.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, Cusd(2, "bye")), kResultNothingToDo);
    EXPECT_EQ(host.state, kUssdCancelling);
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, {}), 0);
    EXPECT_EQ(host.state, kUssdIdle);
}

TEST_F(UssdSessionTest, RefusedCancelEndsTheSessionAtOnce) {
    host.state = kUssdWaitUser;
    host.refuseSend = 1024;
    // The caller still gets the refusal code, but the session does not stay in kUssdCancelling:
    // nothing was queued, so no reply would come to end that state.
    EXPECT_EQ(session.Cancel(), 1024);
    EXPECT_EQ(host.state, kUssdIdle);
}

TEST_F(UssdSessionTest, FailedRequestReadsTheCauseThenCloses) {
    session.Send(QStringLiteral("*100#"));
    // The value 100 is only an example: any nonzero error in this state makes the session ask for
    // the cause.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 100, {}), 0);
    EXPECT_EQ(host.errorRequests, 1);
    ASSERT_EQ(host.state, kUssdReadError);
    // A report in this state is not the error reply.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, Cusd(0, "x")), kResultNothingToDo);
    EXPECT_EQ(host.state, kUssdReadError);
    // This one reply has two effects: the cancel goes out and cause 30 is announced. The empty
    // result further down is the reply to that cancel, and it closes the session.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, ErrorReply(30)), 0);
    EXPECT_EQ(host.sent.back(), "2:");
    ASSERT_EQ(host.state, kUssdFailed);
    EXPECT_EQ(std::get<int>(host.announced.back().second), 30);
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, {}), 0);
    EXPECT_EQ(host.state, kUssdIdle);
}

TEST_F(UssdSessionTest, RefusedErrorQueryGoesStraightToClosing) {
    session.Send(QStringLiteral("*100#"));
    host.refuseError = 1024;
    // One event passes through two states here. The session enters kUssdReadError, finds that no
    // answer will come, and handles that as a failed reply, which ends in kUssdFailed with cause
    // 0.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 100, {}), 0);
    ASSERT_EQ(host.state, kUssdFailed);
    EXPECT_EQ(std::get<int>(host.announced.back().second), 0);
    EXPECT_EQ(host.sent.back(), "2:");
}

TEST_F(UssdSessionTest, FailedErrorReplyGivesCauseZero) {
    host.state = kUssdReadError;
    // The nonzero error outweighs the payload: the 30 inside the reply is dropped.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 3, ErrorReply(30)), 0);
    EXPECT_EQ(std::get<int>(host.announced.back().second), 0);
}

TEST_F(UssdSessionTest, AbortWhileTheNetworkWaitsSendsNothing) {
    host.state = kUssdWaitUser;
    EXPECT_EQ(session.OnEvent(kUssdAbort, 0, {}), 0);
    EXPECT_TRUE(host.sent.empty());
    ASSERT_EQ(host.state, kUssdFailed);
    // Here -1 marks an end without a cause from the network, distinct from the 0 announced when
    // the cause could not be read.
    EXPECT_EQ(std::get<int>(host.announced.back().second), -1);
    // The next report returns to idle.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, Cusd(2, "")), 0);
    EXPECT_EQ(host.state, kUssdIdle);
}

TEST_F(UssdSessionTest, EventsThatDoNotApply) {
    struct Row {
        int state;
        int event;
        int result;
    } rows[] = {
        {kUssdIdle, kUssdAnswer, kResultNothingToDo},   {kUssdIdle, kUssdCancel, kResultNothingToDo},
        {kUssdIdle, kUssdAbort, kResultNothingToDo},    {kUssdWaitNetwork, kUssdSend, kResultNothingToDo},
        {kUssdWaitNetwork, kUssdAbort, kResultNothingToDo}, {kUssdWaitUser, kUssdSend, kResultNothingToDo},
        {kUssdCancelling, kUssdCancel, kResultNothingToDo}, {kUssdFailed, kUssdSend, kResultNothingToDo},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << " event " << r.event);
        host.state = r.state;
        host.sent.clear();
        // The payload is a usable text, so a row that wrongly started a request would leave an
        // entry in host.sent.
        EXPECT_EQ(session.OnEvent(r.event, 0, QStringLiteral("*1#")), r.result);
        EXPECT_EQ(host.state, r.state);
        EXPECT_TRUE(host.sent.empty());
    }
}

// Status 1 alone asks the user for a reply; 0 and 2 to 5 end the session. The unlisted 6 gets its
// own result code and leaves the wait running.
TEST_F(UssdSessionTest, NetworkStatusTable) {
    struct Row {
        int m;
        int state;
        int result;
    } rows[] = {{0, kUssdIdle, 0}, {1, kUssdWaitUser, 0}, {2, kUssdIdle, 0}, {3, kUssdIdle, 0},
                {4, kUssdIdle, 0}, {5, kUssdIdle, 0},     {6, kUssdWaitNetwork, kResultUnknownUssdStatus}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "<m> " << r.m);
        // Set again for each row, because the row before has usually moved the session out of the
        // wait.
        host.state = kUssdWaitNetwork;
        EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, Cusd(r.m, "t")), r.result);
        EXPECT_EQ(host.state, r.state);
    }
}

TEST_F(UssdSessionTest, NetworkInitiatedTextAndRefusedSend) {
    // No request came first: a report reaching an idle session can open a dialogue by itself.
    EXPECT_EQ(session.OnEvent(kUssdNetwork, 0, Cusd(1, "Reply?")), 0);
    EXPECT_EQ(host.state, kUssdWaitUser);
    host.state = kUssdIdle;
    host.refuseSend = 1030;
    EXPECT_EQ(session.Send(QStringLiteral("*100#")), 1030);
    // The state moves only once the host has accepted the request, so a refused send leaves the
    // session idle and ready for another try.
    EXPECT_EQ(host.state, kUssdIdle);
}

// The sent column tells the time-outs apart. Waiting for the network or for the error report ends
// with a cancel request, while kUssdCancelling sends no second one. In kUssdWaitUser the time-out
// does not apply, so the user may take as long as needed.
TEST_F(UssdSessionTest, WaitsEndAtTheTimeLimitOrByCancel) {
    struct Row {
        const char* name;
        int state;
        int event;
        std::vector<std::string> sent;
        int after;
    } rows[] = {
        {"network never answers", kUssdWaitNetwork, kUssdTimeout, {"2:"}, kUssdIdle},
        {"error report never comes", kUssdReadError, kUssdTimeout, {"2:"}, kUssdIdle},
        {"cancel never answered", kUssdCancelling, kUssdTimeout, {}, kUssdIdle},
        {"failed session never closed", kUssdFailed, kUssdTimeout, {}, kUssdIdle},
        {"user cancels the wait", kUssdWaitNetwork, kUssdCancel, {"2:"}, kUssdCancelling},
        {"user cancels the error wait", kUssdReadError, kUssdCancel, {"2:"}, kUssdCancelling},
        {"no limit while the user is asked", kUssdWaitUser, kUssdTimeout, {}, kUssdWaitUser},
        {"nothing to time out", kUssdIdle, kUssdTimeout, {}, kUssdIdle},
    };
    for (const Row& r : rows) {
        // A fresh host for each row keeps earlier requests and announcements out of the
        // comparison.
        FakeHost h;
        UssdSession s{h};
        h.state = r.state;
        s.OnEvent(r.event, 0, {});
        EXPECT_EQ(h.sent, r.sent) << r.name;
        EXPECT_EQ(h.state, r.after) << r.name;
        // Selects the time-outs in kUssdWaitNetwork, kUssdReadError and kUssdCancelling; rows
        // whose state stays the same announce nothing.
        if (r.event == kUssdTimeout && r.after != r.state && r.state != kUssdFailed) {
            // The time-out is told as such (a failed session told its failure).
            ASSERT_FALSE(h.announced.empty()) << r.name;
            EXPECT_EQ(std::get<int>(h.announced.back().second), -1) << r.name;
        }
    }
    // A refused cancel ends the wait at once.
    host.state = kUssdWaitNetwork;
    host.refuseSend = 1024;
    EXPECT_EQ(session.Cancel(), 1024);
    EXPECT_EQ(host.state, kUssdIdle);
}

}  // namespace
