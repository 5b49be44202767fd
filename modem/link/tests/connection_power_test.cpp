// Power and session-setting methods against a scripted modem on a pty.

#include "modem/link/connection.h"

#include "pty_modem.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

class PowerCommands : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), nullptr, 1)); }

    // The commands sent since the last call (the opening "AT" left out).
    Lines Sent() {
        Lines all = modem.Commands();
        Lines fresh(all.begin() + static_cast<long>(seen_ + 1), all.end());
        seen_ = all.size() - 1;
        return fresh;
    }

    PtyModem modem;
    Connection conn;

private:
    size_t seen_ = 0;
};

TEST_F(PowerCommands, SessionSettingsSendTheirCommand) {
    for (const char* ok : {"AT+ESLP=1", "AT+ESLP=0", "AT+CFUN=4", "AT+CMEE=1", "ATE0", "AT+EIND=255"})
        modem.Reply(ok, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetSleepMode(true), 0);
    EXPECT_EQ(conn.SetSleepMode(false), 0);
    EXPECT_EQ(conn.SetFunctionality(4), 0);
    EXPECT_EQ(conn.SetErrorFormat(1), 0);
    EXPECT_EQ(conn.SetDCEEcho(true), 0);  // echo goes off whatever the flag
    EXPECT_EQ(conn.SetIndicationControl(255), 0);
    EXPECT_EQ(conn.SetFunctionality(7), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+ESLP=1", "AT+ESLP=0", "AT+CFUN=4", "AT+CMEE=1", "ATE0", "AT+EIND=255",
                             "AT+CFUN=7"}));
}

TEST_F(PowerCommands, IndicationControlQuery) {
    struct Case {
        const char* reply;
        int code;
        int value;
    };
    const Case cases[] = {
        {"\r\n+EIND: 67\r\n\r\nOK\r\n", 0, 67},
        {"\r\n+EIND: -1\r\n\r\nOK\r\n", 100, -1},
        {"\r\nOK\r\n", 100, -1},  // no line: read as -1, which is no value
        // A refused query is a failure, never a value: the preset stays, so
        // it is not taken for an indication mask with every bit set.
        {"\r\nERROR\r\n", 100, -7},
        {"\r\n+CME ERROR: 4\r\n", 4, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        modem.Reply("AT+EIND", c.reply);
        int value = -7;
        EXPECT_EQ(conn.GetIndicationControl(value), c.code);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(PowerCommands, CharacterSetIsCachedUntilRejected) {
    modem.Reply("AT+CSCS=\"UCS2\"", "\r\nOK\r\n");
    modem.Reply("AT+CSCS=\"IRA\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.m_strCharset, "UCS2");
    EXPECT_EQ(conn.SetCharacterSet("GSM"), 100);
    EXPECT_EQ(conn.m_strCharset, "");
    EXPECT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.SetCharacterSet(""), 100);
    EXPECT_EQ(conn.SetCharacterSet(nullptr), 100);
    EXPECT_EQ(conn.SetCharacterSet("IRA\";+CFUN=0;+CSCS=\"IRA"), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+CSCS=\"UCS2\"", "AT+CSCS=\"GSM\"", "AT+CSCS=\"UCS2\""}));
}

TEST_F(PowerCommands, Ucs2With0x81ProbeRestoresThePreviousSet) {
    modem.Reply("AT+CSCS=\"UCS2\"", "\r\nOK\r\n");
    // Rejected: the flag stays 0 and the previous set is selected again.
    ASSERT_EQ(conn.SetCharacterSet("UCS2"), 0);
    Sent();
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 0);
    EXPECT_EQ(conn.m_bUcs2_0x81, 0);
    EXPECT_EQ(conn.m_strCharset, "UCS2");
    EXPECT_EQ(Sent(), (Lines{"AT+CSCS=\"UCS2_0x81\"", "AT+CSCS=\"UCS2\""}));

    // Accepted: the flag is set, and the previous set is sent again even
    // though the probe emptied the cache.
    modem.Reply("AT+CSCS=\"UCS2_0x81\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 0);
    EXPECT_EQ(conn.m_bUcs2_0x81, 1);
    EXPECT_EQ(conn.m_strCharset, "UCS2");
    EXPECT_EQ(Sent(), (Lines{"AT+CSCS=\"UCS2_0x81\"", "AT+CSCS=\"UCS2\""}));
}

TEST_F(PowerCommands, Ucs2With0x81ProbeOnAFreshSession) {
    modem.Reply("AT+CSCS=\"UCS2_0x81\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 100);  // nothing to restore
    EXPECT_EQ(conn.m_bUcs2_0x81, 1);
    EXPECT_EQ(conn.m_strCharset, "");
    EXPECT_EQ(Sent(), Lines{"AT+CSCS=\"UCS2_0x81\""});
}

}  // namespace
