/*
 * Drives the packet data methods of the connection against a scripted modem and compares the exact
 * command lines, return codes and parsed outputs. A test registers a reply for each command it
 * wants accepted, calls the method, then reads the log with Sent(), so a call refused for its
 * arguments shows as a code of 100 with no line sent. Address parsing is first tested alone
 * through ClassifyPdpAddress, then through the address and DNS queries. Outputs are preset with
 * recognisable values where a test must show that a method left them alone.
 */
#include "modem/link/connection.h"

#include "modem/link/connection_records_packet.h"

#include "conn_fixture.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

namespace {

class ConnPacket : public ScriptedSession {};

// Puts the whole record in one string, with brackets that make an empty address visible, so one
// comparison checks every field and its position.
std::string Render(const PrcoCfg& c) {
    return std::to_string(c.cid) + " [" + c.dns1.toStdString() + "] [" + c.dns2.toStdString() + "] [" +
           c.ipv6Dns1.toStdString() + "] [" + c.ipv6Dns2.toStdString() + "]";
}

// Gives the kind as a word so that a failed row prints something readable; a kind other than the
// two addresses reads "none".
const char* KindName(PdpAddressKind k) {
    switch (k) {
    case PdpAddressKind::IPv4: return "v4";
    case PdpAddressKind::IPv6: return "v6";
    default: return "none";
    }
}

// The number of dots decides the form. In these rows 3 and 14 dots give an IPv4 result with the
// text unchanged, 15 or more are read as the bytes of an IPv6 address, and fewer than 3 give none.
TEST(ClassifyPdpAddress, ByNumberOfDots) {
    struct Row {
        const char* text;
        const char* kind;
        const char* result;
    };
    // For IPv6 two numbers make one group: 254.128 is fe and 80, so fe80. Only the low byte of a
    // number is kept, so 300, which is 0x12c, becomes 2c. With seventeen numbers the last is
    // ignored, while an empty or non-numeric one among the first sixteen rejects the text.
    const Row rows[] = {
        {"10.1.2.3", "v4", "10.1.2.3"},
        {"254.128.1.2.3.4.5.6.7.8.9.10.11.12.13.14", "v6", "fe80:0102:0304:0506:0708:090a:0b0c:0d0e"},
        {"0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1", "v6", "0000:0000:0000:0000:0000:0000:0000:0001"},
        {"300.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15", "v6", "2c01:0203:0405:0607:0809:0a0b:0c0d:0e0f"},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.", "none", ""},  // fifteen numbers and a dot
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15", "v4", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15"},  // 14 dots
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17", "v6", "0102:0304:0506:0708:090a:0b0c:0d0e:0f10"},
        {"1.2.3.4.5.6.7.x.9.10.11.12.13.14.15.16", "none", ""},
        {"1.2.3", "none", ""},
        {"", "none", ""},
        {"fe80::1", "none", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const PdpAddress a = ClassifyPdpAddress(r.text);
        EXPECT_STREQ(KindName(a.kind), r.kind);
        EXPECT_EQ(a.text.toStdString(), r.result);
    }
}

// A missing APN drops its field, and a missing type as well leaves only the context number. An APN
// of 63 characters passes and one of 64 is refused. A quote inside the APN would close the string
// and add fields of its own, so it is refused too.
TEST_F(ConnPacket, ContextDefinitionForms) {
    for (const char* c : {"AT+CGDCONT=1,\"IP\",\"internet\"", "AT+CGDCONT=1,\"IP\"", "AT+CGDCONT=1",
                          "AT+CGDCONT=0,\"IPV4V6\",\"" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""})
        modem.Reply(c, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetModemApn(1, QStringLiteral("internet"), QStringLiteral("IP")), 0);
    EXPECT_EQ(conn.SetModemApn(1, QString(), QStringLiteral("IP")), 0);
    EXPECT_EQ(conn.SetModemApn(1, QString(), QString()), 0);
    EXPECT_EQ(conn.SetModemApn(0, QString(63, u'a'), QStringLiteral("IPV4V6")), 0);  // fields filled to the brim
    EXPECT_EQ(conn.SetModemApn(0, QString(64, u'a'), QStringLiteral("IP")), 100);
    EXPECT_EQ(conn.SetModemApn(0, QStringLiteral("a"), QStringLiteral("IPV4V6XY")), 100);  // 8 characters
    EXPECT_EQ(conn.SetModemApn(0, QStringLiteral("a\",\"b"), QStringLiteral("IP")), 100);
    // Six calls, four of them with code 0, give four lines: the refused ones never reach the
    // modem.
    EXPECT_EQ(Sent(), (Lines{"AT+CGDCONT=1,\"IP\",\"internet\"", "AT+CGDCONT=1,\"IP\"", "AT+CGDCONT=1",
                             "AT+CGDCONT=0,\"IPV4V6\",\"" + std::string(63, 'a') + "\""}));
}

TEST_F(ConnPacket, ActivationDataModeAndReports) {
    // The list serves both as the script and as the expected log, so its order must match the
    // calls below. A final argument of -1 means the field is left out, as in AT+CGACT=0 and
    // AT+CGEREP=2.
    const Lines lines = {"AT+CGACT=1,1", "AT+CGACT=0", "AT+CGDATA=\"PPP\",1", "AT+CGDATA=\"PPP\",1,2", "AT+EGLD=1",
                         "AT+EGFB=0,1", "AT+CGEREP=1,0", "AT+CGEREP=2", "AT+CGEQREQ=0", "AT+CGEQMIN=0"};
    for (const auto& c : lines)
        modem.Reply(c, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetPdpState(1, 1), 0);
    EXPECT_EQ(conn.SetPdpState(0, -1), 0);
    EXPECT_EQ(conn.EnterDataMode(QStringLiteral("PPP"), 1, -1), 0);
    EXPECT_EQ(conn.EnterDataMode(QStringLiteral("PPP"), 1, 2), 0);
    EXPECT_EQ(conn.SetLinkDown(1), 0);
    EXPECT_EQ(conn.SetEgfb(0, 1), 0);
    EXPECT_EQ(conn.SetPacketEventReport(1, 0), 0);
    EXPECT_EQ(conn.SetPacketEventReport(2, -1), 0);
    EXPECT_EQ(conn.SetQosRequested(0), 0);
    EXPECT_EQ(conn.SetQosMinimum(0), 0);
    EXPECT_EQ(Sent(), lines);
}

TEST_F(ConnPacket, ProtocolConfigurationHasIrregularBlankAndFieldLimits) {
    // The blank before the fourth quoted field is part of the expected command. The script and the
    // log compare whole lines, so a command without it would fail here.
    modem.Reply("AT+CGPRCO=0,\"user\",\"pw\",\"\", \"\",2", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetPrcoCfg(0, QStringLiteral("user"), QStringLiteral("pw"), 2), 0);
    // A password of 16 characters and a user name of 64 are both too long, and a quote in the name
    // is refused like one in an APN.
    EXPECT_EQ(conn.SetPrcoCfg(0, QStringLiteral("user"), QString(16, u'p'), 2), 100);
    EXPECT_EQ(conn.SetPrcoCfg(0, QString(64, u'u'), QStringLiteral("pw"), 2), 100);
    EXPECT_EQ(conn.SetPrcoCfg(0, QStringLiteral("us\"er"), QStringLiteral("pw"), 2), 100);
    EXPECT_EQ(Sent(), Lines{"AT+CGPRCO=0,\"user\",\"pw\",\"\", \"\",2"});
}

TEST_F(ConnPacket, ProtocolConfigurationTraceHidesPassword) {
    twl::TraceCapture trace;
    modem.Reply("AT+CGPRCO=1,\"user\",\"Pw8642x\",\"\", \"\",1", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetPrcoCfg(1, QStringLiteral("user"), QStringLiteral("Pw8642x"), 1), 0);
    conn.Conn_DeInit();
    // Finding the start of the command proves that it was traced at all; only then does the
    // missing password below mean that it was hidden.
    EXPECT_NE(trace.text().find("AT+CGPRCO=1,\"user\""), std::string::npos) << trace.text();
    EXPECT_EQ(trace.text().find("Pw8642x"), std::string::npos) << trace.text();
}

TEST_F(ConnPacket, ContextAddresses) {
    struct Row {
        const char* name;
        const char* reply;
        int code;
        int cid;
        const char* ipv4;
        const char* ipv6;
    };
    const Row rows[] = {
        {"IPv4 alone", "+CGPADDR: 1,\"10.1.2.3\"", 0, 1, "10.1.2.3", "old6"},
        {"both", "+CGPADDR: 1,\"10.1.2.3\",\"254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1\"", 0, 1, "10.1.2.3",
         "fe80:0000:0000:0000:0000:0000:0000:0001"},
        {"IPv6 first", "+CGPADDR: 2,\"254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1\",\"10.0.0.9\"", 0, 2, "10.0.0.9",
         "fe80:0000:0000:0000:0000:0000:0000:0001"},
        {"two of a kind: the later stays", "+CGPADDR: 1,\"10.1.2.3\",\"10.4.5.6\"", 0, 1, "10.4.5.6", "old6"},
        {"empty first hides the second", "+CGPADDR: 1,\"\",\"10.4.5.6\"", 0, 1, "old4", "old6"},
        {"not an address", "+CGPADDR: 1,\"0.0\"", 0, 1, "old4", "old6"},
        {"no line", nullptr, 100, -9, "old4", "old6"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A row without a reply line stands for a modem that answers only OK, which gives 100.
        modem.Reply("AT+CGPADDR=1", r.reply ? std::string("\r\n") + r.reply + "\r\n\r\nOK\r\n" : "\r\nOK\r\n");
        int cid = -9;
        QString ipv4 = QStringLiteral("old4");
        QString ipv6 = QStringLiteral("old6");
        EXPECT_EQ(conn.GetPDPAddr(1, cid, ipv4, ipv6), r.code);
        EXPECT_EQ(cid, r.cid);
        EXPECT_EQ(ipv4.toStdString(), r.ipv4);
        EXPECT_EQ(ipv6.toStdString(), r.ipv6);
    }
}

const char* kPrcoReply =
    "\r\n+CGPRCO: 1,\"8.8.8.8\",\"8.8.4.4\",\"32.1.72.96.0.0.0.0.0.0.0.0.0.0.136.136\","
    "\"32.1.72.96.0.0.0.0.0.0.0.0.0.0.136.68\"\r\n"
    "\r\n+CGPRCO: 2,\"1.1.1.1\",\"32.1.0.0.0.0.0.0.0.0.0.0.0.0.0.1\"\r\n"
    "\r\n+CGPRCO: 3,\"1.1.1.1\",\"2.2.2.2\",\"3.3.3.3\"\r\n"
    "\r\n+CGPRCO: 4,\"\",\"9.9.9.9\"\r\n\r\nOK\r\n";

TEST_F(ConnPacket, DnsOfEveryContext) {
    modem.Reply("AT+CGPRCO?", kPrcoReply);
    // The entry already in the list stays in front, so the context of the first line is found at
    // index 1.
    std::vector<PrcoCfg> list(1);
    EXPECT_EQ(conn.GetPrcoCfg(list), 0);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(Render(list[1]), "1 [8.8.8.8] [8.8.4.4] [2001:4860:0000:0000:0000:0000:0000:8888] "
                               "[2001:4860:0000:0000:0000:0000:0000:8844]");
    EXPECT_EQ(Render(list[2]), "2 [1.1.1.1] [] [2001:0000:0000:0000:0000:0000:0000:0001] []");
    EXPECT_EQ(Render(list[3]), "3 [1.1.1.1] [3.3.3.3] [] []");  // a third address replaces the second
    EXPECT_EQ(Render(list[4]), "4 [9.9.9.9] [] [] []");

    modem.Reply("AT+CGPRCO?", "\r\n+CME ERROR: 4\r\n");
    std::vector<PrcoCfg> none;
    EXPECT_EQ(conn.GetPrcoCfg(none), 4);
    EXPECT_TRUE(none.empty());
    // Unlike the address query, a bare OK is a success here: no context has an entry, and the list
    // stays empty.
    modem.Reply("AT+CGPRCO?", "\r\nOK\r\n");
    EXPECT_EQ(conn.GetPrcoCfg(none), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(ConnPacket, DnsOfOneContext) {
    // The query names no context, so the modem returns all four lines and the method picks the one
    // whose number matches.
    modem.Reply("AT+CGPRCO?", kPrcoReply);
    PrcoCfg cfg;
    EXPECT_EQ(conn.GetDefcidPrcoCfg(2, cfg), 0);
    EXPECT_EQ(Render(cfg), "2 [1.1.1.1] [] [2001:0000:0000:0000:0000:0000:0000:0001] []");
    PrcoCfg emptyFirst;
    EXPECT_EQ(conn.GetDefcidPrcoCfg(4, emptyFirst), 0);
    EXPECT_EQ(Render(emptyFirst), "4 [] [] [] []");  // an empty first field ends the reading
    PrcoCfg unknown;
    unknown.cid = 77;
    unknown.dns1 = QStringLiteral("keep");
    // No line has context 9, yet the code is 0 and the record keeps both presets.
    EXPECT_EQ(conn.GetDefcidPrcoCfg(9, unknown), 0);
    EXPECT_EQ(Render(unknown), "77 [keep] [] [] []");
}

}  // namespace
