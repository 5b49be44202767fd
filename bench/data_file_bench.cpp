// Loading and saving the user data file with 10,000 messages and 5,000
// contacts in a few folders, as a heavy user's TWL.bin would hold them:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_TESTS=OFF -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target data_file_bench && build/bench/bench/data_file_bench
//
// Save writes through the temporary file, fsync and rename of a real save
// (in a temporary directory), against its floor: the same bytes written,
// fsynced and renamed, and the directory fsynced. Serialise makes the image
// in memory. Load reads the file (from the page cache) with its digest, as
// the program does at start-up; its floor is one read() of the file.
//
// AutoSaveCheck: the document's look for changes every two seconds when
// nothing changed: /0 the image made and digested, /1 ChangedImage (the
// bytes digested as they are made, no image kept); its floor is the digest
// of the image's bytes alone.
//
// A load in a fresh process, the way the program meets the file at start-up
// (caches of the allocator and the library cold), is timed from outside:
//
//   data_file_bench --write-file /tmp/TWL.bin      the file, once
//   data_file_bench --load-file /tmp/TWL.bin       one load with its digest, then exit
//   data_file_bench --read-file /tmp/TWL.bin       its floor: one read() of the file
//
// e.g. with /usr/bin/time, the two in turn, several pairs.
//
// EveryMessageText: the cost of asking every loaded message for its EMS
// object (what the message list does per row), made on demand, against all
// of them held.

#include "app/core/data_file.h"
#include "modem/data/sms_message.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
    // A save empties the phonebook's first folder (the handset's, read again
    // from the modem): it stays empty here, so every save writes all contacts.
    d.pbk.AddSubfolder(new FolderStore, QStringLiteral("Handset"), FolderAttr{});
    for (int f = 0; f < 2; ++f) {
        auto* folder = new FolderStore;
        for (int i = f; i < kContacts; i += 2) {
            auto* c = new PhoneBookItem;
            c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("+4930%1").arg(500000 + i), 1);
            c->Details().texts[kPbkEmail] = QStringLiteral("contact%1@example.org").arg(i);
            folder->AddItem(c);
        }
        d.pbk.AddSubfolder(folder, f ? QStringLiteral("Trash Can") : QStringLiteral("PC Folder"), FolderAttr{});
    }
    d.table.name = QStringLiteral("262011234567890");
    for (int i = 1; i <= 255; ++i)
        d.table.Insert(i, i % 2);
}

int Count(const FolderStore& f) {
    int n = f.GetItemCount();
    f.ForEachSubfolderLocked([&](FolderStore* c) { n += Count(*c); });
    return n;
}

std::string Serialise(Doc& d) {
    return StoreImage(d.roots);
}

std::string TempFile(const QTemporaryDir& dir, const std::string& bytes) {
    const std::string path = dir.path().toStdString() + "/TWL.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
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
    const int records = Count(d.sms) + Count(d.pbk);
    QTemporaryDir dir;
    const DataFileIo roomy{[](const QString&, uint64_t) { return true; }, {}};
    for (auto _ : state) {
        if (SaveStore(d.roots, dir.path(), roomy) != SaveResult::Saved)
            state.SkipWithError("save failed");
    }
    if (Count(d.sms) + Count(d.pbk) != records)
        state.SkipWithError("a save left records out");
}
BENCHMARK(BM_SaveDataFile)->Unit(benchmark::kMillisecond);

// The floor of a save: the same bytes written to a temporary file, fsynced,
// renamed over the file and the directory fsynced.
void BM_SaveFloor(benchmark::State& state) {
    Doc d;
    Fill(d);
    const std::string bytes = Serialise(d);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/TWL.bin";
    const std::string temp = path + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                        ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        const int dfd = ::open(dir.path().toStdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dfd);
        ::close(dfd);
    }
}
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMillisecond);

void BM_LoadDataFile(benchmark::State& state) {
    Doc source;
    Fill(source);
    const std::string bytes = Serialise(source);
    QTemporaryDir dir;
    const QString path = QString::fromStdString(TempFile(dir, bytes));
    for (auto _ : state) {
        Doc d;
        QByteArray digest;
        if (LoadStoreFile(path, d.roots, &digest) != LoadResult::Loaded || digest.isEmpty())
            state.SkipWithError("load failed");
        state.PauseTiming();  // freeing the tree is not part of loading
        d.sms.Clear(true);
        d.pbk.Clear(true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadDataFile)->Unit(benchmark::kMillisecond);

// One read() of the whole file into a new buffer: its size, or -1.
int ReadWhole(const char* path, std::unique_ptr<char[]>& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    bytes.reset(new char[st.st_size]);
    const ssize_t n = ::read(fd, bytes.get(), st.st_size);
    ::close(fd);
    return n == st.st_size ? static_cast<int>(n) : -1;
}

// The floor of a warm load: one read() of the file into a new buffer.
void BM_LoadFloor(benchmark::State& state) {
    Doc source;
    Fill(source);
    const std::string bytes = Serialise(source);
    QTemporaryDir dir;
    const std::string path = TempFile(dir, bytes);
    for (auto _ : state) {
        std::unique_ptr<char[]> copy;
        if (ReadWhole(path.c_str(), copy) != static_cast<int>(bytes.size()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadFloor)->Unit(benchmark::kMillisecond);

// The look for changes with nothing changed: /0 an image made and digested,
// /1 ChangedImage.
void BM_AutoSaveCheck(benchmark::State& state) {
    Doc d;
    Fill(d);
    d.roots.omitHandset = true;
    QByteArray saved = ImageDigest(StoreImage(d.roots));
    for (auto _ : state) {
        bool changed = false;
        if (state.range(0) == 0) {
            changed = ImageDigest(StoreImage(d.roots)) != saved;
        } else {
            std::string image;
            changed = ChangedImage(d.roots, saved, image);
        }
        if (changed)
            state.SkipWithError("a change was seen where there was none");
    }
}
BENCHMARK(BM_AutoSaveCheck)->ArgName("in_pass")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of the look: the digest of the image's bytes, already made.
void BM_AutoSaveCheckFloor(benchmark::State& state) {
    Doc d;
    Fill(d);
    d.roots.omitHandset = true;
    const std::string image = StoreImage(d.roots);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageDigest(image));
}
BENCHMARK(BM_AutoSaveCheckFloor)->Unit(benchmark::kMillisecond);

// What showing every loaded message costs once its EMS object is made on
// demand (/0: made, its text taken, released among the last few), against
// the objects all held as a load used to make them (/1: text only).
void BM_EveryMessageText(benchmark::State& state) {
    Doc source;
    Fill(source);
    const std::string bytes = Serialise(source);
    Doc d;
    std::istringstream in(bytes);
    LoadStore(in, d.roots);
    std::vector<SMSMessage*> messages;
    d.sms.ForEachSubfolderLocked([&](FolderStore* f) {
        f->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { messages.push_back(m); });
    });
    if (state.range(0)) {
        for (SMSMessage* m : messages)
            m->DecodeSegments();
    }
    for (auto _ : state) {
        size_t units = 0;
        for (const SMSMessage* m : messages) {
            const EmsData* ems = m->GetEmsData();
            units += ems ? ems->textLength : 0;
        }
        benchmark::DoNotOptimize(units);
    }
    state.counters["messages"] = static_cast<double>(messages.size());
}
BENCHMARK(BM_EveryMessageText)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- one step in a process of its own ----

int WriteFile(const char* path) {
    Doc d;
    Fill(d);
    const std::string bytes = Serialise(d);
    std::ofstream(path, std::ios::binary) << bytes;
    std::printf("%zu bytes\n", bytes.size());
    return 0;
}

int LoadFile(const char* path) {
    EmsLibInit();
    Doc d;
    QByteArray digest;  // the program takes it at start-up
    if (LoadStoreFile(QString::fromLocal8Bit(path), d.roots, &digest) != LoadResult::Loaded) {
        std::fprintf(stderr, "%s did not load whole\n", path);
        return 1;
    }
    std::printf("%d messages, %d contacts\n", Count(d.sms), Count(d.pbk));
    return 0;
}

int ReadFile(const char* path) {
    std::unique_ptr<char[]> bytes;
    const int n = ReadWhole(path, bytes);
    std::printf("%d bytes\n", n);
    return n >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        if (std::strcmp(argv[1], "--write-file") == 0)
            return WriteFile(argv[2]);
        if (std::strcmp(argv[1], "--load-file") == 0)
            return LoadFile(argv[2]);
        if (std::strcmp(argv[1], "--read-file") == 0)
            return ReadFile(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
