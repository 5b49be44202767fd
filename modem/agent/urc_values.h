#pragma once
// Report values: the current value of each report unit and every copy of it
// posted to a registered window. Receivers cast lParam to the holder of the
// report id they registered for, read the payload and Release it.

#include "modem/agent/agent_types.h"
#include "modem/agent/call_list.h"
#include "modem/agent/heap_object.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>

class CUrcValue : public CRefCounted {
public:
    // Marks the value empty and restores the default payload; true when the
    // payload was not the default. False, and nothing changes, when empty.
    virtual bool Reset() = 0;
    bool IsEmpty() const { return m_bEmpty != 0; }

    int32_t m_bEmpty = 1;
};

template <class T>
class CUrcType : public CUrcValue {
public:
    bool Reset() override {
        if (IsEmpty()) {
            return false;
        }
        m_bEmpty = 1;
        if (m_value == T{}) {
            return false;
        }
        m_value = T{};
        return true;
    }
    T m_value{};
};

// The holder of event reports that carry no payload.
class CUrcEmpty : public CUrcValue {
public:
    bool Reset() override {
        if (IsEmpty()) {
            return false;
        }
        m_bEmpty = 1;
        return false;
    }
    bool SetValue(signed char) {
        m_bEmpty = 0;
        return true;
    }
    int32_t m_nUnused = 0;
};

// The eight +ECSQ parameters.
struct CEcsqCode {
    std::array<int32_t, 8> m_n{-1, -1, -1, -1, -1, -1, -1, -1};
    bool operator==(const CEcsqCode&) const = default;
};

// The payload types below never compare equal: every report of theirs is a
// change.
struct CSsnCode {
    int16_t code = -1;
    int16_t index = -1;
    int16_t type = 0;
    QString number;
    bool operator==(const CSsnCode&) const { return false; }
};

// USSD results (status, coding scheme, text) and packet/EPS registration
// (stat, access technology, cell identity text).
struct CUssdCode {
    int16_t first = -1;
    int16_t second = -1;
    QString text;
    bool operator==(const CUssdCode&) const { return false; }
    // Modes 1 and 2 read hexadecimal UCS2, others take the 8-bit text as it
    // stands; every lone line feed after the first character gets a CR.
    int Decode(const std::string& in, int mode);
};

struct CMsgInd {
    int32_t index = -1;
    QString storage;
    int32_t third = -1;
    bool operator==(const CMsgInd&) const { return false; }
};

struct CMsgStatusInd {
    int32_t indicator = -1;
    QString value;
    bool operator==(const CMsgStatusInd&) const { return false; }
};

struct CCbMsgInd {
    int32_t first = -1;
    std::string text;
    int32_t last = -1;
    bool operator==(const CCbMsgInd&) const { return false; }
};

struct CEtwsMsgInd {
    uint16_t first = 0;
    uint16_t second = 0;
    int32_t third = 0;
    std::string text1;
    std::string text2;
    int32_t last = -1;
    bool operator==(const CEtwsMsgInd&) const { return false; }
};

struct CGprsEvt {
    int16_t code = 0;
    bool operator==(const CGprsEvt&) const = default;
};
