#pragma once
// The user data file TWL.bin in the program directory: the message, cell
// broadcast and phonebook folder trees and the message page's named integer
// table. Read at start-up; written a few seconds after a change and at
// shut-down.
//
// Layout (little-endian): "TWL PROFILE\0", u32 version 2, u32 0; then the
// folder blocks of the message, cell broadcast and phonebook roots, then the
// named table. A folder block is "MFOL", u32 1, u32 0, the name (wide
// string), the 21 attribute bytes, u32 N and N records, u32 M and M nested
// blocks. Wide strings are WriteCString's form.
//
// Reading never trusts a count: every count is checked against the bytes
// left in the file and a damaged file stops the reading where the damage is,
// keeping what was read before it. Writing goes to a temporary file in the
// same directory that is flushed to disk, checked and then renamed over the
// old file, so a failed save leaves the old file whole; the save is done once
// the folder is flushed too.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/record_revision.h"
#include "modem/link/cstring_io.h"

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

// What the data file reads into and writes from: the document's three saved
// roots and its table, and the phonebook state that emptying the handset
// folders resets (both optional).
struct DataFileRoots {
    FolderStore* sms = nullptr;
    FolderStore* cb = nullptr;
    FolderStore* pbk = nullptr;
    NamedIntMap* table = nullptr;
    NameIndex* handsetIndex = nullptr;      // the phonebook's free-location index
    bool* downloadComplete = nullptr;       // the phonebook's m_bDownloadComplete
    // Writes the handset folders as SaveStore leaves them (their records left
    // out) without emptying them: a save while the program runs.
    bool omitHandset = false;
};

constexpr char kDataFileName[] = "TWL.bin";
constexpr uint32_t kDataFileVersion = 2;
// The deepest a folder may lie below its root (a root's own subfolders lie
// at depth 1). The loader takes deeper nesting as damage and stops there, so
// the writer refuses to write a deeper tree and no folder is made below it.
constexpr int kMaxFolderDepth = 64;


// The messages a failed save shows (the system's own texts).
extern const char kNoDiskSpaceText[];
extern const char kSaveFailedText[];

enum class LoadResult {
    Loaded,     // the whole file was read
    Missing,    // no file (not an error)
    BadHeader,  // wrong magic, version or reserved word: nothing loaded
    Damaged,    // short or damaged: what was read before the damage is kept
};

// Reads the rest of the stream into the roots (expected empty), chunk bytes
// at a time (more for one longer item).
LoadResult LoadStore(std::istream& in, DataFileRoots& roots, size_t chunk = 64 * 1024);
// Opens path and reads it through small buffers on the calling thread;
// never throws.
LoadResult LoadStoreFile(const QString& path, DataFileRoots& roots);

// Writes the whole file image (header, blocks, table) to the stream. Does not
// empty the handset folders; SaveStore does that first. A tree nested deeper
// than kMaxFolderDepth is refused: the stream is failed, since the loader
// would drop everything stored after it.
void WriteStore(std::ostream& out, DataFileRoots& roots);
void WriteStore(twl::ByteWriter& out, DataFileRoots& roots);
// WriteStore's image as a string, built in a buffer sized from the last
// image; empty when WriteStore failed.
std::string StoreImage(DataFileRoots& roots);
// How many times WriteStore has walked the stores in this process (tests
// and benchmarks count the walks by it).
uint64_t StoreWalks();
// A digest of an image: equal images give equal digests; different ones
// differ (a 256-bit hash), so a digest stands in for a kept copy.
QByteArray ImageDigest(std::string_view image);

// Where the saved data stood when a save took its image: the trees' change
// counts (FolderStore::Revision), the records' (RecordRevision), and a copy
// of the table, which has no count (the message page writes it directly; a
// few hundred pairs at the most). So a look for changes walks no folder and
// no record. A mark never taken differs from everything.
class DataFileMark {
public:
    DataFileMark() = default;
    // The roots as they stand now; taken before their image is made, so
    // that a change made meanwhile (on another thread) still shows later.
    static DataFileMark Of(const DataFileRoots& roots);
    // Whether the roots may hold a change since the mark was taken: always
    // after a change to what the file keeps (it may also be a change to
    // records the file does not keep, such as the handset folders').
    bool Differs(const DataFileRoots& roots) const;

private:
    static uint64_t Revision(const DataFileRoots& roots);
    bool taken_ = false;
    uint64_t revision_ = 0;
    NamedIntMap table_;
};

// Empties the handset folders: the message root's first subfolder's first
// subfolder's children lose their records; the phonebook's first subfolder
// loses its records and subfolders; the free-location index is emptied and
// the download-complete flag cleared.
void ClearHandsetFolder(DataFileRoots& roots);

// The outside calls of a save, replaceable by tests.
struct DataFileIo {
    // Default: HasFreeSpace.
    std::function<bool(const QString& path, uint64_t bytes)> hasFreeSpace;
    // Default: ::write.
    std::function<ssize_t(int fd, const void* data, size_t count)> write;
    // How a failed save is told. Default: ShowAppMessage (a message box in
    // the program); an exit no one asked for at the screen tells it on
    // standard error instead.
    std::function<void(const QString& text)> tell = {};
    // Default: ::fsync; syncs the temporary file, then the folder after the
    // rename (a failure of either fails the save).
    std::function<int(int fd)> fsync = {};
    // Default: ::rename.
    std::function<int(const char* from, const char* to)> rename = {};
};

enum class SaveResult { Saved, NoSpace, WriteFailed };

// What a failed save tells: kNoDiskSpaceText for too little room (also a
// disk or quota that filled up while writing, ENOSPC and EDQUOT),
// kSaveFailedText for a folder the user may not write to (EACCES, EPERM) or
// a failure without an error number, else a text with the system's reason.
QString SaveFailureText(SaveResult result, int error);

// Writes a finished file image to dir/TWL.bin: when the volume has room for
// it (its size, HasFreeSpace's margin added), through a flushed, checked
// temporary file renamed over the old one. A failure keeps the old file as
// it was and is told through io.tell (SaveFailureText); an empty image (a
// tree the writer refused) fails too.
SaveResult SaveDataImage(const QString& dir, const std::string& image, const DataFileIo& io = {});
// Empties the handset folders, then SaveDataImage of the roots' image.
SaveResult SaveStore(DataFileRoots& roots, const QString& dir, const DataFileIo& io = {});
// The same into the program directory (what the document calls at shut-down).
SaveResult SaveStore(DataFileRoots& roots);

// The same write without the room check, telling nothing: false (the old
// file whole) on any failure, with the error number in error when given.
bool ReplaceDataFile(const QString& dir, const std::string& image, const DataFileIo& io = {},
                     int* error = nullptr);

// A save's temporary file is this and six letters or digits, beside the file
// it replaces: a hidden name no person would give a file of their own.
constexpr char kSaveTempPrefix[] = ".TWL.bin.tarnwell-save-";

// The file a save of dir's data file replaces: dir/TWL.bin, or the file it
// is a symbolic link to, also one not there yet (the link stays); empty
// when the link cannot be followed. A file the user made read-only, a link
// to a folder not there and a name that is no plain file are never
// replaced: a save of them fails without writing.
std::string DataFileTarget(const QString& dir);

// Whether dir/TWL.bin holds exactly the image (read back and compared).
bool DataFileHolds(const QString& dir, const std::string& image);

// The program directory's data file path; empty while the directory is unknown.
QString DataFilePath();

// The contact record: number (WriteSmsAddress), name, u32 index, storage,
// nine detail texts, u16 year, u8 month, u8 day, u8 name coding. Both do
// nothing on a failed stream; a short read fails the stream and keeps the
// fields read so far.
std::ostream& WriteContactRecord(std::ostream& out, const PhoneBookItem& item);
std::istream& ReadContactRecord(std::istream& in, PhoneBookItem& item);
twl::ByteWriter& WriteContactRecord(twl::ByteWriter& out, const PhoneBookItem& item);
twl::ByteReader& ReadContactRecord(twl::ByteReader& in, PhoneBookItem& item);

// The named table: name, u32 count, pairs in ascending key order.
std::ostream& WriteNamedIntMap(std::ostream& out, const NamedIntMap& table);
