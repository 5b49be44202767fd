#pragma once
// Unsolicited report handlers: the table that recognises report lines and
// turns each into an ATResult for the report callback of its engine report
// id. Pure: the engine hands in the line and its report state, and the sink
// decides where a built report goes.

#include "modem/link/at_result.h"

#include <string_view>

// Engine report ids (the index of the report callback a handler calls).
// These are the engine's own numbers, not the agent's report ids.
enum UrcId : int {
    kUrcEsims = 0,
    kUrcCreg = 1,
    kUrcEcsq = 2,
    kUrcCgreg = 3,
    kUrcCereg = 4,
    kUrcCgev = 5,
    kUrcEind = 6,
    kUrcCmti = 7,
    kUrcCmt = 8,
    kUrcCds = 9,
    kUrcRing = 10,  // RING and NO CARRIER
    kUrcCssi = 11,
    kUrcCssu = 12,
    kUrcCusd = 13,
    kUrcCccm = 14,
    kUrcCcwv = 15,
    kUrcCcwa = 16,
    kUrcStkpci = 17,
    kUrcEtws = 19,
    kUrcPsbearer = 20,
    kUrcCbm = 21,
    kUrcCiev = 22,
};
constexpr int kUrcIdCount = 23;

// The state of a two-line report (+CMT, +CDS, +CBM): its header was taken
// and the PDU line is awaited.
struct UrcPduState {
    int stage = 0;          // 0 none open; 1 the PDU line is awaited
    int pendingId = -1;     // report id of the open report (8, 9 or 21)
    bool held = false;      // a header is kept (only when the callback was set)
    int heldHeader = 0;     // the header's integer field
};

// What the handlers read and write of the engine, for one line.
struct UrcContext {
    int reportMode = 0;               // 0 first model, 1 second model, 2 unknown
    std::string_view expectedPrefix;  // of the most recent command (read by +EIND)
    bool commandPending = false;      // a command waits for its reply (expectedPrefix is its prefix)
    bool callPending = false;         // that command is a dial or answer: NO CARRIER is its final result
    int lastAccessTech = -1;          // written by +CREG, appended to message reports
    UrcPduState pdu;
    bool rawLine = false;             // collect the next line without a leading CR LF
};

// Where handlers deliver. A handler whose callback is not set takes its line
// silently; the report lives only during Deliver.
class UrcSink {
public:
    virtual ~UrcSink() = default;
    virtual bool HasCallback(int id) const = 0;
    virtual void Deliver(int id, ATResult& report) = 0;
};

// Offers one line to the handlers in table order; true when one took it
// (the line then never reaches a pending command).
bool UrcDispatchLine(std::string_view line, UrcContext& ctx, UrcSink& sink);

// One table entry. accept (optional) is the further acceptance test after the
// prefix; build fills the report. The two-line reports use handle instead.
struct UrcEntry {
    int id;
    const char* prefix;
    bool (*accept)(std::string_view line, const UrcContext& ctx);
    void (*build)(std::string_view line, UrcContext& ctx, ATResult& out);
    bool (*handle)(const UrcEntry& self, std::string_view line, UrcContext& ctx, UrcSink& sink);
};

// The table, in dispatch order (a prefix that begins another comes later:
// +CMTI before +CMT).
const UrcEntry* UrcHandlerTable();
int UrcHandlerCount();

// Entries defined by the handler files.
namespace urc_detail {
bool AcceptEsims(std::string_view line, const UrcContext& ctx);
void BuildEsims(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptEcsq(std::string_view line, const UrcContext& ctx);
void BuildEcsq(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptCreg(std::string_view line, const UrcContext& ctx);
bool AcceptCgreg(std::string_view line, const UrcContext& ctx);
bool AcceptCereg(std::string_view line, const UrcContext& ctx);
void BuildCreg(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCgreg(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCereg(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildPsbearer(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCgev(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptEind(std::string_view line, const UrcContext& ctx);
void BuildEind(std::string_view line, UrcContext& ctx, ATResult& out);

void BuildCmti(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildRing(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptNoCarrier(std::string_view line, const UrcContext& ctx);
void BuildNoCarrier(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCssi(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCssu(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCusd(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCccm(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCcwv(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptCcwa(std::string_view line, const UrcContext& ctx);
void BuildCcwa(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCiev(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptEtws(std::string_view line, const UrcContext& ctx);
void BuildEtws(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildStkpci(std::string_view line, UrcContext& ctx, ATResult& out);
bool HandlePduReport(const UrcEntry& self, std::string_view line, UrcContext& ctx, UrcSink& sink);
}  // namespace urc_detail
