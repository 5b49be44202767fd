// Packet data contexts against the modem simulator: definitions, protocol
// configuration, activation, and the addresses in both of their forms.

#include "modem/link/connection.h"

#include "modem/link/connection_records_packet.h"

#include "engine_harness.h"
#include "sim_fixture.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

namespace {

class PacketE2e : public SimSession {
protected:
    // The modem has to run before it can be preset or register, and registration is awaited before
    // the connection opens. A fatal assertion inside a helper only leaves that helper, hence the
    // wrapper around each step that can fail this way.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartModem(FastModem()));
        PresetQuietModem();
        ASSERT_NO_FATAL_FAILURE(WaitRegistered());
        ASSERT_NO_FATAL_FAILURE(Open(0));
    }

    // The lambda returns by value, so the caller gets a copy of the context as it is at this
    // moment; later changes in the simulator need a new call.
    modemsim::PdpContext Context(int cid) {
        return sim->withState([cid](modemsim::ModemState& st) { return st.contexts[cid]; });
    }
};

// Joining all fields into one string lets a single comparison cover the record. The brackets keep
// an empty address visible and show which position it has.
std::string Render(const PrcoCfg& c) {
    return std::to_string(c.cid) + " [" + c.dns1.toStdString() + "] [" + c.dns2.toStdString() + "] [" +
           c.ipv6Dns1.toStdString() + "] [" + c.ipv6Dns2.toStdString() + "]";
}

TEST_F(PacketE2e, ContextSetUpActivationAndAddresses) {
    EXPECT_EQ(conn.SetPacketEventReport(1, 0), 0);
    EXPECT_EQ(conn.SetQosRequested(1), 0);
    EXPECT_EQ(conn.SetQosMinimum(1), 0);
    EXPECT_EQ(conn.SetPrcoCfg(1, QStringLiteral("user"), QStringLiteral("Pw7xq"), 2), 0);
    EXPECT_EQ(conn.SetModemApn(1, QStringLiteral("internet"), QStringLiteral("IPV4V6")), 0);
    const modemsim::PdpContext ctx = Context(1);
    EXPECT_EQ(ctx.type, "IPV4V6");
    EXPECT_EQ(ctx.apn, "internet");
    EXPECT_EQ(ctx.user, "user");
    EXPECT_EQ(ctx.password, "Pw7xq");
    EXPECT_EQ(ctx.auth, 2);

    int cid = -1;
    // The methods write only the addresses they receive, so these presets reveal an output that
    // was left alone.
    QString ipv4 = QStringLiteral("none");
    QString ipv6 = QStringLiteral("none");
    EXPECT_EQ(conn.GetPDPAddr(1, cid, ipv4, ipv6), 0);
    EXPECT_EQ(cid, 1);
    EXPECT_EQ(ipv4, QStringLiteral("none")) << "not active: no address";

    // The first argument is the state, the second the context. An IPV4V6 context then reports both
    // addresses, the IPv6 one written as eight full groups.
    EXPECT_EQ(conn.SetPdpState(1, 1), 0);
    EXPECT_EQ(conn.GetPDPAddr(1, cid, ipv4, ipv6), 0);
    EXPECT_EQ(ipv4, QStringLiteral("10.64.0.3"));
    EXPECT_EQ(ipv6, QStringLiteral("fe80:0000:0000:0000:0000:0000:0000:0003"));

    EXPECT_EQ(conn.SetModemApn(2, QStringLiteral("v6only"), QStringLiteral("IPV6")), 0);
    EXPECT_EQ(conn.SetPdpState(1, 2), 0);
    // Only ipv4 needs a new preset, as it still holds the address of context 1. The IPv6 address
    // of context 2 ends in 0004 instead of 0003, so a stale value would show.
    ipv4 = QStringLiteral("none");
    EXPECT_EQ(conn.GetPDPAddr(2, cid, ipv4, ipv6), 0);
    EXPECT_EQ(cid, 2);
    EXPECT_EQ(ipv4, QStringLiteral("none"));
    EXPECT_EQ(ipv6, QStringLiteral("fe80:0000:0000:0000:0000:0000:0000:0004"));

    EXPECT_EQ(conn.SetPdpState(0, -1), 0) << "every context down";
    EXPECT_FALSE(Context(1).active);
    EXPECT_FALSE(Context(2).active);
    EXPECT_EQ(conn.GetPDPAddr(9, cid, ipv4, ipv6), 4) << "no context 9";
}

// Contexts 1 and 3 are active and 2 is left undefined, so list position and context number differ:
// list[1] belongs to context 3. The IP context has no IPv6 servers.
TEST_F(PacketE2e, DnsServersOfActiveContexts) {
    EXPECT_EQ(conn.SetModemApn(1, QStringLiteral("internet"), QStringLiteral("IP")), 0);
    EXPECT_EQ(conn.SetModemApn(3, QStringLiteral("ims"), QStringLiteral("IPV4V6")), 0);
    EXPECT_EQ(conn.SetPdpState(1, 1), 0);
    EXPECT_EQ(conn.SetPdpState(1, 3), 0);

    std::vector<PrcoCfg> list;
    EXPECT_EQ(conn.GetPrcoCfg(list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Render(list[0]), "1 [192.0.2.53] [192.0.2.54] [] []");
    EXPECT_EQ(Render(list[1]), "3 [192.0.2.53] [192.0.2.54] [2001:0db8:0000:0000:0000:0000:0000:0053] "
                               "[2001:0db8:0000:0000:0000:0000:0000:0054]");

    PrcoCfg one;
    EXPECT_EQ(conn.GetDefcidPrcoCfg(3, one), 0);
    EXPECT_EQ(Render(one), Render(list[1]));
    PrcoCfg none;
    // Asking for a context without an entry returns 0 and leaves the record as it was. The preset
    // 42 shows this; a caller cannot tell from the code alone that nothing was found.
    none.cid = 42;
    EXPECT_EQ(conn.GetDefcidPrcoCfg(2, none), 0);
    EXPECT_EQ(Render(none), "42 [] [] [] []");
}

TEST_F(PacketE2e, DataModeAndChipsetSettings) {
    EXPECT_EQ(conn.SetModemApn(1, QStringLiteral("internet"), QStringLiteral("IP")), 0);
    EXPECT_EQ(conn.EnterDataMode(QStringLiteral("PPP"), 1, -1), 0) << "CONNECT";
    // A last argument of -1 leaves its field out of the command.
    EXPECT_EQ(sim->commandLog().back(), "AT+CGDATA=\"PPP\",1");
    EXPECT_TRUE(Context(1).active);
    EXPECT_EQ(conn.SetLinkDown(1), 0);
    EXPECT_EQ(conn.SetEgfb(0, 1), 0);
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.egld; }), 1);
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.egfb; }), (std::array<int, 2>{0, 1}));
    // Entering data mode activated context 1 and nothing since has taken it down, so the modem
    // answers the request to undefine it with error 3.
    EXPECT_EQ(conn.SetModemApn(1, QString(), QString()), 3) << "an active context cannot be undefined";
}

TEST_F(PacketE2e, ProtocolConfigurationTraceHoldsNoPassword) {
    twl::TraceCapture trace;
    EXPECT_EQ(conn.SetPrcoCfg(0, QStringLiteral("apnuser"), QStringLiteral("Zq93kLm"), 1), 0);
    conn.Conn_DeInit();
    // The command itself must be in the trace first; otherwise an empty trace would pass the
    // password check below.
    EXPECT_NE(trace.text().find("AT+CGPRCO=0,\"apnuser\""), std::string::npos) << trace.text();
    EXPECT_EQ(trace.text().find("Zq93kLm"), std::string::npos) << trace.text();
    EXPECT_EQ(Context(0).password, "Zq93kLm") << "the modem got it whole";
}

}  // namespace
