#include "app/core/data_file.h"

#include "app/core/core_services.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_record.h"
#include "modem/link/cstring_io.h"
#include "modem/link/debug_out.h"
#include "platform/allocator.h"
#include "platform/folder_sync.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

const char kNoDiskSpaceText[] = "There's no enough space in the disk!";
const char kSaveFailedText[] =
    "Failed to save user data. Please make sure that you have the privilege to modify the "
    "folder where this execution file is.";

namespace {

constexpr char kMagic[12] = "TWL PROFILE";
constexpr char kFolderTag[4] = {'M', 'F', 'O', 'L'};

// How many times WriteStore walked the stores.
std::atomic<uint64_t> g_storeWalks{0};

// The fewest bytes each record can take in the file; a count that claims more
// records than the rest of the file could hold marks the file as damaged.
constexpr uint64_t kMinFolderBlock = 12 + 4 + 21 + 4 + 4;
constexpr uint64_t kMinSmsRecord = 4 * 4 + 4 * 4 + 2 * 12 + 2 * 10 + 21 + 4;
constexpr uint64_t kMinCbRecord = 4 + 4 + 10 + 4 + 2 + 2 + 3;
constexpr uint64_t kMinContactRecord = 12 + 4 + 4 + 4 + 9 * 4 + 4 + 1;
constexpr uint64_t kPairBytes = 8;

// ---- record codecs by store kind ----

struct SmsKind {
    using Item = SMSMessage;
    static constexpr uint64_t kMinRecord = kMinSmsRecord;
    // The writer packs a message's own EMS object into its segments for the
    // bytes and empties them again: it changes nothing the file keeps, so it
    // takes the fields without counting a change (RecordRevision).
    static void Write(twl::ByteWriter& out, Item& m) {
        WriteSmsRecord(out, const_cast<SmsFields&>(std::as_const(m).fields()));
    }
    static void Read(twl::ByteReader& in, Item& m) { ReadSmsRecord(in, m.fields()); }
    // Stamped with the load's time until its own stamps are read.
    static std::unique_ptr<Item> New(const SmsTimeStamp& now) { return std::make_unique<Item>(now); }
};

struct CbKind {
    using Item = CbMessage;
    static constexpr uint64_t kMinRecord = kMinCbRecord;
    static void Write(twl::ByteWriter& out, Item& m) { WriteCbRecord(out, m); }
    static void Read(twl::ByteReader& in, Item& m) { ReadCbRecord(in, m); }
};

struct ContactKind {
    using Item = PhoneBookItem;
    static constexpr uint64_t kMinRecord = kMinContactRecord;
    static void Write(twl::ByteWriter& out, Item& m) { WriteContactRecord(out, m); }
    static void Read(twl::ByteReader& in, Item& m) { ReadContactRecord(in, m); }
};

// ---- reading ----

// The file's bytes with the damage found in them.
class Reader {
public:
    explicit Reader(twl::ByteReader& in) : in_(&in) {}

    twl::ByteReader& in() { return *in_; }
    bool ok() const { return static_cast<bool>(*in_); }
    // Marks the file as damaged from here on.
    void Fail() {
        damaged_ = true;
        in_->Fail();
    }
    bool damaged() const { return damaged_ || !*in_; }

    // Reads a signed count and checks that count records of at least
    // minBytes each fit in what is left. A count of 0 or less reads as 0.
    bool ReadCount(uint64_t minBytes, uint32_t& count) {
        uint32_t raw = 0;
        if (!twl::ReadU32(*in_, raw))
            return false;
        const int32_t n = static_cast<int32_t>(raw);
        count = n > 0 ? static_cast<uint32_t>(n) : 0;
        if (count > 0 && static_cast<uint64_t>(count) > in_->Left() / minBytes) {
            Fail();
            return false;
        }
        return true;
    }

private:
    twl::ByteReader* in_;
    bool damaged_ = false;
};

twl::ByteReader& ReadAttr(twl::ByteReader& in, FolderAttr& attr) {
    uint32_t v[4] = {};
    std::string scratch;
    std::string_view flags;
    if (!twl::ReadU32(in, v[0]) || !twl::ReadU32(in, v[1]) || !twl::ReadU32(in, v[2]) ||
        !twl::ReadU32(in, v[3]) || !twl::ReadView(in, 5, scratch, flags))
        return in;
    uint8_t f[5];
    std::memcpy(f, flags.data(), sizeof f);
    attr = FolderAttr::Make(v[0], v[1], v[2], v[3], f);
    return in;
}

// The kinds whose new records read the clock make them through New with
// one time taken for the whole folder.
template <class Kind>
concept StampedOnce = requires(const SmsTimeStamp& now) { Kind::New(now); };

template <class Kind>
std::unique_ptr<typename Kind::Item> MakeRecord(const SmsTimeStamp& now) {
    if constexpr (StampedOnce<Kind>)
        return Kind::New(now);
    else
        return std::make_unique<typename Kind::Item>();
}

template <class Kind>
void ReadFolderBlock(Reader& r, FolderStore& folder, int depth) {
    if (!r.ok())
        return;
    std::string scratch;
    std::string_view tag;
    uint32_t version = 0, reserved = 0;
    if (!twl::ReadView(r.in(), 4, scratch, tag))
        return;
    const bool isBlock = std::memcmp(tag.data(), kFolderTag, 4) == 0;  // before the next read moves the bytes
    if (!twl::ReadU32(r.in(), version) || !twl::ReadU32(r.in(), reserved))
        return;
    if (!isBlock)
        return;  // not a block: the caller reads on from here
    QString name;
    FolderAttr attr;
    if (!ReadCString(r.in(), name))
        return;
    folder.SetName(name);
    if (!ReadAttr(r.in(), attr))
        return;
    folder.SetAttr(attr);

    uint32_t items = 0;
    if (!r.ReadCount(Kind::kMinRecord, items))
        return;
    SmsTimeStamp now;
    if (StampedOnce<Kind> && items > 0)
        now.SetNow();
    // Appended a batch at a time: one lock and one change count per batch
    // instead of per record. What was read before a failed allocation is
    // kept, as the damage found in a cut file is.
    using Batch = std::span<std::unique_ptr<typename Kind::Item>>;
    std::array<std::unique_ptr<typename Kind::Item>, 64> batch;
    size_t held = 0;
    try {
        for (uint32_t i = 0; i < items && r.ok(); ++i) {
            batch[held] = MakeRecord<Kind>(now);
            Kind::Read(r.in(), *batch[held]);  // kept even when cut short
            if (++held == batch.size()) {
                folder.AddItems(Batch(batch));
                held = 0;
            }
        }
    } catch (...) {
        folder.AddItems(Batch(batch).first(held));
        throw;
    }
    folder.AddItems(Batch(batch).first(held));

    uint32_t folders = 0;
    if (!r.ok() || !r.ReadCount(kMinFolderBlock, folders))
        return;
    if (folders > 0 && depth >= kMaxFolderDepth) {
        r.Fail();
        return;
    }
    for (uint32_t i = 0; i < folders && r.ok(); ++i) {
        auto child = std::make_unique<FolderStore>();
        ReadFolderBlock<Kind>(r, *child, depth + 1);
        folder.AddSubfolder(child.release());
    }
}

void ReadNamedIntMap(Reader& r, NamedIntMap& table) {
    if (!r.ok())
        return;
    QString name;
    if (!ReadCString(r.in(), name))
        return;
    table.name = name;
    uint32_t count = 0;
    if (!r.ReadCount(kPairBytes, count))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0, value = 0;
        if (!twl::ReadU32(r.in(), key) || !twl::ReadU32(r.in(), value))
            return;
        table.Insert(static_cast<int32_t>(key), static_cast<int32_t>(value));
    }
}

// ---- writing ----

void WriteAttr(twl::ByteWriter& out, const FolderAttr& attr) {
    twl::WriteU32(out, attr.a);
    twl::WriteU32(out, attr.b);
    twl::WriteU32(out, attr.image);
    twl::WriteU32(out, attr.selectedImage);
    const uint8_t flags[5] = {attr.f0, attr.f1, attr.f2, attr.f3, attr.shown};
    twl::WriteBytes(out, flags, sizeof flags);
}

// The folders a running save writes without their content (see omitHandset):
// the records of the folders under one, the records and subfolders of another.
struct HandsetSkip {
    const FolderStore* recordsBelow = nullptr;
    const FolderStore* whole = nullptr;
    bool SkipsRecords(const FolderStore& f) const {
        return &f == whole || (recordsBelow && f.GetParent() == recordsBelow);
    }
};

template <class Kind>
void WriteFolderBlock(twl::ByteWriter& out, FolderStore& folder, int depth, const HandsetSkip& skip = {}) {
    if (!out)
        return;
    // Locked walks: at shut-down nobody else holds these, so they cost
    // nothing, and a save made while the program runs stays consistent.
    std::lock_guard lock(folder.Mutex());
    twl::WriteBytes(out, kFolderTag, 4);
    twl::WriteU32(out, 1);
    twl::WriteU32(out, 0);
    WriteCString(out, folder.GetName());
    WriteAttr(out, folder.GetAttr());
    const bool skipsRecords = skip.SkipsRecords(folder);
    if (skipsRecords) {
        twl::WriteU32(out, 0);
    } else {
        uint32_t items = 0;
        folder.ForEachItemLocked<typename Kind::Item>([&](auto*) { ++items; });
        twl::WriteU32(out, items);
        folder.ForEachItemLocked<typename Kind::Item>([&](auto* item) { Kind::Write(out, *item); });
    }
    const int folders = &folder == skip.whole ? 0 : folder.GetSubfolderCount();
    if (folders > 0 && depth >= kMaxFolderDepth) {
        DebugOutA("[Tarnwell] folders nested deeper than %d levels are not saved\n", kMaxFolderDepth);
        out.Fail();
        return;
    }
    twl::WriteU32(out, static_cast<uint32_t>(folders));
    if (folders > 0)
        folder.ForEachSubfolderLocked([&](FolderStore* child) { WriteFolderBlock<Kind>(out, *child, depth + 1, skip); });
}

void WriteEmptyFolderBlock(twl::ByteWriter& out) {
    FolderStore empty;
    WriteFolderBlock<SmsKind>(out, empty, 0);
}

// The last image's size, what the next one is reserved for (with room to
// grow); the first save of a run reserves 1 MiB.
std::atomic<size_t> g_lastImageSize{0};

}  // namespace

std::string StoreImage(DataFileRoots& roots) {
    const size_t last = g_lastImageSize.load();
    std::string bytes;
    bytes.reserve(last ? last + last / 8 : size_t{1} << 20);
    twl::ByteWriter image(bytes);
    WriteStore(image, roots);
    if (!image)
        return {};
    g_lastImageSize = bytes.size();
    return bytes;
}

uint64_t StoreWalks() {
    return g_storeWalks.load();
}

namespace {

uint64_t TreeRevision(const FolderStore* root) {
    return root ? root->Revision() : 0;
}

}  // namespace

uint64_t DataFileMark::Revision(const DataFileRoots& roots) {
    // Every count only grows, so their sum moves with any of them.
    return TreeRevision(roots.sms) + TreeRevision(roots.cb) + TreeRevision(roots.pbk) + RecordRevision();
}

DataFileMark DataFileMark::Of(const DataFileRoots& roots) {
    DataFileMark mark;
    mark.taken_ = true;
    mark.revision_ = Revision(roots);
    if (roots.table)
        mark.table_ = *roots.table;
    return mark;
}

bool DataFileMark::Differs(const DataFileRoots& roots) const {
    return !taken_ || Revision(roots) != revision_ || (roots.table ? *roots.table : NamedIntMap{}) != table_;
}

namespace {

// ---- saving through a temporary file ----

// 0, or the error that stopped the writing.
int WriteAll(const DataFileIo& io, int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = io.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno ? errno : EIO;
        if (n == 0)
            return EIO;  // a regular file takes at least a byte or says why not
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Reads the file back and compares it with what was meant to be written: its
// size first, then its bytes in one read (one byte more is asked for, so a
// longer file shows).
bool FileHolds(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == bytes.size();
    if (same) {
        std::unique_ptr<char[]> back(new char[bytes.size() + 1]);
        size_t done = 0;
        while (done <= bytes.size()) {
            const ssize_t n = ::read(fd, back.get() + done, bytes.size() + 1 - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                same = n == 0;
                break;
            }
            done += static_cast<size_t>(n);
        }
        same = same && done == bytes.size() && std::memcmp(back.get(), bytes.data(), bytes.size()) == 0;
    }
    ::close(fd);
    return same;
}

std::string ParentDir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// 0 when the file holds the bytes, else the error that stopped it (the old
// file whole). path is the file to replace itself, never a link to it.
int ReplaceFile(const std::string& path, const std::string& bytes, const DataFileIo& io) {
    const std::string dir = ParentDir(path);
    std::string temp = dir + "/" + kSaveTempPrefix + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        DebugOutA("[Tarnwell] cannot create a temporary file in %s: %s\n", dir.c_str(), std::strerror(error));
        return error;
    }
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    int error = WriteAll(io, fd, bytes);
    if (error == 0 && io.fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !FileHolds(temp, bytes))
        error = EIO;  // what was read back is not what was written
    if (error == 0 && io.rename(temp.c_str(), path.c_str()) != 0)
        error = errno ? errno : EIO;
    if (error == 0) {
        // Until the folder is on the disk, a power cut may bring the old
        // file back: the save is not done before that.
        error = twl::SyncParentFolderError(path, io.fsync);
        if (error != 0)
            DebugOutA("[Tarnwell] the folder of %s cannot be synced: %s\n", path.c_str(), std::strerror(error));
        return error;
    }
    DebugOutA("[Tarnwell] writing %s failed: %s\n", path.c_str(), std::strerror(error));
    ::unlink(temp.c_str());
    return error;
}

}  // namespace

// ---- contact record ----

namespace {

template <class Out>
Out& WriteContactRecordTo(Out& out, const PhoneBookItem& item) {
    if (!out)
        return out;
    WriteSmsAddress(out, item.GetNumber());
    WriteCString(out, item.GetName());
    twl::WriteU32(out, static_cast<uint32_t>(item.GetIndex()));
    WriteCString(out, item.GetStorage());
    const Advanced_PBItem_Struct& d = item.GetDetails();
    for (const QString& text : d.texts)
        WriteCString(out, text);
    twl::WriteU16(out, d.birthYear);
    twl::WriteU8(out, d.birthMonth);
    twl::WriteU8(out, d.birthDay);
    return twl::WriteU8(out, item.GetNameCoding());
}

template <class In>
In& ReadContactRecordFrom(In& in, PhoneBookItem& item) {
    SmsAddress number = item.GetNumber();
    if (!ReadSmsAddress(in, number))
        return in;
    item.SetNumber(number);
    QString name;
    if (!ReadCString(in, name))
        return in;
    item.SetName(name);
    uint32_t index = 0;
    if (!twl::ReadU32(in, index))
        return in;
    item.SetIndex(static_cast<int32_t>(index));
    QString storage;
    if (!ReadCString(in, storage, StorageNames()))
        return in;
    item.SetStorage(storage);
    Advanced_PBItem_Struct& d = item.Details();
    for (QString& text : d.texts) {
        QString value;
        if (!ReadCString(in, value))
            return in;
        text = std::move(value);
    }
    uint16_t year = 0;
    uint8_t month = 0, day = 0, coding = 0;
    if (!twl::ReadU16(in, year))
        return in;
    d.birthYear = year;
    if (!twl::ReadU8(in, month))
        return in;
    d.birthMonth = month;
    if (!twl::ReadU8(in, day))
        return in;
    d.birthDay = day;
    if (twl::ReadU8(in, coding))
        item.SetNameCoding(coding);
    return in;
}

}  // namespace

namespace {

twl::ByteWriter& WriteNamedIntMapTo(twl::ByteWriter& out, const NamedIntMap& table) {
    if (!out)
        return out;
    WriteCString(out, table.name);
    twl::WriteU32(out, static_cast<uint32_t>(table.pairs.size()));
    for (const auto& [key, value] : table.pairs) {  // std::map: ascending keys
        twl::WriteU32(out, static_cast<uint32_t>(key));
        twl::WriteU32(out, static_cast<uint32_t>(value));
    }
    return out;
}

// Runs a writer into a buffer and hands the bytes to the stream.
template <class F>
std::ostream& ThroughBuffer(std::ostream& out, F&& write) {
    if (!out)
        return out;
    std::string bytes;
    twl::ByteWriter buffer(bytes);
    write(buffer);
    twl::WriteBytes(out, bytes.data(), bytes.size());
    if (!buffer)
        out.setstate(std::ios::failbit);
    return out;
}

}  // namespace

twl::ByteWriter& WriteContactRecord(twl::ByteWriter& out, const PhoneBookItem& item) {
    return WriteContactRecordTo(out, item);
}
std::ostream& WriteContactRecord(std::ostream& out, const PhoneBookItem& item) {
    return WriteContactRecordTo(out, item);
}
twl::ByteReader& ReadContactRecord(twl::ByteReader& in, PhoneBookItem& item) {
    return ReadContactRecordFrom(in, item);
}
std::istream& ReadContactRecord(std::istream& in, PhoneBookItem& item) {
    return ReadContactRecordFrom(in, item);
}

std::ostream& WriteNamedIntMap(std::ostream& out, const NamedIntMap& table) {
    return ThroughBuffer(out, [&](twl::ByteWriter& buffer) { WriteNamedIntMapTo(buffer, table); });
}

// ---- the file ----

namespace {

// Reads the file's header: false when the magic (compared as a
// zero-terminated text), the version or the reserved word is not this
// program's.
bool ReadHeader(twl::ByteReader& in) {
    std::string scratch;
    std::string_view magic;
    uint32_t version = 0, reserved = 0;
    return twl::ReadView(in, sizeof kMagic, scratch, magic) &&
           std::strncmp(std::string(magic).c_str(), kMagic, sizeof kMagic) == 0 && twl::ReadU32(in, version) &&
           version == kDataFileVersion && twl::ReadU32(in, reserved) && reserved == 0;
}

// Reads the file's bytes into the roots.
LoadResult LoadFrom(twl::ByteReader& in, DataFileRoots& roots) {
    // The records are new and no one else's yet: their changes are counted
    // once at the end instead of a few times each.
    const RecordChangesHeld held;
    Reader r(in);
    if (!ReadHeader(in))
        return LoadResult::BadHeader;
    FolderStore scratchRoot;  // stands in for a root the caller did not give
    NamedIntMap scratchTable;
    ReadFolderBlock<SmsKind>(r, roots.sms ? *roots.sms : scratchRoot, 0);
    ReadFolderBlock<CbKind>(r, roots.cb ? *roots.cb : scratchRoot, 0);
    ReadFolderBlock<ContactKind>(r, roots.pbk ? *roots.pbk : scratchRoot, 0);
    ReadNamedIntMap(r, roots.table ? *roots.table : scratchTable);
    if (r.damaged())
        return LoadResult::Damaged;
    // The table ends what the writer writes: bytes after it mean the file is
    // not whole (the next save would drop them).
    const char* after = nullptr;
    return r.in().Take(1, after) ? LoadResult::Damaged : LoadResult::Loaded;
}

// How many bytes a reader of a file with bytes left asks for at a time: 16
// KiB, or all of a smaller file at once. A reader's buffer is twice the step,
// zeroed and faulted in when it is made: a fresh page costs far more than
// the few more reads a small step takes.
size_t ReadStep(uint64_t bytes) {
    return static_cast<size_t>(std::clamp<uint64_t>(bytes, 1, 16 * 1024));
}

// Up to room bytes of the file; 0 at its end or on an error.
size_t ReadSome(int fd, char* at, size_t room) {
    for (;;) {
        const ssize_t n = ::read(fd, at, room);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
}

}  // namespace

LoadResult LoadStore(std::istream& in, DataFileRoots& roots, size_t chunk) {
    // The size of what is left, when the stream can tell it.
    uint64_t total = twl::ByteReader::kUnknown;
    const auto start = in.tellg();
    if (start >= 0) {
        in.seekg(0, std::ios::end);
        const auto end = in.tellg();
        in.clear();
        in.seekg(start);
        if (end >= start && in)
            total = static_cast<uint64_t>(end - start);
    }
    twl::ByteReader reader(
        [&in](char* at, size_t room) {
            in.read(at, static_cast<std::streamsize>(room));
            return static_cast<size_t>(in.gcount());
        },
        total, chunk);
    return LoadFrom(reader, roots);
}

QByteArray ImageDigest(std::string_view image) {
    return QCryptographicHash::hash(QByteArrayView(image.data(), static_cast<qsizetype>(image.size())),
                                    QCryptographicHash::Blake2b_256);
}

namespace {

// The loader runs on a thread of its own, and the allocator's heap for a new
// thread grows one page, and one system call, at a time: about 2,000 calls
// for a full file, a fair part of the load. Asking first for about the room
// the records will take, in blocks the allocator serves from that heap (not
// mapped on their own), and freeing them at once grows it in a few steps.
// The blocks' pages are put in place by one call each before they are freed
// (a fresh page faulted in one at a time costs several times as much), and
// one more block, held while the records are read, keeps the freed room
// apart from the heap's top, so that the allocator does not hand those pages
// back to the system at once: the records fill them. Letting the room go
// frees that block, and what the records left of the room goes back to the
// system as before.
class HeapRoom {
public:
    explicit HeapRoom(uint64_t fileBytes) noexcept;
    ~HeapRoom() { std::free(fence_); }
    HeapRoom(const HeapRoom&) = delete;
    HeapRoom& operator=(const HeapRoom&) = delete;

private:
    void* fence_ = nullptr;
};

HeapRoom::HeapRoom(uint64_t fileBytes) noexcept {
    constexpr uint64_t kSmallFile = 256 * 1024;       // not worth it
    constexpr size_t kBlock = 120 * 1024;             // below the size the allocator maps alone
    constexpr uint64_t kMost = uint64_t{48} << 20;    // a damaged size asks for no more
    if (fileBytes == twl::ByteReader::kUnknown || fileBytes < kSmallFile)
        return;
    // Loaded records take about two and a half times their bytes in the file.
    const uint64_t want = std::min(fileBytes / 2 * 5, kMost);
    std::vector<void*> blocks;
    try {
        blocks.reserve(static_cast<size_t>(want / kBlock) + 1);
    } catch (const std::bad_alloc&) {
        return;  // only a hint: the heap grows as the records need it
    }
    for (uint64_t got = 0; got < want; got += kBlock) {
        void* block = std::malloc(kBlock);
        if (!block)
            break;
        blocks.push_back(block);
    }
    fence_ = blocks.empty() ? nullptr : std::malloc(kBlock);
    if (fence_) {
        for (void* block : blocks)
            twl::PopulatePages(block, kBlock);
    }
    for (void* block : blocks)
        std::free(block);
}

}  // namespace

LoadResult LoadStoreFile(const QString& path, DataFileRoots& roots) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LoadResult::Missing;
    struct stat st {};
    const uint64_t total = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size)
                                                                         : twl::ByteReader::kUnknown;
    // The file passes through small buffers: a copy of all of it would cost
    // a fresh process more in page faults than the reading.
    LoadResult result;
    try {
        const HeapRoom heapRoom(total);
        twl::ByteReader reader([fd](char* at, size_t room) { return ReadSome(fd, at, room); }, total,
                               ReadStep(total));
        result = LoadFrom(reader, roots);
    } catch (const std::exception& e) {
        DebugOutA("[Tarnwell] reading the data file stopped: %s\n", e.what());
        result = LoadResult::Damaged;
    }
    ::close(fd);
    return result;
}

void WriteStore(twl::ByteWriter& out, DataFileRoots& roots) {
    g_storeWalks.fetch_add(1);
    twl::WriteBytes(out, kMagic, sizeof kMagic);
    twl::WriteU32(out, kDataFileVersion);
    twl::WriteU32(out, 0);
    if (!out)
        return;
    // The handset folders ClearHandsetFolder would empty.
    HandsetSkip smsSkip, pbkSkip;
    if (roots.omitHandset) {
        const FolderStore* first = roots.sms ? roots.sms->GetSubfolderAt(0) : nullptr;
        smsSkip.recordsBelow = first ? first->GetSubfolderAt(0) : nullptr;
        pbkSkip.whole = roots.pbk ? roots.pbk->GetSubfolderAt(0) : nullptr;
    }
    roots.sms ? WriteFolderBlock<SmsKind>(out, *roots.sms, 0, smsSkip) : WriteEmptyFolderBlock(out);
    if (!out)
        return;
    roots.cb ? WriteFolderBlock<CbKind>(out, *roots.cb, 0) : WriteEmptyFolderBlock(out);
    roots.pbk ? WriteFolderBlock<ContactKind>(out, *roots.pbk, 0, pbkSkip) : WriteEmptyFolderBlock(out);
    WriteNamedIntMapTo(out, roots.table ? *roots.table : NamedIntMap{});
}

void WriteStore(std::ostream& out, DataFileRoots& roots) {
    ThroughBuffer(out, [&](twl::ByteWriter& buffer) { WriteStore(buffer, roots); });
}

void ClearHandsetFolder(DataFileRoots& roots) {
    if (roots.sms) {
        FolderStore* first = roots.sms->GetSubfolderAt(0);
        FolderStore* handset = first ? first->GetSubfolderAt(0) : nullptr;
        if (handset)
            handset->ForEachSubfolderLocked([](FolderStore* f) { f->ClearItems(); });
    }
    if (roots.pbk) {
        if (FolderStore* handset = roots.pbk->GetSubfolderAt(0))
            handset->Clear(true);
    }
    if (roots.handsetIndex)
        roots.handsetIndex->Clear();
    if (roots.downloadComplete)
        *roots.downloadComplete = false;
    DebugOutA("[PHB ISSUE] Set m_bDownloadComplete to FALSE: ClearHandsetFolder()\n");
}

namespace {

DataFileIo WithDefaults(const DataFileIo& given) {
    DataFileIo io = given;
    if (!io.hasFreeSpace)
        io.hasFreeSpace = HasFreeSpace;
    if (!io.write)
        io.write = [](int fd, const void* data, size_t count) { return ::write(fd, data, count); };
    if (!io.tell)
        io.tell = ShowAppMessage;
    if (!io.fsync)
        io.fsync = [](int fd) { return ::fsync(fd); };
    if (!io.rename)
        io.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    return io;
}

QString DataFileIn(const QString& dir) {
    return dir.endsWith(u'/') ? dir + QLatin1String(kDataFileName) : dir + u'/' + QLatin1String(kDataFileName);
}

}  // namespace

namespace {

// The error a save reports without writing: the user's read-only file, a
// link to a folder that is not there, a name that is no plain file.
int RefusedReplace(const QString& dir, const std::string& target) {
    if (target.empty())
        return ELOOP;
    switch (twl::ReplaceableState(DataFileIn(dir))) {
    case twl::Replaceable::Yes:
        return 0;
    case twl::Replaceable::ReadOnly:
        return EACCES;
    case twl::Replaceable::LinkToMissingFolder:
        return ENOENT;
    case twl::Replaceable::NotAFile:
        return EISDIR;
    }
    return EINVAL;
}

}  // namespace

QString SaveFailureText(SaveResult result, int error) {
    if (result == SaveResult::NoSpace || error == ENOSPC || error == EDQUOT)
        return QString::fromLatin1(kNoDiskSpaceText);
    if (error == 0 || error == EACCES || error == EPERM)
        return QString::fromLatin1(kSaveFailedText);
    return QStringLiteral("Failed to save user data: %1.").arg(QString::fromLocal8Bit(std::strerror(error)));
}

SaveResult SaveDataImage(const QString& dir, const std::string& image, const DataFileIo& given) {
    const DataFileIo io = WithDefaults(given);
    // No program directory: never "/" or the working directory instead. An
    // empty image is a tree the writer refused.
    if (dir.isEmpty() || image.empty()) {
        io.tell(SaveFailureText(SaveResult::WriteFailed, 0));
        return SaveResult::WriteFailed;
    }
    const std::string target = DataFileTarget(dir);
    if (const int refused = RefusedReplace(dir, target)) {
        io.tell(SaveFailureText(SaveResult::WriteFailed, refused));
        return SaveResult::WriteFailed;
    }
    // The new file is written beside the old one (the file a link names)
    // before it replaces it: the room it needs is its own size, on that
    // file's disk (HasFreeSpace adds its margin).
    if (!io.hasFreeSpace(QFile::decodeName(target.c_str()), image.size())) {
        io.tell(SaveFailureText(SaveResult::NoSpace, 0));
        return SaveResult::NoSpace;
    }
    if (const int error = ReplaceFile(target, image, io)) {
        io.tell(SaveFailureText(SaveResult::WriteFailed, error));
        return SaveResult::WriteFailed;
    }
    return SaveResult::Saved;
}

SaveResult SaveStore(DataFileRoots& roots, const QString& dir, const DataFileIo& io) {
    ClearHandsetFolder(roots);
    return SaveDataImage(dir, StoreImage(roots), io);
}

bool ReplaceDataFile(const QString& dir, const std::string& image, const DataFileIo& given, int* error) {
    const std::string target = dir.isEmpty() ? std::string() : DataFileTarget(dir);
    int failed = dir.isEmpty() ? ENOENT : RefusedReplace(dir, target);
    if (failed == 0)
        failed = ReplaceFile(target, image, WithDefaults(given));
    if (error)
        *error = failed;
    return failed == 0;
}

std::string DataFileTarget(const QString& dir) {
    // A link (to a synced folder, say) stays a link: the file it names is
    // replaced, or made when it is not there yet.
    return twl::ReplaceTarget(QFile::encodeName(DataFileIn(dir)).toStdString());
}

bool DataFileHolds(const QString& dir, const std::string& image) {
    return !dir.isEmpty() && FileHolds(DataFileIn(dir).toStdString(), image);
}

SaveResult SaveStore(DataFileRoots& roots) {
    return SaveStore(roots, twl::ProgramDir());
}

QString DataFilePath() {
    const QString dir = twl::ProgramDir();
    return dir.isEmpty() ? QString() : dir + QLatin1String(kDataFileName);
}
