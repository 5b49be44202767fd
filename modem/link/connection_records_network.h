#pragma once
// Result records of the network methods of Connection.

#include <QString>

#include <cstdint>

// The six +CESQ values in order; -1 for a value the reply lacks.
struct SigQualityNew {
    int rxlev = -1;
    int ber = -1;
    int rscp = -1;
    int ecno = -1;
    int rsrq = -1;
    int rsrp = -1;
};

// One entry of the operator list (AT+COPS=?).
struct OPERINFOEX {
    uint16_t act = 0xFFFF;  // access technology; 0xFFFF when the entry has none
    QString numericName;    // such as "46000"
    QString longName;
    // The network's state as the modem lists it: 0 unknown, 1 available,
    // 2 current, 3 forbidden.
    int stat = 0;
};
