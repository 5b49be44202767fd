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
    kUrcRing = 10,  // RING, +CRING and NO CARRIER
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
// False when no handler can take the line: it carries no report prefix and
// no PDU line is awaited. Lets the receive path skip the dispatch of the
// lines of replies.
bool UrcMayTakeLine(std::string_view line, const UrcPduState& pdu);

// A report handler: takes the line (true) or declines it (false); a line
// taken is delivered to the sink when its callback is set, else swallowed.
using UrcHandler = bool (*)(std::string_view line, UrcContext& ctx, UrcSink& sink);

// One table entry: the report id and line prefix its handler serves.
struct UrcEntry {
    int id;
    const char* prefix;
    UrcHandler handler;
};

// The table, in dispatch order (a prefix that begins another comes later:
// +CMTI before +CMT).
const UrcEntry* UrcHandlerTable();
int UrcHandlerCount();

// The handlers of the table, one per report line.
bool UrcEsims(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCreg(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcEcsq(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCgreg(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCereg(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCgev(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcEind(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcPsbearer(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCmti(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCmt(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCds(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCbm(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcRing(std::string_view line, UrcContext& ctx, UrcSink& sink);
// "+CRING: <type>" (extended ring format, AT+CRC=1): a ring that names the
// kind of call ("VOICE", "GPRS ..."); reported as RING with the type.
bool UrcCring(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcNoCarrier(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCssi(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCssu(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCusd(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCccm(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCcwv(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCcwa(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcStkpci(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcEtws(std::string_view line, UrcContext& ctx, UrcSink& sink);
bool UrcCiev(std::string_view line, UrcContext& ctx, UrcSink& sink);
// +CREG, +CGREG and +CEREG (kind = their report id 1, 3 or 4).
bool UrcRegistration(int kind, std::string_view line, UrcContext& ctx, UrcSink& sink);
// The two-line reports +CMT, +CDS and +CBM (id 8, 9 or 21): the header, then
// the PDU line that follows it, whatever it holds.
bool UrcPduReport(int id, std::string_view line, UrcContext& ctx, UrcSink& sink);
