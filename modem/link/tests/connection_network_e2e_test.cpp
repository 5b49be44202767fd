// Registration, signal, radio access and operator methods against the modem
// simulator, for the LTE model and the 3G model.

#include "modem/link/connection.h"
#include "modem/link/connection_records_network.h"

#include "engine_harness.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kLteModel = "KX7120 Tarnwell Sim Modem";
constexpr const char* k3gModel = "KX7110 Tarnwell Sim Modem";

class NetworkE2e : public SimSession {
protected:
    // The report mode follows the model as the agent sets it: 1 for the LTE
    // model, 0 for the 3G one. The radio is on, the SIM ready.
    void Start(const char* model) {
        modemsim::Options options;
        options.voiceTone = false;
        options.modem.model = model;
        options.modem.radioAtPowerOn = 1;
        ASSERT_NO_FATAL_FAILURE(StartModem(options));
        ASSERT_NO_FATAL_FAILURE(Open(std::string(model) == kLteModel ? 1 : 0));
        ASSERT_NO_FATAL_FAILURE(QuietByCommands());
        ASSERT_EQ(conn.SetRegistrationReport(2, 2), 0);
    }

    // Waits (bounded) until the circuit registration reads this state.
    bool WaitStat(int wanted) {
        return WaitFor([&] {
            int stat = -1;
            return conn.GetNetworkStatus(stat) == 0 && stat == wanted;
        });
    }
};

TEST_F(NetworkE2e, LteModelRegistrationAndSignal) {
    Start(kLteModel);
    ASSERT_EQ(conn.SetLteRegistrationReport(2), 0);
    ASSERT_EQ(conn.SetSignalReport(1), 0);
    ASSERT_EQ(conn.SetPSBearer(1), 0);
    ASSERT_TRUE(WaitStat(1));
    int act = -1;
    EXPECT_EQ(conn.GetGPRSStatus(act), 0);
    EXPECT_EQ(act, 7);
    act = -1;
    EXPECT_EQ(conn.GetLTEStatus(act), 0);
    EXPECT_EQ(act, 7);
    SigQualityNew q;
    EXPECT_EQ(conn.QuerySignalQualityNew(q), 0);
    EXPECT_EQ((std::vector<int>{q.rxlev, q.ber, q.rscp, q.ecno, q.rsrq, q.rsrp}),
              (std::vector<int>{99, 99, 255, 255, 30, 60}));

    // Radio off: no longer registered for packet data.
    ASSERT_EQ(conn.SetFunctionality(4), 0);
    ASSERT_TRUE(WaitStat(0));
    act = -9;
    EXPECT_EQ(conn.GetGPRSStatus(act), 256);
    EXPECT_EQ(conn.GetLTEStatus(act), 256);
    EXPECT_EQ(act, -9);
}

TEST_F(NetworkE2e, ThreeGModelHasNoLteRegistration) {
    Start(k3gModel);
    ASSERT_TRUE(WaitStat(1));
    int act = -1;
    EXPECT_EQ(conn.GetGPRSStatus(act), 0);
    EXPECT_EQ(act, 2);
    EXPECT_EQ(conn.SetLteRegistrationReport(2), 100);
    EXPECT_EQ(conn.GetLTEStatus(act), 100);
}

TEST_F(NetworkE2e, RadioAccessTechnology) {
    Start(kLteModel);
    ASSERT_TRUE(WaitStat(1));
    std::vector<int> v(4, -9);
    EXPECT_EQ(conn.QueryRATnPS(v[0], v[1], v[2], v[3]), 0);
    EXPECT_EQ(v, (std::vector<int>{3, 2, 6, 0}));
    EXPECT_EQ(conn.SetNetworkType(4), 0);  // AT+ERAT=2,1: GSM/UMTS, UMTS preferred
    EXPECT_EQ(conn.QueryRATnPS(v[0], v[1], v[2], v[3]), 0);
    EXPECT_EQ(v, (std::vector<int>{1, 2, 2, 1}));
    EXPECT_EQ(conn.SetNetworkType(16), 100);

    // Unregistered, the current technology reads 255: no answer to give.
    ASSERT_EQ(conn.SetFunctionality(4), 0);
    ASSERT_TRUE(WaitStat(0));
    EXPECT_EQ(conn.QueryRATnPS(v[0], v[1], v[2], v[3]), 100);
    EXPECT_EQ(v[0], 255);
}

TEST_F(NetworkE2e, OperatorQueryListAndSelection) {
    Start(kLteModel);
    ASSERT_TRUE(WaitStat(1));
    int mode = -1;
    QString oper;
    EXPECT_EQ(conn.GetSelectedOperator(2, mode, oper), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(oper, QStringLiteral("00101"));
    EXPECT_EQ(conn.GetSelectedOperator(0, mode, oper), 0);
    EXPECT_EQ(oper, QStringLiteral("TWL Test Network"));

    std::vector<OPERINFOEX> list;
    EXPECT_EQ(conn.GetOperatorList(list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].numericName, QStringLiteral("00101"));
    EXPECT_EQ(list[0].longName, QStringLiteral("TWL Test Network"));
    EXPECT_EQ(list[0].act, 7);
    EXPECT_EQ(list[1].numericName, QStringLiteral("00102"));
    EXPECT_EQ(list[1].act, 2);

    // Manual selection of the roaming partner, then back to automatic.
    EXPECT_EQ(conn.SelectOperator(1, QStringLiteral("00102"), 2), 0);
    ASSERT_TRUE(WaitStat(5));
    EXPECT_EQ(conn.GetSelectedOperator(2, mode, oper), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(oper, QStringLiteral("00102"));
    EXPECT_EQ(conn.SelectOperator(1, QStringLiteral("99999"), -1), 4);
    EXPECT_EQ(conn.SelectOperator(0, QString(), -1), 0);
    ASSERT_TRUE(WaitStat(1));
    EXPECT_EQ(conn.GetSelectedOperator(2, mode, oper), 0);
    EXPECT_EQ(oper, QStringLiteral("00101"));

    // Not registered: the mode alone, and no operator.
    ASSERT_EQ(conn.SetFunctionality(4), 0);
    ASSERT_TRUE(WaitStat(0));
    oper = QStringLiteral("old");
    EXPECT_EQ(conn.GetSelectedOperator(2, mode, oper), 100);
    EXPECT_EQ(oper, QString());
}

}  // namespace
