// Report lines through the link's report table into the agent's report
// decoders. Every decoder answers whether it took a report, takes the same
// report again, and decodes it into a copy of its value as into the value
// itself.

#include "fuzz/fuzz_check.h"
#include "modem/agent/urc_units.h"
#include "modem/link/urc_handlers.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using twl::fuzz::Input;

// Ids run from 0 to 22, and the constructor below demands a decoder for each of them.
constexpr int kAgentReportIds = 23;

// Values are given back through Release instead of delete, so a unique_ptr can own them.
struct ValueRef {
    void operator()(CUrcValue* v) const {
        if (v)
            v->Release();
    }
};
using Value = std::unique_ptr<CUrcValue, ValueRef>;

// Both vectors are indexed by report id. The values outlast a single report, so later lines of an
// input decode into what earlier ones left. Declared last, they are released before the workers.
struct Decoders {
    Decoders() {
        for (int id = 0; id < kAgentReportIds; ++id) {
            workers.push_back(CUrcWorker::Create(id));
            FUZZ_CHECK(workers.back(), "no decoder for report %d", id);
            values.emplace_back(workers.back()->Alloc(nullptr));
        }
    }
    std::vector<std::unique_ptr<CUrcWorker>> workers;
    std::vector<Value> values;
};

class DecodingSink : public UrcSink {
public:
    explicit DecodingSink(Decoders& d) : d_(d) {}
    bool HasCallback(int) const override { return true; }
    // Each report is offered to all the decoders, whatever id it was delivered under, so decoders
    // also meet reports meant for others.
    void Deliver(int, ATResult& report) override {
        for (size_t id = 0; id < d_.workers.size(); ++id) {
            const CUrcWorker& w = *d_.workers[id];
            // Copied before the first decode, so that both decodes start from the same value.
            Value copy(w.Alloc(d_.values[id].get()));
            const int first = w.Decode(&report, d_.values[id].get());
            FUZZ_CHECK(first >= -1 && first <= 1, "report %zu answered %d", id, first);
            FUZZ_CHECK(w.Decode(&report, copy.get()) == first, "report %zu: a copy decodes otherwise", id);
            // A negative answer is a refusal, which ends the checks for this decoder.
            if (first < 0)
                continue;
            const int again = w.Decode(&report, d_.values[id].get());
            // The second answer may differ from the first, say 0 after 1, but it may not be a
            // refusal.
            FUZZ_CHECK(again >= 0, "report %zu taken once, then refused", id);
        }
        CUrcWorker::getEind(&report);
    }

private:
    Decoders& d_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // Made afresh for each input, so no decoded state carries over from one input to the next. The
    // sink keeps a reference, so this must be declared before it.
    Decoders decoders;
    DecodingSink sink(decoders);
    UrcContext ctx;
    ctx.reportMode = in.Byte() % 3;
    const std::string expected = in.ShortString();
    ctx.expectedPrefix = expected;
    // At most six lines are dispatched, fewer when the input runs out.
    for (int i = 0; i < 6 && !in.Empty(); ++i)
        UrcDispatchLine(in.ShortString(), ctx, sink);
    for (int stat = -1; stat < 12; ++stat)
        CUrcWorker::convCreg(stat, in.Byte());
    return 0;
}
