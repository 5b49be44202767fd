// Probes of the data file's load on more threads when an allocation fails:
// on the loading thread (where the threads are started) and on the threads
// that read the roots' subfolders. Each case runs in a child process, so
// that a program ended by the failure shows as such. Its own program: it
// replaces operator new, armed only inside a case.

#include "app/core/data_file.h"

#include "app/core/core_services.h"
#include "app/core/tests/data_file_doc.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace {

// Which allocation fails: the nth made on the arming thread (onCaller) or on
// any other thread; 0: none.
std::atomic<int> g_failAt{0};
std::atomic<int> g_counted{0};
std::atomic<bool> g_onCaller{true};
thread_local bool t_caller = false;

bool FailsNow() {
    const int at = g_failAt.load(std::memory_order_relaxed);
    if (at == 0 || t_caller != g_onCaller.load(std::memory_order_relaxed))
        return false;
    return g_counted.fetch_add(1, std::memory_order_relaxed) + 1 == at;
}

}  // namespace

void* operator new(std::size_t size) {
    if (FailsNow())
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (FailsNow())
        return nullptr;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace parallel_load_alloc_probe {

using data_file_doc::Doc;
using data_file_doc::Image;

int CountAll(const FolderStore& f) {
    int n = f.GetItemCount();
    f.ForEachSubfolderLocked([&](FolderStore* c) { n += CountAll(*c); });
    return n;
}

// A file with its messages in three subfolders of about 120 KiB each (a
// thread grows its heap for a part of at least 256 KiB: one part is made
// that large) and contacts in two.
std::string File(int& records) {
    Doc d;
    records = 0;
    for (int i = 0; i < 3; ++i) {
        auto* f = new FolderStore;
        f->SetName(QStringLiteral("S%1").arg(i));
        for (int j = 0; j < (i == 0 ? 2500 : 600); ++j) {
            auto* m = new SMSMessage;
            m->fields().narrowText = "message " + std::to_string(j);
            m->fields().segments = {"segment " + std::to_string(j)};
            f->AddItem(m);
            ++records;
        }
        d.sms.AddSubfolder(f);
    }
    for (int i = 0; i < 2; ++i) {
        auto* f = new FolderStore;
        for (int j = 0; j < 50; ++j) {
            auto* c = new PhoneBookItem;
            c->SetName(QStringLiteral("C%1").arg(j));
            f->AddItem(c);
            ++records;
        }
        d.pbk.AddSubfolder(f);
    }
    return Image(d);
}

enum Outcome { kWhole = 10, kDamagedSome = 11, kDamagedNothing = 12, kOther = 13 };

// Loads path on three more threads in a child process with the nth
// allocation on the caller (or on the other threads) failing, the threads
// racing the loading one or (partsFirst) done before it begins; the child's
// exit status says what came of it, a signal that it was ended.
int LoadFailing(const QString& path, const std::string& bytes, int records, int nth, bool onCaller,
                bool partsFirst = false) {
    const pid_t child = fork();
    if (child == 0) {
        Doc d;
        LoadSplit split;
        split.threads = 3;
        split.from = 0;
        split.partsFirst = partsFirst;
        t_caller = true;
        g_onCaller = onCaller;
        g_counted = 0;
        g_failAt = nth;
        const LoadResult r = LoadStoreFile(path, d.roots, split);
        g_failAt = 0;
        const int kept = CountAll(d.sms) + CountAll(d.pbk);
        if (r == LoadResult::Loaded && kept == records && Image(d) == bytes)
            _exit(kWhole);
        if (r == LoadResult::Damaged)
            _exit(kept > 0 ? kDamagedSome : kDamagedNothing);
        _exit(kOther);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class ParallelLoadAllocProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        EmsLibInit();
        bytes_ = File(records_);
        std::ofstream(Path().toStdString(), std::ios::binary) << bytes_;
    }
    QString Path() const { return dir_.path() + QStringLiteral("/TWL.bin"); }
    QTemporaryDir dir_;
    std::string bytes_;
    int records_ = 0;
};

// An allocation failing on the loading thread, among them those that start
// the threads (the 4th to 6th here), is damage with what was read kept, as
// on one thread; it never ends the program.
TEST_F(ParallelLoadAllocProbe, AFailedAllocationOnTheLoadingThreadNeverEndsTheProgram) {
    for (int nth = 1; nth <= 12; ++nth) {
        const int outcome = LoadFailing(Path(), bytes_, records_, nth, true);
        EXPECT_GE(outcome, 0) << "allocation " << nth << " on the loading thread ended the program";
        EXPECT_NE(outcome, kOther) << nth;
    }
}

// The threads are extra work: when the load cannot set them up (the
// first six allocations on the loading thread here: the parts' list, the
// threads' list and the three threads' starts; a seventh grows the heap),
// the loading thread reads the file alone, and the file loads whole.
TEST_F(ParallelLoadAllocProbe, ThreadsThatCannotBeSetUpLeaveTheLoadWhole) {
    for (int nth = 1; nth <= 7; ++nth)
        EXPECT_EQ(LoadFailing(Path(), bytes_, records_, nth, true), kWhole) << "allocation " << nth;
}

// An allocation failing on another thread (the scan's, a part's heap
// growth or its reading) never ends the program: the loading thread reads
// what that thread could not, and the file loads whole, whether the parts
// are read before the loading thread begins (every part failed is then met)
// or race it.
TEST_F(ParallelLoadAllocProbe, AFailedAllocationOnALoadThreadLeavesTheLoadWhole) {
    for (const bool partsFirst : {true, false}) {
        for (int nth = 1; nth <= 24; ++nth) {
            const int outcome = LoadFailing(Path(), bytes_, records_, nth, false, partsFirst);
            EXPECT_EQ(outcome, kWhole) << "allocation " << nth << " on a load thread"
                                       << (partsFirst ? ", parts first" : ", raced")
                                       << (outcome < 0 ? ": the program ended" : "");
        }
    }
}

}  // namespace parallel_load_alloc_probe
