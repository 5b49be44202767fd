// Probes of the data file's load when an allocation fails on the loading
// thread. Each case runs in a child process, so that a program ended by the
// failure shows as such. Its own program: it replaces operator new, armed
// only inside a case.

#include "app/core/data_file.h"

#include "app/core/core_services.h"
#include "app/core/tests/data_file_doc.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_record.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Which allocation fails: the nth made on the arming thread; 0: none.
std::atomic<int> g_failAt{0};
std::atomic<int> g_counted{0};
thread_local bool t_caller = false;

bool FailsNow() {
    const int at = g_failAt.load(std::memory_order_relaxed);
    if (at == 0 || !t_caller)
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

namespace data_file_alloc_probe {

using data_file_doc::Doc;
using data_file_doc::Image;

int CountAll(const FolderStore& f) {
    int n = f.GetItemCount();
    f.ForEachSubfolderLocked([&](FolderStore* c) { n += CountAll(*c); });
    return n;
}

// A file large enough that the load sets room aside for its records (one
// subfolder alone passes 256 KiB), with its messages in three subfolders and
// contacts in two.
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

// Loads path in a child process with the nth allocation of the loading
// thread failing; the child's exit status says what came of it, a signal
// that it was ended.
int LoadFailing(const QString& path, const std::string& bytes, int records, int nth) {
    const pid_t child = fork();
    if (child == 0) {
        Doc d;
        t_caller = true;
        g_counted = 0;
        g_failAt = nth;
        const LoadResult r = LoadStoreFile(path, d.roots);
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

class DataFileAllocProbe : public ::testing::Test {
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

// An allocation failing on the loading thread, among them the first ones
// that set room aside for the records, is damage with what was read kept,
// or no loss at all; it never ends the program.
TEST_F(DataFileAllocProbe, AFailedAllocationOnTheLoadingThreadNeverEndsTheProgram) {
    for (int nth = 1; nth <= 12; ++nth) {
        const int outcome = LoadFailing(Path(), bytes_, records_, nth);
        EXPECT_GE(outcome, 0) << "allocation " << nth << " on the loading thread ended the program";
        EXPECT_NE(outcome, kOther) << nth;
    }
}

// Messages of many segments (zero and 0xFF bytes among them) in a file,
// with each of the load's allocations failing in turn:
// the load never ends the program, and whatever it keeps is the file's first
// messages, each exactly as stored, never one with part of its segments.
TEST(SegmentsAllocProbe, AFailedAllocationNeverKeepsAMessageOtherThanStored) {
    EmsLibInit();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/TWL.bin");
    Doc d;
    std::vector<std::string> records;
    for (int i = 0; i < 12; ++i) {
        auto* m = new SMSMessage;
        m->fields().narrowText = "message " + std::to_string(i);
        m->fields().udhi = 1;
        for (int s = 0; s < 1 + i % 10; ++s) {
            std::string seg("\x05\x00\x03\x07", 4);
            seg += static_cast<char>(1 + i % 10);
            seg += static_cast<char>(s + 1);
            seg += std::string(static_cast<size_t>(30 + 40 * s), static_cast<char>(i + s));
            seg[8] = '\0';
            seg.back() = '\xFF';
            m->fields().segments.push_back(seg);
        }
        std::ostringstream out;
        WriteSmsRecord(out, m->fields());
        records.push_back(out.str());
        d.sms.AddItem(m);
    }
    const std::string bytes = Image(d);
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;

    // The file read with its nth allocation failing.
    const auto loadFailing = [&path](Doc& into, int nth) {
        t_caller = true;
        g_counted = 0;
        g_failAt = nth;
        const LoadResult r = LoadStoreFile(path, into.roots);
        g_failAt = 0;
        return r;
    };
    // How many allocations a whole load makes.
    Doc counted;
    ASSERT_EQ(loadFailing(counted, INT_MAX), LoadResult::Loaded);
    const int made = g_counted.load();
    ASSERT_GT(made, 24);
    enum { kWholeFile = 20, kFirstMessagesKept = 21, kAMessageChanged = 22, kNotLoaded = 23 };
    std::vector<int> ended;
    for (int nth = 1; nth <= made; ++nth) {
        const pid_t child = fork();
        if (child == 0) {
            Doc back;
            const LoadResult r = loadFailing(back, nth);
            if (r == LoadResult::Loaded)
                _exit(Image(back) == bytes ? kWholeFile : kAMessageChanged);
            if (r != LoadResult::Damaged)
                _exit(kNotLoaded);
            size_t at = 0;
            bool same = true;
            back.sms.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
                std::ostringstream out;
                WriteSmsRecord(out, m->fields());
                same = same && at < records.size() && out.str() == records[at];
                ++at;
            });
            _exit(same ? kFirstMessagesKept : kAMessageChanged);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status)) {
            ended.push_back(nth);
            continue;
        }
        const int outcome = WEXITSTATUS(status);
        EXPECT_TRUE(outcome == kWholeFile || outcome == kFirstMessagesKept)
            << "allocation " << nth << ": outcome " << outcome;
    }
    EXPECT_TRUE(ended.empty()) << "these allocations of " << made
                               << " ended the program: " << testing::PrintToString(ended);
}

}  // namespace data_file_alloc_probe
