// The report table and its dispatch.

#include "modem/link/urc_internal.h"

#include <string>

using namespace urc_detail;

namespace {

// Dispatch order. Report id 18 has no handler.
constexpr UrcEntry kTable[] = {
    {kUrcEcsq, "+ECSQ", UrcEcsq},
    {kUrcCreg, "+CREG", UrcCreg},
    {kUrcCgreg, "+CGREG", UrcCgreg},
    {kUrcCereg, "+CEREG", UrcCereg},
    {kUrcPsbearer, "+PSBEARER", UrcPsbearer},
    {kUrcCgev, "+CGEV", UrcCgev},
    {kUrcEind, "+EIND", UrcEind},
    {kUrcCmti, "+CMTI", UrcCmti},
    {kUrcRing, "RING", UrcRing},
    {kUrcRing, "NO CARRIER", UrcNoCarrier},
    {kUrcCssi, "+CSSI", UrcCssi},
    {kUrcCssu, "+CSSU", UrcCssu},
    {kUrcCusd, "+CUSD", UrcCusd},
    {kUrcCccm, "+CCCM", UrcCccm},
    {kUrcCcwv, "+CCWV", UrcCcwv},
    {kUrcCcwa, "+CCWA", UrcCcwa},
    {kUrcCiev, "+CIEV", UrcCiev},
    {kUrcCmt, "+CMT", UrcCmt},
    {kUrcCds, "+CDS", UrcCds},
    {kUrcEtws, "+ETWS", UrcEtws},
    {kUrcCbm, "+CBM", UrcCbm},
    {kUrcEsims, "+ESIMS", UrcEsims},
    {kUrcStkpci, "+STKPCI", UrcStkpci},
};

// Every prefix has four characters at least, and their third characters
// tell most of them apart.
constexpr bool PrefixesLongEnough() {
    for (const UrcEntry& e : kTable) {
        if (std::char_traits<char>::length(e.prefix) < 4)
            return false;
    }
    return true;
}
static_assert(PrefixesLongEnough());

// StartsWith for a table prefix, made quick for the lines it rejects: every
// line is tried against the whole table.
bool BeginsWith(std::string_view line, const char* prefix) {
    if (line.size() < 4 || line[2] != prefix[2])
        return false;
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= line.size() || line[i] != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

namespace urc_detail {

bool Offer(int id, const char* prefix, AcceptFn accept, BuildFn build, std::string_view line, UrcContext& ctx,
           UrcSink& sink) {
    if (!StartsWith(line, prefix))
        return false;
    if (accept && !accept(line, ctx))
        return false;
    if (!sink.HasCallback(id))
        return true;  // swallowed: nobody listens, and the line is not a reply
    ATResult report;
    build(line, ctx, report);
    sink.Deliver(id, report);
    return true;
}

}  // namespace urc_detail

const UrcEntry* UrcHandlerTable() { return kTable; }
int UrcHandlerCount() { return static_cast<int>(std::size(kTable)); }

bool UrcMayTakeLine(std::string_view line, const UrcPduState& pdu) {
    if (pdu.stage != 0)
        return true;
    for (const UrcEntry& e : kTable) {
        if (BeginsWith(line, e.prefix))
            return true;
    }
    return false;
}

bool UrcDispatchLine(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    // A handler takes only lines that begin with its prefix, except the PDU
    // line of the message report it has opened: the others need not be asked.
    const int pduId = ctx.pdu.stage != 0 ? ctx.pdu.pendingId : -1;
    for (const UrcEntry& e : kTable) {
        if (e.id != pduId && !BeginsWith(line, e.prefix))
            continue;
        if (e.handler(line, ctx, sink))
            return true;
    }
    return false;
}
