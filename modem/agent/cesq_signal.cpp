/*
 * Turns a signal reading into the values of a chipset report. The first technology with a measured
 * level wins, LTE before UMTS before GSM, and an AT+CSQ answer goes the same way once CesqFromCsq
 * has rewritten it.
 */
#include "modem/agent/cesq_signal.h"

#include "modem/link/connection_records_network.h"

#include <algorithm>

namespace {

bool Measured(int v, int unknown, int top) { return v >= 0 && v != unknown && v <= top; }

// 1-4 for the bands 1-19, 20-38, 39-57, 58-76 and 5 from 77 (RSRP and RSCP
// indices); GSM's RXLEV 1-63 in steps of 12.
int BarsOf(int act, int level) {
    // Levels 61 to 63 would compute to 6, hence the cap at 5.
    if (act == 0)
        return level >= 1 && level <= 63 ? std::min(5, (level - 1) / 12 + 1) : 0;
    if (level < 1)
        return 0;
    return level >= 77 ? 5 : (level - 1) / 19 + 1;
}

}  // namespace

CEcsqCode EcsqFromCesq(const SigQualityNew& q, int modemType) {
    int act = -1, a = 0, b = 0;
    if (Measured(q.rsrp, 255, 97)) {
        act = 7;
        a = Measured(q.rsrq, 255, 34) ? q.rsrq : 0;
        b = q.rsrp;
    } else if (Measured(q.rscp, 255, 96)) {
        act = 2;
        a = q.rscp;
        b = q.rscp;
    } else if (Measured(q.rxlev, 99, 63)) {
        act = 0;
        a = q.rxlev;
        b = Measured(q.ber, 99, 7) ? q.ber : 99;
    }
    CEcsqCode c;
    if (modemType != 1) {
        // GSM has its level in a, as b holds the error rate there.
        c.m_n[0] = act < 0 ? 0 : BarsOf(act, act == 0 ? a : b);
        return c;
    }
    if (act < 0) {
        c.m_n[0] = 0;
        c.m_n[1] = 0;
        c.m_n[7] = 0;
        return c;
    }
    c.m_n[0] = a;
    c.m_n[1] = b;
    c.m_n[7] = act;
    return c;
}

SigQualityNew CesqFromCsq(int rssi, int ber) {
    SigQualityNew q;
    // 31 becomes 60, still 5 bars; 0 and 1 both become 0, which BarsOf shows as none.
    q.rxlev = rssi >= 0 && rssi <= 31 ? std::clamp(2 * rssi - 2, 0, 63) : 99;
    q.ber = ber >= 0 && ber <= 7 ? ber : 99;
    q.rscp = 255;
    q.ecno = 255;
    q.rsrq = 255;
    q.rsrp = 255;
    return q;
}
