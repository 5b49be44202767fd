#include "app/core/data_file_guard.h"

#include "modem/link/debug_out.h"
#include "platform/folder_sync.h"
#include "platform/named_mutex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

QString InDir(const QString& dir, const QString& name) {
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// The version the header names, when the magic is the data file's.
bool HeaderVersion(const QString& path, uint32_t& version) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    char head[20] = {};
    if (!in.read(head, sizeof head))
        return false;
    if (std::string(head, 12) != std::string("TWL PROFILE\0", 12))
        return false;
    version = static_cast<uint8_t>(head[12]) | static_cast<uint8_t>(head[13]) << 8 |
              static_cast<uint8_t>(head[14]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(head[15])) << 24;
    return true;
}

// Whether two files hold the same bytes.
bool SameBytes(const QString& a, const QString& b) {
    QFile one(a), two(b);
    if (one.size() != two.size() || !one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kBlock = 64 * 1024;
    while (!one.atEnd()) {
        const QByteArray block = one.read(kBlock);
        if (block.isEmpty() || block != two.read(kBlock))
            return false;
    }
    return true;
}

// Syncs the file's bytes and then its folder's entry to the disk.
bool SyncToDisk(const QString& path) {
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced && twl::SyncParentFolder(name.toStdString());
}

enum class Earlier { kNeverTaken, kTaken };

// Copies the file to base, or to the first free base-N; the empty text when
// no copy could be made. With Earlier::kTaken, a name that already holds the
// same bytes is the copy: it is not made again.
QString KeepAside(const QString& path, const QString& base, Earlier earlier) {
    for (int n = 1; n < 100; ++n) {
        const QString target = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(target)) {
            if (earlier == Earlier::kTaken && SameBytes(path, target))
                return target;
            continue;
        }
        if (!QFile::copy(path, target))
            return QString();
        // The copy is on the disk before a save may replace the original.
        if (!SyncToDisk(target)) {
            DebugOutA("[Tarnwell] the copy %s cannot be synced to the disk\n", qPrintable(target));
            return QString();
        }
        return target;
    }
    return QString();
}

}  // namespace

namespace {

// A save's temporary file: kSaveTempPrefix and six ASCII letters or digits.
// Matched by hand: a name filter or a pattern would compile a regular
// expression, which costs a fresh process's load more than the listing.
bool IsSaveTemp(QStringView name) {
    const QLatin1StringView prefix(kSaveTempPrefix);
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    });
}

int RemoveSaveTempsIn(const QString& dir) {
    int removed = 0;
    const QDir folder(dir);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (IsSaveTemp(name) && QFile::remove(folder.filePath(name))) {
            DebugOutA("[Tarnwell] removed %s left by an interrupted save\n", qPrintable(name));
            ++removed;
        }
    }
    return removed;
}

}  // namespace

twl::LockFile DataFolderLock(const QString& dir) {
    return {QFile::encodeName(InDir(QFileInfo(dir).absoluteFilePath(), QLatin1String(kDataFolderLockFile))).toStdString()};
}

int RemoveStaleDataFileTemps(const QString& dir) {
    // Another copy that runs on the folder may be writing its temporary file
    // now: nothing is removed then.
    const twl::LockFile lock = DataFolderLock(dir);
    if (twl::NamedMutex::IsHeldElsewhere(lock) && !twl::NamedMutex::IsHeldInThisProcess(lock))
        return 0;
    int removed = RemoveSaveTempsIn(dir);
    // A data file that is a link is written beside the file it names.
    const std::string linked = DataFileTarget(dir);
    const QString target = QFileInfo(QFile::decodeName(linked.c_str())).absolutePath();
    if (!linked.empty() && target != QFileInfo(dir).absoluteFilePath())
        removed += RemoveSaveTempsIn(target);
    return removed;
}

int CountRecords(const FolderStore& root) {
    int count = root.GetItemCount();
    root.ForEachSubfolderLocked([&](FolderStore* child) { count += CountRecords(*child); });
    return count;
}

DataFileCheck LoadDataFileChecked(const QString& dir, DataFileRoots& roots, const QDateTime& now) {
    DataFileCheck check;
    const QString path = InDir(dir, QLatin1String(kDataFileName));
    check.replaceable = twl::ReplaceableState(path);
    // Something other than a plain file (a pipe fed by another program) is
    // read as the data file; the save looks at what stands there then.
    if (check.replaceable == twl::Replaceable::NotAFile)
        check.replaceable = twl::Replaceable::Yes;
    if (check.replaceable == twl::Replaceable::LinkToMissingFolder)
        check.linkTarget = QFileInfo(path).symLinkTarget();
    if (check.replaceable == twl::Replaceable::LinkToMissingFolder) {
        DebugOutA("[Tarnwell] the data file is a link to a missing folder: nothing is read from it or saved over it\n");
        return check;
    }
    const QFileInfo info(path);
    if (!info.exists())
        return check;
    // An empty file is what a cut-short write leaves: damaged like any
    // other, and kept before a save replaces it.
    check.empty = info.isFile() && info.size() == 0;
    check.result = check.empty ? LoadResult::Damaged : LoadStoreFile(path, roots);
    if (check.result == LoadResult::Missing) {
        // There but unreadable: nothing may be written over it.
        check.keepFailed = true;
        return check;
    }
    if (roots.sms)
        check.messages = CountRecords(*roots.sms);
    if (roots.cb)
        check.broadcasts = CountRecords(*roots.cb);
    if (roots.pbk)
        check.contacts = CountRecords(*roots.pbk);
    if (check.result == LoadResult::Loaded)
        return check;
    check.otherVersion = check.result == LoadResult::BadHeader && HeaderVersion(path, check.version) &&
                         check.version != kDataFileVersion;
    // Another version's file is never written over, so it is met at every
    // start: one copy, named for its version. A damaged one is copied with
    // the time it was found, before the next save replaces it.
    check.keptAs = check.otherVersion
                       ? KeepAside(path, path + QStringLiteral(".version-%1").arg(check.version), Earlier::kTaken)
                       : KeepAside(path,
                                   path + QStringLiteral(".damaged-") +
                                       now.toString(QStringLiteral("yyyyMMdd-hhmmss")),
                                   Earlier::kNeverTaken);
    check.keepFailed = check.keptAs.isEmpty();
    DebugOutA("[Tarnwell] the data file did not load whole; a copy is %s\n",
              check.keepFailed ? "(no copy could be made)" : qPrintable(check.keptAs));
    return check;
}

DataFileCheck LoadDataFileAtStart(const QString& dir, DataFileRoots& roots, const QDateTime& now) {
    RemoveStaleDataFileTemps(dir);
    return LoadDataFileChecked(dir, roots, now);
}

QString DataFileCheck::Notice() const {
    if (replaceable != twl::Replaceable::Yes) {
        const QString why =
            replaceable == twl::Replaceable::ReadOnly
                ? QStringLiteral("The data file TWL.bin is read-only")
                : QStringLiteral("The data file TWL.bin is a link to %1, which is not there (a drive not mounted?); "
                                 "nothing was read from it")
                      .arg(QDir::toNativeSeparators(linkTarget));
        return why + QStringLiteral(". Messages and contacts you change now are not saved to it.");
    }
    if (otherVersion) {
        QString text = QStringLiteral("The data file TWL.bin was written by another version of Tarnwell (file "
                                      "version %1). It is left as it is, and messages and contacts you change now are "
                                      "not saved to it.")
                           .arg(version);
        if (!keptAs.isEmpty())
            text += QStringLiteral(" A copy of it was kept as %1.").arg(QDir::toNativeSeparators(keptAs));
        return text;
    }
    if (result == LoadResult::Loaded || result == LoadResult::Missing) {
        return keepFailed ? QStringLiteral("The data file TWL.bin cannot be read. It is left as it is, and messages "
                                           "and contacts you change now are not saved to it.")
                          : QString();
    }
    QString text = empty ? QStringLiteral("The data file TWL.bin is empty; nothing could be read from it.")
                   : result == LoadResult::BadHeader
                       ? QStringLiteral("The data file TWL.bin is not a Tarnwell data file; nothing could be read from it.")
                       : QStringLiteral("The data file TWL.bin is damaged. Recovered: %1 messages, %2 broadcast "
                                        "messages and %3 contacts.")
                             .arg(messages)
                             .arg(broadcasts)
                             .arg(contacts);
    if (keepFailed) {
        text += QStringLiteral(" No copy of it could be made, so it is left as it is and what you change now is not "
                               "saved to it.");
    } else {
        text += QStringLiteral(" The original file was kept as %1.").arg(QDir::toNativeSeparators(keptAs));
    }
    return text;
}

// ---- the writer thread ----

DataFileWriter::DataFileWriter(QString dir) : dir_(std::move(dir)), thread_([this] { Run(); }) {}

DataFileWriter::~DataFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DataFileWriter::Submit(std::string image) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(image);
    }
    wake_.notify_all();
}

void DataFileWriter::Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !busy_; });
}

int DataFileWriter::TakeFailures(int* lastError, bool* savedSince) {
    std::lock_guard lock(mutex_);
    const int n = failures_;
    failures_ = 0;
    if (lastError)
        *lastError = lastError_;
    if (savedSince)
        *savedSince = saved_;
    saved_ = false;
    return n;
}

void DataFileWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_)
            break;  // stopping with nothing left to write
        std::string image = std::move(*pending_);
        pending_.reset();
        busy_ = true;
        lock.unlock();
        int error = 0;
        const bool ok = DataFileHolds(dir_, image) || ReplaceDataFile(dir_, image, {}, &error);
        lock.lock();
        busy_ = false;
        if (ok) {
            failures_ = 0;  // what failed before is written now
            saved_ = true;
        } else {
            ++failures_;
            lastError_ = error;
        }
        idle_.notify_all();
    }
    idle_.notify_all();
}
