#pragma once
// Report units: one per report id, each with its decoder, its current value
// and the windows registered for it. A unit whose decoder takes a report and
// finds the value changed (or that carries events) posts a reference-counted
// copy of the value to every registered window: message as registered,
// wParam = report id, lParam = the copy, which the receiver releases.
//
// One lock serves all units. It is held while a value or client list is read
// or written and while copies are posted; it is never held while a request
// runs or a receiver handles a message.

#include "modem/agent/agent_types.h"
#include "modem/agent/urc_values.h"
#include "platform/msg_window.h"

#include <memory>
#include <mutex>
#include <vector>

class ATResult;

// The holders that receivers cast lParam to, by report id.
using CUrcEcsq = CUrcType<CEcsqCode>;        // 0
using CUrcSysState = CUrcType<DualWord>;     // 1, and 12 (packet bearer)
using CUrcMsgInd = CUrcType<CMsgInd>;        // 4, 16
using CUrcSsn = CUrcType<CSsnCode>;          // 6, 7
using CUrcFlag = CUrcType<int32_t>;          // 8, 9, 15, 17, 18
using CUrcUssd = CUrcType<CUssdCode>;        // 10, 11, 14
using CUrcGprsEvt = CUrcType<CGprsEvt>;      // 13
using CUrcCallList = CUrcType<CCallList>;    // 19
using CUrcCbm = CUrcType<CCbMsgInd>;         // 20
using CUrcEtws = CUrcType<CEtwsMsgInd>;      // 21
using CUrcMsgStatus = CUrcType<CMsgStatusInd>;  // 22
// Ids 2, 3 and 5 carry CUrcEmpty.

// The decoder of one report id.
class CUrcWorker {
public:
    virtual ~CUrcWorker() = default;
    // A new value with one reference: a copy of from (payload and empty
    // flag), or an empty default value when from is null.
    virtual CUrcValue* Alloc(const CUrcValue* from) const = 0;
    // True when every accepted report is delivered, changed or not.
    virtual bool IsEvent() const { return false; }
    // -1 not this kind; 0 taken, value unchanged; 1 taken and changed (or it
    // was empty). Writes the current value.
    virtual int Decode(const ATResult* report, CUrcValue* value) const = 0;

    // The decoder of a report id; null above 22.
    static std::unique_ptr<CUrcWorker> Create(int id);
    // The value of a +EIND report; -1 for any other report.
    static int getEind(const ATResult* report);
    // The registration state that a +CREG stat gives from the current state.
    static int convCreg(int stat, int state);
};

class CUrcUnit {
public:
    explicit CUrcUnit(int id);
    ~CUrcUnit();
    CUrcUnit(const CUrcUnit&) = delete;
    CUrcUnit& operator=(const CUrcUnit&) = delete;

    int Id() const { return m_nId; }
    bool IsEvent() const { return m_pWorker->IsEvent(); }

    // Appends the client and answers it at once with the current value
    // (unless empty or an event unit). Always true.
    bool Register(twl::HWND hwnd, twl::UINT msg);
    void Deregister(twl::HWND hwnd);  // the first registration of hwnd
    void DeregisterAll();
    int ClientCount() const;

    // Offers a report; false when the decoder does not take it.
    bool Decode(const ATResult* report);
    // Marks the value empty; posts it when its contents changed. False for
    // event units.
    bool Reset();

    // Sets the value from outside the report path; posts it when it changed
    // (or always, for an event unit). T must be the unit's payload type.
    template <class T>
    bool Fill(const T& value);
    // The current payload; false when the value is empty.
    template <class T>
    bool Get(T& out) const;

    static std::recursive_mutex& Lock();

private:
    struct WINCLIENT {
        twl::HWND hwnd;
        twl::UINT msg;
    };
    bool Unicast(twl::HWND hwnd, twl::UINT msg);  // lock held
    void Broadcast();

    const int m_nId;
    std::unique_ptr<CUrcWorker> m_pWorker;
    CUrcValue* m_pValue;
    std::vector<WINCLIENT> m_clients;
};

template <class T>
bool CUrcUnit::Fill(const T& value) {
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        auto* holder = static_cast<CUrcType<T>*>(m_pValue);
        if (holder->IsEmpty() || !(holder->m_value == value)) {
            holder->m_value = value;
            holder->m_bEmpty = 0;
            changed = true;
        }
    }
    if (changed || IsEvent()) {
        Broadcast();
    }
    return changed;
}

template <class T>
bool CUrcUnit::Get(T& out) const {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    const auto* holder = static_cast<const CUrcType<T>*>(m_pValue);
    if (holder->IsEmpty()) {
        return false;
    }
    out = holder->m_value;
    return true;
}
