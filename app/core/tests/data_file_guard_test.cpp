/*
 * Checks how TWL.bin is protected while it is loaded, saved and tidied up after. Sample images are
 * built in memory, then cut or altered, written into a temporary directory and loaded through
 * LoadDataFileChecked or LoadDataFileAtStart. The returned DataFileCheck tells what was read,
 * where a copy was kept, what the user is told, and through MaySave whether a later save may
 * replace the file. Further tests cover saves that must be refused, the removal of leftover
 * temporary files under the folder's lock, and the writer that saves images in the background.
 */
#include "app/core/data_file_guard.h"

#include "modem/data/sms_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

namespace {

// An empty document to load into or write from. The member roots points at the other members of
// the same object, so a copy of the struct would still refer to the original's stores; tests make
// a fresh one for each load instead.
struct Roots {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table};
};

// A data file with 3 message folders, messages, broadcasts and contacts.
std::string SampleImage(int contacts) {
    Roots r;
    // The order matters: contacts go into the folder at index 1, "PC Folder", and the tests look
    // for them at that index.
    for (const char* name : {"Handset Folder", "PC Folder", "Trash Can"})
        r.pbk.AddSubfolder(new FolderStore, QString::fromLatin1(name), FolderAttr{});
    for (int i = 0; i < contacts; ++i) {
        auto* c = new PhoneBookItem;
        // The index is padded to six digits, so contact 7 gets the number 0912000007 and every
        // sample number has the same length.
        c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("0912%1").arg(i, 6, 10, QChar(u'0')), 0);
        r.pbk.GetSubfolderAt(1)->AddItem(c);
    }
    auto* pc = new FolderStore;
    for (int i = 0; i < 5; ++i) {
        auto* m = new SMSMessage;
        m->SetTextW(QStringLiteral("message %1").arg(i), 0);
        pc->AddItem(m);
    }
    r.sms.AddSubfolder(pc, QStringLiteral("PC"), FolderAttr{});
    auto* cb = new CbMessage;
    cb->narrowText = "road closed";
    r.cb.AddItem(cb);
    // The image goes to a string rather than a file, so that the tests can cut it or change single
    // bytes before writing it.
    std::ostringstream out;
    WriteStore(out, r.roots);
    return out.str();
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty image also
// proves that the file exists.
std::string FileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Earlier contents are dropped, and the stream is closed at the end of the statement, so the bytes
// are in place before the next call reads them.
void WriteFile(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// The time handed to the load in place of the clock. It makes the name of a damaged file's copy
// predictable: 4 March 2026, 05:06:07 becomes 20260304-050607.
const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7));
constexpr char kKeptName[] = "TWL.bin.damaged-20260304-050607";

class DataFileGuardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name = QStringLiteral("TWL.bin")) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(DataFileGuardTest, AFileThatDidNotLoadWholeIsKeptBesideItByteForByte) {
    const std::string whole = SampleImage(300);
    // Where the contacts start: the file of no contacts, without its table.
    const size_t contactsFrom = SampleImage(0).size() - 10;
    // The two subtractions of 10 cancel out, which leaves the length that 300 contacts add to the
    // image. Cuts at a half and at nine tenths of it therefore fall among the contacts.
    const size_t contactBytes = whole.size() - 10 - contactsFrom;
    // The byte at offset 12 holds the format version. A 3 or a 1 there makes the header
    // unacceptable, and the same number appears in the name of the copy.
    std::string otherVersion = whole;
    otherVersion[12] = 3;
    std::string oldVersion = whole;
    oldVersion[12] = 1;
    std::string badCount = whole;  // the table's pair count, the last word
    // Read with the low byte first these bytes are 268435455 pairs, far more than the file can
    // hold. The contacts come before the table, so all 300 are still expected.
    badCount.replace(badCount.size() - 4, 4, std::string("\xff\xff\xff\x0f", 4));
    // The seed is fixed, so the noise is the same in every run and a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng());
    // Contacts are given as a range because the exact number that survives a cut depends on where
    // it falls within a record. The copy's name defaults to the one for damaged files; only the
    // two version cases set another.
    struct Case {
        const char* name;
        std::string bytes;
        LoadResult result;
        bool otherVersion;
        int minContacts, maxContacts;
        const char* keptName = kKeptName;
    };
    const Case cases[] = {
        {"cut after the header", whole.substr(0, 25), LoadResult::Damaged, false, 0, 0},
        {"cut in the messages", whole.substr(0, contactsFrom / 2), LoadResult::Damaged, false, 0, 0},
        // A count the rest of the file cannot hold stops the reading there.
        {"cut half into the contacts", whole.substr(0, contactsFrom + contactBytes / 2), LoadResult::Damaged, false,
         0, 0},
        {"cut near the end of the contacts", whole.substr(0, contactsFrom + contactBytes * 9 / 10),
         LoadResult::Damaged, false, 1, 299},
        {"cut by one byte", whole.substr(0, whole.size() - 1), LoadResult::Damaged, false, 300, 300},
        // Whatever follows the table is not the file this program wrote; the
        // next save would drop it.
        {"a byte after the table", whole + '\0', LoadResult::Damaged, false, 300, 300},
        {"a second file after the first", whole + whole, LoadResult::Damaged, false, 300, 300},
        {"newer version", otherVersion, LoadResult::BadHeader, true, 0, 0, "TWL.bin.version-3"},
        {"older version", oldVersion, LoadResult::BadHeader, true, 0, 0, "TWL.bin.version-1"},
        {"corrupt count", badCount, LoadResult::Damaged, false, 300, 300},
        {"random bytes", noise, LoadResult::BadHeader, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts in an empty directory. A copy left by the case before would push the
        // next one to a name with "-2" at its end.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        WriteFile(Path(), c.bytes);
        Roots r;
        const DataFileCheck check = LoadDataFileChecked(dir_.path(), r.roots, kNow);
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.otherVersion, c.otherVersion);
        // A damaged file may be saved over because its bytes are already in the copy. Random bytes
        // count the same way: their header is bad, but they are not taken for another version's
        // file.
        EXPECT_EQ(check.MaySave(), !c.otherVersion) << "never written over another version's file";
        EXPECT_GE(check.contacts, c.minContacts);
        EXPECT_LE(check.contacts, c.maxContacts);
        // A file cut early may give no folders at all, so the count is checked before the folder
        // at index 1 is asked for its items.
        EXPECT_EQ(check.contacts, r.pbk.GetSubfolderCount() > 1 ? r.pbk.GetSubfolderAt(1)->GetItemCount() : 0);
        EXPECT_EQ(check.keptAs, Path(QString::fromLatin1(c.keptName)));
        EXPECT_EQ(FileBytes(check.keptAs), c.bytes) << "the copy is the original";
        // The file is copied aside, not moved, so it still stands under its own name after the
        // load.
        EXPECT_EQ(FileBytes(Path()), c.bytes) << "the file itself is untouched";
        const QString notice = check.Notice();
        EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(check.keptAs))) << notice.toStdString();
        if (c.result == LoadResult::Damaged) {
            EXPECT_TRUE(notice.contains(QStringLiteral("%1 contacts").arg(check.contacts))) << notice.toStdString();
        }
    }
}

TEST_F(DataFileGuardTest, AWholeFileOrNoneIsQuiet) {
    WriteFile(Path(), SampleImage(3));
    Roots whole;
    const DataFileCheck check = LoadDataFileChecked(dir_.path(), whole.roots, kNow);
    EXPECT_TRUE(check.MaySave());
    EXPECT_TRUE(check.keptAs.isEmpty());
    EXPECT_TRUE(check.Notice().isEmpty());
    QFile::remove(Path());
    Roots r;
    // No file at all is the normal state of a first start: it is reported as Missing, and the load
    // must not create anything in the folder.
    EXPECT_EQ(LoadDataFileChecked(dir_.path(), r.roots, kNow).result, LoadResult::Missing);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());
}

// An empty TWL.bin is what a write cut short leaves: it is damaged, kept
// aside and told, never taken for no file.
TEST_F(DataFileGuardTest, AnEmptyFileIsKeptAsideAndTold) {
    WriteFile(Path(), std::string());
    Roots r;
    const DataFileCheck check = LoadDataFileChecked(dir_.path(), r.roots, kNow);
    EXPECT_EQ(check.result, LoadResult::Damaged);
    EXPECT_TRUE(check.MaySave());
    EXPECT_EQ(check.keptAs, Path(QString::fromLatin1(kKeptName)));
    // Comparing bytes would prove nothing here, since a missing file and an empty one both read as
    // an empty string; the copy's existence is checked instead.
    EXPECT_TRUE(QFileInfo::exists(check.keptAs));
    const QString notice = check.Notice();
    EXPECT_TRUE(notice.contains(QStringLiteral("empty"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(check.keptAs))) << notice.toStdString();
}

TEST_F(DataFileGuardTest, AnEarlierCopyIsNeverOverwritten) {
    // Two different damaged files, of 100 and 90 bytes, are loaded at the same kNow. Both ask for
    // the same copy name, so the second must move on to "-2".
    const std::string first = SampleImage(10).substr(0, 100);
    const std::string second = SampleImage(10).substr(0, 90);
    WriteFile(Path(), first);
    Roots a;
    EXPECT_EQ(LoadDataFileChecked(dir_.path(), a.roots, kNow).keptAs, Path(QString::fromLatin1(kKeptName)));
    WriteFile(Path(), second);
    Roots b;
    const DataFileCheck again = LoadDataFileChecked(dir_.path(), b.roots, kNow);
    EXPECT_EQ(again.keptAs, Path(QString::fromLatin1(kKeptName) + QStringLiteral("-2")));
    EXPECT_EQ(FileBytes(Path(QString::fromLatin1(kKeptName))), first);
    EXPECT_EQ(FileBytes(again.keptAs), second);
}

TEST_F(DataFileGuardTest, AnotherVersionsFileIsCopiedOnceNamedForItsVersion) {
    std::string newer = SampleImage(10);
    newer[12] = 3;
    std::string otherNewer = SampleImage(11);
    otherNewer[12] = 3;
    const QString copy = Path(QStringLiteral("TWL.bin.version-3"));
    // Copies of another version's file carry no time in their names, so a later start meets the
    // earlier copy. Equal bytes mean that it is used again; different bytes lead to the next free
    // number. On the fourth start the first copy differs and "-2" matches, so nothing new is made.
    const struct {
        const char* start;
        const std::string& file;
        QString keptAs;
    } starts[] = {
        {"first start", newer, copy},
        {"second start, a day later", newer, copy},  // the copy there is the file's
        {"another file of that version", otherNewer, copy + QStringLiteral("-2")},
        {"that one again", otherNewer, copy + QStringLiteral("-2")},
    };
    int day = 0;
    for (const auto& s : starts) {
        SCOPED_TRACE(s.start);
        WriteFile(Path(), s.file);
        Roots r;
        // Each start is a day later than the one before, so a name that depended on the time would
        // show up as an extra file.
        const DataFileCheck check = LoadDataFileChecked(dir_.path(), r.roots, kNow.addDays(day++));
        EXPECT_TRUE(check.otherVersion);
        EXPECT_EQ(check.keptAs, s.keptAs);
        EXPECT_EQ(FileBytes(check.keptAs), s.file);
        EXPECT_TRUE(check.Notice().contains(QDir::toNativeSeparators(check.keptAs))) << check.Notice().toStdString();
    }
    EXPECT_EQ(FileBytes(copy), newer) << "an earlier copy is never overwritten";
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"TWL.bin", "TWL.bin.version-3", "TWL.bin.version-3-2"}));
}

TEST_F(DataFileGuardTest, WithoutACopyNothingIsWrittenOverTheFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only directory";
    WriteFile(Path(), "TWL PROFILE");
    // Without write permission on the directory no copy can be created, while the file in it can
    // still be read.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Roots r;
    const DataFileCheck check = LoadDataFileChecked(dir_.path(), r.roots, kNow);
    // Permissions are restored before the checks, so that the temporary directory can be cleaned
    // up whatever they find.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(check.keepFailed);
    // With no copy made, the file is the only place its contents exist, so saving has to stay off.
    EXPECT_FALSE(check.MaySave());
    EXPECT_FALSE(check.Notice().isEmpty());
}

// The user's own arrangements of TWL.bin stand: a file made read-only, a
// link to a folder not there (a drive not mounted) are loaded as far as they can be, told at start, and never written over;
// a link to a file not there yet is saved through.
TEST_F(DataFileGuardTest, AReadOnlyFileOrALinkToAMissingFolderIsNeverReplaced) {
    const std::string image = SampleImage(2);
    const std::string other = SampleImage(3);
    // chmod, symlink and lstat take the path as bytes in the file system's encoding, not as a
    // QString.
    const QByteArray native = QFile::encodeName(Path());
    const QString synced = dir_.filePath(QStringLiteral("synced"));
    ASSERT_TRUE(QDir().mkpath(synced));
    // Each row arranges TWL.bin in its own way through make, then names the state expected, the
    // contacts that load and a text the notice must hold. The last row points into a folder that
    // exists, so its missing file is treated as an ordinary first start, without a notice.
    const struct {
        const char* what;
        std::function<void()> make;
        twl::Replaceable state;
        int contacts;            // loaded
        const char* noticeHolds;  // empty: no notice
    } cases[] = {
        {"read-only", [&] { WriteFile(Path(), image); ::chmod(native.constData(), 0444); }, twl::Replaceable::ReadOnly,
         2, "read-only"},
        {"link to a drive not mounted",
         [&] { ::symlink(QFile::encodeName(dir_.filePath("media/drive/TWL.bin")).constData(), native.constData()); },
         twl::Replaceable::LinkToMissingFolder, 0, "media/drive/TWL.bin"},
        {"link to a file not there yet",
         [&] { ::symlink(QFile::encodeName(synced + "/TWL.bin").constData(), native.constData()); },
         twl::Replaceable::Yes, 0, ""},
    };
    for (const auto& c : cases) {
        // Removing a link leaves its target alone, so the file in the synced folder is removed
        // separately.
        QFile::remove(Path());
        QFile::remove(synced + "/TWL.bin");
        c.make();
        Roots r;
        const DataFileCheck check = LoadDataFileAtStart(dir_.path(), r.roots, kNow);
        EXPECT_EQ(check.replaceable, c.state) << c.what;
        EXPECT_EQ(check.MaySave(), c.state == twl::Replaceable::Yes) << c.what;
        EXPECT_EQ(check.contacts, c.contacts) << c.what;
        if (*c.noticeHolds) {
            EXPECT_TRUE(check.Notice().contains(QString::fromLatin1(c.noticeHolds)))
                << c.what << ": " << check.Notice().toStdString();
        } else {
            EXPECT_TRUE(check.Notice().isEmpty()) << c.what;
        }
        // A save asked for regardless (the exit's, a writer's) is refused.
        struct stat before {};
        // lstat looks at the link itself rather than at what it points to, so the inode compared
        // later is that of the entry named TWL.bin.
        ASSERT_EQ(::lstat(native.constData(), &before), 0) << c.what;
        int error = 0;
        EXPECT_EQ(ReplaceDataFile(dir_.path(), other, {}, &error), c.state == twl::Replaceable::Yes) << c.what;
        // A refused save must give a reason: the error is set exactly when the call returns false.
        EXPECT_EQ(error != 0, c.state != twl::Replaceable::Yes) << c.what;
        struct stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0) << c.what;
        // A new file renamed over the old one would have another inode. The same number shows that
        // the read-only file or the link is still the original entry, even where the save went
        // through to the link's target.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": replaced";
        if (c.state == twl::Replaceable::Yes) {
            EXPECT_EQ(FileBytes(synced + "/TWL.bin"), other) << c.what;
        } else if (c.state == twl::Replaceable::ReadOnly) {
            EXPECT_EQ(FileBytes(Path()), image) << c.what;
        }
    }
    // The refused save must not create the missing folder either; doing so would put data where
    // the drive is meant to be mounted.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("media"))) << "a folder was made";
}

// Only the program's own temporary files go: the user's copies beside the
// data file stay, whatever their names; and none goes while another copy of
// the program holds the folder (its save may be under way).
TEST_F(DataFileGuardTest, StaleTemporaryFilesGoAndNothingElse) {
    // A leftover is recognised by its full prefix, with the leading dot, and exactly six letters
    // or digits after it.
    const QStringList stale = {".TWL.bin.tarnwell-save-a1B2c3", ".TWL.bin.tarnwell-save-XXXXXX"};
    // Several of these miss that pattern narrowly: a1B2c3d has seven characters, a1.2c3 has a dot
    // among its six, and TWL.bin.a1B2c3 lacks the program's prefix.
    const QStringList kept = {"TWL.bin",        "TWL.bin.damaged-20260304-050607", "TWL.bin.abc",
                              "config.ini",     "TWL.bin.a1B2c3d",                 "TWL.bin.backup",
                              "TWL.bin.laptop", "TWL.bin.201912",                  "TWL.bin.a1B2c3",
                              ".TWL.bin.tarnwell-save-a1B2c3d", ".TWL.bin.tarnwell-save-a1.2c3"};
    const auto plant = [&] {
        for (const QString& name : stale + kept)
            WriteFile(Path(name), "x");
    };
    // Hidden files have to be asked for, because the temporary names begin with a dot. The lock
    // file is taken off the list, since it belongs to the locking and not to the planted names.
    const auto left = [&] {
        QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeAll(QString::fromLatin1(kDataFolderLockFile));
        return names;
    };
    QStringList all = stale + kept;
    // The directory listing comes sorted by name, so the expected lists are sorted before they are
    // compared with it.
    all.sort();
    QStringList expected = kept;
    expected.sort();

    plant();
    EXPECT_EQ(RemoveStaleDataFileTemps(dir_.path()), 2);
    EXPECT_EQ(left(), expected);

    // Another process holds the folder's lock: nothing goes.
    plant();
    const std::string lockPath = DataFolderLock(dir_.path()).path;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // An F_OFD_SETLK lock belongs to the open file description, not to the process. It therefore
    // conflicts with a lock taken through another descriptor even within this process, and can
    // play the part of a second program. Start and length stay zero, which covers the whole file.
    struct flock other {};
    other.l_type = F_WRLCK;
    other.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &other), 0);
    // While the lock is held elsewhere the call removes nothing and returns 0. Closing the
    // descriptor below releases the lock for the next step.
    EXPECT_EQ(RemoveStaleDataFileTemps(dir_.path()), 0);
    EXPECT_EQ(left(), all);
    ::close(fd);

    // This process holds it, as the running program does: they go.
    twl::NamedMutex own(DataFolderLock(dir_.path()));
    // The clean-up must also work for a caller that already holds the folder's lock, and not
    // mistake its own lock for another program's.
    ASSERT_TRUE(own.TryLock());
    EXPECT_EQ(RemoveStaleDataFileTemps(dir_.path()), 2);
    EXPECT_EQ(left(), expected);
}

TEST_F(DataFileGuardTest, TheWriterKeepsTheNewestImage) {
    // Made once: a sample's records carry the time they were made.
    std::vector<std::string> images;
    for (int i = 0; i < 50; ++i)
        images.push_back(SampleImage(i));
    {
        DataFileWriter writer(dir_.path());
        // The images are handed over without waiting in between, so the writer may pass over some
        // of them. What counts is that after Flush the file holds the last one, images[49].
        for (const std::string& image : images)
            writer.Submit(image);
        writer.Flush();
        EXPECT_EQ(FileBytes(Path()), images[49]);
        EXPECT_EQ(writer.TakeFailures(), 0);
        // No Flush follows, so this image reaches the file only if the destructor finishes the
        // work that is waiting.
        writer.Submit(images[2]);
    }  // the destructor writes what is waiting
    EXPECT_EQ(FileBytes(Path()), images[2]);
    // The folder does not exist, so the write fails. The failure is counted once, and taking the
    // count sets it back to zero, so it is not reported twice.
    DataFileWriter nowhere(dir_.filePath("missing/dir"));
    nowhere.Submit(SampleImage(1));
    nowhere.Flush();
    EXPECT_EQ(nowhere.TakeFailures(), 1);
    EXPECT_EQ(nowhere.TakeFailures(), 0);
}

}  // namespace
