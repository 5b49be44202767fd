// The decoders of the 23 report ids.

#include "modem/agent/urc_units.h"

#include "modem/link/at_result.h"

#include <cstring>
#include <string>

namespace {

// Joins one decode function to one value type behind the common worker interface. A decode
// function returns -1 when the report is not its own, 0 when it takes the report but stores
// nothing new, and 1 when it stored a value to deliver.
template <class Holder>
class CUrcConcreteWorker final : public CUrcWorker {
public:
    using DecodeFn = int (*)(const ATResult& report, Holder& value);
    CUrcConcreteWorker(DecodeFn fn, bool event) : m_fn(fn), m_bEvent(event) {}

    // Makes an empty value, or a copy of from; the caller owns the first reference. The cast is
    // unchecked, so from must come from a worker of the same value type.
    CUrcValue* Alloc(const CUrcValue* from) const override {
        auto* v = new Holder;
        if (from != nullptr) {
            const auto* src = static_cast<const Holder*>(from);
            // Lets value types without an m_value member use the same template; for those just the
            // empty flag is copied.
            if constexpr (requires { v->m_value; }) {
                v->m_value = src->m_value;
            }
            v->m_bEmpty = src->m_bEmpty;
        }
        return v;
    }
    bool IsEvent() const override { return m_bEvent; }
    int Decode(const ATResult* report, CUrcValue* value) const override {
        if (report == nullptr) {
            return -1;
        }
        return m_fn(*report, *static_cast<Holder*>(value));
    }

private:
    DecodeFn m_fn;
    bool m_bEvent;
};

// Token 0 is the report's key, so arguments count from 1 here and in the decoders below.
int Int(const ATResult& r, int token) { return r.get_integer(0, token); }

std::string Text(const ATResult& r, int token) {
    std::string s;
    r.get_string(s, 0, token);
    return s;
}

QString QText(const ATResult& r, int token) { return QString::fromLatin1(Text(r, token)); }

// Returns 1 even for an equal value, so repeated reports are delivered again.
template <class Holder, class T>
int Store(Holder& v, T value) {
    v.m_value = std::move(value);
    v.m_bEmpty = 0;
    return 1;
}

// Stores when the value was empty or differs; 1 then, else 0.
template <class Holder, class T>
int StoreIfChanged(Holder& v, const T& value) {
    // The empty check makes a first report count as new even if it equals the default content.
    if (!v.IsEmpty() && v.m_value == value) {
        return 0;
    }
    return Store(v, value);
}

int DecodeEcsq(const ATResult& r, CUrcEcsq& v) {
    if (!r.check_key("+ECSQ")) {
        return -1;
    }
    CEcsqCode c;
    for (int i = 0; i < 8; ++i) {
        c.m_n[static_cast<size_t>(i)] = Int(r, i + 1);
    }
    return StoreIfChanged(v, c);
}

// Low 16 bits of a hexadecimal cell identity; 0 when absent or not hex.
uint16_t CellId(const ATResult& r, int token) {
    const std::string t = Text(r, token);
    // Sixteen hex digits fill the 64 bits of n; a longer text counts as unreadable.
    if (t.empty() || t.size() > 16) {
        return 0;
    }
    unsigned long long n = 0;
    for (const char ch : t) {
        int d = -1;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        if (d < 0) {
            return 0;
        }
        n = (n << 4) | static_cast<unsigned>(d);
    }
    // For the text 12345, n is 0x12345 and the result is 0x2345.
    return static_cast<uint16_t>(n & 0xFFFF);
}

// Keeps the start-up and registration state in first and the cell in second. +EIND 128 and 64 can
// only raise the state, so a late or repeated one returns 0 and a registered modem does not fall
// back. Other +EIND values return -1 and stay free for the ready flags.
int DecodeSysState(const ATResult& r, CUrcSysState& v) {
    const int state = v.IsEmpty() ? 0 : v.m_value.first;
    const int eind = CUrcWorker::getEind(&r);
    DualWord next;
    if (eind == 128) {
        if (state >= SYS_TCMTEST) return 0;
        next = {SYS_TCMTEST, 0};
    } else if (eind == 64) {
        if (state >= SYS_ATREADY) return 0;
        next = {SYS_ATREADY, 0};
    } else if (r.check_key("+CREG")) {
        // Before PINREADY a registration report is taken but not kept, so the network state has to
        // come from a later report.
        if (state < SYS_PINREADY) return 0;
        next = {static_cast<uint16_t>(CUrcWorker::convCreg(Int(r, 1), state)), CellId(r, 3)};
    } else {
        return -1;
    }
    return StoreIfChanged(v, next);
}

template <const char* Key>
int DecodeEvent(const ATResult& r, CUrcEmpty& v) {
    if (!r.check_key(Key)) {
        return -1;
    }
    v.SetValue(1);
    return 1;
}
// The keys are named arrays because a string literal cannot be a template argument; at namespace
// scope they have the static storage that one needs.
constexpr char kRing[] = "RING";
constexpr char kNoCarrier[] = "NO CARRIER";
constexpr char kCcwa[] = "+CCWA";

int DecodeCmti(const ATResult& r, CUrcMsgInd& v) {
    if (!r.check_key("+CMTI")) return -1;
    // The report gives the storage first and the index second: SM,3,2 becomes index 3, storage SM
    // and third 2.
    return Store(v, CMsgInd{Int(r, 2), QText(r, 1), Int(r, 3)});
}

int DecodeCssi(const ATResult& r, CUrcSsn& v) {
    if (!r.check_key("+CSSI")) return -1;
    return Store(v, CSsnCode{static_cast<int16_t>(Int(r, 1)), static_cast<int16_t>(Int(r, 2)), 0, QString()});
}

int DecodeCssu(const ATResult& r, CUrcSsn& v) {
    if (!r.check_key("+CSSU")) return -1;
    // The text is argument 3 and the last number argument 4, the reverse of their order in
    // CSsnCode.
    return Store(v, CSsnCode{static_cast<int16_t>(Int(r, 1)), static_cast<int16_t>(Int(r, 2)),
                             static_cast<int16_t>(Int(r, 4)), QText(r, 3)});
}

// The first matching report sets the flag and repeats return 0, until a reset makes the next one
// count again.
template <int EindValue>
int DecodeReady(const ATResult& r, CUrcFlag& v) {
    if (CUrcWorker::getEind(&r) != EindValue) return -1;
    return StoreIfChanged(v, int32_t{1});
}

// Skips argument 2: the arguments 1, 1A, 00C1, 7 store 1, 7 and the text 00C1.
template <const char* Key>
int DecodeRegistration(const ATResult& r, CUrcUssd& v) {
    if (!r.check_key(Key)) return -1;
    return Store(v, CUssdCode{static_cast<int16_t>(Int(r, 1)), static_cast<int16_t>(Int(r, 4)), QText(r, 3)});
}
constexpr char kCgreg[] = "+CGREG";
constexpr char kCereg[] = "+CEREG";

int DecodePsBearer(const ATResult& r, CUrcSysState& v) {
    if (!r.check_key("+PSBEARER")) return -1;
    return StoreIfChanged(v, DualWord{static_cast<uint16_t>(Int(r, 1)), static_cast<uint16_t>(Int(r, 2))});
}

int DecodeCgev(const ATResult& r, CUrcGprsEvt& v) {
    if (!r.check_key("+CGEV")) return -1;
    const ATToken* t = r.token(0, 1);
    if (t == nullptr || t->kind != ATToken::Text) return 0;
    static const struct {
        const char* text;
        int16_t code;
    } kEvents[] = {{"REJECT", 0},   {"NW REACT", 1}, {"NW DEACT", 2},   {"ME DEACT", 3},
                   {"ME PDN DEACT", 3}, {"NW DETACH", 4}, {"ME DETACH", 5}, {"NW CLASS", 6},
                   {"ME CLASS", 7}, {"NW PDN ACT", 8}, {"ME PDN ACT", 9}};
    // Matches by substring, so extra words such as the "IP" after NW DEACT do not matter. ME DEACT
    // and ME PDN DEACT share code 3, so one right after the other is not delivered as a change.
    for (const auto& e : kEvents) {
        if (t->text.find(e.text) != std::string::npos) {
            return StoreIfChanged(v, CGprsEvt{e.code});
        }
    }
    return 0;
}

int DecodeCusd(const ATResult& r, CUrcUssd& v) {
    if (!r.check_key("+CUSD")) return -1;
    CUssdCode c{static_cast<int16_t>(Int(r, 1)), static_cast<int16_t>(Int(r, 3)), QString()};
    // Mode 2 is fixed, not chosen from argument 3, which is just stored in second.
    c.Decode(Text(r, 2), 2);
    return Store(v, c);
}

// Keeps the number of a +CME ERROR, for example 30, and stores 100 for a bare ERROR. A negative
// number leaves the report untaken.
int DecodeCmeError(const ATResult& r, CUrcFlag& v) {
    if (r.check_key("+CME ERROR")) {
        const int e = Int(r, 1);
        if (e < 0) return -1;
        return Store(v, int32_t{e});
    }
    if (r.check_key("ERROR")) return Store(v, int32_t{100});
    return -1;
}

int DecodeStkpci(const ATResult& r, CUrcMsgInd& v) {
    if (!r.check_key("+STKPCI")) return -1;
    return Store(v, CMsgInd{Int(r, 1), QText(r, 2), -1});
}

// The argument is ignored: 00001F and 000020 both store 1, so a window learns that a report came,
// not what it said.
template <const char* Key>
int DecodeMeterFlag(const ATResult& r, CUrcFlag& v) {
    if (!r.check_key(Key)) return -1;
    return Store(v, int32_t{1});
}
constexpr char kCccm[] = "+CCCM";
constexpr char kCcwv[] = "+CCWV";

// Takes no report, so this unit's value cannot come from Decode.
int DecodeCallList(const ATResult&, CUrcCallList&) { return -1; }

int DecodeCbm(const ATResult& r, CUrcCbm& v) {
    if (!r.check_key("+CBM")) return -1;
    return Store(v, CCbMsgInd{Int(r, 1), Text(r, 2), Int(r, 3)});
}

int DecodeEtws(const ATResult& r, CUrcEtws& v) {
    if (!r.check_key("+ETWS")) return -1;
    return Store(v, CEtwsMsgInd{static_cast<uint16_t>(Int(r, 1)), static_cast<uint16_t>(Int(r, 2)), Int(r, 3),
                                Text(r, 4), Text(r, 5), Int(r, 6)});
}

int DecodeCiev(const ATResult& r, CUrcMsgStatus& v) {
    if (!r.check_key("+CIEV")) return -1;
    return Store(v, CMsgStatusInd{Int(r, 1), QText(r, 2)});
}

// Holder is deduced from the decode function, so the value a worker allocates fits the function
// that fills it.
template <class Holder>
std::unique_ptr<CUrcWorker> Make(int (*fn)(const ATResult&, Holder&), bool event) {
    return std::make_unique<CUrcConcreteWorker<Holder>>(fn, event);
}

}  // namespace

// The second argument of Make marks an event: the unit posts each report it takes, sends nothing
// on registration and refuses a reset. The other units keep a state that a new window receives at
// once.
std::unique_ptr<CUrcWorker> CUrcWorker::Create(int id) {
    switch (id) {
    case URC_ECSQ: return Make(DecodeEcsq, false);
    case URC_SYSSTATE: return Make(DecodeSysState, false);
    case URC_RING: return Make(DecodeEvent<kRing>, true);
    case URC_NOCARRIER: return Make(DecodeEvent<kNoCarrier>, true);
    case URC_CMTI: return Make(DecodeCmti, true);
    case URC_CCWA: return Make(DecodeEvent<kCcwa>, true);
    case URC_CSSI: return Make(DecodeCssi, true);
    case URC_CSSU: return Make(DecodeCssu, true);
    case URC_SMSREADY: return Make(DecodeReady<1>, false);
    case URC_PBKREADY: return Make(DecodeReady<2>, false);
    case URC_CGREG: return Make(DecodeRegistration<kCgreg>, false);
    case URC_CEREG: return Make(DecodeRegistration<kCereg>, false);
    case URC_PSBEARER: return Make(DecodePsBearer, false);
    case URC_CGEV: return Make(DecodeCgev, false);
    case URC_CUSD: return Make(DecodeCusd, true);
    case URC_CMEERROR: return Make(DecodeCmeError, true);
    case URC_STKPCI: return Make(DecodeStkpci, true);
    case URC_CCCM: return Make(DecodeMeterFlag<kCccm>, true);
    case URC_CCWV: return Make(DecodeMeterFlag<kCcwv>, true);
    case URC_CALLLIST: return Make(DecodeCallList, false);
    case URC_CBM: return Make(DecodeCbm, true);
    case URC_ETWS: return Make(DecodeEtws, true);
    case URC_CIEV: return Make(DecodeCiev, true);
    default: return nullptr;
    }
}

int CUrcWorker::getEind(const ATResult* report) {
    if (report == nullptr || !report->check_key("+EIND")) {
        return -1;
    }
    return report->get_integer(0, 1);
}

int CUrcWorker::convCreg(int stat, int state) {
    if (state < SYS_PINREADY || stat > 10 || stat < 0) {
        return state;
    }
    // Indexed by status 0 to 10, which the check above ensures. The -1 at status 8 means keep the
    // state: status 8 at state 19 gives 19, while status 5 at state 14 gives 21.
    static const int kByStat[] = {SYS_NONETWORK, SYS_NETHOME, SYS_NETSEARCH, SYS_NONETWORK, SYS_NONETWORK,
                                  SYS_NETROAMING, SYS_NETHOME_SMS_ONLY, SYS_NETROAMING_SMS_ONLY, -1,
                                  SYS_NETHOME_CSFB_NOTPREFERRED, SYS_NETROAMING_CSFB_NOTPREFERRED};
    const int next = kByStat[stat];
    return next < 0 ? state : next;
}
