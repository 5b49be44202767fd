#pragma once
// One current call as the modem lists it in a +CLCC line.

#include <QString>

#include <cstdint>

struct CALL {
    int16_t index = -1;
    int16_t direction = -1;  // 0 mobile originated, 1 mobile terminated
    int16_t state = -1;      // 0 active, 1 held, 2 dialing, 3 alerting, 4 incoming, 5 waiting
    int16_t mode = -1;       // 0 voice
    int16_t mpty = -1;       // non-zero when part of a multiparty call
    QString number;
    int32_t type = -1;       // the number's type; 145 international
    QString alpha;           // the phonebook name the modem gave
};
