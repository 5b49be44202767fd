// How a save of the data file meets the file system: a data file that is a
// link, syncs that fail, and the states a power cut can leave at each step of
// a save.

#include "app/core/data_file.h"
#include "app/core/data_file_guard.h"

#include "modem/data/phonebook_item.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace {

struct SaveRoots {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table};
};

// An image with the given contacts in the PC folder.
std::string ContactsImage(int contacts) {
    SaveRoots r;
    for (const char* name : {"Handset Folder", "PC Folder", "Trash Can"})
        r.pbk.AddSubfolder(new FolderStore, QString::fromLatin1(name), FolderAttr{});
    for (int i = 0; i < contacts; ++i) {
        auto* c = new PhoneBookItem;
        c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("0913%1").arg(i, 6, 10, QChar(u'0')), 0);
        r.pbk.GetSubfolderAt(1)->AddItem(c);
    }
    return StoreImage(r.roots);
}

std::string BytesOf(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutFile(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

std::string PathOfFd(int fd) {
    char buf[PATH_MAX] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool IsDirectoryFd(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

DataFileIo Roomy(QStringList* told) {
    DataFileIo io;
    io.hasFreeSpace = [](const QString&, uint64_t) { return true; };
    io.tell = [told](const QString& text) { *told << text; };
    return io;
}

class DataFileSaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid() && elsewhere_.isValid()); }
    QString Path(const QString& name = QStringLiteral("TWL.bin")) const { return dir_.filePath(name); }
    // The files of a folder, hidden ones too.
    static QStringList Entries(const QString& dir) {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QTemporaryDir dir_, elsewhere_;
};

// A data file that is a symbolic link (to a synced folder, say) stays a
// link: the file it names gets the new data.
TEST_F(DataFileSaveTest, ALinkedDataFileIsWrittenThroughTheLink) {
    const QString target = elsewhere_.filePath(QStringLiteral("synced.bin"));
    const struct {
        const char* link;
        QString to;
    } cases[] = {
        {"absolute link", target},
        {"relative link", QDir(dir_.path()).relativeFilePath(target)},
        {"link to a file not there yet", target},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        QFile::remove(Path());
        QFile::remove(target);
        if (std::strcmp(c.link, "link to a file not there yet") != 0)
            PutFile(target, ContactsImage(1));
        ASSERT_EQ(::symlink(qPrintable(c.to), qPrintable(Path())), 0);
        const std::string image = ContactsImage(4);
        QStringList told;
        // The room is looked for on the disk of the file the link names.
        DataFileIo io = Roomy(&told);
        QString roomAt;
        io.hasFreeSpace = [&roomAt](const QString& path, uint64_t) {
            roomAt = path;
            return true;
        };
        EXPECT_EQ(SaveDataImage(dir_.path(), image, io), SaveResult::Saved);
        EXPECT_EQ(QFileInfo(roomAt).dir().canonicalPath(), QFileInfo(target).dir().canonicalPath());
        EXPECT_TRUE(told.isEmpty()) << qPrintable(told.join('\n'));
        EXPECT_TRUE(QFileInfo(Path()).isSymLink()) << "the link was replaced by a file";
        EXPECT_EQ(BytesOf(target), image);
        EXPECT_TRUE(DataFileHolds(dir_.path(), image));
        EXPECT_EQ(Entries(elsewhere_.path()), QStringList{QStringLiteral("synced.bin")}) << "no temporary file left";
        // The start's clean-up looks where the saves write.
        PutFile(elsewhere_.filePath(QStringLiteral(".TWL.bin.tarnwell-save-Ab12Cd")), "half a save");
        EXPECT_EQ(RemoveStaleDataFileTemps(dir_.path()), 1);
        EXPECT_EQ(Entries(elsewhere_.path()), QStringList{QStringLiteral("synced.bin")});
    }
}

// A sync the disk refuses fails the save: the data may not be there after a
// power cut. Told as any failed save is.
TEST_F(DataFileSaveTest, ASyncThatFailsFailsTheSave) {
    const std::string old = ContactsImage(1);
    const std::string image = ContactsImage(2);
    const struct {
        const char* sync;
        bool folder;  // else the file's own
        std::string left;
    } cases[] = {
        {"the new file's", false, old},
        {"the folder's, after the rename", true, image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sync);
        PutFile(Path(), old);
        QStringList told;
        DataFileIo io = Roomy(&told);
        io.fsync = [&c](int fd) {
            if (IsDirectoryFd(fd) == c.folder) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        };
        EXPECT_EQ(SaveDataImage(dir_.path(), image, io), SaveResult::WriteFailed);
        EXPECT_EQ(told, QStringList{SaveFailureText(SaveResult::WriteFailed, EIO)});
        EXPECT_EQ(BytesOf(Path()), c.left);
        EXPECT_EQ(Entries(dir_.path()), QStringList{QStringLiteral("TWL.bin")}) << "no temporary file left";
        int error = 0;
        EXPECT_FALSE(ReplaceDataFile(dir_.path(), image, io, &error));
        EXPECT_EQ(error, EIO);
    }
}

// ---- power cuts ----

// The file operations of one save, in order, as the disk would take them.
struct SaveStep {
    enum Kind { kWrite, kSyncFile, kSyncFolder, kRename } kind;
    std::string path;   // the file written or synced; a rename's source
    std::string to;     // a rename's target
    std::string bytes;  // what a write wrote
};

class SaveRecorder {
public:
    DataFileIo Io() {
        DataFileIo io;
        io.hasFreeSpace = [](const QString&, uint64_t) { return true; };
        io.tell = [](const QString&) {};
        io.write = [this](int fd, const void* data, size_t count) -> ssize_t {
            const ssize_t n = ::write(fd, data, count);
            if (n > 0)
                steps.push_back({SaveStep::kWrite, PathOfFd(fd), {}, std::string(static_cast<const char*>(data), n)});
            return n;
        };
        io.fsync = [this](int fd) {
            steps.push_back({IsDirectoryFd(fd) ? SaveStep::kSyncFolder : SaveStep::kSyncFile, PathOfFd(fd), {}, {}});
            return ::fsync(fd);
        };
        io.rename = [this](const char* from, const char* to) {
            char* real = ::realpath(from, nullptr);  // as the writes name it
            const std::string source = real ? real : from;
            std::free(real);
            const int rc = ::rename(from, to);
            if (rc == 0)
                steps.push_back({SaveStep::kRename, source, to, {}});
            return rc;
        };
        return io;
    }
    std::vector<SaveStep> steps;
};

// What the data file may hold after a cut that came after the first `done`
// steps: a file's bytes reach the disk only by its sync (until then any part
// of them, or none, may be there), and a rename only by its folder's sync
// (until then the old entry may be back). nullopt: no data file.
std::vector<std::optional<std::string>> StatesAfter(const std::vector<SaveStep>& steps, size_t done,
                                                     const std::string& dataFile,
                                                     const std::optional<std::string>& old) {
    std::map<std::string, std::string> written;
    std::set<std::string> synced;
    std::optional<std::string> renamedFrom;
    bool entryOnDisk = false;
    for (size_t i = 0; i < done; ++i) {
        const SaveStep& s = steps[i];
        switch (s.kind) {
        case SaveStep::kWrite:
            written[s.path] += s.bytes;
            synced.erase(s.path);
            break;
        case SaveStep::kSyncFile:
            synced.insert(s.path);
            break;
        case SaveStep::kSyncFolder:
            entryOnDisk = renamedFrom.has_value();
            break;
        case SaveStep::kRename:
            if (s.to == dataFile) {
                renamedFrom = s.path;
                entryOnDisk = false;
            }
            break;
        }
    }
    if (!renamedFrom)
        return {old};
    const std::string& bytes = written[*renamedFrom];
    std::vector<std::optional<std::string>> states;
    if (synced.count(*renamedFrom)) {
        states.push_back(bytes);
    } else {
        for (const std::string& part : {std::string(), bytes.substr(0, bytes.size() / 2), bytes})
            states.push_back(part);
    }
    if (!entryOnDisk)
        states.push_back(old);
    return states;
}

// Each state a power cut could leave at any step of a save loads the old
// data or the new, whole; once the save said it saved, only the new.
TEST_F(DataFileSaveTest, APowerCutAtAnyStepOfASaveLeavesTheOldDataOrTheNewWhole) {
    const std::string image = ContactsImage(30);
    const struct {
        const char* save;
        std::optional<std::string> old;
    } cases[] = {
        {"over an older file", ContactsImage(3)},
        {"the first save", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save);
        QFile::remove(Path());
        if (c.old)
            PutFile(Path(), *c.old);
        SaveRecorder recorder;
        ASSERT_EQ(SaveDataImage(dir_.path(), image, recorder.Io()), SaveResult::Saved);
        ASSERT_FALSE(recorder.steps.empty());
        const std::string dataFile = DataFileTarget(dir_.path());
        for (size_t done = 0; done <= recorder.steps.size(); ++done) {
            SCOPED_TRACE("cut after step " + std::to_string(done) + " of " + std::to_string(recorder.steps.size()));
            for (const std::optional<std::string>& state : StatesAfter(recorder.steps, done, dataFile, c.old)) {
                QTemporaryDir after;
                ASSERT_TRUE(after.isValid());
                if (state)
                    PutFile(after.filePath(QStringLiteral("TWL.bin")), *state);
                SaveRoots r;
                const DataFileCheck check = LoadDataFileChecked(after.path(), r.roots, QDateTime::currentDateTime());
                const bool isOld = state == c.old;
                const bool isNew = state == image;
                EXPECT_TRUE(isOld || isNew) << "a state of " << (state ? state->size() : 0) << " bytes";
                EXPECT_EQ(check.result, state ? LoadResult::Loaded : LoadResult::Missing);
                if (done == recorder.steps.size()) {
                    EXPECT_TRUE(isNew) << "the saved data may be lost after the save said it saved";
                }
            }
        }
    }
}

}  // namespace
