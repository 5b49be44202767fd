/*
 * Feeds modem bytes to the engine and checks how they are cut into lines and sorted into command
 * replies and unsolicited reports. The fixed tests run a command on another thread, feed it a
 * stream in chunks and compare the return code, reply lines and reports, which must not depend on
 * where the chunks were cut. The fuzz tests push random traffic through the whole engine, and then
 * random lines straight into the parsers and the report dispatcher.
 */
#include "modem/link/at_senders.h"
#include "modem/link/me_drv.h"

#include "at_test_util.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr int kLong = 10000;

struct Outcome {
    int code = -1;
    std::string lines;
    std::vector<std::string> reports;
    bool operator==(const Outcome&) const = default;
};

// Lets gtest print both outcomes in readable form when a comparison of two runs fails.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << o.code << " [" << o.lines << "] reports:";
    for (const auto& r : o.reports)
        os << " {" << r << "}";
    return os;
}

// Runs one command and feeds the modem's bytes in the given chunks.
Outcome RunChunked(const char* cmd, const char* prefix, ReplyParser parser, const std::vector<std::string>& chunks) {
    EngineHarness h;
    UrcRecorder urc;
    ME_SetUrcCallback(h.me(), UrcRecorder::Callback);
    ATResult r;
    auto f = h.Start([&] { return AtExecute(h.me(), &r, LineProc{AtLineProc, parser}, cmd, prefix, kLong); });
    // The command has to be under way before the first chunk arrives: a reply line that comes
    // while no command runs is dropped, and the result would lack it.
    h.WaitWrite(0);
    for (const auto& c : chunks)
        h.Feed(c);
    Outcome o;
    o.code = f.get();
    o.lines = RenderResult(r);
    o.reports = urc.Reports();
    return o;
}

// Reports stand between the two +CLCC lines and before the final OK, so a run passes only if
// replies and reports are told apart while a command waits.
const std::string kStream =
    "\r\n+CLCC: 1,0,0,0,0\r\n"
    "\r\nRING\r\n"
    "\r\n+CMT: ,24\r\n0791AB\r\n"  // a two-line report: its PDU line has no leading CR LF
    "\r\n+CLCC: 2,1,4,0,0,\"123\",129\r\n"
    "\r\n+CREG: 1\r\n"
    "\r\nOK\r\n";

TEST(ReceivePath, OneChunkReference) {
    // Pins the outcome itself. The split tests below only compare runs with each other, so they
    // would not notice an error that each run shares.
    const Outcome o = RunChunked("AT+CLCC\r", "+CLCC", ParseClccReply, {kStream});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.lines, R"("+CLCC" 1 0 0 0 0 | "+CLCC" 2 1 4 0 0 "123" 129)");
    EXPECT_EQ(o.reports, (std::vector<std::string>{R"("RING")", R"("+CMT" 24 "0791AB" -1)", R"("+CREG" 1)"}));
}

TEST(ReceivePath, EverySplitPointGivesSameOutcome) {
    const Outcome reference = RunChunked("AT+CLCC\r", "+CLCC", ParseClccReply, {kStream});
    // k runs from 1 to size - 1, so neither chunk is empty. The cuts fall between CR and LF,
    // inside prefixes and between the +CMT header and its PDU line. Each run has a new harness, so
    // nothing carries over from the cut before.
    for (size_t k = 1; k < kStream.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(RunChunked("AT+CLCC\r", "+CLCC", ParseClccReply, {kStream.substr(0, k), kStream.substr(k)}),
                  reference);
    }
}

TEST(ReceivePath, ByteByByteGivesSameOutcome) {
    const Outcome reference = RunChunked("AT+CLCC\r", "+CLCC", ParseClccReply, {kStream});
    std::vector<std::string> bytes;
    for (char c : kStream)
        bytes.emplace_back(1, c);
    EXPECT_EQ(RunChunked("AT+CLCC\r", "+CLCC", ParseClccReply, bytes), reference);
}

TEST(ReceivePath, LineRules) {
    struct Case {
        const char* name;
        std::string stream;
        std::string lines;
    };
    const std::string longLine(9000, 'x');
    // The literals need some care. "\xFF" "B" is split because B would otherwise be read as a
    // further hex digit, and the stream with a zero byte gives its length, 15, because a plain
    // literal would end at that byte. In the last case 9000 characters go in and 8191 are kept, so
    // 809 are dropped while the OK after them still ends the command.
    const Case cases[] = {
        {"one character line is not dispatched", "\r\n0\r\n\r\nOK\r\n", ""},
        {"0xFF is kept", "\r\nA\xFF" "B\r\n\r\nOK\r\n", "\"A\xFF" "B\""},
        {"echo before the line end is dropped", "AT+CGSN\r\r\n123456\r\n\r\nOK\r\n", R"("123456")"},
        {"CR ends a line, bytes up to its LF are dropped", "\r\nAB\rCD\r\n\r\nOK\r\n", R"("AB")"},
        {"a zero byte ends the line as its parser sees it", std::string("\r\nAB\0CD\r\n\r\nOK\r\n", 15), R"("AB")"},
        {"over-long line cut at 8191", "\r\n" + longLine + "\r\n\r\nOK\r\n", "\"" + std::string(8191, 'x') + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> chunks;  // as the port delivers them: at most 512 bytes
        // The longest stream has 2 + 9000 + 8 = 9010 bytes: 17 full chunks and a last one of 306,
        // which substr clips at the end.
        for (size_t at = 0; at < c.stream.size(); at += 512)
            chunks.push_back(c.stream.substr(at, 512));
        const Outcome o = RunChunked("AT+CGSN\r", nullptr, ParseRawLineReply, chunks);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.lines, c.lines);
    }
}

TEST(ReceivePath, ChunkThatDoesNotFitRingIsDropped) {
    EngineHarness h;
    const std::string big(kMeRingSize, 'a');
    // The ring takes at most one byte less than its size. A chunk that is too big is refused
    // whole, not cut, hence 0 here and kMeRingSize - 1 below.
    EXPECT_EQ(h.Feed(big), 0);
    EXPECT_EQ(h.Feed(big.substr(1)), kMeRingSize - 1);
    EXPECT_EQ(h.Feed(""), 0);
    EXPECT_EQ(MeDataCallback(0, "x", 1, nullptr), 0);
    EXPECT_EQ(UrcDispatch(nullptr), 0);
}

TEST(ReceivePath, ReportsWithoutCommandReachCallbackOthersAreDropped) {
    EngineHarness h;
    UrcRecorder urc;
    ME_SetUrcCallback(h.me(), UrcRecorder::Callback);
    h.Feed("\r\nOK\r\n\r\n+CUSD: 0,\"Hi\",15\r\n\r\n+CPBR: 1,\"1\",129,\"A\"\r\n\r\n+CBM: 88\r\n00FF\r\n");
    // The stray OK and the +CPBR line leave no trace, and the reports around them must have
    // arrived by the time Feed returns.
    EXPECT_EQ(urc.Reports(), (std::vector<std::string>{R"("+CUSD" 0 "Hi" 15)", R"("+CBM" 88 "00FF" -1)"}));
}

// Random traffic: bytes drawn mostly from pieces of real replies and reports.
std::string RandomTraffic(std::mt19937& rng, size_t pieces) {
    static const char* const kPieces[] = {
        "\r\n", "\r", "\n", "OK", "ERROR", "+CME ERROR: ", "+CMS ERROR:", "> ", ">", " ", ",", "\"", ":", "(", ")",
        "-", "+CREG: ", "+CGREG: ", "+CEREG: ", "+CGEV: ", "NW DEACT ", "ME PDN ACT ", "+CMT: ", "+CDS: ", "+CBM: ",
        "+CMTI: ", "+CIEV: ", "+ECSQ: ", "+ESIMS: ", "+CMGR: ", "+CMGS: ", "+CCWA: ", "+CUSD: ", "+ETWS: ", "RING",
        "NO CARRIER", "+EIND: ", "1", "23", "-7", "0791", "\xFF", "\0", "99999999999999999999"};
    std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s;
    for (size_t i = 0; i < pieces; ++i) {
        // About one piece in eight is a single random byte of any value, so the count given is in
        // pieces, not bytes.
        if (rng() % 8 == 0)
            s += static_cast<char>(byte(rng));
        else
            s += kPieces[pick(rng)];
    }
    return s;
}

TEST(ReceivePathFuzz, RandomTrafficDuringCommandsNeverCrashes) {
    std::mt19937 rng(20240601);
    const ReplyParser parsers[] = {ParseCregReply,  ParseCgregReply, ParseCopsListReply, ParseClccReply,
                                   ParseCcfcReply,  ParseCpbrReply,  ParseCpmsReply,     ParseCscbReply,
                                   ParseEpincReply, ParseCeerReply,  ParseRawLineReply,  nullptr};
    // One harness serves all rounds, so whatever state a round leaves behind meets the next
    // command. The fixed seed makes a failing round repeatable.
    EngineHarness h;
    UrcRecorder urc;
    ME_SetUrcCallback(h.me(), UrcRecorder::Callback);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        h.me()->reportMode = static_cast<int>(rng() % 3);
        ATResult r;
        const int kind = static_cast<int>(rng() % 4);
        const ReplyParser parser = parsers[rng() % std::size(parsers)];
        // Taken before Start: a count taken later could already include this command's write, and
        // WaitWrite would then wait for one more.
        const size_t before = h.Writes().size();
        auto f = h.Start([&] {
            switch (kind) {
            case 0:
                return SmsSendCommand(h.me(), "0011", 2, &r);
            case 1:
                return AtCmdCmgr(h.me(), 1, &r);
            default:
                // Kinds 2 and 3 both come here and differ only in the prefix.
                return AtExecute(h.me(), &r, LineProc{AtLineProc, parser}, "AT+X\r", kind == 2 ? "+CREG" : "", kLong);
            }
        });
        h.WaitWrite(before);
        const std::string traffic = RandomTraffic(rng, 60);
        // Chunks of 1 to 40 bytes; at may step past the end after the last one, which ends the
        // loop.
        for (size_t at = 0; at < traffic.size();) {
            const size_t n = 1 + rng() % 40;
            h.Feed(traffic.substr(at, n));
            at += n;
        }
        ME_Cancel(h.me());  // ends the command if the traffic did not
        const int code = f.get();
        EXPECT_NE(code, -12345);
        h.Feed("\r\n");  // a command may have ended by time-out of a stray prompt: keep going
    }
}

TEST(ReceivePathFuzz, ParsersAndHandlersTakeAnyLine) {
    std::mt19937 rng(7);
    const ReplyParser parsers[] = {
        ParseTextReply,     ParseIntReply,       ParseMsgRefReply,  ParseRawLineReply,    ParseCregReply,
        ParseCgregReply,    ParseEpincReply,     ParseClckReply,    ParseCcwaReply,       ParseClirReply,
        ParseCopsReply,     ParseCopsListReply,  ParseClccReply,    ParseCcfcReply,       ParseCgprcoReply,
        ParseCgpaddrReply,  ParseEgmrReply,      ParseCesqReply,    ParseCmgrReply,       ParseCscaReply,
        ParseCpmsSetReply,  ParseCpmsReply,      ParseEqsiReply,    ParseCpbsListReply,   ParseCpbsReply,
        ParseCpbrRangeReply, ParseCpbrReply,     ParseEratReply,    ParseQuotedTextReply, ParseCpucReply,
        ParseCeerReply,     ParseCscbReply,      ParseCsqReply,     ParseCpinrReply};
    class NullSink : public UrcSink {
    public:
        // Answers yes for each report, so that handlers can go on as far as Deliver.
        bool HasCallback(int) const override { return true; }
        void Deliver(int, ATResult& r) override { count += r.lines.size(); }
        size_t count = 0;
    } sink;
    for (int i = 0; i < 3000; ++i) {
        const std::string line = RandomTraffic(rng, 1 + rng() % 12);
        for (ReplyParser p : parsers) {
            ReplyContext ctx;
            ctx.prefix = "+X";
            // ParseCmgrReply takes a line as the header at stage 0 and as the PDU at stage 1, so
            // both ways are tried.
            ctx.stage = static_cast<int>(rng() % 2);
            ATResult r;
            p(line, ctx, r);
            // One call may add one line or none, as with a PDU that has no header, but not more.
            EXPECT_LE(r.lines.size(), 1u);
        }
        UrcContext uctx;
        uctx.reportMode = static_cast<int>(rng() % 3);
        UrcDispatchLine(line, uctx, sink);
    }
}

}  // namespace
