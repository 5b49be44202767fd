// Messages encoded and decoded per second by the SMS codec, side by side with
// gammu's C library on the same messages: a single-part message, and a
// ten-part one as plain concatenated text; our ten-part EMS message packed by
// the EMS library has no gammu counterpart. Both decoders start from the PDU
// as hexadecimal text, as the modem reports it.
//
// The benchmarks run interleaved (random order, repeated) unless the command
// line says otherwise:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target sms_codec_bench &&
//   build/bench/bench/sms_codec_bench --benchmark_report_aggregates_only=true
//
// bench/sms_codec_gammu.py times python3-gammu on the same messages.

#include "modem/data/sms_message.h"
#include "modem/data/sms_pdu.h"

#include <benchmark/benchmark.h>

#ifdef TWL_HAVE_GAMMU
#include <gammu.h>
#endif

#include <cstring>
#include <string>
#include <vector>

namespace {

// The same texts as sms_codec_gammu.py.
std::string SingleText() {
    std::string s;
    while (s.size() < 140)
        s += "The quick brown fox jumps over the lazy dog. ";
    // The sentence is 45 characters long with its space, so four copies make 180 and the cut
    // leaves 140, under the 160 septets of a single part.
    return s.substr(0, 140);
}

// 1530 characters are exactly ten full parts of 153. The letters take one septet each, so no part
// falls short and the checks for 1530 characters and ten parts below hold only at this length.
std::string TenPartText() {
    std::string s;
    for (int i = 0; i < 1530; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

constexpr const char* kNumber = "+4915112345678";

SmsFields Message(const std::string& text) {
    SmsFields m;
    m.peer.Assign(kNumber, kTonUnknown);
    m.narrowText = text;
    return m;
}

// The parts of a long text, each with its concatenation element, as the
// message object sends them.
std::vector<std::string> EncodeConcatenated(const std::string& text, uint8_t reference) {
    // The concatenation header takes six octets with its length octet, 48 bits, which fill up to
    // seven septets, so 153 of the 160 remain for text.
    const int per = 153;
    // Rounds up: 1530 characters give 1682 / 153 = 10 parts, 1531 would give 11, and an empty text
    // gives none, hence an empty result.
    const int total = static_cast<int>((text.size() + per - 1) / per);
    const SmsSettings settings;
    std::vector<std::string> pdus;
    for (int i = 0; i < total; ++i) {
        SmsFields m = Message(text.substr(static_cast<size_t>(i) * per, per));
        // The explicit length 2 is needed because the literal starts with a zero byte, at which a
        // plain C string would end. Part numbers count from 1: with reference 7 the first of ten
        // parts carries 00 03 07 0A 01. The length octet that precedes these in the PDU is not
        // part of the string.
        m.userDataHeader = std::string("\x00\x03", 2) + char(reference) + char(total) + char(i + 1);
        std::string pdu;
        BuildSubmitPdu(m, settings, pdu);
        pdus.push_back(std::move(pdu));
    }
    return pdus;
}

std::vector<std::string> EncodeEms(const std::string& text) {
    SmsFields m;
    m.ems = MakeEmsData(0);
    // Each character becomes two bytes, high byte first, so 'a' turns into 00 61. The fixed zero
    // high byte is right for ASCII text only.
    std::string be;
    for (const char c : text) {
        be += '\0';
        be += c;
    }
    // The length counts characters, not bytes: 1530 here for a buffer of 3060. The cast limits a
    // text to 65535 characters.
    EmsAddText(m.ems.get(), reinterpret_cast<const uint8_t*>(be.data()), static_cast<uint16_t>(text.size()), nullptr);
    SmsEncodeSegments(m);
    std::vector<std::string> pdus;
    for (const std::string_view seg : m.segments) {
        SmsFields part = Message(std::string());
        // The text stays empty and the content comes from the packed segment. No userDataHeader is
        // set as in EncodeConcatenated, so the header indicator is set by hand.
        part.udhi = 1;
        part.segments = {seg};
        std::string pdu;
        BuildSubmitPdu(part, SmsSettings{}, pdu);
        pdus.push_back(std::move(pdu));
    }
    return pdus;
}

void BM_Ours_EncodeSingle(benchmark::State& state) {
    const std::string text = SingleText();
    for (auto _ : state) {
        // The message is built inside the timed loop, as GammuEncode also starts from the bare
        // text on each pass.
        SmsFields m = Message(text);
        std::string pdu;
        BuildSubmitPdu(m, SmsSettings{}, pdu);
        benchmark::DoNotOptimize(pdu);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours_DecodeSingle(benchmark::State& state) {
    SmsFields m = Message(SingleText());
    std::string pdu;
    BuildSubmitPdu(m, SmsSettings{}, pdu);
    for (auto _ : state) {
        SmsFields back;
        DecodeSmsPdu(back, pdu);
        benchmark::DoNotOptimize(back.narrowText);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours_EncodeTenPart(benchmark::State& state) {
    const std::string text = TenPartText();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeConcatenated(text, 7));
    // An item is a whole message, so ten PDUs count as one and the rate compares with the other
    // ten-part benchmarks.
    state.SetItemsProcessed(state.iterations());
}

// Each part read into a message object and joined as the message pages join
// received parts.
void BM_Ours_DecodeTenPart(benchmark::State& state) {
    const std::vector<std::string> pdus = EncodeConcatenated(TenPartText(), 7);
    for (auto _ : state) {
        SMSMessage joined;
        for (size_t i = 0; i < pdus.size(); ++i) {
            SMSMessage part;
            DecodeSmsPdu(part.fields(), pdus[i]);
            // Gives each part an index of its own, 0 to 9, as if the parts had been read from ten
            // storage places.
            part.fields().storageIndexes = {static_cast<int>(i)};
            if (i == 0)
                joined = std::move(part);
            else
                joined.AppendPart(part);
        }
        // A join that lost text would still yield a time, so the length is checked within the
        // loop, at little cost.
        if (joined.fields().narrowText.size() != 1530)
            state.SkipWithError("the parts did not join to the text");
        benchmark::DoNotOptimize(joined.fields().narrowText);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours_EncodeTenPartEms(benchmark::State& state) {
    const std::string text = TenPartText();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeEms(text));
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours_DecodeTenPartEms(benchmark::State& state) {
    const std::vector<std::string> pdus = EncodeEms(TenPartText());
    for (auto _ : state) {
        SmsFields joined;
        joined.udhi = 1;
        for (const std::string& pdu : pdus) {
            SmsFields part;
            DecodeSmsPdu(part, pdu);
            joined.segments.push_back(part.segments.front());
        }
        // Decoding runs once, over all segments in the order of their PDUs, after the loop has
        // gathered them.
        SmsDecodeSegments(joined);
        benchmark::DoNotOptimize(joined.ems);
    }
    state.SetItemsProcessed(state.iterations());
}

#ifdef TWL_HAVE_GAMMU

// gammu's own path, as python3-gammu's EncodeSMS + EncodePDU and DecodePDU +
// DecodeSMS take it: the multi-part encoder and the SUBMIT frame encoder, the
// PDU frame decoder and the multi-part decoder that joins the parts.

GSM_Debug_Info* Quiet() {
    // The static initializer runs on the first call only; later calls return the same pointer.
    // With the level at "nothing", gammu's debug output does not weigh on the timings.
    static GSM_Debug_Info* di = [] {
        GSM_Debug_Info* d = GSM_GetGlobalDebug();
        GSM_SetDebugLevel("nothing", d);
        return d;
    }();
    return di;
}

std::vector<std::string> GammuEncode(const std::string& text) {
    // Two bytes per character and two for the terminator: 282 for the 140 characters of the single
    // text.
    std::vector<unsigned char> unicode(2 * text.size() + 2);
    EncodeUnicode(unicode.data(), text.c_str(), text.size());
    GSM_MultiPartSMSInfo info;
    GSM_ClearMultiPartSMSInfo(&info);
    info.EntriesNum = 1;
    info.Class = -1;
    // Keeps gammu on the 7-bit alphabet. In UCS-2 a part of a long message holds just 67
    // characters, and the ten-part text would need more parts.
    info.UnicodeCoding = FALSE;
    info.Entries[0].ID = SMS_ConcatenatedTextLong;
    // The entry only borrows the vector's memory, so unicode must outlive the encoding, and info
    // must not go to GSM_FreeMultiPartSMSInfo, which would free it.
    info.Entries[0].Buffer = unicode.data();
    auto* sms = new GSM_MultiSMSMessage;
    // Stays empty when the multi-part encoder fails, and holds only the parts done so far when a
    // frame fails; callers can tell by the count.
    std::vector<std::string> pdus;
    if (GSM_EncodeMultiPartSMS(Quiet(), &info, sms) == ERR_NONE) {
        for (int i = 0; i < sms->Number; ++i) {
            GSM_SMSMessage& m = sms->SMS[i];
            m.SMSC.Location = 0;
            m.SMSC.Validity.Format = SMS_Validity_RelativeFormat;
            m.SMSC.Validity.Relative = SMS_VALID_Max_Time;
            EncodeUnicode(m.SMSC.Number, "", 0);
            EncodeUnicode(m.Number, kNumber, std::strlen(kNumber));
            unsigned char frame[GSM_MAX_SMS_LENGTH * 2] = {};
            int length = 0;
            GSM_SMSMessageLayout layout = PHONE_SMSSubmit;
            // The SMSC field first, then the TPDU, as EncodePDU lays it out.
            if (GSM_EncodeSMSFrame(Quiet(), &m, frame, layout, &length, TRUE) != ERR_NONE)
                break;
            // Two digits per byte and one place more for the terminating zero that EncodeHexBin
            // writes; the resize below drops it again.
            std::string hex(2 * static_cast<size_t>(length) + 1, '\0');
            EncodeHexBin(hex.data(), frame, static_cast<size_t>(length));
            hex.resize(2 * static_cast<size_t>(length));
            pdus.push_back(std::move(hex));
        }
    }
    delete sms;
    return pdus;
}

// Returns false for a PDU that is too long, is not hexadecimal or is refused by the frame decoder.
// The size test must come first, since DecodeHexBin is not told how large the output array is.
bool GammuDecodeOne(const std::string& hex, GSM_SMSMessage& m) {
    unsigned char bytes[GSM_MAX_SMS_LENGTH * 2];
    if (hex.size() / 2 > sizeof bytes ||
        !DecodeHexBin(bytes, reinterpret_cast<const unsigned char*>(hex.data()), hex.size()))
        return false;
    // The callers reuse their message objects, so each decode starts from the defaults and not
    // from the previous result.
    GSM_SetDefaultReceivedSMSData(&m);
    size_t end = 0;
    return GSM_DecodePDUFrame(Quiet(), &m, bytes, hex.size() / 2, &end, TRUE) == ERR_NONE;
}

void BM_Gammu_EncodeSingle(benchmark::State& state) {
    const std::string text = SingleText();
    for (auto _ : state)
        benchmark::DoNotOptimize(GammuEncode(text));
    state.SetItemsProcessed(state.iterations());
}

void BM_Gammu_DecodeSingle(benchmark::State& state) {
    std::string pdu;
    SmsFields m = Message(SingleText());
    // Built by our encoder, so both decoders work on the same PDU text.
    BuildSubmitPdu(m, SmsSettings{}, pdu);
    auto* sms = new GSM_SMSMessage;
    for (auto _ : state) {
        if (!GammuDecodeOne(pdu, *sms))
            state.SkipWithError("gammu refused the PDU");
        benchmark::DoNotOptimize(sms->Text);
    }
    delete sms;
    state.SetItemsProcessed(state.iterations());
}

void BM_Gammu_EncodeTenPart(benchmark::State& state) {
    const std::string text = TenPartText();
    // Checked once, ahead of the loop, which does not run at all after SkipWithError.
    if (GammuEncode(text).size() != 10)
        state.SkipWithError("gammu made another number of parts");
    for (auto _ : state)
        benchmark::DoNotOptimize(GammuEncode(text));
    state.SetItemsProcessed(state.iterations());
}

void BM_Gammu_DecodeTenPart(benchmark::State& state) {
    const std::vector<std::string> pdus = EncodeConcatenated(TenPartText(), 7);
    auto* sms = new GSM_MultiSMSMessage;
    for (auto _ : state) {
        // The object is reused, so the count must return to 0; otherwise the second pass would
        // store its parts from slot 10 on.
        sms->Number = 0;
        for (const std::string& pdu : pdus) {
            if (!GammuDecodeOne(pdu, sms->SMS[sms->Number++]))
                state.SkipWithError("gammu refused a PDU");
        }
        GSM_MultiPartSMSInfo info;
        GSM_ClearMultiPartSMSInfo(&info);
        // The buffer is tested before UnicodeLength reads it, and 1530 characters show that all
        // ten parts were joined.
        if (!GSM_DecodeMultiPartSMS(Quiet(), &info, sms, FALSE) || !info.Entries[0].Buffer ||
            UnicodeLength(info.Entries[0].Buffer) != 1530)
            state.SkipWithError("gammu did not join the parts");
        benchmark::DoNotOptimize(info.Entries[0].Buffer);
        // The decoder allocated this text, so it is released on every pass, and only after
        // DoNotOptimize has used it.
        GSM_FreeMultiPartSMSInfo(&info);
    }
    delete sms;
    state.SetItemsProcessed(state.iterations());
}

#endif  // TWL_HAVE_GAMMU

BENCHMARK(BM_Ours_EncodeSingle);
BENCHMARK(BM_Ours_DecodeSingle);
BENCHMARK(BM_Ours_EncodeTenPart);
BENCHMARK(BM_Ours_DecodeTenPart);
BENCHMARK(BM_Ours_EncodeTenPartEms);
BENCHMARK(BM_Ours_DecodeTenPartEms);
#ifdef TWL_HAVE_GAMMU
BENCHMARK(BM_Gammu_EncodeSingle);
BENCHMARK(BM_Gammu_DecodeSingle);
BENCHMARK(BM_Gammu_EncodeTenPart);
BENCHMARK(BM_Gammu_DecodeTenPart);
#endif

}  // namespace

int main(int argc, char** argv) {
    EmsLibInit();
    // Interleaved and repeated by default; flags on the command line come
    // later and win.
    std::vector<char*> args{argv[0]};
    // Writable arrays, because Initialize takes char** and a string literal cannot be passed as
    // char*.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char repetitions[] = "--benchmark_repetitions=6";
    args.push_back(interleave);
    args.push_back(repetitions);
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    // Taken before the closing null pointer is added, so that is not counted: without flags from
    // the user the count is 3.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    // Removes the flags it knows and lowers count, so whatever remains after the program name is
    // an unknown argument.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
