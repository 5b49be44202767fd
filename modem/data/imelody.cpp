#include "modem/data/imelody.h"

#include "modem/data/imelody_process.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/audio/sound_player.h"
#include "platform/audio/wav_file.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The directory the synthesizer lives in, with its trailing separator;
// empty when it is not known.
std::string ProgramDir() {
    return ModuleDir().toStdString();
}

// Temporary files go to the per-user runtime directory when there is one,
// else to the system's temporary directory; names are unique.
std::string TempDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && access(runtime, W_OK) == 0)
        return runtime;
    return QDir::tempPath().toStdString();
}

// Creates an empty private file with a unique name and the suffix; empty
// when it cannot.
std::string MakeTempFile(const char* suffix) {
    std::string path = TempDir() + "/twl-melody-XXXXXX" + suffix;
    int fd = mkstemps(path.data(), int(std::string_view(suffix).size()));
    if (fd < 0)
        return {};
    close(fd);
    return path;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    return f.flush() && ok;
}

// Removes a file when it goes out of scope.
struct FileRemover {
    std::string path;
    ~FileRemover() {
        if (!path.empty())
            unlink(path.c_str());
    }
};

// Lines end where the synthesizer ends them: at a line feed (a carriage
// return before it is part of the end), so a carriage return alone is text
// within a line. A text without any line feed has its lines ended by
// carriage returns (the synthesizer reads it as one line either way).
char LineBreakOf(const std::string& text) {
    const std::string_view s(text.data(), std::min(text.size(), text.find('\0')));
    return s.find('\n') != std::string_view::npos ? '\n' : '\r';
}

// The first line, before the text's first zero byte, that starts with the
// field name (compared ignoring case); npos when there is none. A name further
// inside a line (a NAME line that mentions it) is not a header field.
size_t FindFieldLine(const std::string& text, std::string_view field, char lineBreak) {
    std::string_view s(text.data(), std::min(text.size(), text.find('\0')));
    for (size_t at = 0; at < s.size();) {
        std::string_view line = s.substr(at, field.size());
        if (std::equal(line.begin(), line.end(), field.begin(), field.end(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            }))
            return at;
        const size_t next = s.find(lineBreak, at);
        if (next == std::string_view::npos)
            break;
        at = next + 1;
    }
    return std::string::npos;
}

// The last character of the line end of the line at pos, the line's
// continuation lines (those starting with a space or a tab, which the
// synthesizer joins to it) included; npos when a zero byte or the end of
// the text comes first.
size_t LineEnd(const std::string& text, size_t pos, char lineBreak) {
    const std::string_view ends = lineBreak == '\n' ? std::string_view("\n\0", 2) : std::string_view("\r\0", 2);
    for (;;) {
        const size_t end = text.find_first_of(ends, pos);
        if (end == std::string::npos || text[end] == '\0')
            return std::string::npos;
        if (lineBreak != '\n' || end + 1 >= text.size() || (text[end + 1] != ' ' && text[end + 1] != '\t'))
            return end;
        pos = end + 1;
    }
}

}  // namespace

bool PatchImelodyHeader(std::string& tune, uint8_t header) {
    const char lineBreak = LineBreakOf(tune);
    size_t composer = FindFieldLine(tune, "COMPOSER:", lineBreak);
    if (composer != std::string::npos) {
        size_t end = LineEnd(tune, composer, lineBreak);
        if (end != std::string::npos)
            tune.erase(composer, end - composer + 1);
    }
    size_t format = FindFieldLine(tune, "FORMAT:", lineBreak);
    if (format == std::string::npos)
        return false;
    size_t end = LineEnd(tune, format, lineBreak);
    if (end == std::string::npos)
        return false;
    // Formatted, not joined with operator+: GCC 12 at -O3 reports a false
    // -Wstringop-overflow inside std::string's operator+ here.
    char line[24];
    std::snprintf(line, sizeof line, "COMPOSER:t(%u)\r\n", unsigned{header});
    tune.insert(end + 1, line);
    return true;
}

bool ImelodyToWav(const QString& tunePath, QString& wavPath, std::chrono::milliseconds timeLimit) {
    wavPath.clear();
    std::string dir = ProgramDir();
    if (dir.empty()) {
        DebugOutA("Fail to init the melody synthesizer, please re-install the program!");
        return false;
    }
    FileRemover wav{MakeTempFile(".wav")};
    if (wav.path.empty()) {
        DebugOutA("[Melody] cannot create a temporary WAV file\n");
        return false;
    }
    SynthRunResult run =
        RunSynthesizer(dir + "tunesmith", {"-o", wav.path, tunePath.toStdString()}, dir, timeLimit);
    if (!run.Succeeded()) {
        std::string said = run.errorOutput;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
            said.pop_back();
        DebugOutA("[Melody] tunesmith %s%s%s\n", run.Describe().c_str(), said.empty() ? "" : ": ", said.c_str());
        return false;
    }
    twl::audio::WavData data;
    std::string error;
    if (!twl::audio::ReadWavFile(wav.path, data, error)) {
        DebugOutA("[Melody] tunesmith wrote no playable WAV file: %s\n", error.c_str());
        return false;
    }
    wavPath = QString::fromStdString(wav.path);
    wav.path.clear();  // the caller's now
    return true;
}

bool PlayImelodyText(const char* tune, size_t count, uint8_t header, bool loop) {
    if (ProgramDir().empty()) {
        DebugOutA("\r\nFail to init the melody synthesizer, please re-install the program!\r\n");
        return false;
    }
    std::string text(tune, count);
    text.push_back('\0');
    if (header > 0)
        PatchImelodyHeader(text, header);
    FileRemover tuneFile{MakeTempFile(".imy")};
    if (tuneFile.path.empty() || !WriteAll(tuneFile.path, text)) {
        DebugOutA("\r\nCould not open temp file\r\n");
        return false;
    }
    QString wavPath;
    if (!ImelodyToWav(QString::fromStdString(tuneFile.path), wavPath))
        return false;
    // The player reads the file when it starts, so the file can go at once.
    FileRemover wav{wavPath.toStdString()};
    return twl::audio::ProgramSoundPlayer().PlayFile(wav.path,
                                                     loop ? twl::audio::PlayMode::kLoop : twl::audio::PlayMode::kOnce);
}

bool PlayImelodyFile(const QString& path, uint8_t header, bool loop) {
    if (path.size() < 5 || !path.endsWith(QStringLiteral("imy"), Qt::CaseSensitive))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    return PlayImelodyText(bytes.constData(), size_t(bytes.size()), header, loop);
}

void StopSound() {
    twl::audio::ProgramSoundPlayer().Stop();
}
