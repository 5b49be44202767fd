#pragma once
// The standard extended signal quality (AT+CESQ) in the layout of the
// chipset's signal report, for modems that send no such report: the view
// then shows bars for them as for any other.

#include "modem/agent/urc_values.h"

struct SigQualityNew;

// The report's values for an AT+CESQ answer. Modem type 1 gets the access
// technology in the eighth value (7 LTE, 2 UMTS, 0 GSM) and the measured
// values in the first two as its own reports carry them; other types get
// the bar count 0-5 in the first value. No measured value gives 0 bars.
CEcsqCode EcsqFromCesq(const SigQualityNew& q, int modemType);

// An AT+CSQ answer (rssi 0-31, 99 unknown; ber 0-7, 99 unknown) as the
// AT+CESQ answer of the same strength, for a modem without AT+CESQ: the
// received level in GSM's RXLEV scale (rssi 0 is -113 dBm, RXLEV 0 below
// -110 dBm, both 2 dB a step), no UMTS or LTE measurement.
SigQualityNew CesqFromCsq(int rssi, int ber);
