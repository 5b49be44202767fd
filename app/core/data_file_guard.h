#pragma once
// The data file at start-up and while the program runs: what an interrupted
// save left behind is removed, a file that does not load whole is kept
// beside it before anything is written over it, a file of another version is
// never written over, and the document's changes are written a few seconds
// after they happen (off the UI thread) so that a crash or a kill loses
// little.

#include "app/core/data_file.h"
#include "platform/ini.h"
#include "platform/named_mutex.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The lock a copy of the program holds on its data folder for as long as it
// runs: a hidden file beside the data file (a twl::NamedMutex name).
constexpr char kDataFolderLockFile[] = ".TWL.bin.tarnwell-lock";
twl::LockFile DataFolderLock(const QString& dir);

// Removes the temporary files of an interrupted save (kSaveTempPrefix and six
// letters or digits) from dir, and from the folder of the file a linked data
// file names; returns how many went. Nothing goes while another process holds
// the folder's lock: its save may be under way.
int RemoveStaleDataFileTemps(const QString& dir);

// What the start-up made of the data file.
struct DataFileCheck {
    LoadResult result = LoadResult::Missing;
    bool otherVersion = false;  // a data file of a version this program does not write
    uint32_t version = 0;       // the version its header names
    QString keptAs;             // the copy kept beside it; empty when none was made
    bool keepFailed = false;    // the copy could not be made
    bool empty = false;         // the file was there with no bytes
    int messages = 0, broadcasts = 0, contacts = 0;  // what was read
    // Yes, or why the file is never replaced: the user made it read-only,
    // it is a link to a folder that is not there, it is no plain file.
    twl::Replaceable replaceable = twl::Replaceable::Yes;
    QString linkTarget;  // the file a link to a missing folder names

    // Whether the program may write over the file: not over another
    // version's file, nor over a damaged one it could not keep a copy of,
    // nor over one that is not to be replaced.
    bool MaySave() const { return !otherVersion && !keepFailed && replaceable == twl::Replaceable::Yes; }
    // What the user is told once at start; empty when the file loaded whole
    // or there was none.
    QString Notice() const;
};

// Reads dir/TWL.bin into the roots (expected empty). A file that does not
// load whole is first copied, byte for byte, to
// TWL.bin.damaged-<yyyyMMdd-hhmmss> of now; a file of another version, which
// is never written over, once to TWL.bin.version-<version> (a copy already
// there with the same bytes is that copy). Either takes a free name: an
// existing copy is never overwritten, and the copy is synced to the disk. An
// empty file is a damaged one.
DataFileCheck LoadDataFileChecked(const QString& dir, DataFileRoots& roots, const QDateTime& now);

// The start-up's load, as the document's loader thread runs it: what an
// interrupted save left is removed, then LoadDataFileChecked.
DataFileCheck LoadDataFileAtStart(const QString& dir, DataFileRoots& roots, const QDateTime& now);

// The records of each kind under a root, all levels.
int CountRecords(const FolderStore& root);

// Writes data file images on a thread of its own: the newest image waiting
// replaces an older one that has not started, so a burst of changes costs one
// write, and an image the file holds already is not written again (a change
// to records no save keeps). Images are finished byte strings (WriteStore's),
// made on the caller's thread while the folders are consistent.
class DataFileWriter {
public:
    explicit DataFileWriter(QString dir);
    ~DataFileWriter();  // writes what is waiting, then stops
    DataFileWriter(const DataFileWriter&) = delete;
    DataFileWriter& operator=(const DataFileWriter&) = delete;

    void Submit(std::string image);
    // Waits until nothing is waiting or being written.
    void Flush();
    // Failed writes since the last call and since the last write that
    // worked (and resets the count): not 0 while the newest write failed.
    // lastError, when given, gets the error number of the last of them;
    // savedSince, whether a write worked since the last call.
    int TakeFailures(int* lastError = nullptr, bool* savedSince = nullptr);

private:
    void Run();

    QString dir_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::optional<std::string> pending_;
    bool busy_ = false;
    bool stop_ = false;
    int failures_ = 0;
    int lastError_ = 0;
    bool saved_ = false;
    std::thread thread_;
};
