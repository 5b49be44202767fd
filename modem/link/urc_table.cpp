// The report table and its dispatch.

#include "modem/link/line_fields.h"
#include "modem/link/urc_handlers.h"

using namespace urc_detail;

namespace {

// Dispatch order. Report id 18 has no handler.
constexpr UrcEntry kTable[] = {
    {kUrcEcsq, "+ECSQ", AcceptEcsq, BuildEcsq, nullptr},
    {kUrcCreg, "+CREG", AcceptCreg, BuildCreg, nullptr},
    {kUrcCgreg, "+CGREG", AcceptCgreg, BuildCgreg, nullptr},
    {kUrcCereg, "+CEREG", AcceptCereg, BuildCereg, nullptr},
    {kUrcPsbearer, "+PSBEARER", nullptr, BuildPsbearer, nullptr},
    {kUrcCgev, "+CGEV", nullptr, BuildCgev, nullptr},
    {kUrcEind, "+EIND", AcceptEind, BuildEind, nullptr},
    {kUrcCmti, "+CMTI", nullptr, BuildCmti, nullptr},
    {kUrcRing, "RING", nullptr, BuildRing, nullptr},
    {kUrcRing, "NO CARRIER", AcceptNoCarrier, BuildNoCarrier, nullptr},
    {kUrcCssi, "+CSSI", nullptr, BuildCssi, nullptr},
    {kUrcCssu, "+CSSU", nullptr, BuildCssu, nullptr},
    {kUrcCusd, "+CUSD", nullptr, BuildCusd, nullptr},
    {kUrcCccm, "+CCCM", nullptr, BuildCccm, nullptr},
    {kUrcCcwv, "+CCWV", nullptr, BuildCcwv, nullptr},
    {kUrcCcwa, "+CCWA", AcceptCcwa, BuildCcwa, nullptr},
    {kUrcCiev, "+CIEV", nullptr, BuildCiev, nullptr},
    {kUrcCmt, "+CMT", nullptr, nullptr, HandlePduReport},
    {kUrcCds, "+CDS", nullptr, nullptr, HandlePduReport},
    {kUrcEtws, "+ETWS", AcceptEtws, BuildEtws, nullptr},
    {kUrcCbm, "+CBM", nullptr, nullptr, HandlePduReport},
    {kUrcEsims, "+ESIMS", AcceptEsims, BuildEsims, nullptr},
    {kUrcStkpci, "+STKPCI", nullptr, BuildStkpci, nullptr},
};

bool HandleOrdinary(const UrcEntry& e, std::string_view line, UrcContext& ctx, UrcSink& sink) {
    if (!StartsWith(line, e.prefix))
        return false;
    if (e.accept && !e.accept(line, ctx))
        return false;
    if (!sink.HasCallback(e.id))
        return true;  // swallowed: nobody listens, and the line is not a reply
    ATResult report;
    e.build(line, ctx, report);
    sink.Deliver(e.id, report);
    return true;
}

}  // namespace

const UrcEntry* UrcHandlerTable() { return kTable; }
int UrcHandlerCount() { return static_cast<int>(std::size(kTable)); }

bool UrcDispatchLine(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    for (const UrcEntry& e : kTable) {
        const bool taken = e.handle ? e.handle(e, line, ctx, sink) : HandleOrdinary(e, line, ctx, sink);
        if (taken)
            return true;
    }
    return false;
}
