// Loading and saving the user data file with 10,000 messages and 5,000
// contacts in a few folders, as a heavy user's TWL.bin would hold them:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target data_file_bench && build/bench/bench/data_file_bench
//
// Save writes through the temporary file, fsync and rename of a real save
// (in a temporary directory); Serialise and Load work in memory.

#include "app/core/data_file.h"
#include "modem/data/sms_message.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

constexpr int kMessages = 10000;
constexpr int kContacts = 5000;

struct Doc {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table, nullptr, nullptr};
};

void Fill(Doc& d) {
    EmsLibInit();
    const char* folders[] = {"Inbox", "Outbox", "Drafts", "Archive"};
    for (int f = 0; f < 4; ++f) {
        auto* folder = new FolderStore;
        for (int i = f; i < kMessages; i += 4) {
            auto* msg = new SMSMessage;
            SmsFields& m = msg->fields();
            m.peer.Assign("+49151" + std::to_string(1000000 + i), 0);
            m.narrowText = "Message " + std::to_string(i) + ": see you at the station at ten.";
            m.segments = {m.narrowText};  // its content, one byte per character
            m.status = kSmsReceivedRead;
            folder->AddItem(msg);
        }
        d.sms.AddSubfolder(folder, QString::fromLatin1(folders[f]), FolderAttr{});
    }
    for (int f = 0; f < 2; ++f) {
        auto* folder = new FolderStore;
        for (int i = f; i < kContacts; i += 2) {
            auto* c = new PhoneBookItem;
            c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("+4930%1").arg(500000 + i), 1);
            c->Details().texts[kPbkEmail] = QStringLiteral("contact%1@example.org").arg(i);
            folder->AddItem(c);
        }
        d.pbk.AddSubfolder(folder, f ? QStringLiteral("PC Folder") : QStringLiteral("Trash Can"), FolderAttr{});
    }
    d.table.name = QStringLiteral("262011234567890");
    for (int i = 1; i <= 255; ++i)
        d.table.Insert(i, i % 2);
}

std::string Serialise(Doc& d) {
    std::ostringstream out;
    WriteStore(out, d.roots);
    return out.str();
}

void BM_SerialiseDataFile(benchmark::State& state) {
    Doc d;
    Fill(d);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = Serialise(d).size();
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerialiseDataFile)->Unit(benchmark::kMillisecond);

void BM_SaveDataFile(benchmark::State& state) {
    Doc d;
    Fill(d);
    QTemporaryDir dir;
    const DataFileIo roomy{[](const QString&, uint64_t) { return true; }, {}};
    for (auto _ : state) {
        if (SaveStore(d.roots, dir.path(), roomy) != SaveResult::Saved)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveDataFile)->Unit(benchmark::kMillisecond);

void BM_LoadDataFile(benchmark::State& state) {
    Doc source;
    Fill(source);
    const std::string bytes = Serialise(source);
    for (auto _ : state) {
        Doc d;
        std::istringstream in(bytes);
        if (LoadStore(in, d.roots) != LoadResult::Loaded)
            state.SkipWithError("load failed");
        state.PauseTiming();  // freeing the tree is not part of loading
        d.sms.Clear(true);
        d.pbk.Clear(true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadDataFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
