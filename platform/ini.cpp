#include "platform/ini.h"

#include "platform/folder_sync.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twl {
namespace {

// One lock over every ini file: readers never see a half-applied edit of this
// process, and two writers never lose each other's keys.
std::mutex g_iniMutex;
std::function<void(const std::string&)> g_beforeRenameHook;  // guarded by g_iniMutex
std::function<int(int)> g_folderSync = [](int fd) { return ::fsync(fd); };
IniFileIo g_fileIo;  // guarded by g_iniMutex

// ---------------------------------------------------------------------------
// Text model: the file as lines, each with its own line end.

struct Line {
    QString text;
    QString eol;  // "\n", "\r\n", "\r", or empty for a last line without one
};

// How the file's text is stored. UTF-16 files are written back as UTF-16:
// a code unit UTF-8 cannot hold (a lone surrogate) stays what it was.
enum class Encoding { Utf8, Utf16LE, Utf16BE };

struct Document {
    Encoding encoding = Encoding::Utf8;
    QByteArray bom;  // the byte-order mark to write back
    QByteArray oddByte;  // a UTF-16 file's odd last byte, written back as it was
    std::vector<Line> lines;
    QString newEol = QStringLiteral("\n");  // for lines this program adds
};

enum class LineKind { Blank, Comment, Section, Entry, Other };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;   // section name or key, trimmed
    QString value;  // entry value, trimmed, quotes still on
};

// The blanks that the profile rules trim: ASCII white space, and Ctrl-Z,
// which old editors leave at the end of a file.
bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f' ||
           u == 0x1A;
}

QStringView trimBlanks(QStringView s) {
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    return s;
}

bool sameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

ParsedLine classify(QStringView text) {
    ParsedLine p;
    const QStringView t = trimBlanks(text);
    if (t.isEmpty()) {
        p.kind = LineKind::Blank;
    } else if (t.front() == u';') {
        p.kind = LineKind::Comment;
    } else if (t.front() == u'[') {
        // The name runs to the last ']', so names holding ']' survive.
        const qsizetype close = t.lastIndexOf(u']');
        if (close > 0) {
            p.kind = LineKind::Section;
            p.name = trimBlanks(t.mid(1, close - 1)).toString();
        }
    } else if (const qsizetype eq = t.indexOf(u'='); eq >= 0) {
        p.kind = LineKind::Entry;
        p.name = trimBlanks(t.left(eq)).toString();
        p.value = trimBlanks(t.mid(eq + 1)).toString();
    }
    return p;
}

// One pair of matching quotes around a value is not part of it.
QString unquote(const QString& value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

bool decodeUtf8(QByteArrayView bytes, QString& out) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}

// Each line on its own: UTF-8 where the line is valid UTF-8, else Latin-1, so
// that one line an editor saved in Latin-1 leaves the UTF-8 of the others as
// it is. Line ends are the same bytes in both (and no UTF-8 sequence holds
// them). Written back as UTF-8, every value reads the same again.
QString decodeLines(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView line = bytes.sliced(start, end - start);
        QString decoded;
        text += decodeUtf8(line, decoded) ? decoded : QString::fromLatin1(line);
        while (end < bytes.size() && (bytes[end] == '\n' || bytes[end] == '\r'))
            text += QChar(bytes[end++]);
        start = end;
    }
    return text;
}

// The code units of UTF-16 text as they stand, unchecked, so that writing
// them back gives the same bytes; an odd last byte is no unit.
QString decodeUtf16(QByteArrayView bytes, Encoding encoding) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto first = static_cast<uint8_t>(bytes[2 * i]);
        const auto second = static_cast<uint8_t>(bytes[2 * i + 1]);
        text[i] = QChar(encoding == Encoding::Utf16LE ? char16_t(second << 8 | first) : char16_t(first << 8 | second));
    }
    return text;
}

QByteArray encodeUtf16(const QString& text, Encoding encoding) {
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes[2 * i] = encoding == Encoding::Utf16LE ? low : high;
        bytes[2 * i + 1] = encoding == Encoding::Utf16LE ? high : low;
    }
    return bytes;
}

QString decodeText(const QByteArray& bytes, Document& doc) {
    static const QByteArray kUtf8Bom("\xEF\xBB\xBF");
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Files written by the Windows profile calls are UTF-16 with a mark.
        doc.encoding = bytes.startsWith("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
        doc.bom = bytes.left(2);
        if (bytes.size() % 2 != 0)
            doc.oddByte = bytes.right(1);
        return decodeUtf16(QByteArrayView(bytes).sliced(2), doc.encoding);
    }
    if (bytes.startsWith(kUtf8Bom)) {
        doc.bom = kUtf8Bom;
        return decodeLines(QByteArrayView(bytes).sliced(3));
    }
    return decodeLines(bytes);
}

Document parseDocument(const QByteArray& bytes) {
    Document doc;
    const QString text = decodeText(bytes, doc);
    bool eolSeen = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        const bool crlf = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
        Line line{text.mid(start, i - start), crlf ? QStringLiteral("\r\n") : QString(c)};
        if (!eolSeen) {
            doc.newEol = line.eol;
            eolSeen = true;
        }
        doc.lines.push_back(std::move(line));
        if (crlf)
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        doc.lines.push_back(Line{text.mid(start), QString()});
    return doc;
}

QByteArray serialize(const Document& doc) {
    QString text;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        text += line.text + line.eol;
        // A lone CR before a blank line that ends in LF (a line added or
        // removed between them) would read back as one CRLF, and the blank
        // line would be gone: the CR gets its LF.
        if (line.eol == u"\r" && i + 1 < doc.lines.size() && doc.lines[i + 1].text.isEmpty() &&
            doc.lines[i + 1].eol == u"\n")
            text += u'\n';
    }
    return doc.bom + (doc.encoding == Encoding::Utf8 ? text.toUtf8() : encodeUtf16(text, doc.encoding)) +
           doc.oddByte;
}

struct SectionRange {
    size_t header;  // index of the "[name]" line
    size_t end;     // index of the next section's header, or the line count
};

std::optional<SectionRange> findSection(const Document& doc, QStringView name) {
    const size_t count = doc.lines.size();
    for (size_t i = 0; i < count; ++i) {
        const ParsedLine p = classify(doc.lines[i].text);
        if (p.kind != LineKind::Section || !sameName(p.name, name))
            continue;
        size_t end = i + 1;
        while (end < count && classify(doc.lines[end].text).kind != LineKind::Section)
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const Document& doc, SectionRange range, QStringView key) {
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const ParsedLine p = classify(doc.lines[i].text);
        if (p.kind == LineKind::Entry && sameName(p.name, key))
            return i;
    }
    return std::nullopt;
}

// A new key goes after the section's last key or other content line, so that
// blank lines and comments in front of the next section stay with that one.
size_t insertionPoint(const Document& doc, SectionRange range) {
    size_t at = range.header + 1;
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const LineKind kind = classify(doc.lines[i].text).kind;
        if (kind == LineKind::Entry || kind == LineKind::Other)
            at = i + 1;
    }
    return at;
}

void insertLine(Document& doc, size_t at, QString text) {
    if (at > 0 && doc.lines[at - 1].eol.isEmpty())
        doc.lines[at - 1].eol = doc.newEol;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at),
                     Line{std::move(text), doc.newEol});
}

// Each edit returns whether it changed the document.
bool setValue(Document& doc, const QString& section, const QString& key, const QString& value) {
    const std::optional<SectionRange> range = findSection(doc, section);
    if (!range) {
        insertLine(doc, doc.lines.size(), u'[' + section + u']');
        insertLine(doc, doc.lines.size(), key + u'=' + value);
        return true;
    }
    if (const std::optional<size_t> at = findKey(doc, *range, key)) {
        const ParsedLine p = classify(doc.lines[*at].text);
        if (p.value == value)
            return false;
        doc.lines[*at].text = p.name + u'=' + value;  // keeps the key's own spelling
        return true;
    }
    insertLine(doc, insertionPoint(doc, *range), key + u'=' + value);
    return true;
}

bool removeKey(Document& doc, const QString& section, const QString& key) {
    const std::optional<SectionRange> range = findSection(doc, section);
    if (!range)
        return false;
    // Every line of the key goes: a duplicate left behind would read as the
    // key's value afterwards.
    bool changed = false;
    for (size_t i = range->end; i-- > range->header + 1;) {
        const ParsedLine p = classify(doc.lines[i].text);
        if (p.kind == LineKind::Entry && sameName(p.name, key)) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    return changed;
}

bool removeSection(Document& doc, const QString& section) {
    bool changed = false;
    while (const std::optional<SectionRange> range = findSection(doc, section)) {
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
        changed = true;
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Name and value checks: what a line of the file cannot hold as written.

bool holdsLineBreak(QStringView s) {
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

bool validSection(const QString& section) {
    return !section.isNull() && !holdsLineBreak(section);
}

bool validKey(const QString& key) {
    return !key.isEmpty() && !holdsLineBreak(key) && !key.contains(u'=') &&
           key.front() != u';' && key.front() != u'[';
}

// ---------------------------------------------------------------------------
// Files.

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result: a failed close may mean lost data.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

enum class ReadStatus { Ok, Missing, Failed, Unchanged };

// What tells one version of a file from another: a rewrite here renames a
// new file into place, an editor's changes move the times.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{}, ctime{};
    bool operator==(const FileIdentity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Reads the file; with known, Unchanged (nothing read) when the file is
// still that version. identity, when given, gets the version read.
ReadStatus readFile(const std::string& path, QByteArray& out, FileIdentity* identity = nullptr,
                    const FileIdentity* known = nullptr) {
    // Not blocking: a FIFO in the file's place would wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadStatus::Failed;
    const FileIdentity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (identity)
        *identity = now;
    if (known && *known == now)
        return ReadStatus::Unchanged;
    out.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            return ReadStatus::Ok;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadStatus::Failed;
        }
        out.append(buffer, n);
    }
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = g_fileIo.write ? g_fileIo.write(fd, data, size) : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string parentDirOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

// Through a link to the file it names, so the link stays a link, also while
// that file does not exist yet.
std::string ReplaceTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::string named(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), named.data(), named.size());
        if (n <= 0 || static_cast<size_t>(n) >= named.size())
            return std::string();
        named.resize(static_cast<size_t>(n));
        at = named.front() == '/' ? named : parentDirOf(at) + "/" + named;
    }
    return std::string();
}

namespace {

// Creates a new temporary file beside the target; its mode follows the umask
// (0666 asked), as a newly created ini file's would.
int createTempBeside(const std::string& target, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path p(target);
    const std::string dir = parentDirOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir;
        tempPath.append("/.").append(p.filename().string()).append(".tmp.");
        tempPath.append(std::to_string(::getpid())).append(".").append(std::to_string(counter++));
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

Replaceable fileStateOf(const std::string& path) {
    const std::string target = ReplaceTarget(path);
    if (target.empty())
        return Replaceable::LinkToMissingFolder;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        // No file yet: written when its folder is there.
        struct stat folder {};
        if (target != path && (::stat(parentDirOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)))
            return Replaceable::LinkToMissingFolder;
        return Replaceable::Yes;
    }
    if (!S_ISREG(st.st_mode))
        return Replaceable::NotAFile;
    // The mode is looked at itself: a process running as root may write
    // any file, but a file without write permission is the user's word.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
        return Replaceable::ReadOnly;
    return Replaceable::Yes;
}

}  // namespace

Replaceable ReplaceableState(const QString& path) {
    return fileStateOf(QFile::encodeName(path).toStdString());
}

int SyncParentFolderError(const std::string& path, const std::function<int(int fd)>& sync) {
    const std::string dir = parentDirOf(path);
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno ? errno : EIO;
    errno = 0;
    if ((sync ? sync : g_folderSync)(fd.get()) != 0)
        return errno ? errno : EIO;
    return 0;
}

bool SyncParentFolder(const std::string& path) { return SyncParentFolderError(path) == 0; }

namespace {

// Writes the data to a temporary file, syncs it and renames it over the
// target. Any failure removes the temporary file and leaves the target as it
// was.
bool writeFileAtomically(const std::string& path, const QByteArray& data) {
    const std::string target = ReplaceTarget(path);
    // A link to a folder that is not there (a drive not mounted) and a file
    // the user made read-only are left as they are.
    if (target.empty() || fileStateOf(path) != Replaceable::Yes)
        return false;
    std::string tempPath;
    UniqueFd fd(createTempBeside(target, tempPath));
    if (fd.get() < 0)
        return false;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        // Keep the old file's permissions; if that fails the new one simply
        // has the default mode.
        [[maybe_unused]] const int rc = ::fchmod(fd.get(), old.st_mode & 07777);
    }
    bool ok = writeAll(fd.get(), data.constData(), static_cast<size_t>(data.size())) &&
              (g_fileIo.fsync ? g_fileIo.fsync(fd.get()) : ::fsync(fd.get())) == 0;
    ok = fd.close() && ok;
    if (ok && g_beforeRenameHook)
        g_beforeRenameHook(tempPath);
    ok = ok && (g_fileIo.rename ? g_fileIo.rename(tempPath.c_str(), target.c_str())
                                : ::rename(tempPath.c_str(), target.c_str())) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename has happened, but a power cut may still undo it until the
    // folder is synced: a failed sync is a failed write.
    return SyncParentFolder(target);
}

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Reads and parses the file; nullopt when it exists but cannot be read.
// bytes, when given, gets what the file holds.
std::optional<Document> loadLocked(const QString& path, QByteArray* bytesOut = nullptr) {
    QByteArray bytes;
    if (path.isEmpty())
        return Document{};
    if (readFile(nativePath(path), bytes) == ReadStatus::Failed)
        return std::nullopt;
    Document doc = parseDocument(bytes);
    if (bytesOut)
        *bytesOut = std::move(bytes);
    return doc;
}

// The file last read by the readers, parsed, with its sections indexed: the
// start-up reads many keys of one settings file, and a large file would be
// read and searched whole for each (guarded by g_iniMutex).
struct ReadCache {
    std::string path;
    FileIdentity identity;
    Document doc;
    std::vector<size_t> headers;      // the lines of every section header, in order
    QHash<QString, size_t> firstOf;   // case-folded name -> its first header's place in headers
    bool valid = false;

    std::optional<SectionRange> find(const QString& name) const {
        const auto it = firstOf.constFind(name.toCaseFolded());
        if (it == firstOf.cend())
            return std::nullopt;
        const size_t at = *it;
        return SectionRange{headers[at], at + 1 < headers.size() ? headers[at + 1] : doc.lines.size()};
    }
};
// A few files are read by turns (config.ini, connection.ini).
std::map<std::string, ReadCache> g_readCaches;
constexpr size_t kCachedFiles = 8;

// The file as the cache holds it, read again when it changed; null when it
// exists but cannot be read (a missing file is an empty one).
const ReadCache* readCachedLocked(const QString& path) {
    const std::string native = nativePath(path);
    if (g_readCaches.size() >= kCachedFiles && !g_readCaches.contains(native))
        g_readCaches.clear();
    ReadCache& cache = g_readCaches[native];
    QByteArray bytes;
    FileIdentity identity;
    const bool same = cache.valid && cache.path == native;
    const ReadStatus status = path.isEmpty() ? ReadStatus::Missing
                                             : readFile(native, bytes, &identity, same ? &cache.identity : nullptr);
    if (status == ReadStatus::Unchanged)
        return &cache;
    cache.valid = false;
    if (status == ReadStatus::Failed)
        return nullptr;
    cache.doc = status == ReadStatus::Missing ? Document{} : parseDocument(bytes);
    cache.headers.clear();
    cache.firstOf.clear();
    for (size_t i = 0; i < cache.doc.lines.size(); ++i) {
        const ParsedLine p = classify(cache.doc.lines[i].text);
        if (p.kind != LineKind::Section)
            continue;
        const QString folded = p.name.toCaseFolded();
        if (!cache.firstOf.contains(folded))
            cache.firstOf.insert(folded, cache.headers.size());  // only the first is consulted
        cache.headers.push_back(i);
    }
    // A missing file is not kept: it may come at any moment. Nor is one
    // changed in the last two seconds: the file times are coarser than a
    // second write within their tick, which they would not tell.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    cache.valid = status == ReadStatus::Ok && now.tv_sec - identity.mtime.tv_sec >= 2;
    cache.path = native;
    cache.identity = identity;
    return &cache;
}

// Applies an edit under the lock and writes the file when its bytes changed:
// an edit that leaves the text as it was writes nothing.
template <typename Edit>
bool editFile(const QString& path, Edit edit) {
    if (path.isEmpty())
        return false;
    std::lock_guard lock(g_iniMutex);
    QByteArray before;
    std::optional<Document> doc = loadLocked(path, &before);
    if (!doc)
        return false;
    if (!edit(*doc))
        return true;
    QByteArray after = serialize(*doc);
    if (after == before)
        return true;
    return writeFileAtomically(nativePath(path), after);
}

int parseProfileInt(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() <= u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Unsigned arithmetic: an over-long number wraps modulo 2^32, as the
    // system call's result did, instead of overflowing.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i].unicode() - u'0');
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

}  // namespace

std::optional<QString> ReadProfileValue(const QString& section, const QString& key,
                                        const QString& path) {
    const QString sectionName = trimBlanks(section).toString();
    const QString keyName = trimBlanks(key).toString();
    if (section.isNull() || keyName.isEmpty())
        return std::nullopt;
    std::lock_guard lock(g_iniMutex);
    const ReadCache* cache = readCachedLocked(path);
    if (!cache)
        return std::nullopt;
    const std::optional<SectionRange> range = cache->find(sectionName);
    if (!range)
        return std::nullopt;
    const std::optional<size_t> at = findKey(cache->doc, *range, keyName);
    if (!at)
        return std::nullopt;
    return unquote(classify(cache->doc.lines[*at].text).value);
}

int GetPrivateProfileInt(const QString& section, const QString& key, int def,
                         const QString& path) {
    const std::optional<QString> value = ReadProfileValue(section, key, path);
    if (!value || value->isEmpty())
        return def;
    return parseProfileInt(*value);
}

int GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                            QString& out, int bufferChars, const QString& path) {
    if (bufferChars < 1)
        return 0;
    QString text;
    if (std::optional<QString> value = ReadProfileValue(section, key, path)) {
        text = std::move(*value);
    } else {
        text = def;
        while (text.endsWith(u' '))
            text.chop(1);
    }
    out = text.left(bufferChars - 1);
    return static_cast<int>(out.size());
}

bool WritePrivateProfileString(const QString& section, const QString& key,
                               const QString& value, const QString& path) {
    const QString sectionName = trimBlanks(section).toString();
    const QString keyName = trimBlanks(key).toString();
    if (!validSection(section) || !validKey(keyName) || value.isNull() || holdsLineBreak(value))
        return false;
    return editFile(path, [&](Document& doc) { return setValue(doc, sectionName, keyName, value); });
}

bool DeleteProfileKey(const QString& section, const QString& key, const QString& path) {
    const QString sectionName = trimBlanks(section).toString();
    const QString keyName = trimBlanks(key).toString();
    if (section.isNull() || keyName.isEmpty())
        return false;
    return editFile(path, [&](Document& doc) { return removeKey(doc, sectionName, keyName); });
}

bool DeleteProfileSection(const QString& section, const QString& path) {
    const QString sectionName = trimBlanks(section).toString();
    if (section.isNull())
        return false;
    return editFile(path, [&](Document& doc) { return removeSection(doc, sectionName); });
}

std::vector<ProfileSection> ReadProfileSections(const QString& path) {
    std::vector<ProfileSection> sections;
    std::lock_guard lock(g_iniMutex);
    const std::optional<Document> doc = loadLocked(path);
    if (!doc)
        return sections;
    QSet<QString> seenSections;
    QSet<QString> seenKeys;
    bool skipping = true;  // lines before the first section belong to none
    for (const Line& line : doc->lines) {
        const ParsedLine p = classify(line.text);
        if (p.kind == LineKind::Section) {
            skipping = seenSections.contains(p.name.toCaseFolded());
            if (!skipping) {
                seenSections.insert(p.name.toCaseFolded());
                sections.push_back(ProfileSection{p.name, {}});
                seenKeys.clear();
            }
        } else if (p.kind == LineKind::Entry && !skipping && !p.name.isEmpty() &&
                   !seenKeys.contains(p.name.toCaseFolded())) {
            seenKeys.insert(p.name.toCaseFolded());
            sections.back().values.emplace_back(p.name, unquote(p.value));
        }
    }
    return sections;
}

bool ReplaceProfileSections(const QString& path, const std::function<bool(const QString& name)>& drop,
                            const std::vector<ProfileSection>& sections) {
    for (const ProfileSection& section : sections) {
        if (!validSection(section.name))
            return false;
        for (const auto& [key, value] : section.values)
            if (!validKey(trimBlanks(key).toString()) || value.isNull() || holdsLineBreak(value))
                return false;
    }
    return editFile(path, [&](Document& doc) {
        bool changed = false;
        // One pass drops the sections; the names left are indexed.
        // A dropped section that is given again keeps its place (its header
        // stays, its lines go), so that a rewrite of the same sections gives
        // the same text.
        QSet<QString> given;
        for (const ProfileSection& section : sections)
            given.insert(trimBlanks(section.name).toString().toCaseFolded());
        std::vector<Line> kept;
        kept.reserve(doc.lines.size());
        QSet<QString> present;
        bool dropping = false;
        for (Line& line : doc.lines) {
            const ParsedLine p = classify(line.text);
            if (p.kind == LineKind::Section) {
                dropping = drop(p.name);
                const QString folded = p.name.toCaseFolded();
                if (!dropping || (given.contains(folded) && !present.contains(folded))) {
                    present.insert(folded);
                    kept.push_back(std::move(line));
                    continue;
                }
            }
            if (dropping)
                changed = true;
            else
                kept.push_back(std::move(line));
        }
        doc.lines = std::move(kept);
        for (const ProfileSection& section : sections) {
            const QString name = trimBlanks(section.name).toString();
            if (present.contains(name.toCaseFolded())) {
                for (const auto& [key, value] : section.values)
                    changed |= setValue(doc, name, trimBlanks(key).toString(), value);
                continue;
            }
            present.insert(name.toCaseFolded());
            insertLine(doc, doc.lines.size(), u'[' + name + u']');
            for (const auto& [key, value] : section.values)
                insertLine(doc, doc.lines.size(), trimBlanks(key).toString() + u'=' + value);
            changed = true;
        }
        return changed;
    });
}

bool IsProfileText(const QByteArray& bytes) {
    Document doc;
    return !decodeText(bytes, doc).contains(QChar(0));
}

std::optional<QByteArray> LinesBeforeNulTail(const QByteArray& bytes) {
    if (!bytes.endsWith('\0') || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return std::nullopt;
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0')
        --end;
    // A line cut short by the NULs may hold half a value: it goes.
    while (end > 0 && bytes[end - 1] != '\n' && bytes[end - 1] != '\r')
        --end;
    QByteArray kept = bytes.left(end);
    if (!IsProfileText(kept))
        return std::nullopt;
    return kept;
}

bool WriteProfileFile(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty())
        return false;
    std::lock_guard lock(g_iniMutex);
    return writeFileAtomically(nativePath(path), bytes);
}

int RemoveStaleProfileTemps(const QString& folder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(nativePath(folder), ec)) {
        // ".<name>.tmp.<pid>.<n>", as createTempBeside names them.
        const std::string name = entry.path().filename().string();
        const size_t tmp = name.rfind(".tmp.");
        if (name.size() < 2 || name[0] != '.' || tmp == std::string::npos || tmp < 2)
            continue;
        const std::string rest = name.substr(tmp + 5);
        const size_t dot = rest.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size() ||
            rest.find_first_not_of("0123456789.") != std::string::npos || rest.find('.', dot + 1) != std::string::npos)
            continue;
        const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;  // its writer may still run
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
            continue;
        if (std::filesystem::remove(entry.path(), ec))
            ++removed;
    }
    return removed;
}

int ProfileIntOf(const QString& value, int def) {
    return value.isEmpty() ? def : parseProfileInt(value);
}

void SetFolderSyncForTests(std::function<int(int fd)> sync) {
    g_folderSync = sync ? std::move(sync) : [](int fd) { return ::fsync(fd); };
}

void SetIniBeforeRenameHookForTests(std::function<void(const std::string& tempPath)> hook) {
    std::lock_guard lock(g_iniMutex);
    g_beforeRenameHook = std::move(hook);
}

void SetIniFileIoForTests(IniFileIo io) {
    std::lock_guard lock(g_iniMutex);
    g_fileIo = std::move(io);
}

}  // namespace twl
