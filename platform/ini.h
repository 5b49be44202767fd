#pragma once
// Ini files with the rules of the Windows private-profile calls, which the
// program's settings files were written for:
//   - section and key names compare case-insensitively, with surrounding
//     blanks ignored; only the first section of a name is consulted;
//   - a value is the text after the first '=', trimmed of blanks, with one
//     pair of matching surrounding quotes (" or ') removed;
//   - lines starting with ';' are comments; comments, blank lines and lines
//     that are neither sections nor keys are kept as they are on rewrite;
//   - a missing file, section or key reads as the default.
// Every write rewrites the whole file through a temporary file in the same
// directory (fsync, then rename), so a failed or interrupted write leaves the
// old file whole; a write that changes no byte writes nothing. A link is
// written through (see ReplaceableState for what is never replaced). One
// process-wide lock serialises all access.
// Files are read as UTF-8 (a UTF-8 byte-order mark is kept), as UTF-16 when
// they start with a UTF-16 byte-order mark, and as Latin-1 when they are not
// valid UTF-8. A UTF-16 file is written back as UTF-16 with its mark, code
// unit for code unit (a lone surrogate stays); the others as UTF-8, in which
// every value reads as before. LF, CRLF and CR line ends are read; a rewrite
// keeps each line's own end and gives new lines the file's first.
//
// Paths are full paths; none of these functions looks anywhere else.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace twl {

// The value of a key as the private-profile rules read it (trimmed, one pair
// of quotes removed); nullopt when the file, the section or the key is
// missing, or the key line has no '='.
std::optional<QString> ReadProfileValue(const QString& section, const QString& key,
                                        const QString& path);

// GetPrivateProfileInt: the default when the key is missing or its value is
// empty; otherwise leading blanks, an optional sign and the decimal digits up
// to the first other character, taken modulo 2^32 (no digits gives 0).
int GetPrivateProfileInt(const QString& section, const QString& key, int def,
                         const QString& path);

// GetPrivateProfileString: copies the value, or the default (trailing spaces
// removed; a null default is empty) when the key is missing, into out, at most
// bufferChars - 1 characters, and returns the number copied. A bufferChars
// below 1 copies nothing and leaves out as it was.
int GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                            QString& out, int bufferChars, const QString& path);

// Sets a key, replacing its value in place or appending it to its section (a
// new section goes to the end of the file; a missing file is created). Names
// and values that the file could not hold as written are refused with false:
// CR, LF or NUL anywhere, a key that is empty or holds '=' or starts with ';'
// or '['. Returns false when the file cannot be read or written.
bool WritePrivateProfileString(const QString& section, const QString& key,
                               const QString& value, const QString& path);

// Removes every line of the key in its section; true when the key is gone
// afterwards (a missing key or file is no error).
bool DeleteProfileKey(const QString& section, const QString& key, const QString& path);

// Removes every section of the name with all its lines; true when no such
// section is left (a missing section or file is no error).
bool DeleteProfileSection(const QString& section, const QString& path);

// Whether a write may replace the file: Yes also when there is no file yet
// (a link to a file not there yet included, when the folder it names is).
// A file without write permission (mode 444, say) is read-only also for a
// process that could write it regardless; a link to a folder that is not
// there (a drive not mounted), or a link that cannot be followed, and a name
// that is not a plain file (a FIFO, a folder), are not replaced either.
// TWL.bin is held to the same rules.
enum class Replaceable { Yes, ReadOnly, LinkToMissingFolder, NotAFile };
Replaceable ReplaceableState(const QString& path);
// The file a write of path replaces: path, or through a symbolic link (also
// one to a file not there yet) the file it names. Empty when the link cannot
// be followed.
std::string ReplaceTarget(const std::string& path);

// Whole sections at once, for files of many sections (the dial-up session
// records): one read, or one rewrite, of the file under the rules above, so
// that the cost grows with the file and not with its square.
struct ProfileSection {
    QString name;
    std::vector<std::pair<QString, QString>> values;  // key and value, as ReadProfileValue gives it
};

// Every section of the file in file order, each with its keys (the first line
// of a key counts, and the first section of a name). Empty when the file is
// missing or cannot be read.
std::vector<ProfileSection> ReadProfileSections(const QString& path);

// In one rewrite: removes every section whose name drop accepts, then sets
// every key of sections as WritePrivateProfileString would. A removed
// section that sections gives again is written where it stood. False, leaving
// the file as it was, when a name or value could not be held or the file
// cannot be read or written.
bool ReplaceProfileSections(const QString& path, const std::function<bool(const QString& name)>& drop,
                            const std::vector<ProfileSection>& sections);

// Whether bytes are the text of a settings file as these functions read it
// (in whichever of the encodings above): false when the text holds a NUL,
// which no line of a settings file can (writes refuse it), as binary data
// and UTF-16 without a byte-order mark do.
bool IsProfileText(const QByteArray& bytes);

// What a power cut usually leaves of a file being written: its text, then NUL
// bytes to the end. The whole lines before the NULs (up to the last line end
// before them); nullopt when the bytes do not end in NULs, when they are
// UTF-16, or when what stands before the NULs is not settings-file text.
std::optional<QByteArray> LinesBeforeNulTail(const QByteArray& bytes);

// Replaces the file's bytes as the writes above do (a temporary file beside
// it, synced, renamed over it, the folder synced). False when that failed;
// the file is then as it was.
bool WriteProfileFile(const QString& path, const QByteArray& bytes);

// Removes the temporary files that writes of this kind left in the folder
// when their process was killed (".<name>.tmp.<pid>.<n>" of a process that
// no longer runs). Returns how many were removed.
int RemoveStaleProfileTemps(const QString& folder);

// A value read as GetPrivateProfileInt reads it (the default when empty).
int ProfileIntOf(const QString& value, int def);

// Test hook: when set, called with the temporary file's path after the new
// text has been written and synced and before it replaces the file.
void SetIniBeforeRenameHookForTests(std::function<void(const std::string& tempPath)> hook);

// Test hook: the file calls of a write (the new file's writes and sync, and
// its rename over the old); a null member is the system's own call. The
// folder's sync is SetFolderSyncForTests's.
struct IniFileIo {
    std::function<long(int fd, const void* data, size_t count)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;
};
void SetIniFileIoForTests(IniFileIo io);

}  // namespace twl
