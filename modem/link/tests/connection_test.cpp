/*
 * Opens, uses and closes a Connection against a scripted modem on a pty. A session starts with an
 * "AT" that must be answered OK; after that the callback gets one null report and the driver
 * exists until Conn_DeInit, a second Conn_Init or destruction. Commands that need to overlap with
 * Cancel or Conn_DeInit run on a second thread, while the test thread acts as the user interface.
 * The voice port is opened and closed apart from the command session.
 */
#include "modem/link/connection.h"

#include "engine_harness.h"
#include "pty_modem.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

// Runs one command of its own on the session, as a command family does.
class TestConnection : public Connection {
public:
    // The hold on the engine lasts until AtExecute has returned, so a Conn_DeInit on another
    // thread cannot free the engine under the command. The parsed lines are dropped and only the
    // result code is returned.
    int Run(const char* cmd, int timeoutMs) {
        EngineHold me = Engine();
        ATResult r;
        return AtExecute(me.get(), &r, LineProc{AtLineProc, nullptr}, cmd, nullptr, timeoutMs);
    }
};

// Members are destroyed in reverse order: conn goes first, while the modem and the recorder its
// threads may still use exist.
class ConnectionTest : public testing::Test {
protected:
    PtyModem modem;
    UrcRecorder urc;
    TestConnection conn;
};

TEST_F(ConnectionTest, InitSendsAtAndCallsCallbackWithNullOnce) {
    ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 2));
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"AT"}));
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)"}));
    ASSERT_NE(conn.GetMeDrv(), nullptr);
    // The last argument of Conn_Init ends up as the driver's reportMode.
    EXPECT_EQ(conn.GetMeDrv()->reportMode, 2);
    EXPECT_EQ(conn.Query(), 0);
    EXPECT_TRUE(conn.Conn_DeInit());
    EXPECT_EQ(conn.GetMeDrv(), nullptr);
    EXPECT_EQ(conn.Query(), 100);
}

TEST_F(ConnectionTest, ReportsReachTheCallback) {
    ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 0));
    // Two reports in one write must arrive as two calls. With the null report from opening that
    // makes three.
    modem.Send("\r\n+CREG: 1\r\n\r\nRING\r\n");
    ASSERT_TRUE(WaitFor([&] { return urc.Reports().size() >= 3; }));
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)", R"("+CREG" 1)", R"("RING")"}));
}

TEST_F(ConnectionTest, InitTwiceClosesFirstSession) {
    ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 0));
    // These values stand in for what a first session would have learned. The storage and character
    // set belong to that session and must be gone after reopening.
    conn.m_strSmsMem = QStringLiteral("SM");
    conn.m_strCharset = "UCS2";
    conn.m_bUcs2_0x81 = 1;
    ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 1));
    // One null report for each opening; closing the first session adds none.
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{"(null)", "(null)"}));
    EXPECT_TRUE(conn.m_strSmsMem.isEmpty());
    EXPECT_TRUE(conn.m_strCharset.empty());
    EXPECT_EQ(conn.m_bUcs2_0x81, 1);  // outlives sessions
    EXPECT_EQ(conn.GetMeDrv()->reportMode, 1);
}

TEST_F(ConnectionTest, InitFailsWhenModemRefusesAt) {
    modem.Reply("AT", "\r\nERROR\r\n");
    EXPECT_FALSE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 0));
    EXPECT_EQ(conn.GetMeDrv(), nullptr);
    // The null report is sent only after "AT" succeeds, so a refused opening leaves the recorder
    // empty.
    EXPECT_TRUE(urc.Reports().empty());
}

TEST_F(ConnectionTest, InitFailsOnMissingPort) {
    conn.SetOpenRetry(2, 1);
    EXPECT_FALSE(conn.Conn_Init("/nonexistent/ttyUSB9", UrcRecorder::Callback, 0));
    EXPECT_EQ(conn.GetMeDrv(), nullptr);
    EXPECT_FALSE(conn.Conn_Init(nullptr, UrcRecorder::Callback, 0));
}

TEST_F(ConnectionTest, ClosedObjectDeInitAndCancel) {
    EXPECT_TRUE(conn.Conn_DeInit());
    EXPECT_TRUE(conn.Exit());
    // Closing what is already closed succeeds, but Cancel returns false because there is no
    // session to cancel in.
    EXPECT_FALSE(conn.Cancel());
}

TEST_F(ConnectionTest, CancelEndsCommandInProgress) {
    ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 0));
    // The modem never answers this command. With a time-out of 180 seconds, a prompt end can only
    // come from Cancel.
    modem.Silent("AT+COPS=?");
    auto f = std::async(std::launch::async, [&] { return conn.Run("AT+COPS=?\r", 180000); });
    // The first command is the "AT" sent by Conn_Init, the second is the one to cancel.
    ASSERT_TRUE(modem.WaitCommands(2));
    // Each pass cancels again and then gives the command a millisecond to finish, so the test does
    // not depend on a single well-timed call.
    ASSERT_TRUE(WaitFor([&] { return conn.Cancel() && f.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready; }));
    EXPECT_EQ(f.get(), RESULT_CANCELLED);
    EXPECT_EQ(conn.Query(), 0);  // the next command runs normally
}

TEST_F(ConnectionTest, CloseWhileCommandRunsFreesNothingUnderIt) {
    // The user interface closes the session while the request thread is in a
    // command, at varying moments: before, during or after its write.
    modem.Silent("AT+SLOW");
    // The fixed seed gives the same sequence of delays on every run.
    std::mt19937 rng(11);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 0));
        auto f = std::async(std::launch::async, [&] { return conn.Run("AT+SLOW\r", 100); });
        // Even rounds close at once, possibly before the command has started; odd rounds wait up
        // to 2 ms first.
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        EXPECT_TRUE(conn.Conn_DeInit());
        EXPECT_EQ(conn.GetMeDrv(), nullptr);
        const int code = f.get();
        // Which code comes back depends on how far the command had got when the session closed, so
        // both are accepted.
        EXPECT_TRUE(code == RESULT_TIMEOUT || code == RESULT_ERROR) << code;
    }
}

TEST_F(ConnectionTest, DestroyingOpenConnectionEndsSession) {
    auto other = std::make_unique<Connection>();
    ASSERT_TRUE(other->Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 0));
    other.reset();
    ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), UrcRecorder::Callback, 0));  // the port is free again
}

TEST_F(ConnectionTest, VoicePortCarriesRawBytesBothWays) {
    PtyModem voice;
    // The callback lambda captures nothing, so what it shares with the test must be static. The
    // mutex is needed because the test thread reads the bytes while they may still be arriving.
    static std::mutex mutex;
    static std::string got;
    got.clear();
    auto cb = [](int, const char* bytes, int length, void*) {
        std::lock_guard<std::mutex> lock(mutex);
        got.append(bytes, static_cast<size_t>(length));
        return length;
    };
    ASSERT_TRUE(conn.OpenVoicePort(voice.path().c_str(), cb, nullptr));
    // Zero, CR, LF and 0xFF are bytes that a terminal or string handling could change or stop at.
    const unsigned char samples[] = {0x00, 0xFF, 0x0D, 0x0A, 0x7F};
    conn.WriteVoicePort(samples, sizeof samples);
    ASSERT_TRUE(voice.WaitReceived(sizeof samples));
    EXPECT_EQ(voice.Received(), std::string(reinterpret_cast<const char*>(samples), sizeof samples));
    voice.Send(std::string("\x01\x02\x03", 3));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size() >= 3;
    }));
    EXPECT_TRUE(conn.CloseVoicePort());
    conn.WriteVoicePort(samples, sizeof samples);  // closed: nothing happens
    // A second close still returns true.
    EXPECT_TRUE(conn.CloseVoicePort());
    conn.SetOpenRetry(2, 1);
    EXPECT_FALSE(conn.OpenVoicePort("/nonexistent/ttyUSB8", cb, nullptr));
}

}  // namespace
