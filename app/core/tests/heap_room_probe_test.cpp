// Probes of the room a load sets aside for the records it reads: a file of
// long multi-segment messages, large enough that the room is asked for,
// read whole, cut, and with more bytes after it; with the call that puts the
// room's pages in place working, refused as an older kernel refuses it, and
// failing for want of memory.

#include "app/core/data_file.h"

#include "app/core/core_services.h"
#include "app/core/tests/data_file_doc.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_record.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>

namespace heap_room_probe {

// What the next calls that put pages in place do: 0 their work, else fail
// with that errno. Every other advice passes through.
std::atomic<int> g_populateFails{0};
std::atomic<int> g_populateCalls{0};

}  // namespace heap_room_probe

extern "C" int madvise(void* at, size_t bytes, int advice) noexcept {
#ifdef MADV_POPULATE_WRITE
    if (advice == MADV_POPULATE_WRITE) {
        heap_room_probe::g_populateCalls.fetch_add(1);
        if (const int fails = heap_room_probe::g_populateFails.load()) {
            errno = fails;
            return -1;
        }
    }
#endif
    return static_cast<int>(::syscall(SYS_madvise, at, bytes, advice));
}

namespace heap_room_probe {

using data_file_doc::Doc;
using data_file_doc::Image;
using data_file_doc::WriteFile;

// A message of ten concatenated segments holding zero and 0xFF bytes, some
// of them the longest a record keeps.
SMSMessage* LongMessage(int n) {
    auto* msg = new SMSMessage;
    SmsFields& m = msg->fields();
    m.narrowText = "long message " + std::to_string(n);
    m.peer.Assign(std::to_string(4930000 + n), 0);
    m.timeStamp.Parse("24/05/06 07:08:09");
    m.secondStamp.Parse("24/05/06 07:08:10");
    m.coding = 4;
    m.udhi = 1;
    for (int s = 0; s < 10; ++s) {
        std::string seg("\x05\x00\x03", 3);
        seg += static_cast<char>(n);
        seg += '\x0A';
        seg += static_cast<char>(s + 1);
        seg += std::string((n + s) % 3 == 0 ? size_t{kMaxStoredSegmentBytes} - seg.size() : size_t(20 + s), static_cast<char>(n + s));
        seg[seg.size() / 2] = '\0';
        seg.back() = '\xFF';
        m.segments.push_back(seg);
    }
    return msg;
}

// Messages in the root and in three subfolders of about 300 KiB each.
std::string BigFile() {
    Doc d;
    for (int i = 0; i < 40; ++i)
        d.sms.AddItem(LongMessage(i));
    for (int f = 0; f < 3; ++f) {
        auto* folder = new FolderStore;
        folder->SetName(QStringLiteral("Folder %1").arg(f));
        for (int i = 0; i < 150; ++i)
            folder->AddItem(LongMessage(1000 * (f + 1) + i));
        d.sms.AddSubfolder(folder);
    }
    return Image(d);
}

// A message cut before its stamps has the load's own time: one time for those.
void OneTimeForLoadStamps(FolderStore& f) {
    SmsTimeStamp fixed;
    fixed.Parse("2001/02/03 04:05:06");
    f.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        if (m->fields().timeStamp.year != 2024)
            m->fields().timeStamp = fixed;
        if (m->fields().secondStamp.year != 2024)
            m->fields().secondStamp = fixed;
    });
    f.ForEachSubfolderLocked([&](FolderStore* c) { OneTimeForLoadStamps(*c); });
}

class HeapRoomProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        EmsLibInit();
    }
    void TearDown() override { g_populateFails = 0; }
    QString Path() const { return dir_.path() + QStringLiteral("/TWL.bin"); }
    QTemporaryDir dir_;
};

// Whole, the file reads back to its own bytes, whatever the call that puts
// the room's pages in place does.
TEST_F(HeapRoomProbe, LongMessagesReadBackToTheFilesBytesWhateverThePagesCallDoes) {
    const std::string bytes = BigFile();
    ASSERT_GT(bytes.size(), size_t{900 * 1024});
    WriteFile(Path(), bytes);
    for (const int fails : {0, EINVAL, ENOMEM}) {
        g_populateFails = fails;
        SCOPED_TRACE(testing::Message() << "errno " << fails);
        const int calls = g_populateCalls.load();
        Doc d;
        ASSERT_EQ(LoadStoreFile(Path(), d.roots), LoadResult::Loaded);
        EXPECT_TRUE(Image(d) == bytes) << "the load changed the messages";
#ifdef MADV_POPULATE_WRITE
        EXPECT_GT(g_populateCalls.load(), calls) << "the room's pages were not asked for";
#else
        (void)calls;
#endif
    }
}

// Cut inside each subfolder, or with more bytes after the table than the
// file had, the file reads as a stream of the same bytes does.
TEST_F(HeapRoomProbe, ACutOrLongerFileReadsAsTheStreamDoes) {
    const std::string bytes = BigFile();
    std::vector<std::pair<std::string, std::string>> files;
    for (const size_t at : {bytes.size() / 8, bytes.size() / 3, bytes.size() / 2, bytes.size() * 2 / 3,
                            bytes.size() - 1})
        files.emplace_back("cut to " + std::to_string(at), bytes.substr(0, at));
    files.emplace_back("the image twice", bytes + bytes);
    files.emplace_back("a megabyte of 0xFF after it", bytes + std::string(1 << 20, '\xFF'));
    for (const int fails : {0, ENOMEM}) {
        g_populateFails = fails;
        for (const auto& [what, file] : files) {
            WriteFile(Path(), file);
            Doc stream;
            std::istringstream in(file);
            const LoadResult expected = LoadStore(in, stream.roots);
            ASSERT_EQ(expected, LoadResult::Damaged) << what;
            OneTimeForLoadStamps(stream.sms);
            const std::string kept = Image(stream);
            SCOPED_TRACE(testing::Message() << what << ", errno " << fails);
            Doc d;
            EXPECT_EQ(LoadStoreFile(Path(), d.roots), expected);
            OneTimeForLoadStamps(d.sms);
            EXPECT_TRUE(Image(d) == kept) << "not what the stream keeps";
        }
    }
}

}  // namespace heap_room_probe
