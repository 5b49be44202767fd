// The report table and its dispatch.

#include "modem/link/urc_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
    {kUrcRing, "+CRING", UrcCring},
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

// Every prefix has four characters at least: its first four, read as one
// number, reject most lines in one comparison.
constexpr bool PrefixesLongEnough() {
    for (const UrcEntry& e : kTable) {
        if (std::char_traits<char>::length(e.prefix) < 4)
            return false;
    }
    return true;
}
static_assert(PrefixesLongEnough());

constexpr uint32_t Head(const char* text) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// The first four characters of each prefix, in table order.
constexpr auto kHeads = [] {
    std::array<uint32_t, std::size(kTable)> heads{};
    for (size_t i = 0; i < heads.size(); ++i)
        heads[i] = Head(kTable[i].prefix);
    return heads;
}();

// StartsWith for the prefix of table entry i, made quick for the lines it
// rejects: every line is tried against the whole table.
bool BeginsWith(std::string_view line, uint32_t lineHead, size_t i) {
    if (line.size() < 4 || lineHead != kHeads[i])
        return false;
    const char* prefix = kTable[i].prefix;
    for (size_t k = 4; prefix[k] != '\0'; ++k) {
        if (k >= line.size() || line[k] != prefix[k])
            return false;
    }
    return true;
}

uint32_t LineHead(std::string_view line) { return line.size() < 4 ? 0 : Head(line.data()); }

// The same heads sorted: most lines are replies, whose head is none of them.
constexpr auto kSortedHeads = [] {
    auto heads = kHeads;
    std::sort(heads.begin(), heads.end());
    return heads;
}();

bool AnyPrefixHead(uint32_t head) { return std::binary_search(kSortedHeads.begin(), kSortedHeads.end(), head); }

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
    const uint32_t head = LineHead(line);
    if (!AnyPrefixHead(head))
        return false;
    for (size_t i = 0; i < std::size(kTable); ++i) {
        if (BeginsWith(line, head, i))
            return true;
    }
    return false;
}

bool UrcDispatchLine(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    // A handler takes only lines that begin with its prefix, except the PDU
    // line of the message report it has opened: the others need not be asked.
    const int pduId = ctx.pdu.stage != 0 ? ctx.pdu.pendingId : -1;
    const uint32_t head = LineHead(line);
    for (size_t i = 0; i < std::size(kTable); ++i) {
        const UrcEntry& e = kTable[i];
        if (e.id != pduId && !BeginsWith(line, head, i))
            continue;
        if (e.handler(line, ctx, sink))
            return true;
    }
    return false;
}
