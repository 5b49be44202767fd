// Messages encoded and decoded per second by the SMS codec: a single-part
// message, and a ten-part one both as plain concatenated text and as an EMS
// message packed by the EMS library. bench/sms_codec_gammu.py times
// python3-gammu on the same messages; to compare both in one run:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target sms_codec_bench &&
//   build/bench/bench/sms_codec_bench && /usr/bin/python3 bench/sms_codec_gammu.py

#include "modem/data/sms_pdu.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The same texts as sms_codec_gammu.py.
std::string SingleText() {
    std::string s;
    while (s.size() < 140)
        s += "The quick brown fox jumps over the lazy dog. ";
    return s.substr(0, 140);
}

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
    const int per = 153;
    const int total = static_cast<int>((text.size() + per - 1) / per);
    std::vector<std::string> pdus;
    for (int i = 0; i < total; ++i) {
        SmsFields m = Message(text.substr(static_cast<size_t>(i) * per, per));
        m.userDataHeader = std::string("\x00\x03", 2) + char(reference) + char(total) + char(i + 1);
        std::string pdu;
        BuildSubmitPdu(m, SmsSettings{}, pdu);
        pdus.push_back(std::move(pdu));
    }
    return pdus;
}

std::vector<std::string> EncodeEms(const std::string& text) {
    SmsFields m;
    m.ems = MakeEmsData(0);
    std::string be;
    for (const char c : text) {
        be += '\0';
        be += c;
    }
    EmsAddText(m.ems.get(), reinterpret_cast<const uint8_t*>(be.data()), static_cast<uint16_t>(text.size()), nullptr);
    SmsEncodeSegments(m);
    std::vector<std::string> pdus;
    for (const std::string& seg : m.segments) {
        SmsFields part = Message(std::string());
        part.udhi = 1;
        part.segments = {seg};
        std::string pdu;
        BuildSubmitPdu(part, SmsSettings{}, pdu);
        pdus.push_back(std::move(pdu));
    }
    return pdus;
}

void BM_EncodeSingle(benchmark::State& state) {
    const std::string text = SingleText();
    for (auto _ : state) {
        SmsFields m = Message(text);
        std::string pdu;
        BuildSubmitPdu(m, SmsSettings{}, pdu);
        benchmark::DoNotOptimize(pdu);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeSingle(benchmark::State& state) {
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

void BM_EncodeTenPartConcatenated(benchmark::State& state) {
    const std::string text = TenPartText();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeConcatenated(text, 7));
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeTenPartConcatenated(benchmark::State& state) {
    const std::vector<std::string> pdus = EncodeConcatenated(TenPartText(), 7);
    for (auto _ : state) {
        std::string text;
        for (const std::string& pdu : pdus) {
            SmsFields part;
            DecodeSmsPdu(part, pdu);
            text += part.narrowText;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeTenPartEms(benchmark::State& state) {
    const std::string text = TenPartText();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeEms(text));
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeTenPartEms(benchmark::State& state) {
    const std::vector<std::string> pdus = EncodeEms(TenPartText());
    for (auto _ : state) {
        SmsFields joined;
        joined.udhi = 1;
        for (const std::string& pdu : pdus) {
            SmsFields part;
            DecodeSmsPdu(part, pdu);
            joined.segments.push_back(part.segments.front());
        }
        SmsDecodeSegments(joined);
        benchmark::DoNotOptimize(joined.ems);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EncodeSingle);
BENCHMARK(BM_DecodeSingle);
BENCHMARK(BM_EncodeTenPartConcatenated);
BENCHMARK(BM_DecodeTenPartConcatenated);
BENCHMARK(BM_EncodeTenPartEms);
BENCHMARK(BM_DecodeTenPartEms);

}  // namespace

int main(int argc, char** argv) {
    EmsLibInit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
