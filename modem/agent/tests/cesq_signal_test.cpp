// The standard signal answer in the chipset report's layout: the view's bar
// rules read it as they read the modem's own reports.

#include "modem/agent/cesq_signal.h"
#include "modem/link/connection_records_network.h"

#include <gtest/gtest.h>

namespace {

TEST(CesqSignal, EachAccessTechnologyAndNoSignal) {
    struct Case {
        const char* what;
        SigQualityNew q;  // rxlev, ber, rscp, ecno, rsrq, rsrp
        std::array<int, 3> type1;  // first, second, eighth value
        int bars;                  // other modem types: the first value
    };
    const Case cases[] = {
        {"LTE", {99, 99, 255, 255, 30, 60}, {30, 60, 7}, 4},
        {"LTE, strong", {99, 99, 255, 255, 20, 90}, {20, 90, 7}, 5},
        {"LTE without RSRQ", {99, 99, 255, 255, 255, 10}, {0, 10, 7}, 1},
        {"UMTS", {99, 99, 45, 30, 255, 255}, {45, 45, 2}, 3},
        {"GSM", {40, 2, 255, 255, 255, 255}, {40, 2, 0}, 4},
        {"GSM, weakest", {1, 99, 255, 255, 255, 255}, {1, 99, 0}, 1},
        {"nothing measured", {99, 99, 255, 255, 255, 255}, {0, 0, 0}, 0},
        {"a failed read (-1)", {}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const CEcsqCode one = EcsqFromCesq(c.q, 1);
        EXPECT_EQ(one.m_n[0], c.type1[0]) << c.what;
        EXPECT_EQ(one.m_n[1], c.type1[1]) << c.what;
        EXPECT_EQ(one.m_n[7], c.type1[2]) << c.what;
        for (int type : {0, 2}) {
            const CEcsqCode other = EcsqFromCesq(c.q, type);
            EXPECT_EQ(other.m_n[0], c.bars) << c.what << " type " << type;
        }
    }
}

// An AT+CSQ answer: the level in RXLEV steps (rssi 0 is -113 dBm, RXLEV 0
// below -110 dBm), drawn as the GSM level of the same strength.
TEST(CesqSignal, TheOlderSignalAnswerIsTheGsmLevelOfTheSameStrength) {
    struct Case {
        int rssi, ber;
        int rxlev, berOut;
        int bars;  // modem types other than 1
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},       // -113 dBm or less: no bar
        {1, 99, 0, 99, 0},     // -111 dBm, still below RXLEV 1
        {2, 3, 2, 3, 1},       // -109 dBm
        {20, 99, 38, 99, 4},   // -73 dBm
        {31, 99, 60, 99, 5},   // -51 dBm or more
        {99, 99, 99, 99, 0},   // not known
        {40, 9, 99, 99, 0},    // out of range: not known
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rssi " << c.rssi << ", ber " << c.ber);
        const SigQualityNew q = CesqFromCsq(c.rssi, c.ber);
        EXPECT_EQ(c.rxlev, q.rxlev);
        EXPECT_EQ(c.berOut, q.ber);
        EXPECT_EQ(c.rxlev == 99 ? 0 : c.rxlev, EcsqFromCesq(q, 1).m_n[0]);
        EXPECT_EQ(0, EcsqFromCesq(q, 1).m_n[7]);
        EXPECT_EQ(c.bars, EcsqFromCesq(q, 0).m_n[0]);
    }
}

}  // namespace
